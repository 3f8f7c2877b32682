#include "app/language.h"

#include <algorithm>

#include <tinyxml2.h>

#include <cstdlib>
#include <mutex>

#include "app/file_util.h"
#include "app/file_warnings.h"
#include "app/xml_file.h"

namespace velmora {
namespace {

// Language files are a few kilobytes; a bigger one is not a language file.
constexpr std::size_t kMaxLanguageFileBytes = 4u << 20;
// What the stored choice may hold (the size of the buffer the choice was always read into).
constexpr std::size_t kMaxChoiceBytes = 2048;

// Guards the pointer below, not the catalogue's contents, so texts should be loaded before other
// threads look them up.
std::mutex g_mu;
std::unique_ptr<CLanguage> g_catalogue;

const tinyxml2::XMLElement* ParseRoot(tinyxml2::XMLDocument& doc, std::string_view bytes, std::string* problem,
                                      int* replaced) {
    std::string utf8 = XmlBytesToUtf8(bytes, replaced);
    if (!ParseXmlDocument(doc, utf8, problem)) return nullptr;
    return doc.RootElement();
}

// sscanf("%d") of an attribute: optional blanks and sign, then digits; -1 when there are none.
int ParseIndex(const char* text) {
    if (!text) return -1;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return -1;
    // "12345678" stops growing at 1234567, which is far outside the table and still fits an int.
    // Text after the digits is ignored, so "7abc" gives 7.
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (n < 1000000) n = n * 10 + (*p - '0');  // only 0..99 matter; keep it from overflowing
    return static_cast<int>(negative ? -n : n);
}

// Cuts UTF-8 text to at most `max` bytes without splitting a character.
std::string CutUtf8(std::string s, std::size_t max) {
    if (s.size() <= max) return s;
    // s[n] is the first byte to be dropped. If it continues a character, n moves back to that
    // character's lead byte: eight three-byte characters with max 23 step from 23 to 21, which
    // leaves seven.
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    return s;
}

// A code names a file in the language folder: it must not reach outside it.
bool IsUsableCode(std::string_view code) {
    return !code.empty() && code.size() <= LanguageList::kMaxFieldBytes && code != "." &&
           code != ".." && code.find_first_of("/\\") == std::string_view::npos &&
           code.find('\0') == std::string_view::npos;
}

// An empty variable counts as unset. protect.cpp resolves its folder in the same order, so the
// choice and the key file share one folder; a change here alone would part them.
std::string ConfigHome() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return x;
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config";
    return "/tmp";
}

// SetLanguage ends the stored code with a line feed, which would otherwise keep it from matching
// an entry.
std::string Trimmed(std::string s) {
    const char* blanks = " \t\r\n";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

}  // namespace

LanguageList LanguageList::Parse(std::string_view bytes, std::string* problem, int* replaced) {
    LanguageList list;
    tinyxml2::XMLDocument doc;
    const tinyxml2::XMLElement* root = ParseRoot(doc, bytes, problem, replaced);
    if (!root) return list;
    for (const auto* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        ++list.count;
        int no = ParseIndex(e->Attribute("no"));
        if (no < 0 || no >= kMaxEntries) continue;
        const char* code = e->Attribute("code");
        const char* name = e->Attribute("name");
        std::string c = code ? code : "";
        if (!IsUsableCode(c)) continue;
        list.entries[no] = LanguageEntry{c, CutUtf8(name ? name : "", kMaxFieldBytes)};
    }
    return list;
}

std::map<std::string, std::string, std::less<>> ParseLanguageTexts(std::string_view bytes, std::string* problem,
                                                                   int* replaced) {
    std::map<std::string, std::string, std::less<>> texts;
    tinyxml2::XMLDocument doc;
    const tinyxml2::XMLElement* root = ParseRoot(doc, bytes, problem, replaced);
    if (!root) return texts;
    for (const auto* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const tinyxml2::XMLAttribute* first = e->FirstAttribute();
        if (!first) continue;
        texts[first->Name()] = first->Value();
    }
    return texts;
}

int LanguageIndexForLocale(std::string_view locale) {
    // Drops encoding and modifier: "zh_TW.UTF-8" becomes "zh_TW" and gives 1. A name with neither
    // is used whole, since substr accepts npos as a length.
    std::string_view lang = locale.substr(0, locale.find_first_of(".@"));
    if (lang == "zh_CN") return 0;
    if (lang == "zh_TW" || lang == "zh_HK") return 1;
    return 2;
}

std::string SystemLocaleName() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(var); v && *v) return v;
    return "C";
}

std::string LanguageChoicePath() { return ConfigHome() + "/velmora/language"; }

