/*
 * Supplies the default login from the settings store. An empty user name or password is replaced
 * separately and written back, so the next call reads it from there.
 */
#include "device_account.h"

#include "ini_settings.h"

namespace velmora {

DeviceAccount IniDeviceAccountSource::DefaultAccount() {
    DeviceAccount a;
    a.user = settings_.ReadString("Config", "user");
    a.password = settings_.ReadProtected("Config", "pass");
    if (a.user.empty()) {
        a.user = "admin";
        settings_.WriteString("Config", "user", a.user);
    }
    if (a.password.empty()) {
        a.password = default_password_;
        settings_.WriteProtected("Config", "pass", a.password);
    }
    return a;
}

}  // namespace velmora
