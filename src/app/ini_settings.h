#pragma once
// An INI file with the semantics of the Windows profile functions the station relies on:
// case-insensitive section and key lookup, at most 259 characters read back, integers read with
// a caller's default (the station uses -1 to tell a missing key from 0), the file created by
// the first write. On disk GBK, every write atomic.
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One key of a batch write. A protected entry's value is the plain secret; it is stored as
// ProtectValue().
struct IniWrite {
    std::string section;
    std::string key;
    std::string value;
    bool protect = false;
};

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

    // Every key of one logical change in a single atomic rewrite of the file: after a crash the
    // file holds all of them or none. 0, or an errno-style code with the file unchanged (EACCES
    // when a protected value cannot be protected: a secret is never written in the clear;
    // EILSEQ when a text holds a character GBK cannot hold, which `error` then names).
    int WriteBatch(const std::vector<IniWrite>& writes, std::string* error = nullptr);

    // Protected values (passwords): stored as ProtectValue(), read through UnprotectValue(). A
    // stored value that does not open here reads as empty with `*unreadable` set.
    std::string ReadProtected(std::string_view section, std::string_view key, bool* unreadable = nullptr) const;
    int WriteProtected(std::string_view section, std::string_view key, std::string_view plain);

private:
    std::string path_;
};

}  // namespace velmora
