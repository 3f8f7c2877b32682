/*
 * Loads and saves the operator's settings and the default device account in the ini file, and
 * reports protected values that can't be read. Reading starts from defaults, overlays the stored
 * values and then corrects what is out of range, so later code can rely on the corrected fields.
 * The account path differs in that reading may also write, filling in an empty user or password.
 * Saving goes through batch writes, so related keys change together.
 */
#include "app/station_settings.h"

#include <algorithm>

#include "app/deploy_settings.h"
#include "app/protect.h"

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
        // Kept uncorrected, as are the two upload options: a missing key stays -1 here and is
        // settled by CheckState when the box is shown.
        noLoginNoPrint = ini.ReadInt(kConfig, "NoLoginNoPrint");
        for (int n = 1; n <= kPresetCount; ++n) {
            // Keys count from 1 and the array from 0: "type1" fills presets[0] and "type6" fills
            // presets[5].
            presets[n - 1].type = ini.ReadInt(kPresetInfo, "type" + std::to_string(n));
            presets[n - 1].value = ini.ReadInt(kPresetInfo, "value" + std::to_string(n));
        }
    }
    // This runs without a file too, and is then what gives the buttons their values, since a fresh
    // PresetButton holds 0 and 0. A third button with value 0, for example, gets
    // kDefaultPresetValues[2], which is 222.
    for (int i = 0; i < kPresetCount; ++i) {
        if (presets[i].type < 1) presets[i].type = kDefaultPresetType;
        if (presets[i].value < 1) presets[i].value = kDefaultPresetValues[i];
    }
    // Only the lower end is corrected; a stored 12 stays 12 in the field and is limited to 9 by
    // PtzSliderPosition.
    if (ptzSpeed < 1) ptzSpeed = 3;
    if (autoTest != 0 && autoTest != 1) autoTest = 0;
    if (decodeMode != 0 && decodeMode != 1) decodeMode = 1;
}

// Values go out as the fields hold them, with no correction, so the caller sets them from the
// controls first. The presets are not among the keys written; Read only takes them in.
int StationSettings::Write(CIniSettings& ini, std::string* error) const {
    auto put = [](const char* key, std::string value) { return IniWrite{kConfig, key, std::move(value)}; };
    return ini.WriteBatch({put("autoTest", std::to_string(autoTest)),
                           put("decodeMode", std::to_string(decodeMode)),
                           put("NoLoginNoPrint", std::to_string(noLoginNoPrint)),
                           put("autoUploadFile", std::to_string(autoUploadFile)),
                           put("filePath", filePath),
                           put("autoUploadAudio", std::to_string(autoUploadAudio)),
                           put("audioPath", audioPath),
                           put("FGAccount", FGAccount),
                           put("testFormName", testFormName),
                           put("PtzSpeed", std::to_string(ptzSpeed))},
                          error);
}

int StationSettings::PtzSliderPosition(int stored) { return std::clamp(stored, 1, 9); }

bool StationSettings::CheckState(int stored, bool default_state) {
    // A stored 0 or 1 wins over the default, while -1 with a default of true gives true.
    if (stored == 0 || stored == 1) return stored == 1;
    return default_state;
}

DeviceAccount ReadDefaultDeviceAccount(CIniSettings& ini, const DeploySettings& deploy) {
    DeviceAccount a;
    a.user = ini.ReadString(kConfig, "user");
    // An empty password below can mean that none was stored or that the stored one can't be
    // opened; this flag tells the two apart.
    bool unreadable = false;
    std::string stored = ini.ReadProtected(kConfig, "pass", &unreadable);
    a.password = LockedSecret::Take(stored);
    if (a.user.empty()) {
        a.user = "admin";
        ini.WriteString(kConfig, "user", a.user);
    }
    if (a.password.empty()) {
        // The deployment's password is used in both cases, but written back only when nothing
        // unreadable would be overwritten.
        a.password = deploy.DefaultDevicePassword.Open();
        // An unreadable stored password stays for the operator to replace; it is not ours to drop.
        if (!unreadable) ini.WriteProtected(kConfig, "pass", a.password);
    }
    return a;
}

int WriteDefaultDeviceAccount(CIniSettings& ini, const DeviceAccount& account) {
    // The trailing true asks for the password to be stored in protected form; the user name goes
    // in as plain text.
    return ini.WriteBatch({IniWrite{kConfig, "user", account.user},
                           IniWrite{kConfig, "pass", account.password.str(), true}});
}

std::vector<std::string> UnreadableSettingsNotices(const CIniSettings& ini) {
    struct Secret {
        const char* key;
        const char* what;
        const char* how;
    };
    // Each entry pairs a key in the Config section with the wording of its notice; a further
    // protected key needs an entry here to be reported.
    static constexpr Secret kSecrets[] = {
        {"pass", "the default device password",
         "set it again in the default device account dialog; until then the deployment's "
         "default device password is used"},
        {"vizPassword", "the remembered dealer password",
         "log in again (velmora dealer login ACCOUNT); until then the dealer is not logged in"},
    };
    std::vector<std::string> notices;
    for (const Secret& s : kSecrets) {
        bool unreadable = false;
        // Only the flag is of interest, so the value read is dropped and does not appear in the
        // notice.
        ini.ReadProtected(kConfig, s.key, &unreadable);
        if (unreadable) {
            notices.push_back(std::string(s.what) + " (" + kConfig + "/" + s.key + " in " + ini.path() +
                              ") cannot be read on this station: it was protected with another "
                              "station's or user's key, or the key file " + ProtectKeyPath() +
                              " was lost; " + s.how);
        }
    }
    return notices;
}

}  // namespace velmora
