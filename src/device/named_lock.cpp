#include "device/named_lock.h"

namespace velmora {

void NamedLockRegistry::LockByName(std::string_view name) {
    std::recursive_mutex* m = nullptr;
    {
        std::lock_guard lock(master_);
        auto it = locks_.find(name);
        if (it == locks_.end())
            it = locks_.emplace(std::string(name), std::make_unique<std::recursive_mutex>()).first;
        m = it->second.get();
    }
    // Entered outside the master lock, so a holder of one name never blocks the others.
    m->lock();
}

void NamedLockRegistry::UnlockByName(std::string_view name) {
    std::recursive_mutex* m = nullptr;
    {
        std::lock_guard lock(master_);
        auto it = locks_.find(name);
        if (it != locks_.end()) m = it->second.get();
    }
    if (m) m->unlock();
}

std::size_t NamedLockRegistry::size() const {
    std::lock_guard lock(master_);
    return locks_.size();
}

}  // namespace velmora
