#include "app/test_log.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "app/file_util.h"
#include "app/shown_text.h"
#include "app/text_codec.h"

namespace velmora {
namespace {

// A day's log file holds a few hundred short lines; anything far bigger is not one of ours.
constexpr std::size_t kMaxLogFileBytes = 16u << 20;
constexpr std::string_view kSuccess = "成功";
// The result code of an accepted report; the same whatever language wrote the line.
constexpr std::string_view kSuccessCode = "[000000000]";

std::string TimeText(std::time_t when, const char* format) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

std::string TrimSpaces(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return parts;
}

// Lines of a log file as raw bytes, without their ends: LF, CR LF and CR CR LF all end a line.
std::vector<std::string> SplitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t nl = bytes.find('\n', start);
        size_t end = nl == std::string_view::npos ? bytes.size() : nl;
        std::string_view line = bytes.substr(start, end - start);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

// The first field of a raw (GBK) line, trimmed; serial numbers are ASCII so bytes compare.
bool LineHasSerial(std::string_view line, std::string_view gbk_serial) {
    return TrimSpaces(line.substr(0, line.find('\t'))) == gbk_serial;
}

struct LogFile {
    std::string path;
    struct timespec mtime {};
};

// The ".txt" files of a folder in name order (folders skipped).
std::vector<LogFile> ListLogFiles(const std::string& folder) {
    std::vector<LogFile> files;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return files;
    while (const dirent* e = ::readdir(dir.get())) {
        std::string name = e->d_name;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".txt") != 0) continue;
        LogFile f{folder + name};
        struct stat st {};
        if (::stat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        f.mtime = st.st_mtim;
        files.push_back(std::move(f));
    }
    std::sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) { return a.path < b.path; });
    return files;
}

bool Later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// A name usable as one folder level: path separators and dot names cannot leave TestLog/.
std::string FolderLevel(std::string name) {
    std::replace(name.begin(), name.end(), '/', '_');
    if (name == "." || name == "..") name = "_";
    return name;
}

}  // namespace

CTestLog& CTestLog::Instance() {
    static CTestLog log;
    return log;
}

void CTestLog::AddRecordListener(const void* key, RecordListener listener) {
    RemoveRecordListener(key);
    if (listener) listeners_.emplace_back(key, std::move(listener));
}

void CTestLog::RemoveRecordListener(const void* key) {
    std::erase_if(listeners_, [key](const auto& entry) { return entry.first == key; });
}

CTestLog::CTestLog(std::string test_log_dir, TemplateSource current_template, Clock clock) {
    Configure(std::move(test_log_dir), std::move(current_template), std::move(clock));
}

void CTestLog::Configure(std::string test_log_dir, TemplateSource current_template, Clock clock) {
    if (!test_log_dir.empty() && test_log_dir.back() != '/') test_log_dir += '/';
    dir_ = std::move(test_log_dir);
    template_ = std::move(current_template);
    clock_ = clock ? std::move(clock) : Clock([] { return std::time(nullptr); });
}

std::string CTestLog::FolderFor(std::time_t when) const {
    std::string name = template_ ? template_() : std::string();
    if (name.empty() || name == "TestConfig") name = "默认";
    return dir_ + TimeText(when, "%Y-%m-%d") + "/" + FolderLevel(name) + "/";
}

bool CTestLog::RecordsSuccess(std::string_view result) const {
    if (result.find(kSuccessCode) != std::string_view::npos || result.find(kSuccess) != std::string_view::npos)
        return true;
    // Only the verdict before the code is compared: a word may be short ("OK").
    const std::string_view verdict = result.substr(0, result.find('['));
    return std::any_of(successWords_.begin(), successWords_.end(),
                       [&](const std::string& w) { return !w.empty() && verdict == w; });
}

std::optional<std::string> CTestLog::RecordedResult(std::string_view serial) const {
    if (serial.empty()) return std::nullopt;
    const std::string gbk_serial = Utf8ToGbk(serial);
    for (const auto& f : ListLogFiles(FolderFor(clock_ ? clock_() : std::time(nullptr)))) {
        auto bytes = ReadFileBytes(f.path, kMaxLogFileBytes);
        if (!bytes) continue;
        for (const std::string& line : SplitLines(*bytes)) {
            if (!LineHasSerial(line, gbk_serial)) continue;
            const std::vector<std::string_view> raw = SplitTabs(line);
            return raw.size() > 5 ? GbkToUtf8(TrimSpaces(raw[5])) : std::string();
        }
    }
    return std::nullopt;
}

