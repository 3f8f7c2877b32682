#pragma once
// The test configuration of the current template: what kind of camera is tested, which factory
// settings are written, which checks are made, the firmware it must carry, whether a label is
// printed, and the timed auto-test items. One template per file <name>.xml in the template
// folder (root TEST_CONFIG, GBK with encoding="gb2312"); factories copy these files between
// stations, so names, attribute order and loader rules are fixed.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One timed auto-test item: its kind (see ItemKindName) and how long it runs in seconds.
struct _TEST_ITEM {
    int type = 0;
    int sec = 0;

    bool operator==(const _TEST_ITEM&) const = default;
};

inline constexpr std::string_view kDefaultTemplateName = "TestConfig";

class TestConfigModel {
public:
    TestConfigModel() = default;

    std::string name{kDefaultTemplateName};  // selects <name>.xml; not stored in the file
    int devType = 0;          // 0 ordinary camera, 1 WiFi camera, 2 4G camera
    int advancedAccount = 0;  // run time only: the dealer account has the advanced right
    int enableLightMode = 0;
    int ligtMode = 0;         // 0 infrared, 1 full colour, 2 dual light
    int ircutMode = 0;        // 0 automatic, 1 external control
    int enablePtzDirction = 0;
    int ptzDirction = 0;      // 0 keep, 1 up/down reversed, 2 left/right reversed, 3 both
    int enablePtzStep = 0;
    int ptzStepVerStep = 100;
    int ptzStepVerSpeed = 200;
    int ptzStepHorStep = 100;
    int ptzStepHorSpeed = 200;
    int enableGunStep = 0;
    int gunLeftDown_x = 100;
    int gunLeftDown_y = 100;
    int gunRightTop_x = 100;
    int gunRightTop_y = 100;
    int enableVideoDirection = 0;  // 0 unchanged, 1 normal, 2 flipped
    int enableCustomConfig = 0;
    int enableP2p = 0;
    int enableAutoLicense = 0;
    int testTfCard = 1;
    int uploadServer = 1;
    std::string wifi_ssid;
    std::string wifi_pass;  // in memory in clear; protected in the file
    int wifi_signal_floor = 50;
    int g4_signal_floor = 50;
    int enableFirmwareVerCheck = 0;
    std::string firmware_name;
    std::string firmware_model;
    std::string firmware_version;
    std::string firmware_data;  // YYYYMMDDhhmm
    int enableFiremwareTip = 0;
    std::string printFormwork;  // the template's label layout file
    int enableAutoPrint = 0;
    int enableOptimumDistance = 0;
    int optimumDistance = 1000;
    std::vector<_TEST_ITEM> items;
    // Run time only: the file's WiFi password was protected with another station's or user's
    // key. wifi_pass is then empty (nothing unreadable is ever sent to a camera) and a save keeps
    // the stored form until the operator enters the password again.
    bool wifiPassUnreadable = false;

    // Where the templates live (the workspace's TestFormDir, ending in '/').
    void setTemplateDir(std::string dir) { template_dir_ = std::move(dir); }
    const std::string& templateDir() const { return template_dir_; }
    // The dealer's current app link, for the QR code of a label layout made for a template.
    void setAppLinkSource(std::function<std::string()> source) { app_link_ = std::move(source); }
    std::string appLink() const { return app_link_ ? app_link_() : std::string(); }

    // <template folder><name>.xml, or <name>.XML when only that exists (copied from Windows).
    std::string path() const;

    // Reads <template folder><name>.xml. A missing file is written from the values in memory
    // (false); a file that does not parse leaves the model as it was (false). After a load the
    // template's companion label layout exists and printFormwork names it.
    bool Load();
    // Writes <template folder><name>.xml, creating the folder.
    bool Save();
    // Writes the model to `path` atomically; false on any write error, or when the WiFi
    // password cannot be protected (it is never written in the clear).
    bool SaveTo(const std::string& path, std::string* error = nullptr) const;
    void ClearItems() { items.clear(); }

    // The template document as UTF-8 text with its gb2312 declaration (wifi_pass as stored).
    std::string ToXml(std::string_view stored_wifi_pass) const;
    // Reads a template document (already decoded to UTF-8) into the model by the loader rules;
    // false, with the model untouched, when it does not parse.
    bool ReadXml(std::string_view utf8_xml);
    // Reads a template file without touching any other file (for viewers).
    bool ReadFile(const std::string& path);
    // What the last ReadXml/ReadFile found: why it failed (the parser's reason and line, or why
    // the file could not be read), or, after a read that succeeded, a warning (a root element
    // that is not TEST_CONFIG); empty after a clean read.
    const std::string& ReadProblem() const { return read_problem_; }

    // The line the station shows after loading a template whose WiFi password cannot be read
    // here (which value, how to set it again); empty otherwise.
    std::string UnreadableNotice() const;

    // Every stored field equal (name, advancedAccount and the folder binding not compared).
    bool SameStoredFields(const TestConfigModel& other) const;

private:
    void BindLabelLayout();

    std::string template_dir_;
    std::function<std::string()> app_link_;
    std::string unreadable_wifi_pass_;  // the stored form behind wifiPassUnreadable
    std::string read_problem_;
};

// The current template's configuration, used by the whole station.
extern TestConfigModel theTestConfig;

}  // namespace velmora
