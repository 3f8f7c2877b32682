#pragma once
// A secret the station keeps between requests (a deployment secret, the dealer's password for
// the silent re-login, a camera's password for its streams): sealed with a key that exists only
// in this process's locked memory, so neither a core dump nor freed memory ever holds it in
// clear. Open() gives the plain text in locked memory for as long as one request needs it:
//
//     client.Login(account, dealer.password.Open(), answer);   // wiped when the call returns
#include <string>
#include <string_view>

#include "app/locked_secret.h"

namespace velmora {

class SealedSecret {
public:
    SealedSecret() = default;
    // Seals a copy of `plain`. Implicit, so a secret is assigned like a text.
    SealedSecret(std::string_view plain);                                                // NOLINT
    SealedSecret(const char* plain) : SealedSecret(std::string_view(plain ? plain : "")) {}  // NOLINT
    SealedSecret(const std::string& plain) : SealedSecret(std::string_view(plain)) {}    // NOLINT
    SealedSecret(const LockedSecret& plain) : SealedSecret(plain.view()) {}             // NOLINT

    // The plain text, in locked memory that is wiped when the result goes.
    LockedSecret Open() const;
    bool empty() const { return sealed_.empty(); }

    friend bool operator==(const SealedSecret& a, std::string_view b) { return a.Open().view() == b; }
    friend bool operator==(const SealedSecret& a, const std::string& b) { return a == std::string_view(b); }
    friend bool operator==(const SealedSecret& a, const char* b) { return a == std::string_view(b ? b : ""); }
    friend bool operator==(const SealedSecret& a, const SealedSecret& b) { return a.Open().view() == b.Open().view(); }

private:
    std::string sealed_;  // nonce, then the sealed text; empty for an empty secret
};

}  // namespace velmora
