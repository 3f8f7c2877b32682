#pragma once
// The bytes of an INI file held as lines, with the lookup and update rules of the Windows
// profile functions: the first section and the first key of a name win, names compare without
// regard to ASCII case, names and values are trimmed, a value in matching quotes loses them.
// Lines are kept as raw (GBK) bytes so that an update changes only the line it is about;
// names and values cross this interface as UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class IniDocument {
public:
    // Longest value handed back, in file (GBK) bytes: what a 260-byte profile buffer holds.
    static constexpr std::size_t kMaxValueBytes = 259;

    // Splits the bytes into lines; LF, CR LF and CR CR LF all end a line.
    static IniDocument Parse(std::string_view bytes);

    // The value of the key (UTF-8, cut to kMaxValueBytes file bytes without splitting a
    // character); nullopt when the section or the key is missing.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;

    // Replaces the key's line, or adds the key at the end of its section, or adds the section
    // at the end of the file. Line breaks in the value become spaces, so a value can never
    // add keys of its own.
    void Set(std::string_view section, std::string_view key, std::string_view value);

    // The file bytes: every line ends in CR LF (after the UTF-8 mark the file began with).
    std::string Serialize() const;

    std::size_t lineCount() const { return lines_.size(); }

private:
    struct Located {
        std::size_t section_line;                // header line of the section
        std::optional<std::size_t> key_line;     // the key's line
        std::size_t last_entry;                  // last key line of the section (or header)
    };
    std::optional<Located> Locate(std::string_view gbk_section, std::string_view gbk_key) const;

    std::vector<std::string> lines_;
    bool bom_ = false;  // the file began with a UTF-8 mark; it is written back with one
};

}  // namespace velmora
