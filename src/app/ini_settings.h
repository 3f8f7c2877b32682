#pragma once
// An INI file with the semantics of the Windows profile functions the station relies on:
// case-insensitive section and key lookup, at most 259 characters read back, integers read with
// a caller's default (the station uses -1 to tell a missing key from 0), the file created by
// the first write. On disk GBK, every write atomic.
#include <string>
#include <string_view>

namespace velmora {

class CIniSettings {
public:
    explicit CIniSettings(std::string path);

    const std::string& path() const { return path_; }
    bool fileExists() const;

    // Section "Config".
    std::string ReadString(std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key) const;
    // The leading decimal integer of the value, or `fallback` when the key is missing.
    int ReadInt(std::string_view section, std::string_view key, int fallback = -1) const;

    // 0 on success, otherwise an errno-style code. Nothing else of the file changes.
    int WriteString(std::string_view section, std::string_view key, std::string_view text);
    int WriteInt(std::string_view section, std::string_view key, int value);

    // Protected values (passwords): stored as ProtectValue(), read through UnprotectValue().
    std::string ReadProtected(std::string_view section, std::string_view key) const;
    int WriteProtected(std::string_view section, std::string_view key, std::string_view plain);

private:
    std::string path_;
};

}  // namespace velmora
