#include "custom/custom_config.h"

#include <tinyxml2.h>

#include <cstring>

#include "app/file_util.h"
#include "app/xml_file.h"
#include "app/xml_values.h"

namespace velmora {

// Filled through ResetCustomConfig at start-up, so that code reading it before any load sees the
// unset marks rather than zeros, which are real choices for many fields.
_CUSTOM_CONFIG_PARAM theCustomConfig = [] {
    _CUSTOM_CONFIG_PARAM c;
    ResetCustomConfig(c);
    return c;
}();

namespace {

using P = _CUSTOM_CONFIG_PARAM;

// Selects which member pointer of an Element is valid and which attributes belong to it.
// ReadElement and CustomConfigXml both switch on it, so a new kind needs a case in each.
enum class Kind { Text, Value, Stream, Capture, AppFun };

// The elements of the station file in their written order.
struct Element {
    const char* name;
    Kind kind;
    CustomConfigTextItem P::*text = nullptr;
    int P::*value = nullptr;
    CustomConfigStream P::*stream = nullptr;
};

// The row order is the order of the elements in the written file. Reading matches by name, so a
// file with its elements in another order loads the same way.
const Element kElements[] = {
    {"MODEL", Kind::Text, &P::model},
    {"LANGUAGE", Kind::Value, nullptr, &P::language},
    {"LANGUAGE_IE", Kind::Value, nullptr, &P::webLanguage},
    {"TV", Kind::Value, nullptr, &P::tvSystem},
    {"KC", Kind::Value, nullptr, &P::kcMode},
    {"ALARM_AUDIO", Kind::Value, nullptr, &P::alarmSound},
    {"PASSWORD", Kind::Text, &P::password},
    {"GBNAME", Kind::Text, &P::gbName},
    {"TITLE", Kind::Text, &P::title},
    {"TIMEPOS", Kind::Value, nullptr, &P::timePosition},
    {"TITLEPOS", Kind::Value, nullptr, &P::titlePosition},
    {"OUTVOLUME", Kind::Value, nullptr, &P::audioOut},
    {"INVOLUME", Kind::Value, nullptr, &P::audioIn},
    {"ONLIGHTSEN", Kind::Value, nullptr, &P::lightOnSen},
    {"OFFLIGHTSEN", Kind::Value, nullptr, &P::lightOffSen},
    {"OFFLIGHTBRGHTNESS", Kind::Value, nullptr, &P::brightness},
    {"LIGHTOPT", Kind::Value, nullptr, &P::lightOption},
    {"MAINSTREAM", Kind::Stream, nullptr, nullptr, &P::mainStream},
    {"SUBSTREAM", Kind::Stream, nullptr, nullptr, &P::subStream},
    {"THIRDSTREAM", Kind::Stream, nullptr, nullptr, &P::thirdStream},
    {"VIDEOCAPTURE", Kind::Capture},
    {"APPFUN", Kind::AppFun},
};

struct NamedInt {
    const char* name;
    int P::*field;
};
// Attributes of the single APPFUN element. Adding a row extends both reading and writing of the
// station file, but DeviceConfigXml names its fields by hand and has to be changed separately.
const NamedInt kAppFun[] = {
    {"ptz", &P::ptz},           {"zoom", &P::zoom},         {"focus_iris", &P::focusIris},
    {"track", &P::track},       {"cruise", &P::cruise},     {"cover", &P::cover},
    {"call", &P::call},         {"lowpower", &P::lowPower}, {"ecoValue", &P::ecoValue},
    {"lightBoardType", &P::lightBoardType},                 {"cover_ptz_direction", &P::coverDirection},
};

struct NamedCapture {
    const char* name;
    int CustomConfigCapture::*field;
};
const NamedCapture kCapture[] = {
    {"brightness", &CustomConfigCapture::brightness},
    {"saturation", &CustomConfigCapture::saturation},
    {"sharpness", &CustomConfigCapture::sharpness},
    {"contrast", &CustomConfigCapture::contrast},
};

// A missing attribute becomes empty text, which avoids building a string from a null pointer. The
// length limit is applied here on reading; the writers put out the text as it stands in the
// struct.
std::string TextOf(const tinyxml2::XMLElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return CutToGbkBytes(v ? v : "", kCustomTextMaxBytes);
}

void ReadElement(P& c, const Element& d, const tinyxml2::XMLElement* e) {
    switch (d.kind) {
        case Kind::Text: {
            CustomConfigTextItem& item = c.*d.text;
            // The switch is read before the text because it decides whether the text is kept: with
            // enable 0 the text is cleared even if the file has a value.
            ScanInt(e->Attribute("enable"), &item.enable);
            item.text = item.enable ? TextOf(e, "value") : std::string();
            break;
        }
        case Kind::Value:
            // For these elements the enable attribute carries the setting itself, not a switch:
            // LANGUAGE with enable 2 sets language to 2.
            ScanInt(e->Attribute("enable"), &(c.*d.value));
            break;
        case Kind::Stream: {
            CustomConfigStream& s = c.*d.stream;
            ScanInt(e->Attribute("enable"), &s.enable);
            if (!s.enable) break;  // a stream switched off keeps its texts and indexes
            s.width = TextOf(e, "resolution0");
            s.height = TextOf(e, "resolution1");
            ScanInt(e->Attribute("resolution_ex"), &s.fake);
            ScanInt(e->Attribute("codec"), &s.codec);
            break;
        }
        case Kind::Capture: {
            ScanInt(e->Attribute("enable"), &c.capture.enable);
            for (const NamedCapture& f : kCapture) {
                // With the capture group off, the four levels go back to 128 whatever the file
                // says, the same values ResetCustomConfig gives them.
                if (!c.capture.enable) {
                    c.capture.*f.field = 128;
                } else {
                    ScanInt(e->Attribute(f.name), &(c.capture.*f.field));
                }
            }
            break;
        }
        case Kind::AppFun:
            for (const NamedInt& f : kAppFun) ScanInt(e->Attribute(f.name), &(c.*f.field));
            break;
    }
}

// Takes long long so that callers can scale or shift an int, as in 10LL * brightness, without
// overflowing it.
void SetInt(tinyxml2::XMLElement* e, const char* name, long long value) {
    e->SetAttribute(name, std::to_string(value).c_str());
}

std::string Print(const tinyxml2::XMLDocument& doc) {
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // CStrSize counts the closing zero byte, so one is taken off: for a three-character text it
    // reports 4.
    return std::string(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
}

}  // namespace

// Sets the unset state that DeviceConfigXml relies on: -1 means no choice was made and the
// attribute is left out, while 0 is a real value, such as zh_cn for the language. The assignment
// from a fresh struct comes first, because it would overwrite the marks set below it.
void ResetCustomConfig(_CUSTOM_CONFIG_PARAM& c) {
    c = _CUSTOM_CONFIG_PARAM{};
    c.language = -1;
    c.webLanguage = -1;
    c.tvSystem = -1;
    c.kcMode = -1;
    c.alarmSound = -1;
    c.timePosition = -1;
    c.titlePosition = -1;
    c.audioOut = -1;
    c.audioIn = -1;
    c.lightOnSen = -1;
    c.lightOffSen = -1;
    c.brightness = -1;
    c.lightOption = -1;
    c.capture.brightness = c.capture.saturation = c.capture.sharpness = c.capture.contrast = 128;
    c.coverDirection = 0;
    c.ptz = c.zoom = c.focusIris = c.track = -1;
    c.cruise = 0;
    c.cover = -1;
    c.call = 0;
    c.lowPower = -1;
    // Has an effect in the device XML just when lowPower is above 0, where 5 is written as 50.
    c.ecoValue = 5;
    c.lightBoardType = -1;
}

// Merges the XML into the given config: a field whose element is absent keeps its value, so a
// caller who wants a clean result resets the config first. Malformed XML returns false and leaves
// the config alone. The root's name is not checked, unknown elements are skipped, and when an
// element appears twice the later one is applied on top of the earlier.
bool ParseCustomConfig(_CUSTOM_CONFIG_PARAM& config, std::string_view utf8_xml) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(utf8_xml.data(), utf8_xml.size()) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* root = doc.FirstChildElement();
    // A document that parses but has no element, such as a lone declaration, counts as success and
    // changes nothing.
    if (!root) return true;
    P out = config;
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        for (const Element& d : kElements) {
            if (std::strcmp(e->Name(), d.name) == 0) {
                ReadElement(out, d, e);
                break;
            }
        }
    }
    config = std::move(out);
    return true;
}

