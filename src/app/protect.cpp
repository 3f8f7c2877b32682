#include "app/protect.h"

#include <sodium.h>

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "app/file_util.h"
#include "app/locked_secret.h"

namespace velmora {
namespace {

constexpr std::string_view kPrefix = "enc1:";

std::string ConfigHome() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return x;
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config";
    return "/tmp";
}

bool SodiumReady() {
    // sodium_init returns 1 when the library was already set up, so only a negative result is a
    // failure. The static runs it once and keeps the outcome for the whole process.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Loads the key, or makes one when there is none. Empty on failure.
LockedSecret LoadOrCreateKey(bool create, std::string* error) {
    static std::mutex mu;
    std::lock_guard lock(mu);
    const std::string path = ProtectKeyPath();
    if (auto key = ReadFileBytes(path, 4096)) {
        LockedSecret locked = LockedSecret::Take(*key);
        if (locked.size() == crypto_secretbox_KEYBYTES) return locked;
    }
    if (!create) return {};
    if (!SodiumReady()) {
        if (error) *error = "libsodium could not be initialised";
        return {};
    }
    std::string dir = path.substr(0, path.rfind('/'));
    if (!CreateDirectoryPath(dir)) {
        if (error) *error = "cannot create the key folder " + dir;
        return {};
    }
    std::string key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), key.size());
    // A new file gets the private mode before any key byte reaches it.
    FileExists(path, true);
    if (!WriteFileAtomic(path, {}, error)) return {};
    ::chmod(path.c_str(), 0600);
    const bool written = WriteFileAtomic(path, key, error);
    LockedSecret locked = LockedSecret::Take(key);
    if (!written) return {};
    return locked;
}

}  // namespace

std::string ProtectKeyPath() { return ConfigHome() + "/velmora/key"; }

bool IsProtectedValue(std::string_view stored) { return stored.substr(0, kPrefix.size()) == kPrefix; }

std::string ProtectValue(std::string_view plain, std::string* error) {
    if (plain.empty()) return {};
    if (!SodiumReady()) {
        if (error) *error = "libsodium could not be initialised";
        return {};
    }
    const LockedSecret key = LoadOrCreateKey(true, error);
    if (key.empty()) return {};
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    unsigned char* nonce = box.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          reinterpret_cast<const unsigned char*>(key.c_str()));
    std::string b64(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    b64.resize(std::char_traits<char>::length(b64.c_str()));
    return std::string(kPrefix) + b64;
}

std::string UnprotectValue(std::string_view stored, bool* unreadable) {
    return UnprotectSecret(stored, unreadable).str();
}

LockedSecret UnprotectSecret(std::string_view stored, bool* unreadable) {
    if (unreadable) *unreadable = false;
    if (!IsProtectedValue(stored)) return LockedSecret(stored);
    auto fail = [&] {
        if (unreadable) *unreadable = true;
        return LockedSecret();
    };
    if (!SodiumReady()) return fail();
    std::string_view b64 = stored.substr(kPrefix.size());
    std::vector<unsigned char> box(b64.size());
    size_t len = 0;
    if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return fail();
    const LockedSecret key = LoadOrCreateKey(false, nullptr);
    if (key.empty()) return fail();
    // Decrypted straight into locked memory: the clear text never sits in the ordinary heap.
    LockedSecret plain = LockedSecret::Zeroed(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES);
    if (plain.empty()) return LockedSecret();  // an empty value, or no memory
    int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                        box.data() + crypto_secretbox_NONCEBYTES,
                                        len - crypto_secretbox_NONCEBYTES, box.data(),
                                        reinterpret_cast<const unsigned char*>(key.c_str()));
    if (rc != 0) return fail();
    return plain;
}

}  // namespace velmora
