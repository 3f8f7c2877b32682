#pragma once
// The default device account: the user name and password the station logs in with when a
// camera's discovery record names no account of its own.
#include <string>

namespace velmora {

class CIniSettings;

struct DeviceAccount {
    std::string user;
    std::string password;
};

class DeviceAccountSource {
public:
    virtual ~DeviceAccountSource() = default;
    // The account to use now; may write defaults back to its store.
    virtual DeviceAccount DefaultAccount() = 0;
};

// Reads "Config"/user and "Config"/pass (protected) from the settings file on every call, so
// the default-account dialog takes effect at once. An empty user becomes "admin" and an empty
// password the deployment's default password; both are written back at once.
class IniDeviceAccountSource final : public DeviceAccountSource {
public:
    IniDeviceAccountSource(CIniSettings& settings, std::string default_password)
        : settings_(settings), default_password_(std::move(default_password)) {}
    DeviceAccount DefaultAccount() override;

private:
    CIniSettings& settings_;
    std::string default_password_;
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
