#pragma once
// Credentials never travel in the clear. A login (and every factory-channel datagram) proves
// knowledge of the password with an HMAC-SHA256 keyed by the password over a purpose label, a
// fresh nonce and the user name; secrets that must reach the camera (the router password) are
// sealed with a key derived the same way (crypto_secretbox).
#include <optional>
#include <string>
#include <string_view>

namespace velmora::wire {

inline constexpr size_t kNonceSize = 32;
inline constexpr size_t kProofSize = 32;

bool CryptoReady();  // sodium_init once; false when the library cannot start
std::string RandomNonce();  // kNonceSize random bytes

// purpose: "login", "open-factory", "modify-ip", "factory-cfg", "restore"; scope: what the
// proof is bound to (for datagrams the serial number and the request's own fields).
std::string MakeProof(std::string_view password, std::string_view purpose, std::string_view nonce,
                      std::string_view user, std::string_view scope = {});
bool CheckProof(std::string_view proof, std::string_view password, std::string_view purpose,
                std::string_view nonce, std::string_view user, std::string_view scope = {});

std::string Seal(std::string_view password, std::string_view nonce, std::string_view plain);
std::optional<std::string> Open(std::string_view password, std::string_view nonce,
                                std::string_view sealed);

}  // namespace velmora::wire
