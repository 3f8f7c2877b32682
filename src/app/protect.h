#pragma once
// Protected values: secrets kept in the station's files (device, dealer and router passwords,
// the client secret) are stored encrypted with a per-user key, as "enc1:" + Base64 of
// nonce || secretbox(value). The key lives in $XDG_CONFIG_HOME/velmora/key (mode 0600),
// made on first use.
#include <string>
#include <string_view>

#include "app/locked_secret.h"

namespace velmora {

// The protected text form of `plain`. An empty value stays empty. When no key can be made
// (no writable config folder) the result is empty and `error` says why; callers then keep the
// old stored value rather than writing the secret in the clear.
std::string ProtectValue(std::string_view plain, std::string* error = nullptr);

// The value behind a stored text. A text that is not in protected form is taken as the value
// itself, so files holding a plain password keep working. A text in protected form that does
// not decrypt here (another station's or user's key, a lost key file, a damaged value) is
// unreadable: the result is empty and `*unreadable` (when given) is set, so the stored form
// can never be used, sent or shown as if it were the secret.
std::string UnprotectValue(std::string_view stored, bool* unreadable = nullptr);
// The same, kept in locked memory that is wiped when the secret goes (for values held while
// the station runs).
LockedSecret UnprotectSecret(std::string_view stored, bool* unreadable = nullptr);

// True when `stored` is in protected form (it may still fail to decrypt).
bool IsProtectedValue(std::string_view stored);

// Where the key is kept (for messages and tests).
std::string ProtectKeyPath();

}  // namespace velmora
