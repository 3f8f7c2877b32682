#include "app/locked_secret.h"

#include <sodium.h>

#include <cstring>
#include <utility>

namespace velmora {

LockedSecret::LockedSecret(std::string_view plain) {
    if (plain.empty() || sodium_init() < 0) return;
    auto* memory = static_cast<char*>(sodium_malloc(plain.size() + 1));
    if (!memory) return;
    std::memcpy(memory, plain.data(), plain.size());
    memory[plain.size()] = '\0';
    data_ = memory;
    size_ = plain.size();
    // sodium_malloc locks its pages when it may; a second lock tells whether it could.
    locked_ = sodium_mlock(data_, size_ + 1) == 0;
}

LockedSecret LockedSecret::Zeroed(std::size_t size) {
    LockedSecret secret(std::string(size, ' '));
    if (secret.data_) sodium_memzero(secret.data_, size);
    return secret;
}

LockedSecret LockedSecret::Take(std::string& plain) {
    LockedSecret secret(plain);
    // The text's own buffer is wiped where it lies; it stays allocated (and zero) until the
    // caller's string goes.
    sodium_memzero(plain.data(), plain.size());
    plain.clear();
    return secret;
}

LockedSecret& LockedSecret::operator=(const LockedSecret& other) {
    if (this != &other) *this = LockedSecret(other.view());
    return *this;
}

LockedSecret::LockedSecret(LockedSecret&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      locked_(std::exchange(other.locked_, false)) {}

LockedSecret& LockedSecret::operator=(LockedSecret&& other) noexcept {
    if (this != &other) {
        Wipe();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        locked_ = std::exchange(other.locked_, false);
    }
    return *this;
}

void LockedSecret::Wipe() {
    if (!data_) return;
    sodium_memzero(data_, size_ + 1);
    if (locked_) sodium_munlock(data_, size_ + 1);  // also wipes
    sodium_free(data_);                             // wipes and frees the guarded pages
    data_ = nullptr;
    size_ = 0;
    locked_ = false;
}

}  // namespace velmora
