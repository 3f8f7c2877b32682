#include "app/ini_settings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include "app/file_util.h"
#include "app/file_warnings.h"
#include "app/ini_document.h"
#include "app/protect.h"
#include "app/text_codec.h"

namespace velmora {
namespace {

// A settings file is small; anything bigger is not ours to parse or rewrite.
constexpr std::size_t kMaxIniBytes = 4u << 20;

struct Loaded {
    IniDocument doc;
    int error = 0;  // 0, or why the existing file could not be read
};

Loaded Load(const std::string& path) {
    Loaded out;
    if (!FileExists(path)) return out;  // a missing file reads as empty
    errno = 0;
    auto bytes = ReadFileBytes(path, kMaxIniBytes);
    if (!bytes) {
        out.error = errno != 0 ? errno : EFBIG;
        return out;
    }
    out.doc = IniDocument::Parse(*bytes);
    // Values are read as GBK: say once when the file holds bytes that are not. The file is read
    // at every lookup, so the check is skipped for plain ASCII and once the file was named.
    std::string_view text = *bytes;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && !WarnedAbout(path)) {
        int replaced = 0;
        GbkToUtf8(text, &replaced);
        WarnOfNonGbkBytes(path, replaced);
    }
    return out;
}

// The leading decimal integer of a profile value, saturated to the int range; a value that
// does not start with a number reads as 0.
int ParseProfileInt(std::string_view v) {
    size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
    long long n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        n = n * 10 + (v[i] - '0');
        if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) n = -n;
    if (n > INT_MAX) n = INT_MAX;
    return static_cast<int>(n);
}

}  // namespace

CIniSettings::CIniSettings(std::string path) : path_(std::move(path)) {}

bool CIniSettings::fileExists() const { return FileExists(path_); }

std::string CIniSettings::ReadString(std::string_view key) const { return ReadString("Config", key); }

std::string CIniSettings::ReadString(std::string_view section, std::string_view key) const {
    return Load(path_).doc.Get(section, key).value_or(std::string());
}

int CIniSettings::ReadInt(std::string_view section, std::string_view key, int fallback) const {
    auto value = Load(path_).doc.Get(section, key);
    if (!value || value->empty()) return fallback;
    return ParseProfileInt(*value);
}

int CIniSettings::WriteString(std::string_view section, std::string_view key, std::string_view text) {
    return WriteBatch({IniWrite{std::string(section), std::string(key), std::string(text)}});
}

int CIniSettings::WriteInt(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, std::to_string(value));
}

int CIniSettings::WriteBatch(const std::vector<IniWrite>& writes, std::string* error) {
    Loaded file = Load(path_);
    // A file we could not read is left alone rather than replaced by one holding only these keys.
    if (file.error != 0) return file.error;
    // The file is GBK: a text it cannot hold is refused whole rather than saved with "?".
    for (const IniWrite& w : writes) {
        for (const std::string* text : {&w.section, &w.key, &w.value}) {
            std::string gbk, refused;
            if (!Utf8ToGbkExact(*text, gbk, &refused)) {
                if (error) *error = "the character " + refused + " of " + w.key + " cannot be stored in " + path_;
                return EILSEQ;
            }
        }
    }
    for (const IniWrite& w : writes) {
        if (!w.protect || w.value.empty()) {
            file.doc.Set(w.section, w.key, w.protect ? std::string() : w.value);
            continue;
        }
        std::string stored = ProtectValue(w.value);
        // Without a key the secret is not written at all: never in the clear.
        if (stored.empty()) return EACCES;
        file.doc.Set(w.section, w.key, stored);
    }
    errno = 0;
    if (!WriteFileAtomic(path_, file.doc.Serialize())) return errno != 0 ? errno : EIO;
    return 0;
}

std::string CIniSettings::ReadProtected(std::string_view section, std::string_view key, bool* unreadable) const {
    return UnprotectValue(ReadString(section, key), unreadable);
}

int CIniSettings::WriteProtected(std::string_view section, std::string_view key, std::string_view plain) {
    return WriteBatch({IniWrite{std::string(section), std::string(key), std::string(plain), true}});
}

}  // namespace velmora
