#pragma once
// Firmware check and upgrade at the end of a run (the firmware phase), the custom-configuration
// upload (custom_config), and the upload events that report how either went.
#include <chrono>
#include <string>
#include <string_view>

#include "results/run_record.h"

#include "run/steps.h"

namespace velmora {

class RunContext;
class TestConfigModel;

// What CheckVersion found: the camera's version string (model, version, -, build date, build
// time) against the template's firmware fields.
enum VersionCheck : int {
    kVersionMatches = 1,     // the camera carries the template's firmware
    kVersionDiffers = 0,     // the version or build differs: upgrade
    kModelDiffers = -1,      // another model: skip
    kVersionUnreadable = -2, // fewer than five blank-separated fields: nothing can be compared
};
int CheckVersion(const TestConfigModel& cfg, std::string_view version_string);
// The record's firmware.version: the camera's version string judged against the template's
// version (CheckVersion's answer `check`).
Measurement VersionMeasurement(const TestConfigModel& cfg, const std::string& firmware, int check);

// The template's twelve build digits YYYYMMDDhhmm as "YYYY-MM-DD hh:mm". A shorter text gets only
// the separators inside it, so eight digits name a build day ("YYYY-MM-DD") and match any build
// of that day instead of none.
std::string FirmwareDateText(std::string_view digits);

// <firmware folder><firmware_name>.bin when the name is set and the file exists, else "".
std::string FindFirmwareImage(const TestConfigModel& cfg, const std::string& firmware_dir);

// The P2P configuration-file upload: the chosen file is copied to <temp_dir>tessel_<its name>
// (a copy of that name left from before is replaced) and, when a device is current and has a
// login handle, handed to the camera as an OEM application file. No line is written and no
// upload kind is set. 0 when handed over; -1 without a device or handle, -2 when the copy
// failed. `temp_dir` ends in '/'.
int UploadP2pConfigFile(RunContext& ctx, const std::string& chosen_path, const std::string& temp_dir);

// How long a camera may take to come back after its firmware upload when the station is not
// told otherwise (deploy.ini UpgradeRebootSeconds).
inline constexpr std::chrono::milliseconds kDefaultUpgradeRebootWait{180000};

class FirmwareUpgradeStep final : public FirmwareStep {
public:
    // `firmware_dir` and `data_dir` end in '/'; the custom configuration file is
    // <data_dir>second_config.xml. A camera that is not back on a new version `reboot_wait`
    // after its upload fails the firmware check (timer UpgradeReboot), so the run ends.
    FirmwareUpgradeStep(RunContext& ctx, std::string firmware_dir, std::string data_dir,
                        std::chrono::milliseconds reboot_wait = kDefaultUpgradeRebootWait);

    void UploadCustomConfig() override;
    void CheckAndUpgrade() override;
    void PostUpgradeCheck(const std::string& firmware) override;
    bool OnStatus(int type, std::string_view text) override;
    bool OnTimer(int timer_id) override;

    // 0 accepted (uploadKind 2 and the line written), non-zero refused.
    int StartUpgrade(const std::string& path);

private:
    RunContext& ctx_;
    std::string firmware_dir_;
    std::string data_dir_;
    std::chrono::milliseconds rebootWait_;
};

}  // namespace velmora