// Returns false for a missing file, an unreadable file or malformed XML, and the config is
// unchanged in all three cases.
bool ReadCustomConfigFile(_CUSTOM_CONFIG_PARAM& config, const std::string& path) {
    if (!FileExists(path)) return false;
    auto text = ReadXmlFile(path);
    if (!text) return false;
    return ParseCustomConfig(config, *text);
}

// Writes every row of kElements, including those that are off or unset, so -1 goes into the file
// as it is and comes back on the next read. This differs from DeviceConfigXml, which leaves such
// settings out.
std::string CustomConfigXml(const _CUSTOM_CONFIG_PARAM& c) {
    tinyxml2::XMLDocument doc;
    // The declaration names gb2312 because WriteCustomConfigFile passes this text to
    // WriteXmlFileGbk; the name has to agree with the encoding of the file.
    doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\" encoding=\"gb2312\" "));
    tinyxml2::XMLElement* root = doc.NewElement("CUSTOM_CONFIG");
    doc.InsertEndChild(root);
    for (const Element& d : kElements) {
        tinyxml2::XMLElement* e = doc.NewElement(d.name);
        root->InsertEndChild(e);
        switch (d.kind) {
            case Kind::Text:
                SetInt(e, "enable", (c.*d.text).enable);
                e->SetAttribute("value", (c.*d.text).text.c_str());
                break;
            case Kind::Value:
                SetInt(e, "enable", c.*d.value);
                break;
            case Kind::Stream: {
                const CustomConfigStream& s = c.*d.stream;
                SetInt(e, "enable", s.enable);
                e->SetAttribute("resolution0", s.width.c_str());
                e->SetAttribute("resolution1", s.height.c_str());
                SetInt(e, "resolution_ex", s.fake);
                SetInt(e, "codec", s.codec);
                break;
            }
            case Kind::Capture:
                SetInt(e, "enable", c.capture.enable);
                for (const NamedCapture& f : kCapture) SetInt(e, f.name, c.capture.*f.field);
                break;
            case Kind::AppFun:
                for (const NamedInt& f : kAppFun) SetInt(e, f.name, c.*f.field);
                break;
        }
    }
    return Print(doc);
}

