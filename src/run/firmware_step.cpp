#include "run/firmware_step.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "device/camera_api.h"
#include "server/dealer_state.h"
#include "device/device_base.h"
#include "app/language.h"
#include "run/run_context.h"
#include "run/test_config.h"

namespace velmora {
namespace {

std::string T(std::string_view default_text, std::string_view key) { return GetText(key, default_text); }

std::string TitleFirmware() { return T("固件版本检查", "FirmwareVersionCheck"); }
std::string TitleCustom() { return T("自定义配置", "CustomConfig"); }
std::string VersionUnreadable() { return T("无法读取设备固件版本，请检查设备", "FirmwareVersionUnreadable"); }

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string FirmwareDateText(std::string_view digits) {
    std::string s(digits);
    const std::pair<std::size_t, char> inserts[] = {{4, '-'}, {7, '-'}, {10, ' '}, {13, ':'}};
    for (const auto& [at, c] : inserts)
        if (at < s.size()) s.insert(at, 1, c);
    return s;
}

int CheckVersion(const TestConfigModel& cfg, std::string_view version_string) {
    std::vector<std::string> f;
    std::istringstream in{std::string(version_string)};
    for (std::string w; in >> w;) f.push_back(w);
    if (f.size() < 5) return kVersionUnreadable;
    if (!cfg.firmware_model.empty() && f[0].find(cfg.firmware_model) == std::string::npos) return kModelDiffers;
    if (!cfg.firmware_version.empty() && f[1] != cfg.firmware_version) return kVersionDiffers;
    if (!cfg.firmware_data.empty()) {
        const std::string build = f[3] + " " + f[4];
        return build.find(FirmwareDateText(cfg.firmware_data)) != std::string::npos ? kVersionMatches
                                                                                     : kVersionDiffers;
    }
    return kVersionMatches;
}

Measurement VersionMeasurement(const TestConfigModel& cfg, const std::string& firmware, int check) {
    Measurement m;
    m.name = "firmware.version";
    m.value = RecordValue::Text(firmware);
    if (!cfg.firmware_version.empty()) {
        m.low = RecordValue::Text(cfg.firmware_version);
        m.comparison = Comparison::Eq;
    }
    m.outcome = check == kVersionMatches ? Outcome::Pass : Outcome::Fail;
    // A model that does not match is a red line, not counted; a version that does not match is
    // upgraded and judged again after the upgrade; one that cannot be read fails the camera.
    m.counted = check == kVersionDiffers || check == kVersionUnreadable;
    return m;
}

std::string FindFirmwareImage(const TestConfigModel& cfg, const std::string& firmware_dir) {
    if (cfg.firmware_name.empty()) return {};
    // A name is a file name in the firmware folder, never a way out of it.
    if (cfg.firmware_name.find('/') != std::string::npos || cfg.firmware_name == "." ||
        cfg.firmware_name == "..")
        return {};
    const std::string path = firmware_dir + cfg.firmware_name + ".bin";
    return IsRegularFile(path) ? path : std::string();
}

int UploadP2pConfigFile(RunContext& ctx, const std::string& chosen_path, const std::string& temp_dir) {
    // Only the file's own name is kept: the copy never lands outside the temporary folder.
    const std::size_t slash = chosen_path.find_last_of('/');
    const std::string name = slash == std::string::npos ? chosen_path : chosen_path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return -2;
    const std::string copy = temp_dir + "tessel_" + name;
    std::error_code ec;
    std::filesystem::remove(copy, ec);
    if (!std::filesystem::copy_file(chosen_path, copy, ec) || ec) return -2;
    const auto dev = ctx.State().currentDevice;
    if (!dev || dev->handle <= 0) return -1;
    ctx.Sdk().UploadOEMAppFile(dev->handle, copy);  // its result is not used
    return 0;
}

FirmwareUpgradeStep::FirmwareUpgradeStep(RunContext& ctx, std::string firmware_dir, std::string data_dir,
                                         std::chrono::milliseconds reboot_wait)
    : ctx_(ctx), firmware_dir_(std::move(firmware_dir)), data_dir_(std::move(data_dir)), rebootWait_(reboot_wait) {}

void FirmwareUpgradeStep::UploadCustomConfig() {
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    if (!dev) return;
    if (!ctx_.Dealer().advanced || !ctx_.Config().enableCustomConfig) {
        ctx_.PhaseDone(Phase::CustomConfig);
        return;
    }
    const std::string path = data_dir_ + "second_config.xml";
    if (ctx_.Sdk().UploadFile(dev->handle, KV_UPLOAD_CUSTOM_CONFIG, path) != 0) {
        ctx_.FailCheck(TitleCustom(), T("失败", "Failed"));
        ctx_.PhaseDone(Phase::CustomConfig);
        return;
    }
    st.uploadKind = kUploadCustomConfig;
    ctx_.AddTestInfo(TitleCustom(), T("开始上传", "StartUpload"), InfoKind::Plain);
}

int FirmwareUpgradeStep::StartUpgrade(const std::string& path) {
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    if (!dev || dev->handle <= 0) return -1;
    const int r = ctx_.Sdk().Upgrade(dev->handle, path);
    if (r != 0) return r;
    st.uploadKind = kUploadFirmware;
    ctx_.AddTestInfo(TitleFirmware(), T("正在升级，请不要断电", "TestInfo_MSG_8"), InfoKind::Pass);
    return 0;
}

void FirmwareUpgradeStep::CheckAndUpgrade() {
    const auto dev = ctx_.State().currentDevice;
    const TestConfigModel& cfg = ctx_.Config();
    if (!dev || cfg.enableFirmwareVerCheck != 1) {
        ctx_.PhaseDone(Phase::Firmware);
        return;
    }
    const int check = CheckVersion(cfg, dev->firmware);
    ctx_.Measure(Phase::Firmware, VersionMeasurement(cfg, dev->firmware, check));
    switch (check) {
        case kVersionDiffers: {
            ctx_.AddTestInfo(TitleFirmware(), T("版本不匹配，开始升级固件", "TestInfo_MSG_17"), InfoKind::Plain);
            const std::string image = FindFirmwareImage(cfg, firmware_dir_);
            if (image.empty()) {
                ctx_.FailCheck(TitleFirmware(), T("未找到升级固件", "TestInfo_MSG_19"));
                ctx_.PhaseDone(Phase::Firmware);
                return;
            }
            if (StartUpgrade(image) != 0) {
                ctx_.FailCheck(TitleFirmware(), T("升级固件失败", "TestInfo_MSG_18"));
                ctx_.PhaseDone(Phase::Firmware);
            }
            return;  // the upload events go on
        }
        case kModelDiffers:
            ctx_.AddTestInfo(TitleFirmware(), T("型号不匹配，跳过升级", "TestInfo_MSG_20"), InfoKind::Fail);
            ctx_.PhaseDone(Phase::Firmware);
            return;
        case kVersionUnreadable:
            // Not a model mismatch: nothing was compared, so the camera may carry any firmware.
            ctx_.FailCheck(TitleFirmware(), VersionUnreadable());
            ctx_.PhaseDone(Phase::Firmware);
            return;
        default:
            ctx_.AddTestInfo(TitleFirmware(), T("版本匹配，跳过升级", "TestInfo_MSG_21"), InfoKind::Pass);
            ctx_.PhaseDone(Phase::Firmware);
            return;
    }
}

void FirmwareUpgradeStep::PostUpgradeCheck(const std::string& firmware) {
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    if (!dev) return;
    ctx_.KillTimer(Timer::UpgradeReboot);
    const int check = CheckVersion(ctx_.Config(), firmware);
    ctx_.Measure(Phase::Firmware, VersionMeasurement(ctx_.Config(), firmware, check));
    if (check == kVersionDiffers)
        ctx_.FailCheck(TitleFirmware(), T("失败", "Failed") + "," + T("版本不匹配", "VersionMismatch"));
    else if (check == kVersionUnreadable)
        ctx_.FailCheck(TitleFirmware(), VersionUnreadable());
    else
        ctx_.AddTestInfo(TitleFirmware(), T("测试通过", "Passed"), InfoKind::Pass);
    ctx_.View().SetValueBox(ValueBox::Firmware, firmware);
    dev->firmware = firmware;
    st.awaitingReboot = false;
    ctx_.PhaseDone(Phase::Firmware);
}

bool FirmwareUpgradeStep::OnStatus(int type, std::string_view text) {
    (void)text;
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    if (type != KV_EVENT_UPLOAD_DONE && type != KV_EVENT_UPLOAD_FAILED && type != KV_EVENT_UPLOAD_PROGRESS)
        return false;
    if (!dev) return true;
    if (type == KV_EVENT_UPLOAD_DONE) {
        if (st.uploadKind == kUploadCustomConfig) {
            ctx_.AddTestInfo(TitleCustom(), T("成功", "Success"), InfoKind::Pass);
            ctx_.PhaseDone(Phase::CustomConfig);
        } else if (st.uploadKind == kUploadFirmware) {
            ctx_.AddTestInfo(TitleFirmware(), T("固件上传成功设备正在重启，请不要断电", "TestInfo_MSG_32"),
                             InfoKind::Plain);
            st.awaitingReboot = true;
            ctx_.StartTimer(Timer::UpgradeReboot, static_cast<int>(rebootWait_.count()));
        }
    } else if (type == KV_EVENT_UPLOAD_FAILED) {
        if (st.uploadKind == kUploadCustomConfig) {
            ctx_.FailCheck(TitleCustom(), T("失败", "Failed"));
            ctx_.PhaseDone(Phase::CustomConfig);
        } else if (st.uploadKind == kUploadFirmware) {
            ctx_.FailCheck(TitleFirmware(), T("上传失败", "UploadFailed"));
            ctx_.PhaseDone(Phase::Firmware);
        }
    } else {
        const int progress = ctx_.Sdk().GetUpgradeProgress(dev->handle);
        if (st.uploadKind == kUploadCustomConfig) {
            char buf[32];
            std::snprintf(buf, sizeof buf, ":%02d/%%", progress);
            ctx_.AddTestInfo(TitleCustom(), T("上传进度", "UploadProgress") + buf, InfoKind::Plain);
        }
    }
    return true;
}

bool FirmwareUpgradeStep::OnTimer(int timer_id) {
    if (timer_id != TimerId(Timer::UpgradeReboot)) return false;
    ctx_.KillTimer(Timer::UpgradeReboot);
    RunState& st = ctx_.State();
    if (!st.currentDevice || !st.awaitingReboot || !st.testRunning) return true;
    // The camera never came back, or came back on the version it had: the upgrade did not take.
    st.awaitingReboot = false;
    ctx_.FailCheck(TitleFirmware(), T("升级后设备未在规定时间内以新版本重新上线，请检查设备", "UpgradeNotBack"));
    ctx_.PhaseDone(Phase::Firmware);
    return true;
}

}  // namespace velmora
