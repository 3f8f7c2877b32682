#pragma once
// Recording stand-ins for the station side of device access: the run state and output of the
// main window, and the station's network functions with a scripted echo probe.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device_base.h"
#include "station_hooks.h"

namespace velmora::testing {

struct InfoLine {
    std::string title;
    std::string text;
    InfoKind kind;
    bool operator==(const InfoLine&) const = default;
};

class RecordingHost final : public DiscoveryHost {
public:
    bool autoVideo = false;
    bool running = false;
    bool awaitingReboot = false;
    std::shared_ptr<CDeviceBase> current;
    std::string wifiSsid = "factory-ap";
    std::string wifiPass = "ap-secret";

    std::vector<InfoLine> lines;
    std::vector<std::string> firmwareShown;
    std::vector<std::string> upgradeChecks;
    std::vector<std::pair<std::string, std::string>> boxes;  // text, caption
    std::vector<bool> listButtons;
    int buttonRefreshes = 0;

    bool AutoVideo() const override { return autoVideo; }
    bool Running() const override { return running; }
    std::shared_ptr<CDeviceBase> CurrentDevice() const override { return current; }
    void SetCurrentDevice(std::shared_ptr<CDeviceBase> d) override { current = std::move(d); }
    bool AwaitingReboot() const override { return awaitingReboot; }
    void PostUpgradeCheck(const std::string& fw) override { upgradeChecks.push_back(fw); }
    std::string WifiSsid() const override { return wifiSsid; }
    std::string WifiPass() const override { return wifiPass; }
    void AddTestInfo(const std::string& title, const std::string& text, InfoKind kind) override {
        lines.push_back({title, text, kind});
    }
    void ShowFirmware(const std::string& v) override { firmwareShown.push_back(v); }
    void RefreshDeviceButtons() override { ++buttonRefreshes; }
    void EnableListButtons(bool enable) override { listButtons.push_back(enable); }
    void MessageBox(const std::string& text, const std::string& caption) override {
        boxes.emplace_back(text, caption);
    }
};

// Echo probe answered from a set of live addresses; every probe is recorded.
class ScriptedNet final : public StationNet {
public:
    std::string localIp = "192.168.1.50";
    std::set<std::string> answering;
    std::vector<std::string> probed;

    std::string LocalIPv4() override { return localIp; }
    int PingHost(const std::string& ip) override {
        probed.push_back(ip);
        return answering.count(ip) ? 1 : 0;
    }
};

}  // namespace velmora::testing
