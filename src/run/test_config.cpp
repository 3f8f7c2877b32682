#include "run/test_config.h"

#include <tinyxml2.h>

#include <cstring>

#include "app/file_util.h"
#include "label/label_layout.h"
#include "app/protect.h"
#include "app/xml_file.h"
#include "app/xml_values.h"

namespace velmora {

TestConfigModel theTestConfig;

namespace {

// The stored fields in their attribute order; each is an integer or a text.
struct Field {
    const char* name;
    int TestConfigModel::*number;
    std::string TestConfigModel::*text;
};
using M = TestConfigModel;
constexpr Field I(const char* n, int M::*p) { return {n, p, nullptr}; }
constexpr Field T(const char* n, std::string M::*p) { return {n, nullptr, p}; }

const Field kFields[] = {
    I("devType", &M::devType),
    I("enableLightMode", &M::enableLightMode),
    I("ligtMode", &M::ligtMode),
    I("ircutMode", &M::ircutMode),
    I("enablePtzDirction", &M::enablePtzDirction),
    I("ptzDirction", &M::ptzDirction),
    I("enablePtzStep", &M::enablePtzStep),
    I("ptzStepVerStep", &M::ptzStepVerStep),
    I("ptzStepVerSpeed", &M::ptzStepVerSpeed),
    I("ptzStepHorStep", &M::ptzStepHorStep),
    I("ptzStepHorSpeed", &M::ptzStepHorSpeed),
    I("enableGunStep", &M::enableGunStep),
    I("gunLeftDown_x", &M::gunLeftDown_x),
    I("gunLeftDown_y", &M::gunLeftDown_y),
    I("gunRightTop_x", &M::gunRightTop_x),
    I("gunRightTop_y", &M::gunRightTop_y),
    I("enableVideoDirection", &M::enableVideoDirection),
    I("enableCustomConfig", &M::enableCustomConfig),
    I("enableP2p", &M::enableP2p),
    I("enableAutoLicense", &M::enableAutoLicense),
    I("testTfCard", &M::testTfCard),
    I("uploadServer", &M::uploadServer),
    T("wifi_ssid", &M::wifi_ssid),
    T("wifi_pass", &M::wifi_pass),
    I("wifi_signal_floor", &M::wifi_signal_floor),
    I("g4_signal_floor", &M::g4_signal_floor),
    I("enableFirmwareVerCheck", &M::enableFirmwareVerCheck),
    T("firmware_name", &M::firmware_name),
    T("firmware_model", &M::firmware_model),
    T("firmware_version", &M::firmware_version),
    T("firmware_data", &M::firmware_data),
    I("enableFiremwareTip", &M::enableFiremwareTip),
    T("printFormwork", &M::printFormwork),
    I("enableAutoPrint", &M::enableAutoPrint),
    I("enableOptimumDistance", &M::enableOptimumDistance),
    I("optimumDistance", &M::optimumDistance),
};

bool IsWifiPass(const Field& f) { return f.text == &M::wifi_pass; }

// Integers whose absence means "on": a file from before these switches existed ran both.
bool DefaultsToOn(const Field& f) { return f.number == &M::testTfCard || f.number == &M::uploadServer; }

void ReadOptions(M& m, const tinyxml2::XMLElement* e, std::string& unreadable_stored) {
    for (const Field& f : kFields) {
        const char* v = e->Attribute(f.name);
        if (f.number) {
            if (!ScanInt(v, &(m.*f.number)) && DefaultsToOn(f)) m.*f.number = 1;
        } else if (IsWifiPass(f)) {
            m.wifi_pass = v ? UnprotectValue(v, &m.wifiPassUnreadable) : std::string();
            if (!v) m.wifiPassUnreadable = false;
        } else {
            m.*f.text = v ? v : "";
        }
    }
    if (m.devType < 0 || m.devType > 2) m.devType = 0;
    const char* pass = e->Attribute("wifi_pass");
    unreadable_stored = m.wifiPassUnreadable && pass ? pass : "";
}

void ReadItems(M& m, const tinyxml2::XMLElement* e) {
    // The count attribute is not trusted: the ITEM elements are the list.
    m.items.clear();
    for (const tinyxml2::XMLElement* it = e->FirstChildElement("ITEM"); it; it = it->NextSiblingElement("ITEM")) {
        _TEST_ITEM item;
        ScanInt(it->Attribute("type"), &item.type);
        ScanInt(it->Attribute("sec"), &item.sec);
        m.items.push_back(item);
    }
}

// A layout path written by a Windows station ("D:\...\Data\TestForm\X_printFrom.xml") names a
// file that, copied here, sits in the template folder under the same file name.
std::string LocalLayoutPath(const std::string& template_dir, const std::string& stored) {
    if (stored.empty() || FileExists(stored)) return stored;
    size_t cut = stored.find_last_of("\\/");
    if (stored.find('\\') == std::string::npos || cut == std::string::npos) return stored;
    std::string file = stored.substr(cut + 1);
    if (file.empty() || file == "." || file == "..") return stored;
    std::string local = template_dir + file;
    return FileExists(local) ? local : stored;
}

}  // namespace

bool TestConfigModel::ReadXml(std::string_view utf8_xml) {
    tinyxml2::XMLDocument doc;
    std::string problem;
    if (!ParseXmlDocument(doc, utf8_xml, &problem)) {
        read_problem_ = std::move(problem);
        return false;
    }
    const tinyxml2::XMLElement* root = doc.FirstChildElement();
    // Files with another root name load the same, but a file that is some other document
    // would test with defaults the operator never chose: say so.
    if (std::strcmp(root->Name(), "TEST_CONFIG") != 0)
        problem = std::string("the root element is <") + root->Name() +
                  ">, not <TEST_CONFIG>: is this a test template? Read as one, missing values take their defaults";
    TestConfigModel out = *this;
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (std::strcmp(e->Name(), "CONFIG_OPTIONS") == 0) {
            ReadOptions(out, e, out.unreadable_wifi_pass_);
        } else if (std::strcmp(e->Name(), "CONFIG_ITEMS") == 0) {
            ReadItems(out, e);
        }
    }
    *this = std::move(out);
    read_problem_ = std::move(problem);
    return true;
}

