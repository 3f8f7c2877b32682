#include "app/sealed_secret.h"

#include <sodium.h>

namespace velmora {
namespace {

// The process's own sealing key: random, made once, in locked memory (sodium_malloc keeps it
// out of core dumps) until the process ends.
const LockedSecret& ProcessKey() {
    static const LockedSecret key = [] {
        LockedSecret k = LockedSecret::Zeroed(crypto_secretbox_KEYBYTES);
        if (k.data()) randombytes_buf(k.data(), k.size());
        return k;
    }();
    return key;
}

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

SealedSecret::SealedSecret(std::string_view plain) {
    if (plain.empty() || sodium_init() < 0) return;
    const LockedSecret& key = ProcessKey();
    if (key.size() != crypto_secretbox_KEYBYTES) return;
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, Bytes(plain), plain.size(), out, Bytes(key.view()));
    sealed_ = std::move(sealed);
}

LockedSecret SealedSecret::Open() const {
    if (sealed_.empty()) return LockedSecret();
    const std::size_t size = sealed_.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
    LockedSecret plain = LockedSecret::Zeroed(size);
    if (!plain.data()) return LockedSecret();
    const unsigned char* in = Bytes(sealed_);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + crypto_secretbox_NONCEBYTES,
                                   sealed_.size() - crypto_secretbox_NONCEBYTES, in, Bytes(ProcessKey().view())) != 0)
        plain = LockedSecret();  // cannot happen: the text was sealed by this process
    return plain;
}

}  // namespace velmora
