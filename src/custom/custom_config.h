#pragma once
// The custom device configuration of a test template: the settings the factory stamps on every
// camera tested with that template. Each optional setting has a switch; a setting that is not
// switched on is "not set" (-1 for index and value settings) and is left alone on the camera.
//
// Two files carry it:
//  * the station file <template>_CustomConfig.xml (root CUSTOM_CONFIG, GBK, encoding="gb2312"),
//    kept next to the template and also used for import and export between stations;
//  * the device file second_config.xml (root DefaultConfig, UTF-8, encoding="utf8"), made at
//    the start of a test and uploaded to the camera.
// Both formats are fixed: element and attribute names (with their historic spellings),
// attribute order, "%d" numbers.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Texts are held in 256-byte GBK fields on Windows stations: 255 bytes at most.
inline constexpr std::size_t kCustomTextMaxBytes = 255;

struct CustomConfigTextItem {
    int enable = 0;
    std::string text;  // UTF-8

    bool operator==(const CustomConfigTextItem&) const = default;
};

// Fake resolution index: 0 not set, 1 "3MP" .. 5 "8MP". Codec index: 0 "H265+", 1 "H265",
// 2 "H264", 3 "MJPEG".
struct CustomConfigStream {
    int enable = 0;
    std::string width;   // decimal text, may be empty
    std::string height;
    int fake = 0;
    int codec = 0;

    bool operator==(const CustomConfigStream&) const = default;
};

struct CustomConfigCapture {
    int enable = 0;
    int brightness = 0;  // 0..255 each
    int saturation = 0;
    int sharpness = 0;
    int contrast = 0;

    bool operator==(const CustomConfigCapture&) const = default;
};

// A value-initialised record is the "cleared" record (every number 0, every text empty), which
// import and export start from; ResetCustomConfig gives the defaults of a template without a
// custom configuration. Index and value fields: -1 not set.
struct _CUSTOM_CONFIG_PARAM {
    CustomConfigTextItem model;
    int language = 0;       // 0 Simplified Chinese, 1 English, 2 Traditional Chinese
    int webLanguage = 0;    // same list
    CustomConfigTextItem gbName;    // national-standard platform name
    CustomConfigTextItem password;  // default device password for the camera
    int tvSystem = 0;       // 0 "60Hz", 1 "50Hz"
    int kcMode = 0;         // 0 disabled, 1 enabled
    int alarmSound = 0;     // 0 disabled, 1 enabled
    int timePosition = 0;   // corner: 0 top left, 1 lower left, 2 top right, 3 bottom right
    int titlePosition = 0;  // same corners
    CustomConfigTextItem title;     // OSD title
    int audioOut = 0;       // 0..100
    int audioIn = 0;        // 0..100
    int lightOnSen = 0;     // 0..17
    int lightOffSen = 0;    // 0..100
    int brightness = 0;     // fill-light brightness 0..10
    int lightOption = 0;    // 0 infrared, 1 white light, 2 dual light, 3 no light
    CustomConfigStream mainStream;
    CustomConfigStream subStream;
    CustomConfigStream thirdStream;
    CustomConfigCapture capture;
    int coverDirection = 0;  // PTZ direction of the one-key cover: 0 up, 1 down
    int ptz = 0;             // app functions: 0 disabled, 1 enabled
    int zoom = 0;
    int focusIris = 0;
    int track = 0;
    int cruise = 0;
    int cover = 0;           // one-key cover: 0 disabled, 1 enabled
    int call = 0;
    int lowPower = 0;        // energy-saving mode: 0 disabled, 1 enabled
    int ecoValue = 0;        // energy-saving ratio 0..10
    int lightBoardType = 0;  // 0 infrared board, 1 white-light board, 2 intelligent dual-light board

    bool operator==(const _CUSTOM_CONFIG_PARAM&) const = default;
};

// Clears the record and sets the defaults: nothing set, except cruise and call (0, switched on
// and disabled), cover direction up, eco value 5, image parameters 128.
void ResetCustomConfig(_CUSTOM_CONFIG_PARAM& config);

// Reads a station file into `config`. Fields whose element or attribute is absent keep their
// value. False when the file is missing or cannot be parsed; `config` is then untouched.
bool ReadCustomConfigFile(_CUSTOM_CONFIG_PARAM& config, const std::string& path);
// The same from the decoded (UTF-8) text of a station file.
bool ParseCustomConfig(_CUSTOM_CONFIG_PARAM& config, std::string_view utf8_xml);

// Writes a station file atomically (GBK). False for an empty path or a write error.
bool WriteCustomConfigFile(const _CUSTOM_CONFIG_PARAM& config, const std::string& path);
// The station file as UTF-8 text with its gb2312 declaration.
std::string CustomConfigXml(const _CUSTOM_CONFIG_PARAM& config);

// Code tables of the device file.
std::string LanguageCode(int language);     // 0 "zh_cn", 1 "us_en", 2 "zh_tw", else ""
std::string PositionCode(int corner);       // 0 "00", 1 "01", 2 "10", 3 "11", else ""
std::string FakeResolutionName(int index);  // 1 "3MP" .. 5 "8MP", else ""

// The device file's text (UTF-8, encoding="utf8").
std::string DeviceConfigXml(const _CUSTOM_CONFIG_PARAM& config);
// Writes <data_dir>second_config.xml (creating the folder first). The result of the write.
bool WriteDeviceConfigFile(const _CUSTOM_CONFIG_PARAM& config, const std::string& data_dir);
std::string DeviceConfigPath(const std::string& data_dir);

// The station file of a template: <template folder><name>_CustomConfig.xml.
std::string CustomConfigPath(const std::string& template_dir, const std::string& template_name);

// The process-wide record: always the current template's custom configuration.
extern _CUSTOM_CONFIG_PARAM theCustomConfig;

// Loads the current template's station file into theCustomConfig, or the defaults when the
// template has none. A file that cannot be read leaves the record as it was.
void LoadCustomConfig(const std::string& template_dir, const std::string& template_name);
// Writes theCustomConfig as the current template's station file (creating the folder).
bool SaveCustomConfig(const std::string& template_dir, const std::string& template_name);

}  // namespace velmora
