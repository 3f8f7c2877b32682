#pragma once
// The label layout of a test template: the size of one label in millimetres, how labels are
// laid out on the page, and the ordered components printed on it. Index 0..4 are the fixed
// components (QR code, serial number, date, SIM card number, MAC address); 5 and later are the
// operator's own texts, pictures, lines, barcodes and QR codes.
//
// The layout file (root "TipsConfig", one "TipsLabel" per component, GBK with
// encoding="gb2312") moves between stations, so its element and attribute names, attribute
// order and number formats are fixed.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Component kinds.
enum LabelComponentType : int {
    kLabelText = 0,
    kLabelImage = 1,    // value: picture file path
    kLabelLine = 2,     // a filled black rectangle
    kLabelBarcode = 3,  // Code 128
    kLabelQrCode = 5,
};

// Fixed component indexes.
enum LabelFixedIndex : int {
    kLabelIndexQr = 0,
    kLabelIndexSerial = 1,
    kLabelIndexDate = 2,
    kLabelIndexSim = 3,
    kLabelIndexMac = 4,
    kLabelFixedCount = 5,
};

// Limits of the values a layout may hold, so that a damaged or hostile file never reaches
// printing with NaN, infinities, negative or absurd sizes. Reading (and adding a component)
// applies them:
//  * label width and height: a finite number above 0 and at most kLabelMaxSizeMm, otherwise
//    the value the layout had (40 x 30 mm after InitLabelLayout); gap `div` 0..kLabelMaxSizeMm,
//    otherwise 2 mm;
//  * num (columns) 1..kLabelMaxColumns and row (pages) 1..kLabelMaxPages, clamped;
//  * component x and y: NaN becomes 0, the rest is clamped to -kLabelMaxSizeMm..kLabelMaxSizeMm;
//    width, height and font: NaN and negatives become 0, the rest is clamped to 0..kLabelMaxSizeMm;
//  * at most kLabelMaxComponents components; further elements of a file are not read.
inline constexpr double kLabelMaxSizeMm = 1000.0;
inline constexpr int kLabelMaxColumns = 50;
inline constexpr int kLabelMaxPages = 1000;
inline constexpr std::size_t kLabelMaxComponents = 256;

// A component's text is held in a 256-byte GBK field on Windows stations: 255 bytes at most.
inline constexpr std::size_t kLabelValueMaxBytes = 255;

struct _TIP_LABEL_PARAM {
    int type = 0;
    int bShow = 0;
    double x = 0;       // mm from the label's left edge
    double y = 0;       // mm from the label's top edge
    double width = 0;   // mm (0 for the fixed texts: not clipped)
    double height = 0;  // mm; a QR code is square
    double font = 0;    // text height in mm
    std::string value;  // UTF-8
    int flag = 0;       // index 0: QR links to the app download; 1..4: print a caption
    int isCuston = 0;   // 1: added by the designer's custom-add function

    bool operator==(const _TIP_LABEL_PARAM&) const = default;
};

struct TipsConfig {
    double width = 40.0;   // mm
    double height = 30.0;  // mm
    double div = 2.0;      // mm between labels on the roll; kept for the designer only
    int num = 1;           // labels side by side (columns)
    int row = 1;           // pages per print request
    int en = 0;            // fixed captions in English
    // 1: QR and Code 128 modules are drawn as whole printer dots, centred in their boxes with
    // their quiet zones inside; 0: the symbol is stretched over its box as older stations drew
    // it (stored layouts without the attribute keep that). Attribute "wholeDots", written only
    // when 1, so layouts that never set it stay byte for byte as they were.
    int wholeDots = 0;
    std::vector<_TIP_LABEL_PARAM> components;

    bool operator==(const TipsConfig&) const = default;
};

// Sample values the designer shows for the fixed components of a default layout.
inline constexpr std::string_view kLabelSampleSerial = "EF0123456789ABCD";
inline constexpr std::string_view kLabelSampleSim = "8986011234567890123";
inline constexpr std::string_view kLabelSampleMac = "A1:B2:C3:D4:E5:F6";

void InitLabelLayout(TipsConfig& layout);
void ClearLabelLayout(TipsConfig& layout);

// Appends a component (nothing once the layout has kLabelMaxComponents). A QR code (type 5) is
// made square: its height becomes its width. The value is cut to 255 GBK bytes; the numbers
// are held within the limits above.
void AddLabelComponent(TipsConfig& layout, int type, int bShow, double x, double y, double width,
                       double height, double font, std::string_view value, int flag, int isCuston);

// Reads a layout file into `layout` (normally freshly initialised): true when the file existed
// and parsed; the layout then holds the file's values, completed to at least the five fixed
// components. On false the layout is exactly as it was and `problem` (when given) says why.
bool LoadLabelLayout(TipsConfig& layout, const std::string& path, std::string* problem = nullptr);

// The same from the UTF-8 text of a layout document (the file's bytes already decoded).
bool ParseLabelLayout(TipsConfig& layout, std::string_view utf8_xml, std::string* problem = nullptr);

// The layout document as UTF-8 text (with its gb2312 declaration), as written to disk in GBK.
std::string LabelLayoutXml(const TipsConfig& layout);

// Writes the layout file atomically. False for an empty path or a write error.
bool SaveLabelLayout(const TipsConfig& layout, const std::string& path, std::string* error = nullptr);

// The companion layout file of a template: <template folder><name>_printFrom.xml.
std::string LabelLayoutPath(const std::string& template_dir, const std::string& template_name);

// The layout a new template starts with: 90 x 40 mm, whole-dot symbols and the five fixed
// components, the QR code carrying `app_link`, the texts below the QR code's box.
TipsConfig DefaultLabelLayout(std::string_view app_link);

// Writes DefaultLabelLayout(app_link) as the template's companion layout file.
bool CreateDefaultLabelLayout(const std::string& template_dir, const std::string& template_name,
                              std::string_view app_link);

// Appends the default fixed component `index` (0..4) with the given value.
void AddDefaultLabelComponent(TipsConfig& layout, int index, std::string_view value);

// Today's date as "%Y-%m-%d" (local time): the sample date of a default layout.
std::string LabelDateToday();
// Tests pin the date; an empty function restores the clock.
void SetLabelDateSourceForTesting(std::function<std::string()> source);

}  // namespace velmora
