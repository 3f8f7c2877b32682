/*
 * Derives login proofs and sealing keys from a password with HMAC-SHA256, and encrypts short
 * secrets with libsodium's secretbox. Proofs and keys share one keyed hash but start with
 * different labels, so a proof sent in the open is not the sealing key for the same nonce.
 * Checking a proof recomputes it, so both sides must supply identical inputs.
 */
#include "velmora/wire/secret.h"

#include <sodium.h>

#include <mutex>

namespace velmora::wire {
namespace {

std::string Hmac(std::string_view key, std::initializer_list<std::string_view> parts) {
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    for (auto p : parts) {
        // Length-prefix every part so that ("ab","c") and ("a","bc") never collide.
        unsigned char len[4];
        // The length goes in as four little-endian bytes, so "ab" is hashed as 02 00 00 00 61 62.
        for (int i = 0; i < 4; ++i) len[i] = static_cast<unsigned char>((p.size() >> (8 * i)) & 0xFF);
        crypto_auth_hmacsha256_update(&st, len, 4);
        crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(p.data()), p.size());
    }
    std::string out(crypto_auth_hmacsha256_BYTES, '\0');
    crypto_auth_hmacsha256_final(&st, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

}  // namespace

bool CryptoReady() {
    // The static initialiser runs once, even with several threads. sodium_init returns 1 when
    // already initialised, which counts as success.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

std::string RandomNonce() {
    CryptoReady();
    std::string n(kNonceSize, '\0');
    randombytes_buf(n.data(), n.size());
    return n;
}

std::string MakeProof(std::string_view password, std::string_view purpose, std::string_view nonce,
                      std::string_view user, std::string_view scope) {
    CryptoReady();
    // An empty scope still adds its zero length to the hash.
    return Hmac(password, {"VMW1-proof", purpose, nonce, user, scope});
}

bool CheckProof(std::string_view proof, std::string_view password, std::string_view purpose,
                std::string_view nonce, std::string_view user, std::string_view scope) {
    // The comparison below reads kProofSize bytes, so the length must be checked first.
    if (proof.size() != kProofSize) return false;
    const std::string expected = MakeProof(password, purpose, nonce, user, scope);
    // sodium_memcmp takes the same time wherever the bytes differ.
    return sodium_memcmp(proof.data(), expected.data(), kProofSize) == 0;
}

std::string Seal(std::string_view password, std::string_view nonce, std::string_view plain) {
    CryptoReady();
    const std::string key = Hmac(password, {"VMW1-seal", nonce});
    // Layout is 24 bytes of secretbox nonce, 16 of authentication tag, then the ciphertext: 10
    // plain bytes give 50.
    std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // This nonce is separate from the caller's, which only feeds the key, so sealing twice under
    // one key gives different output.
    randombytes_buf(o, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(o + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), o,
                          reinterpret_cast<const unsigned char*>(key.data()));
    return out;
}

std::optional<std::string> Open(std::string_view password, std::string_view nonce,
                                std::string_view sealed) {
    CryptoReady();
    // Guards the subtraction that sizes plain, which would wrap on shorter input.
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    const std::string key = Hmac(password, {"VMW1-seal", nonce});
    const auto* s = reinterpret_cast<const unsigned char*>(sealed.data());
    std::string plain(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // Fails when the password or nonce differs or the sealed bytes were altered.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   s + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, s,
                                   reinterpret_cast<const unsigned char*>(key.data())) != 0)
        return std::nullopt;
    return plain;
}

}  // namespace velmora::wire
