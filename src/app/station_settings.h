#pragma once
// The operator choices the main window reads from config.ini when it opens and writes back when
// it closes, and the default device account that is read where a camera is filled in.
#include <array>
#include <string>
#include <vector>

#include "app/ini_settings.h"
#include "app/locked_secret.h"

namespace velmora {

struct DeploySettings;

struct PresetButton {
    int type = 0;   // PTZ command code
    int value = 0;  // preset number sent with it
};

struct StationSettings {
    static constexpr int kPresetCount = 6;
    static constexpr int kDefaultPresetType = 39;
    static constexpr std::array<int, kPresetCount> kDefaultPresetValues = {101, 111, 222, 65, 85, 90};

    int autoTest = 0;         // check box 1006, auto-video mode
    int decodeMode = 1;       // check box 1116, hardware decoding
    int noLoginNoPrint = 1;   // check box 1117, as stored (no range check)
    int autoUploadFile = 0;   // check box 1007, as stored
    std::string filePath;     // edit box 1008
    int autoUploadAudio = 0;  // check box 1012, as stored
    std::string audioPath;    // edit box 1013
    std::string FGAccount;
    std::string testFormName;
    int ptzSpeed = 3;  // as stored when 1 or more; the slider shows PtzSliderPosition()
    std::array<PresetButton, kPresetCount> presets{};

    // Defaults, then (only when the file exists) the stored values, then the corrections:
    // preset type below 1 -> 39, preset value below 1 -> its button's default, PTZ speed
    // below 1 -> 3, auto-video other than 0/1 -> 0, decoding other than 0/1 -> 1.
    void Read(const CIniSettings& ini);

    // Writes the ten "Config" keys in their fixed order, even when nothing changed, in one
    // atomic rewrite of the file (a crash leaves all old or all new values). Returns 0, or the
    // code of the failed write with the file unchanged; `error` then says why when it can.
    int Write(CIniSettings& ini, std::string* error = nullptr) const;

    // The PTZ slider's range is 1..9: a stored 12 shows (and is written back) as 9.
    static int PtzSliderPosition(int stored);

    // How a stored check-box value shows: 0 and 1 as they are; any other value (a missing key
    // reads -1) shows the box's default state, so closing writes a clean 0 or 1.
    static bool CheckState(int stored, bool default_state);
};

// The account the station logs in to cameras with.
struct DeviceAccount {
    std::string user;
    LockedSecret password;
};

// Reads Config/user and Config/pass (protected). An empty user becomes "admin", an empty password
// the deployment's DefaultDevicePassword; each replacement is written back at once (the password
// in protected form). A stored password that cannot be read here (protected with another key) is
// never used: the deployment's password is used instead and the stored value is left as it is,
// for the start-up notice to name (UnreadableSettingsNotices).
DeviceAccount ReadDefaultDeviceAccount(CIniSettings& ini, const DeploySettings& deploy);

// Stores the account as the default-account dialog does (the password protected), both keys in
// one write. 0 or the code of the failed write.
int WriteDefaultDeviceAccount(CIniSettings& ini, const DeviceAccount& account);

// One line for each protected value of config.ini that cannot be read on this station (made
// with another station's or user's key, or before the key file was lost): which value, and how
// to set it again.
std::vector<std::string> UnreadableSettingsNotices(const CIniSettings& ini);

}  // namespace velmora