bool WriteCustomConfigFile(const _CUSTOM_CONFIG_PARAM& config, const std::string& path) {
    if (path.empty()) return false;
    return WriteXmlFileGbk(path, CustomConfigXml(config));
}

std::string LanguageCode(int language) {
    switch (language) {
        case 0: return "zh_cn";
        case 1: return "us_en";
        case 2: return "zh_tw";
        default: return {};
    }
}

// The two digits are the corner number in binary: corner 1 gives 01, left and bottom, and corner 2
// gives 10, right and top. Other numbers give an empty string.
std::string PositionCode(int corner) {
    // Horizontal digit first (0 left, 1 right), then vertical (0 top, 1 bottom).
    switch (corner) {
        case 0: return "00";
        case 1: return "01";
        case 2: return "10";
        case 3: return "11";
        default: return {};
    }
}

std::string FakeResolutionName(int index) {
    static const char* const kNames[] = {"3MP", "4MP", "5MP", "6MP", "8MP"};
    // Index numbers start at 1, so 2 gives 4MP and 5 gives 8MP. Zero falls outside the range and
    // gives an empty name, which DeviceConfigXml takes as no substitute resolution.
    if (index < 1 || index > 5) return {};
    return kNames[index - 1];
}

// Builds one root with three children that hold everything as attributes. Texts, streams and the
// capture group depend on their enable switch, while most plain numbers depend on being 0 or
// above, so a config fresh from ResetCustomConfig adds few or no attributes.
std::string DeviceConfigXml(const _CUSTOM_CONFIG_PARAM& c) {
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\" encoding=\"utf8\" "));
    tinyxml2::XMLElement* root = doc.NewElement("DefaultConfig");
    doc.InsertEndChild(root);
    tinyxml2::XMLElement* conf = doc.NewElement("Configuration");
    tinyxml2::XMLElement* ctl = doc.NewElement("Conctrol");
    tinyxml2::XMLElement* cap = doc.NewElement("Capability");
    root->InsertEndChild(conf);
    root->InsertEndChild(ctl);
    root->InsertEndChild(cap);

    if (c.model.enable) conf->SetAttribute("Name", c.model.text.c_str());
    if (c.gbName.enable) conf->SetAttribute("GB_publisher", c.gbName.text.c_str());
    if (c.password.enable) conf->SetAttribute("Password", c.password.text.c_str());
    if (c.language >= 0) conf->SetAttribute("Lan", LanguageCode(c.language).c_str());
    if (c.title.enable) conf->SetAttribute("Title", c.title.text.c_str());
    if (c.timePosition >= 0) conf->SetAttribute("Time_XY", PositionCode(c.timePosition).c_str());
    if (c.titlePosition >= 0) conf->SetAttribute("Title_XY", PositionCode(c.titlePosition).c_str());

    if (c.audioOut >= 0) SetInt(ctl, "Audio_out", c.audioOut);
    if (c.audioIn >= 0) SetInt(ctl, "Audio_in", c.audioIn);
    if (c.lightOnSen >= 0) SetInt(ctl, "Sen_o_li", c.lightOnSen);
    if (c.lightOffSen >= 0) SetInt(ctl, "Sen_c_li", c.lightOffSen);
    // The camera counts brightness and the energy-saving ratio in tenths.
    if (c.brightness >= 0) SetInt(ctl, "Li_pw", 10LL * c.brightness);
    // The test is for above 0, unlike its neighbours: the ratio is written when low power is on,
    // while a lowPower of 0 still reaches Low_pw below as an explicit off.
    if (c.lowPower > 0) SetInt(ctl, "Low_Li_pw", 10LL * c.ecoValue);
    if (c.lightOption >= 0) SetInt(ctl, "LED", c.lightOption);
    if (c.tvSystem >= 0) SetInt(ctl, "Tvsystem", c.tvSystem);
    if (c.alarmSound >= 0) SetInt(ctl, "alarm_audio_switch", c.alarmSound);
    // The position in this array becomes the number in the attribute names, so main is 0, sub is 1
    // and third is 2. Reordering it would assign the settings to other streams.
    const CustomConfigStream* streams[] = {&c.mainStream, &c.subStream, &c.thirdStream};
    for (int i = 0; i < 3; ++i) {
        const CustomConfigStream& s = *streams[i];
        if (!s.enable) continue;
        std::string n = std::to_string(i);
        // A main stream with width 1920 and height 1080 gives Resolution_value_0 the value
        // 1920X1080. A stream that is off is skipped without shifting the numbers of those after
        // it.
        ctl->SetAttribute(("Resolution_value_" + n).c_str(), (s.width + "X" + s.height).c_str());
        std::string fake = FakeResolutionName(s.fake);
        if (!fake.empty()) ctl->SetAttribute(("Resolution_value_" + n + "_fake").c_str(), fake.c_str());
        SetInt(ctl, ("Encoder_" + n).c_str(), s.codec);
    }
    if (c.capture.enable) {
        SetInt(ctl, "Stream_Brightness", c.capture.brightness);
        SetInt(ctl, "Stream_Saturation", c.capture.saturation);
        SetInt(ctl, "Stream_Sharpness", c.capture.sharpness);
        SetInt(ctl, "Stream_Contrast", c.capture.contrast);
    }
    if (c.cover > 0) SetInt(ctl, "Privacy_PTZ_Direction_Value", c.cover);

    if (c.ptz >= 0) SetInt(cap, "PTZ_Yuntai", c.ptz);
    if (c.zoom >= 0) SetInt(cap, "PTZ_Zoom", c.zoom);
    if (c.focusIris >= 0) SetInt(cap, "PTZ_AF", c.focusIris);
    if (c.track >= 0) SetInt(cap, "PTZ_Track", c.track);
    if (c.cover >= 0) SetInt(cap, "Cover", c.coverDirection);
    if (c.lowPower >= 0) SetInt(cap, "Low_pw", c.lowPower);
    // The stored type counts from 0 and the written one from 1, so type 0 goes out as 1.
    if (c.lightBoardType >= 0) SetInt(cap, "LED_type", 1LL + c.lightBoardType);
    return Print(doc);
}

