#pragma once
// Named locks: a map from a lock name to a re-entrant mutex, created on first use. The only
// name in use is "DEV_ARRAY_LOCK" (the device table).
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr const char* kDeviceArrayLock = "DEV_ARRAY_LOCK";

class NamedLockRegistry {
public:
    void LockByName(std::string_view name);
    // Unlocking a name that was never locked does nothing.
    void UnlockByName(std::string_view name);
    // How many names have a lock (for tests).
    std::size_t size() const;

private:
    mutable std::mutex master_;
    std::map<std::string, std::unique_ptr<std::recursive_mutex>, std::less<>> locks_;
};

// Holds a named lock for a scope.
class NamedLockGuard {
public:
    NamedLockGuard(NamedLockRegistry& registry, std::string_view name)
        : registry_(registry), name_(name) {
        registry_.LockByName(name_);
    }
    ~NamedLockGuard() { registry_.UnlockByName(name_); }
    NamedLockGuard(const NamedLockGuard&) = delete;
    NamedLockGuard& operator=(const NamedLockGuard&) = delete;

private:
    NamedLockRegistry& registry_;
    std::string name_;
};

}  // namespace velmora