CLanguage::CLanguage(std::string language_dir, std::string_view locale, std::string choice_path)
    : dir_(std::move(language_dir)), choice_path_(std::move(choice_path)) {
    if (!dir_.empty() && dir_.back() != '/') dir_ += '/';
    current_ = LanguageIndexForLocale(locale);
    if (!dir_.empty()) {
        const std::string path = dir_ + "language.lang";
        std::string problem;
        if (auto bytes = ReadFileBytes(path, kMaxLanguageFileBytes, &problem)) {
            problem.clear();
            int replaced = 0;
            list_ = LanguageList::Parse(*bytes, &problem, &replaced);
            WarnOfNonGbkBytes(path, replaced);
            if (problem.empty() && list_.count == 0) problem = "it lists no language";
        }
        if (!problem.empty())
            problems_.push_back(path + " cannot be read (" + problem + "): the built-in Chinese texts are shown");
    }
    if (auto stored = ReadFileBytes(choice_path_, kMaxChoiceBytes)) {
        std::string code = Trimmed(*stored);
        const int limit = std::min(list_.count, LanguageList::kMaxEntries);
        for (int i = 0; i < limit && !code.empty(); ++i) {
            if (list_.entries[i].code == code) {
                current_ = i;
                break;
            }
        }
    }
}

CLanguage& CLanguage::Instance() {
    std::lock_guard lock(g_mu);
    if (!g_catalogue)
        g_catalogue = std::make_unique<CLanguage>("", SystemLocaleName(), LanguageChoicePath());
    return *g_catalogue;
}

// Destroys the previous catalogue, so references obtained from Instance() before this call must no
// longer be in use. After installing null, the next Instance() call builds the fallback.
void CLanguage::Install(std::unique_ptr<CLanguage> catalogue) {
    std::lock_guard lock(g_mu);
    g_catalogue = std::move(catalogue);
}

int CLanguage::LoadTexts() {
    texts_.clear();
    if (dir_.empty() || list_.count == 0) return 0;  // no list: its own problem is already told
    const std::string code = this->code(current_);
    if (code.empty()) {
        problems_.push_back(dir_ + "language.lang lists no language number " + std::to_string(current_) +
                            ": the built-in Chinese texts are shown");
        return 0;
    }
    const std::string path = dir_ + code + ".lang";
    std::string problem;
    if (auto bytes = ReadFileBytes(path, kMaxLanguageFileBytes, &problem)) {
        problem.clear();
        int replaced = 0;
        texts_ = ParseLanguageTexts(*bytes, &problem, &replaced);
        WarnOfNonGbkBytes(path, replaced);
        if (problem.empty() && texts_.empty()) problem = "it holds no text";
    }
    if (!problem.empty())
        problems_.push_back(path + " cannot be read (" + problem + "): the built-in Chinese texts are shown");
    return static_cast<int>(texts_.size());
}

std::string CLanguage::GetText(std::string_view key, std::string_view default_text) const {
    // The map's std::less<> lets a string_view be looked up without building a std::string.
    auto it = texts_.find(key);
    if (it == texts_.end() || it->second.empty()) return std::string(default_text);
    return it->second;
}

int CLanguage::SetLanguage(int index) const {
    // Both upper limits are needed: with 120 elements in the file, index 110 is below count() but
    // beyond the array.
    if (index < 0 || index >= count() || index >= LanguageList::kMaxEntries) return -1;
    const std::string& code = list_.entries[index].code;
    // An index below count() can still be a gap, left by a refused or differently numbered
    // element.
    if (code.empty()) return -1;
    std::string folder = choice_path_.substr(0, choice_path_.rfind('/'));
    if (!folder.empty() && !CreateDirectoryPath(folder)) return -1;
    return WriteFileAtomic(choice_path_, code + "\n") ? 0 : -1;
}

std::vector<std::string> CLanguage::TextsInEveryLanguage(std::string_view key) const {
    std::vector<std::string> texts;
    if (dir_.empty()) return texts;
    for (int i = 0; i < count(); ++i) {
        const std::string file = code(i);
        if (file.empty()) continue;
        auto bytes = ReadFileBytes(dir_ + file + ".lang", kMaxLanguageFileBytes);
        if (!bytes) continue;
        const auto all = ParseLanguageTexts(*bytes);
        auto it = all.find(key);
        if (it == all.end() || it->second.empty()) continue;
        if (std::find(texts.begin(), texts.end(), it->second) == texts.end()) texts.push_back(it->second);
    }
    return texts;
}

std::string CLanguage::name(int index) const {
    if (index < 0 || index >= count() || index >= LanguageList::kMaxEntries) return {};
    return list_.entries[index].name;
}

std::string CLanguage::code(int index) const {
    if (index < 0 || index >= count() || index >= LanguageList::kMaxEntries) return {};
    return list_.entries[index].code;
}

std::string GetText(std::string_view key, std::string_view default_text) {
    return CLanguage::Instance().GetText(key, default_text);
}

std::string JoinTexts(std::string_view first, std::string_view second) {
    auto latin = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    std::string joined(first);
    if (!first.empty() && !second.empty() && latin(first.back()) && latin(second.front()))
        joined += second.front() >= 'A' && second.front() <= 'Z' ? ": " : " ";
    joined += second;
    return joined;
}

}  // namespace velmora
