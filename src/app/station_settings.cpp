#include "station_settings.h"

#include <algorithm>

#include "deploy_settings.h"

namespace velmora {
namespace {

constexpr const char* kConfig = "Config";
constexpr const char* kPresetInfo = "PresetInfo";

}  // namespace

void StationSettings::Read(const CIniSettings& ini) {
    *this = StationSettings{};
    if (ini.fileExists()) {
        autoTest = ini.ReadInt(kConfig, "autoTest");
        decodeMode = ini.ReadInt(kConfig, "decodeMode");
        autoUploadFile = ini.ReadInt(kConfig, "autoUploadFile");
        filePath = ini.ReadString(kConfig, "filePath");
        autoUploadAudio = ini.ReadInt(kConfig, "autoUploadAudio");
        audioPath = ini.ReadString(kConfig, "audioPath");
        FGAccount = ini.ReadString(kConfig, "FGAccount");
        testFormName = ini.ReadString(kConfig, "testFormName");
        ptzSpeed = ini.ReadInt(kConfig, "PtzSpeed");
        noLoginNoPrint = ini.ReadInt(kConfig, "NoLoginNoPrint");
        for (int n = 1; n <= kPresetCount; ++n) {
            presets[n - 1].type = ini.ReadInt(kPresetInfo, "type" + std::to_string(n));
            presets[n - 1].value = ini.ReadInt(kPresetInfo, "value" + std::to_string(n));
        }
    }
    for (int i = 0; i < kPresetCount; ++i) {
        if (presets[i].type < 1) presets[i].type = kDefaultPresetType;
        if (presets[i].value < 1) presets[i].value = kDefaultPresetValues[i];
    }
    if (ptzSpeed < 1) ptzSpeed = 3;
    if (autoTest != 0 && autoTest != 1) autoTest = 0;
    if (decodeMode != 0 && decodeMode != 1) decodeMode = 1;
}

int StationSettings::Write(CIniSettings& ini) const {
    int first_error = 0;
    auto put = [&](const char* key, const std::string& value) {
        int rc = ini.WriteString(kConfig, key, value);
        if (rc != 0 && first_error == 0) first_error = rc;
    };
    put("autoTest", std::to_string(autoTest));
    put("decodeMode", std::to_string(decodeMode));
    put("NoLoginNoPrint", std::to_string(noLoginNoPrint));
    put("autoUploadFile", std::to_string(autoUploadFile));
    put("filePath", filePath);
    put("autoUploadAudio", std::to_string(autoUploadAudio));
    put("audioPath", audioPath);
    put("FGAccount", FGAccount);
    put("testFormName", testFormName);
    put("PtzSpeed", std::to_string(ptzSpeed));
    return first_error;
}

int StationSettings::PtzSliderPosition(int stored) { return std::clamp(stored, 1, 9); }

bool StationSettings::CheckState(int stored, bool default_state) {
    if (stored == 0 || stored == 1) return stored == 1;
    return default_state;
}

DeviceAccount ReadDefaultDeviceAccount(CIniSettings& ini, const DeploySettings& deploy) {
    DeviceAccount a;
    a.user = ini.ReadString(kConfig, "user");
    a.password = ini.ReadProtected(kConfig, "pass");
    if (a.user.empty()) {
        a.user = "admin";
        ini.WriteString(kConfig, "user", a.user);
    }
    if (a.password.empty()) {
        a.password = deploy.DefaultDevicePassword;
        ini.WriteProtected(kConfig, "pass", a.password);
    }
    return a;
}

int WriteDefaultDeviceAccount(CIniSettings& ini, const DeviceAccount& account) {
    int rc = ini.WriteString(kConfig, "user", account.user);
    int rc2 = ini.WriteProtected(kConfig, "pass", account.password);
    return rc != 0 ? rc : rc2;
}

}  // namespace velmora
