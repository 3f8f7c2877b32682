#pragma once
// The language catalogue: every visible text is looked up as (English key, Chinese default).
// The languages on offer come from "language.lang" in the language folder; the current one is
// chosen from the system locale, then from the operator's stored choice; its ".lang" file
// gives the texts. A missing or broken file only means the Chinese defaults are shown.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The current language's text for `key` when the loaded language file has a non-empty one,
// otherwise `default_text` (the Simplified Chinese default). Without an installed catalogue
// every text is its default.
std::string GetText(std::string_view key, std::string_view default_text);

struct LanguageEntry {
    std::string code;  // names the language file (code + ".lang") and is what the choice stores
    std::string name;  // display name
};

// One read of "language.lang": entries stored at their `no`, and the number of elements read.
struct LanguageList {
    static constexpr int kMaxEntries = 100;
    // Codes and names hold at most this many bytes (what the station's language table allows).
    static constexpr std::size_t kMaxFieldBytes = 23;
    std::array<LanguageEntry, kMaxEntries> entries{};
    int count = 0;

    // Parses the bytes of a "language.lang" file (decoded by its XML declaration). Each child
    // element of the root is one language with the attributes no, code and name; only entries
    // with no in 0..99 are stored, and count is the number of elements read. An entry whose code
    // is empty, longer than kMaxFieldBytes or could leave the language folder is not stored; a
    // longer name is cut at a character boundary.
    // `problem` (when given) gets the parser's reason when the file is no XML document;
    // `replaced` the number of byte sequences that were not GBK text (read as U+FFFD).
    static LanguageList Parse(std::string_view bytes, std::string* problem = nullptr, int* replaced = nullptr);
};

// Texts of one language file (decoded by its XML declaration): every child element of the root
// gives one text in its first attribute (name = key, value = text); elements without attributes
// are skipped; a later key replaces an earlier one. Empty on any parse failure (`problem`, when
// given, then gets the parser's reason; `replaced` counts the byte sequences that were not GBK).
std::map<std::string, std::string, std::less<>> ParseLanguageTexts(std::string_view bytes,
                                                                   std::string* problem = nullptr,
                                                                   int* replaced = nullptr);

// Index of the language the system locale asks for: zh_CN -> 0, zh_TW and zh_HK -> 1, anything
// else -> 2. `locale` is a POSIX locale name such as "zh_CN.UTF-8".
int LanguageIndexForLocale(std::string_view locale);

// The locale the process runs in: LC_ALL, LC_MESSAGES, then LANG (the first one set).
std::string SystemLocaleName();

// Where the operator's language choice is kept: $XDG_CONFIG_HOME/velmora/language.
std::string LanguageChoicePath();

class CLanguage {
public:
    // Reads "language.lang" in `language_dir` (an empty folder name means there is none), takes
    // the language `locale` asks for, then the stored choice in `choice_path` when its code is
    // one of the first `count` entries.
    CLanguage(std::string language_dir, std::string_view locale, std::string choice_path);

    // The process-wide catalogue GetText uses. Install() replaces it (start-up installs one
    // made from the workspace's language folder); Instance() makes one from the system locale
    // with no language folder when none is installed.
    static CLanguage& Instance();
    static void Install(std::unique_ptr<CLanguage> catalogue);

    // Reads the current language's file into the text map. Returns the number of texts read;
    // any failure leaves the map empty, so every text is its default.
    int LoadTexts();

    std::string GetText(std::string_view key, std::string_view default_text) const;
    // The non-empty texts of `key` in every language on offer (each file read now), without
    // repeats: what a text written by any station of the line may have been.
    std::vector<std::string> TextsInEveryLanguage(std::string_view key) const;

    // Stores the code of language `index` as the choice for the next start. An index outside
    // 0 .. count - 1 does nothing. 0 when stored, -1 otherwise (callers ignore it).
    int SetLanguage(int index) const;

    int current() const { return current_; }
    int count() const { return list_.count; }
    // The name of language `index`, empty for an index outside 0 .. count - 1.
    std::string name(int index) const;
    std::string code(int index) const;
    const std::string& languageDir() const { return dir_; }
    // What went wrong reading the language files (one line each, naming the file and what is
    // shown instead); empty when they were read.
    const std::vector<std::string>& problems() const { return problems_; }

private:
    std::string dir_;
    std::string choice_path_;
    LanguageList list_;
    int current_ = 2;
    std::map<std::string, std::string, std::less<>> texts_;
    std::vector<std::string> problems_;
};

// Two looked-up texts shown one after the other ("失败" and its reason, "SD卡" + "1" + "容量").
// Chinese runs together as written. Where a Latin word or a number would meet the next word,
// a separator keeps them apart: ": " before a capitalised word ("Failed: Device cloud ID is
// empty"), a blank otherwise ("SD card 1 capacity 1024 / 30436 (MB)").
std::string JoinTexts(std::string_view first, std::string_view second);

}  // namespace velmora