bool TestConfigModel::ReadFile(const std::string& path) {
    if (!FileExists(path)) {
        read_problem_ = "no such file";
        return false;
    }
    std::string error;
    auto text = ReadXmlFile(path, &error);
    if (!text) {
        read_problem_ = error;
        return false;
    }
    return ReadXml(*text);
}

std::string TestConfigModel::ToXml(std::string_view stored_wifi_pass) const {
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\" encoding=\"gb2312\" "));
    tinyxml2::XMLElement* root = doc.NewElement("TEST_CONFIG");
    doc.InsertEndChild(root);
    tinyxml2::XMLElement* options = doc.NewElement("CONFIG_OPTIONS");
    root->InsertEndChild(options);
    for (const Field& f : kFields) {
        if (f.number) {
            options->SetAttribute(f.name, FormatInt(this->*f.number).c_str());
        } else if (IsWifiPass(f)) {
            options->SetAttribute(f.name, std::string(stored_wifi_pass).c_str());
        } else {
            options->SetAttribute(f.name, (this->*f.text).c_str());
        }
    }
    tinyxml2::XMLElement* list = doc.NewElement("CONFIG_ITEMS");
    root->InsertEndChild(list);
    list->SetAttribute("count", FormatInt(static_cast<int>(items.size())).c_str());
    for (const _TEST_ITEM& item : items) {
        tinyxml2::XMLElement* e = doc.NewElement("ITEM");
        list->InsertEndChild(e);
        e->SetAttribute("type", FormatInt(item.type).c_str());
        e->SetAttribute("sec", FormatInt(item.sec).c_str());
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

std::string TestConfigModel::path() const {
    const std::string lower = template_dir_ + name + ".xml";
    if (FileExists(lower)) return lower;
    const std::string upper = template_dir_ + name + ".XML";
    return FileExists(upper) ? upper : lower;
}

bool TestConfigModel::SaveTo(const std::string& path, std::string* error) const {
    if (path.empty()) return false;
    std::string stored;
    if (wifi_pass.empty() && wifiPassUnreadable) {
        stored = unreadable_wifi_pass_;  // not ours to drop: it may open on the station that made it
    } else if (!wifi_pass.empty()) {
        stored = ProtectValue(wifi_pass);
        // Without a key the password would go to disk in the clear: refuse the write instead.
        if (stored.empty()) {
            if (error) *error = "the WiFi password cannot be protected (no key): " + ProtectKeyPath();
            return false;
        }
    }
    return WriteXmlFileGbk(path, ToXml(stored), error);
}

bool TestConfigModel::Save() {
    if (!template_dir_.empty()) CreateDirectoryPath(template_dir_);
    return SaveTo(path());
}

bool TestConfigModel::Load() {
    const std::string file = path();
    if (!FileExists(file)) {
        Save();
        return false;
    }
    if (!ReadFile(file)) return false;
    BindLabelLayout();
    return true;
}

void TestConfigModel::BindLabelLayout() {
    const std::string companion = LabelLayoutPath(template_dir_, name);
    if (!FileExists(companion)) {
        std::string old_path = LocalLayoutPath(template_dir_, printFormwork);
        TipsConfig layout;
        InitLabelLayout(layout);
        if (FileExists(old_path) && LoadLabelLayout(layout, old_path)) {
            SaveLabelLayout(layout, companion);
        } else {
            CreateDefaultLabelLayout(template_dir_, name, appLink());
        }
    }
    printFormwork = companion;
}

std::string TestConfigModel::UnreadableNotice() const {
    if (!wifiPassUnreadable || !wifi_pass.empty()) return {};
    return "the WiFi password (wifi_pass) of template " + name +
           " cannot be read on this station: it was protected with another station's or user's key, "
           "or the key file " + ProtectKeyPath() +
           " was lost; WiFi cameras get no password until it is entered again in the template settings";
}

bool TestConfigModel::SameStoredFields(const TestConfigModel& o) const {
    for (const Field& f : kFields) {
        if (f.number ? this->*f.number != o.*f.number : this->*f.text != o.*f.text) return false;
    }
    return items == o.items;
}

}  // namespace velmora
