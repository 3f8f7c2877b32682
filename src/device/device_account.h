#pragma once
// Where device access gets the default device account: the user name and password the
// station logs in with when a camera's discovery record names no account of its own.
#include <optional>
#include <string>

#include "app/station_settings.h"  // DeviceAccount, ReadDefaultDeviceAccount

namespace velmora {

class DeviceAccountSource {
public:
    virtual ~DeviceAccountSource() = default;
    // The account to use now; may write defaults back to its store.
    virtual DeviceAccount DefaultAccount() = 0;
    // A batch (one collection pass) asks for the account for every record; a source may answer
    // the whole batch from one read, since nothing else writes the store meanwhile.
    virtual void BeginBatch() {}
    virtual void EndBatch() {}
};

// Holds a batch open for a scope.
class AccountBatch {
public:
    explicit AccountBatch(DeviceAccountSource& source) : source_(source) { source_.BeginBatch(); }
    ~AccountBatch() { source_.EndBatch(); }
    AccountBatch(const AccountBatch&) = delete;
    AccountBatch& operator=(const AccountBatch&) = delete;

private:
    DeviceAccountSource& source_;
};

// Reads "Config"/user and "Config"/pass from the settings file on every call, so the
// default-account dialog takes effect at once; empty values are replaced by "admin" and the
// deployment's default password and written back at once.
class IniDeviceAccountSource final : public DeviceAccountSource {
public:
    IniDeviceAccountSource(CIniSettings& settings, const DeploySettings& deploy)
        : settings_(settings), deploy_(deploy) {}
    DeviceAccount DefaultAccount() override {
        if (batch_ > 0 && cached_) return *cached_;
        DeviceAccount a = ReadDefaultDeviceAccount(settings_, deploy_);
        if (batch_ > 0) cached_ = a;
        return a;
    }
    void BeginBatch() override { ++batch_; }
    void EndBatch() override {
        if (batch_ > 0 && --batch_ == 0) cached_.reset();
    }

private:
    CIniSettings& settings_;
    const DeploySettings& deploy_;
    int batch_ = 0;
    std::optional<DeviceAccount> cached_;
};

// A fixed account (for tools and tests that have no settings file).
class FixedDeviceAccountSource final : public DeviceAccountSource {
public:
    explicit FixedDeviceAccountSource(DeviceAccount account) : account_(std::move(account)) {}
    DeviceAccount DefaultAccount() override { return account_; }
    void Set(DeviceAccount account) { account_ = std::move(account); }

private:
    DeviceAccount account_;
};

}  // namespace velmora
