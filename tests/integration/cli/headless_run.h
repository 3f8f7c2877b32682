#pragma once
// Runs the station program (`velmora --headless`, `velmora manual` ...) as a child through the
// shell and keeps what it printed: with --json each information line is one line of standard
// output, starting {"kind":"…","title":"…","text":"…" in that order; the console's own lines go
// to standard error.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <optional>
#include <vector>

#include "results/run_record.h"

namespace velmora::testing {

struct HeadlessRun {
    int exitCode = -1;
    std::vector<std::string> lines;  // standard output, one entry a line
    std::string err;                 // standard error
    double seconds = 0;              // wall time of the whole command

    // The lines with exactly this kind, title and text.
    int Count(const std::string& kind, const std::string& title, const std::string& text) const {
        return CountPrefix("{\"kind\":\"" + Escape(kind) + "\",\"title\":\"" + Escape(title) + "\",\"text\":\"" +
                           Escape(text) + "\"");
    }
    // The lines with this kind and title whose text contains `part`.
    int CountContaining(const std::string& kind, const std::string& title, const std::string& part) const {
        const std::string head = "{\"kind\":\"" + Escape(kind) + "\",\"title\":\"" + Escape(title) + "\",\"text\":\"";
        int n = 0;
        for (const auto& l : lines) n += l.rfind(head, 0) == 0 && l.find(Escape(part), head.size()) != std::string::npos;
        return n;
    }
    bool Has(const std::string& kind, const std::string& title, const std::string& text) const {
        return Count(kind, title, text) > 0;
    }
    // The lines of this kind, and of this kind and title.
    int CountKind(const std::string& kind) const { return CountPrefix("{\"kind\":\"" + Escape(kind) + "\""); }
    int CountTitled(const std::string& kind, const std::string& title) const {
        return CountPrefix("{\"kind\":\"" + Escape(kind) + "\",\"title\":\"" + Escape(title) + "\"");
    }
    // Anywhere in what the run printed, standard error included.
    bool Mentions(const std::string& part) const { return All().find(part) != std::string::npos; }
    // Standard output as printed, then standard error.
    std::string Out() const {
        std::string out;
        for (const auto& l : lines) out += l + "\n";
        return out;
    }
    std::string All() const { return Out() + err; }

    // The run record of the last verdict object ({"kind":"verdict",...,"record":{...}}).
    std::optional<RunRecord> Verdict() const {
        const std::string head = "{\"kind\":\"verdict\"";
        const std::string key = ",\"record\":";
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (it->rfind(head, 0) != 0) continue;
            const size_t at = it->find(key);
            if (at == std::string::npos || it->back() != '}') return std::nullopt;
            RunRecord record;
            const std::string json = it->substr(at + key.size(), it->size() - at - key.size() - 1);
            if (!RecordFromJson(json, record)) return std::nullopt;
            return record;
        }
        return std::nullopt;
    }
    // "OUTCOME phase-of-the-first-failure" ("PASS" alone without one; "none" without a verdict).
    std::string VerdictText() const {
        const std::optional<RunRecord> r = Verdict();
        if (!r) return "none";
        std::string text = OutcomeName(r->outcome);
        if (r->firstFailure) text += " " + r->firstFailure->phase;
        return text;
    }

private:
    int CountPrefix(const std::string& want) const {
        int n = 0;
        for (const auto& l : lines) n += l.rfind(want, 0) == 0;
        return n;
    }
    // As the station writes a JSON string.
    static std::string Escape(const std::string& text) {
        std::string out;
        for (unsigned char c : text) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out;
    }
};

// `command` is a whole shell command line of the test's own making; its standard error goes
// through `errFile`.
inline HeadlessRun RunHeadless(const std::string& command, const std::string& errFile) {
    HeadlessRun run;
    const auto begin = std::chrono::steady_clock::now();
    FILE* p = ::popen((command + " 2>" + errFile).c_str(), "r");
    if (!p) return run;
    char buf[4096];
    std::string pending;
    while (std::fgets(buf, sizeof buf, p)) {
        pending += buf;
        if (pending.back() != '\n') continue;  // a line longer than the buffer
        pending.pop_back();
        run.lines.push_back(std::move(pending));
        pending.clear();
    }
    if (!pending.empty()) run.lines.push_back(pending);
    const int status = ::pclose(p);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    std::stringstream text;
    text << in.rdbuf();
    run.err = text.str();
    return run;
}

// `velmora --headless --json ARGS` finding its cameras on `discoveryPort` (camsim's) on loopback,
// in Chinese, never on the user's own printer, with `env` (more VAR=value words) in its
// environment; stopped after 180 s at most.
inline std::string HeadlessCommand(int discoveryPort, const std::string& env, const std::string& args) {
    return "env -u VELMORA_NETSDK_SEARCH_TARGETS -u PRINTER -u LPDEST LC_ALL=zh_CN.UTF-8 VELMORA_NETSDK_DISCOVERY_PORT=" +
           std::to_string(discoveryPort) + " " + env + " timeout 180 " VELMORA_BINARY_DIR
           "/bin/velmora --headless --json " + args;
}

}  // namespace velmora::testing