std::string CTestLog::FormatLine(const std::vector<std::string>& fields, std::time_t when) {
    std::string line;
    for (size_t i = 0; i < 6; ++i) {
        // Fields come from the camera and the server: a control character is stored visible
        // ("\x1b"), so none can break the line apart or act on the terminal that shows the file.
        std::string gbk = Utf8ToGbk(VisibleControls(i < fields.size() ? fields[i] : std::string()));
        line += gbk;
        line += '\t';
        const size_t width = static_cast<size_t>(kColumnWidths[i]);
        if (gbk.size() < width) line.append(width - gbk.size(), ' ');
    }
    line += TimeText(when, "%Y-%m-%d %H:%M:%S");
    return line;
}

int CTestLog::WriteTestRecord(std::string_view serial, std::string_view mac, std::string_view /*uuid*/,
                              std::string_view cloud_id, std::string_view sim, std::string_view model,
                              std::string_view result) {
    if (serial.empty()) return kNoSerial;
    for (const auto& [key, listener] : listeners_) listener(serial, result);
    const std::time_t now = clock_();
    folder_ = FolderFor(now);
    // The date level first, then the template level; errors show as a failed open below.
    CreateDirectoryPath(folder_.substr(0, folder_.rfind('/', folder_.size() - 2)));
    CreateDirectoryPath(folder_.substr(0, folder_.size() - 1));

    const std::string gbk_serial = Utf8ToGbk(VisibleControls(serial));  // as FormatLine stores it
    const std::vector<LogFile> files = ListLogFiles(folder_);

    // Choose the file: the one holding the device, else the newest with room, else a new one.
    std::string path;
    std::optional<std::vector<std::string>> lines;
    for (const auto& f : files) {
        auto bytes = ReadFileBytes(f.path, kMaxLogFileBytes);
        if (!bytes) continue;
        auto l = SplitLines(*bytes);
        if (std::any_of(l.begin(), l.end(), [&](const std::string& s) { return LineHasSerial(s, gbk_serial); })) {
            path = f.path;
            lines = std::move(l);
            break;
        }
    }
    if (path.empty() && !files.empty()) {
        const LogFile* newest = &files.front();
        for (const auto& f : files)
            if (Later(f.mtime, newest->mtime)) newest = &f;
        if (auto bytes = ReadFileBytes(newest->path, kMaxLogFileBytes)) {
            auto l = SplitLines(*bytes);
            if (l.size() < static_cast<size_t>(kMaxLinesPerFile)) {
                path = newest->path;
                lines = std::move(l);
            }
        }
    }
    if (path.empty()) {
        char number[16];
        std::snprintf(number, sizeof number, "%04d", static_cast<int>(files.size()) + 1);
        path = folder_ + "01" + TimeText(now, "%Y%m%d") + number + "_" + TimeText(now, "%H%M%S") + ".txt";
        if (FileExists(path)) {
            auto bytes = ReadFileBytes(path, kMaxLogFileBytes);
            if (!bytes) return kRefused;
            lines = SplitLines(*bytes);
        } else {
            lines.emplace();
        }
    }

    std::string new_sim(sim);
    std::string new_result(result);
    auto at = std::find_if(lines->begin(), lines->end(), [&](const std::string& s) { return LineHasSerial(s, gbk_serial); });
    if (at != lines->end()) {
        const std::vector<std::string_view> raw = SplitTabs(*at);
        std::vector<std::string> fields;
        for (auto p : raw) fields.push_back(GbkToUtf8(TrimSpaces(p)));
        if (fields.size() > 5 && RecordsSuccess(fields[5])) return kRefused;
        const std::string line_sim = fields.size() > 3 ? fields[3] : std::string();
        bool took_line_sim = false;
        if (new_sim.empty() && !line_sim.empty()) {
            new_sim = line_sim;
            new_result = fields.size() > 5 ? fields[5] : std::string();
            took_line_sim = true;
        }
        // Keep a short earlier number after the new one. The length is that of the field as
        // read, with the padding of the column before it. A number taken over from the line
        // is not joined with itself, and an empty or equal earlier number adds nothing.
        if (raw.size() > 3 && raw[3].size() <= 20 && !took_line_sim && !line_sim.empty() && line_sim != new_sim)
            new_sim = new_sim + "," + line_sim;
    }
    const std::string line = FormatLine(
        {std::string(serial), std::string(mac), std::string(cloud_id), new_sim, std::string(model), new_result}, now);
    // The whole file is written anew and replaced atomically: a rewritten line may be longer
    // than the one it replaces without touching its neighbours, and a crash leaves either the
    // old or the new file.
    if (at != lines->end())
        *at = line;
    else
        lines->push_back(line);
    std::string bytes;
    for (const auto& l : *lines) {
        bytes += l;
        bytes += "\r\n";
    }
    return WriteFileAtomic(path, bytes) ? kWritten : kRefused;
}

}  // namespace velmora
