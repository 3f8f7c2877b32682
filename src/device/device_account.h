#pragma once
// Where device access gets the default device account: the user name and password the
// station logs in with when a camera's discovery record names no account of its own.
#include <string>

#include "station_settings.h"  // DeviceAccount, ReadDefaultDeviceAccount

namespace velmora {

class DeviceAccountSource {
public:
    virtual ~DeviceAccountSource() = default;
    // The account to use now; may write defaults back to its store.
    virtual DeviceAccount DefaultAccount() = 0;
};

// Reads "Config"/user and "Config"/pass from the settings file on every call, so the
// default-account dialog takes effect at once; empty values are replaced by "admin" and the
// deployment's default password and written back at once.
class IniDeviceAccountSource final : public DeviceAccountSource {
public:
    IniDeviceAccountSource(CIniSettings& settings, const DeploySettings& deploy)
        : settings_(settings), deploy_(deploy) {}
    DeviceAccount DefaultAccount() override { return ReadDefaultDeviceAccount(settings_, deploy_); }

private:
    CIniSettings& settings_;
    const DeploySettings& deploy_;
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