// The folder and the name are joined as they are, so data_dir must end with a separator.
std::string DeviceConfigPath(const std::string& data_dir) { return data_dir + "second_config.xml"; }

bool WriteDeviceConfigFile(const _CUSTOM_CONFIG_PARAM& config, const std::string& data_dir) {
    // An empty folder is refused, since the path would otherwise be a bare file name in the
    // current directory.
    if (data_dir.empty()) return false;
    CreateDirectoryPath(data_dir);
    return WriteXmlFileUtf8(DeviceConfigPath(data_dir), DeviceConfigXml(config));
}

// For the template A the file is A_CustomConfig.xml. The folder must end with a separator here
// too, as nothing is put between the parts.
std::string CustomConfigPath(const std::string& template_dir, const std::string& template_name) {
    return template_dir + template_name + "_CustomConfig.xml";
}

void LoadCustomConfig(const std::string& template_dir, const std::string& template_name) {
    std::string path = CustomConfigPath(template_dir, template_name);
    if (FileExists(path)) {
        ReadCustomConfigFile(theCustomConfig, path);
    } else {
        // A template without a file gets the reset values, so the settings of the template loaded
        // before it do not carry over.
        ResetCustomConfig(theCustomConfig);
    }
}

// Writes whatever theCustomConfig holds at that moment under the given name. The folder is created
// first so that a template's first save has somewhere to go, and the result is that of the file
// write.
bool SaveCustomConfig(const std::string& template_dir, const std::string& template_name) {
    CreateDirectoryPath(template_dir);
    return WriteCustomConfigFile(theCustomConfig, CustomConfigPath(template_dir, template_name));
}

}  // namespace velmora
