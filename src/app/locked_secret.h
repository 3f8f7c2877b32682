#pragma once
// A decrypted secret (a password, the client secret, the protection key) in memory that is
// never swapped out, never written to a core dump and wiped when it is no longer needed:
// libsodium's guarded allocation (sodium_malloc locks the pages and excludes them from core
// dumps; sodium_free wipes them). An ordinary std::string would leave copies of the secret in
// freed heap memory for the rest of the run.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

class LockedSecret {
public:
    LockedSecret() = default;
    // Copies `plain` into locked memory. Implicit, so a secret is assigned like a text.
    LockedSecret(std::string_view plain);  // NOLINT(google-explicit-constructor)
    LockedSecret(const char* plain) : LockedSecret(std::string_view(plain ? plain : "")) {}  // NOLINT
    LockedSecret(const std::string& plain) : LockedSecret(std::string_view(plain)) {}  // NOLINT
    // Takes the text over: it is copied into locked memory and `plain` is wiped and emptied.
    static LockedSecret Take(std::string& plain);
    // `size` zero bytes, to be filled in place through data() (a decryption's output).
    static LockedSecret Zeroed(std::size_t size);
    ~LockedSecret() { Wipe(); }

    LockedSecret(const LockedSecret& other) : LockedSecret(other.view()) {}
    LockedSecret& operator=(const LockedSecret& other);
    LockedSecret(LockedSecret&& other) noexcept;
    LockedSecret& operator=(LockedSecret&& other) noexcept;

    std::string_view view() const { return {data_ ? data_ : "", size_}; }
    operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
    // NUL-terminated, for C interfaces.
    const char* c_str() const { return data_ ? data_ : ""; }
    char* data() { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // A copy as an ordinary text, for an interface that takes nothing else (a widget); the
    // caller keeps it no longer than it must.
    std::string str() const { return std::string(view()); }

    // Wipes the secret and gives its memory back; the secret is empty afterwards.
    void Wipe();
    // True when the secret's pages are locked in memory (false for an empty secret, or when the
    // process may not lock memory: then it is still wiped).
    bool Locked() const { return locked_; }

    friend bool operator==(const LockedSecret& a, std::string_view b) { return a.view() == b; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    bool locked_ = false;
};

}  // namespace velmora
