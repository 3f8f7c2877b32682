#include "label/label_layout.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <mutex>

#include "app/file_util.h"
#include "app/xml_file.h"
#include "app/xml_values.h"

namespace velmora {
namespace {

std::mutex g_date_mu;
std::function<std::string()> g_date_source;

struct DefaultComponent {
    int type;
    int bShow;
    double y;
    double width;
    double height;
};
constexpr double kDefaultX = 3.0;
constexpr double kDefaultFont = 2.0;
// How far a new layout's serial, date and SIM lines sit below the older table's positions.
constexpr double kDefaultTextDrop = 1.5;
// Rows are looked up by fixed component index, so their order must match LabelFixedIndex.
constexpr DefaultComponent kDefaults[kLabelFixedCount] = {
    {kLabelQrCode, 1, 3.0, 20.0, 20.0},  // QR code
    {kLabelText, 1, 23.0, 0, 0},         // serial number
    {kLabelText, 1, 25.0, 0, 0},         // date
    {kLabelText, 1, 27.0, 0, 0},         // SIM card number
    {kLabelText, 0, 32.0, 15.0, 4.0},    // MAC address: added later, hidden by default
};

// The sample value of a fixed component when a layout is filled up (the QR code then has none).
std::string FillValue(int index) {
    switch (index) {
        case kLabelIndexSerial: return std::string(kLabelSampleSerial);
        case kLabelIndexDate: return LabelDateToday();
        case kLabelIndexSim: return std::string(kLabelSampleSim);
        case kLabelIndexMac: return std::string(kLabelSampleMac);
        default: return {};
    }
}

void ReadInt(const tinyxml2::XMLElement* e, const char* name, int* value) {
    ScanInt(e->Attribute(name), value);
}

void ReadDouble(const tinyxml2::XMLElement* e, const char* name, double* value) {
    ScanDouble(e->Attribute(name), value);
}

double Position(double v) {
    // Comparisons with NaN are false, so clamp would let it through; it has to be caught first.
    // Infinities are left to the clamp.
    if (std::isnan(v)) return 0;
    return std::clamp(v, -kLabelMaxSizeMm, kLabelMaxSizeMm);
}

double Extent(double v) {
    if (std::isnan(v) || v < 0) return 0;
    return std::min(v, kLabelMaxSizeMm);
}

// A label size keeps `fallback` unless it is a finite number in (0, kLabelMaxSizeMm].
double LabelSize(double v, double fallback) {
    // An oversized value is replaced, not clamped: 1200 gives the fallback, not 1000.
    return std::isfinite(v) && v > 0 && v <= kLabelMaxSizeMm ? v : fallback;
}

}  // namespace

void InitLabelLayout(TipsConfig& layout) { layout = TipsConfig{}; }

void ClearLabelLayout(TipsConfig& layout) { layout.components.clear(); }

void AddLabelComponent(TipsConfig& layout, int type, int bShow, double x, double y, double width,
                       double height, double font, std::string_view value, int flag, int isCuston) {
    if (layout.components.size() >= kLabelMaxComponents) return;
    _TIP_LABEL_PARAM c;
    c.type = type;
    c.bShow = bShow;
    c.x = Position(x);
    c.y = Position(y);
    c.width = Extent(width);
    // Uses the width already limited above: a QR code given as 1500 x 20 becomes 1000 x 1000.
    c.height = type == kLabelQrCode ? c.width : Extent(height);
    c.font = Extent(font);
    c.value = CutToGbkBytes(value, kLabelValueMaxBytes);
    c.flag = flag;
    c.isCuston = isCuston;
    layout.components.push_back(std::move(c));
}

void AddDefaultLabelComponent(TipsConfig& layout, int index, std::string_view value) {
    if (index < 0 || index >= kLabelFixedCount) return;
    const DefaultComponent& d = kDefaults[index];
    AddLabelComponent(layout, d.type, d.bShow, kDefaultX, d.y, d.width, d.height, kDefaultFont, value,
                      0, 0);
}

bool ParseLabelLayout(TipsConfig& layout, std::string_view utf8_xml, std::string* problem) {
    tinyxml2::XMLDocument doc;
    if (!ParseXmlDocument(doc, utf8_xml, problem)) return false;
    const tinyxml2::XMLElement* root = doc.FirstChildElement();

    // Work on a copy so a refused file leaves the caller's layout as it was.
    TipsConfig out = layout;
    ReadInt(root, "num", &out.num);
    ReadInt(root, "row", &out.row);
    double width = out.width, height = out.height, div = out.div;
    ReadDouble(root, "width", &width);
    ReadDouble(root, "height", &height);
    ReadDouble(root, "div", &div);
    out.width = LabelSize(width, out.width);
    out.height = LabelSize(height, out.height);
    out.div = std::isfinite(div) && div >= 0 && div <= kLabelMaxSizeMm ? div : TipsConfig{}.div;
    ReadInt(root, "en", &out.en);
    ReadInt(root, "wholeDots", &out.wholeDots);
    out.wholeDots = out.wholeDots == 1 ? 1 : 0;
    int config_ver = 0;
    ReadInt(root, "config_ver", &config_ver);
    out.num = std::clamp(out.num, 1, kLabelMaxColumns);
    out.row = std::clamp(out.row, 1, kLabelMaxPages);

    // An attribute missing from one element keeps the value of the element before it, as the
    // layouts of older stations rely on.
    _TIP_LABEL_PARAM last;
    for (const tinyxml2::XMLElement* e = root->FirstChildElement();
         e && out.components.size() < kLabelMaxComponents; e = e->NextSiblingElement()) {
        ReadInt(e, "type", &last.type);
        ReadInt(e, "bShow", &last.bShow);
        ReadInt(e, "flag", &last.flag);
        ReadInt(e, "isCuston", &last.isCuston);
        ReadDouble(e, "x", &last.x);
        ReadDouble(e, "y", &last.y);
        ReadDouble(e, "width", &last.width);
        ReadDouble(e, "height", &last.height);
        ReadDouble(e, "font", &last.font);
        const char* v = e->Attribute("value");
        std::string_view value = v ? v : "";

        // Layouts from before the MAC component had four fixed components; the MAC component
        // goes in as the fifth, ahead of the custom ones.
        if (config_ver != 1 && out.components.size() == 4) {
            AddDefaultLabelComponent(out, kLabelIndexMac, kLabelSampleMac);
        }
        if (value.empty() && out.components.size() >= 6) continue;
        AddLabelComponent(out, last.type, last.bShow, last.x, last.y, last.width, last.height, last.font,
                          value, last.flag, last.isCuston);
    }
    for (int i = static_cast<int>(out.components.size()); i < kLabelFixedCount; ++i) {
        AddDefaultLabelComponent(out, i, FillValue(i));
    }
    layout = std::move(out);
    return true;
}

bool LoadLabelLayout(TipsConfig& layout, const std::string& path, std::string* problem) {
    if (!FileExists(path)) {
        if (problem) *problem = "no such file";
        return false;
    }
    auto text = ReadXmlFile(path, problem);
    if (!text) return false;
    return ParseLabelLayout(layout, *text, problem);
}

std::string LabelLayoutXml(const TipsConfig& layout) {
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\" encoding=\"gb2312\" "));
    tinyxml2::XMLElement* root = doc.NewElement("TipsConfig");
    doc.InsertEndChild(root);
    root->SetAttribute("config_ver", "1");
    root->SetAttribute("width", FormatDouble(layout.width).c_str());
    root->SetAttribute("height", FormatDouble(layout.height).c_str());
    root->SetAttribute("div", FormatDouble(layout.div).c_str());
    root->SetAttribute("num", FormatInt(layout.num).c_str());
    root->SetAttribute("row", FormatInt(layout.row).c_str());
    root->SetAttribute("en", FormatInt(layout.en).c_str());
    if (layout.wholeDots == 1) root->SetAttribute("wholeDots", "1");
    for (const _TIP_LABEL_PARAM& c : layout.components) {
        tinyxml2::XMLElement* e = doc.NewElement("TipsLabel");
        root->InsertEndChild(e);
        e->SetAttribute("type", FormatInt(c.type).c_str());
        e->SetAttribute("bShow", FormatInt(c.bShow).c_str());
        e->SetAttribute("x", FormatDouble(c.x).c_str());
        e->SetAttribute("y", FormatDouble(c.y).c_str());
        e->SetAttribute("width", FormatDouble(c.width).c_str());
        e->SetAttribute("height", FormatDouble(c.height).c_str());
        e->SetAttribute("font", FormatDouble(c.font).c_str());
        e->SetAttribute("value", c.value.c_str());
        e->SetAttribute("flag", FormatInt(c.flag).c_str());
        e->SetAttribute("isCuston", FormatInt(c.isCuston).c_str());
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    return std::string(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
}

bool SaveLabelLayout(const TipsConfig& layout, const std::string& path, std::string* error) {
    // This refusal leaves error untouched, so callers can't rely on a message being there.
    if (path.empty()) return false;
    return WriteXmlFileGbk(path, LabelLayoutXml(layout), error);
}

std::string LabelLayoutPath(const std::string& template_dir, const std::string& template_name) {
    // Plain concatenation: template_dir must bring its own trailing separator, as in "labels/" +
    // "cam" giving "labels/cam_printFrom.xml".
    return template_dir + template_name + "_printFrom.xml";
}

TipsConfig DefaultLabelLayout(std::string_view app_link) {
    TipsConfig layout;
    layout.width = 90.0;
    layout.height = 40.0;
    layout.wholeDots = 1;
    AddDefaultLabelComponent(layout, kLabelIndexQr, app_link);
    for (int i = kLabelIndexSerial; i < kLabelFixedCount; ++i) AddDefaultLabelComponent(layout, i, FillValue(i));
    // The texts are drawn centred on their y: the older table put the serial number's line
    // (22 to 24 mm) over the QR box (3 to 23 mm), across the symbol's quiet zone. The fields,
    // their order and spacing stay; the three visible lines move down together, clear of it.
    for (int i = kLabelIndexSerial; i <= kLabelIndexSim; ++i) layout.components[i].y += kDefaultTextDrop;
    return layout;
}

bool CreateDefaultLabelLayout(const std::string& template_dir, const std::string& template_name,
                              std::string_view app_link) {
    return SaveLabelLayout(DefaultLabelLayout(app_link), LabelLayoutPath(template_dir, template_name));
}

std::string LabelDateToday() {
    {
        std::lock_guard lock(g_date_mu);
        // The source runs with the mutex held, so it must not call LabelDateToday or
        // SetLabelDateSourceForTesting itself: the mutex is not recursive.
        if (g_date_source) return g_date_source();
    }
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The reentrant form fills a local tm, so threads asking for the date at once don't share a
    // buffer.
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

void SetLabelDateSourceForTesting(std::function<std::string()> source) {
    std::lock_guard lock(g_date_mu);
    g_date_source = std::move(source);
}

}  // namespace velmora
