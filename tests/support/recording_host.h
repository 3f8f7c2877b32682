#pragma once
// Recording stand-ins for the station side of device access: the run state discovery reads,
// everything the operator would see (StationView), and the station's network functions with a
// scripted echo probe.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device/device_base.h"
#include "device/station_hooks.h"
#include "app/station_view.h"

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
    std::vector<std::string> upgradeChecks;

    bool AutoVideo() const override { return autoVideo; }
    bool Running() const override { return running; }
    std::vector<std::string> takenAddresses;  // AddressTaken answers true for these

    std::shared_ptr<CDeviceBase> TestedDevice(const std::string& serial) const override {
        return current && current->serial == serial ? current : nullptr;
    }
    bool CanTakeCamera() const override { return !current; }
    bool AddressTaken(const std::string& ip) const override {
        return std::find(takenAddresses.begin(), takenAddresses.end(), ip) != takenAddresses.end();
    }
    void SetCurrentDevice(std::shared_ptr<CDeviceBase> d) override { current = std::move(d); }
    bool ReleaseAfterFailedPickup() const override { return true; }
    bool AwaitingReboot(const std::string&) const override { return awaitingReboot; }
    void PostUpgradeCheck(const std::string&, const std::string& fw) override { upgradeChecks.push_back(fw); }
    std::string WifiSsid() const override { return wifiSsid; }
    std::string WifiPass() const override { return wifiPass; }
};

// Records every call in the order made. Live video: StartVideo answers from `videoStarts`
// (true by default) and keeps the first-frame callbacks so a test can deliver the picture.
class RecordingView final : public StationView {
public:
    std::vector<InfoLine> lines;  // oldest first (the window shows them newest first)
    int clears = 0;
    std::vector<std::pair<std::string, std::string>> boxes;  // text, caption
    std::map<ValueBox, std::string> values;
    std::vector<std::pair<ValueBox, std::string>> valueWrites;
    std::vector<std::string> firmwareShown;
    int sdPercent = -1;
    std::string sdLabel;
    std::map<ControlGroup, bool> enabled;
    std::vector<bool> listButtons;
    std::vector<bool> runningShown;
    int buttonRefreshes = 0;
    std::vector<bool> secondVideo, lensButtons;

    bool videoStarts = true;
    struct VideoStart {
        VideoSource source;
        int channel;
    };
    std::vector<VideoStart> videoStartsMade;
    std::vector<std::function<void()>> firstFrame;  // by start order
    int videoStops = 0;

    void AddInfoLine(const std::string& title, const std::string& text, InfoKind kind) override {
        lines.push_back({title, text, kind});
    }
    void ClearInfoLines() override {
        ++clears;
        lines.clear();
    }
    void SetValueBox(ValueBox box, const std::string& text) override {
        values[box] = text;
        valueWrites.emplace_back(box, text);
        if (box == ValueBox::Firmware) firmwareShown.push_back(text);
    }
    void SetSdCapacity(int percent, const std::string& label) override {
        sdPercent = percent;
        sdLabel = label;
    }
    void EnableControls(ControlGroup group, bool enable) override {
        enabled[group] = enable;
        if (group == ControlGroup::ListButtons) listButtons.push_back(enable);
    }
    void SetRunning(bool running) override { runningShown.push_back(running); }
    void RefreshDeviceButtons() override { ++buttonRefreshes; }
    void ShowSecondVideo(bool show) override { secondVideo.push_back(show); }
    void ShowLensButtons(bool show) override { lensButtons.push_back(show); }
    void MessageBox(const std::string& text, const std::string& caption) override {
        boxes.emplace_back(text, caption);
    }
    bool StartVideo(const VideoSource& source, int channel, std::function<void()> first_frame) override {
        videoStartsMade.push_back({source, channel});
        if (!videoStarts) return false;
        firstFrame.push_back(std::move(first_frame));
        return true;
    }
    void StopVideo() override { ++videoStops; }

    // Lines whose title or text contains `part`.
    int CountLines(const std::string& part) const {
        int n = 0;
        for (const auto& l : lines)
            if (l.title.find(part) != std::string::npos || l.text.find(part) != std::string::npos) ++n;
        return n;
    }
    // Every line as "kind title | text", oldest first (for failure messages).
    std::string Dump() const {
        std::string s;
        for (const auto& l : lines)
            s += "[" + std::to_string(static_cast<int>(l.kind)) + "] " + l.title + " | " + l.text + "\n";
        return s;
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
