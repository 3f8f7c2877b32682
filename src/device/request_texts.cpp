#include "device/request_texts.h"

#include <tinyxml2.h>

#include <cstdio>

namespace velmora::request {

namespace {
// The arguments go through C varargs, so each must match its conversion in fmt; the callers here
// pass only int for %d. The compiler can't check this through the template.
template <typename... Args>
std::string Format(const char* fmt, Args... args) {
    // The first pass only measures. For TwoLensWorkMode(1) it returns 37, so the string gets 37
    // characters and the second pass may write 38 bytes, the last being the zero on the string's
    // own terminator. A negative result from snprintf gives an empty string.
    const int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, fmt, args...);
    return out;
}
}  // namespace

std::string EscapeAttribute(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    // Each input character is looked at once, so the ampersands added by a replacement are not
    // escaped again: R&D grows from 3 to 7 bytes. Apostrophes stay as they are, since the values
    // sit in double quotes.
    for (char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Light(int index, bool on) {
    return on ? Format("<REQUEST_PARAM index=\"%d\" open=\"%d\" brightness=\"100\" />", index, 1)
              : Format("<REQUEST_PARAM index=\"%d\" open=\"%d\" brightness=\"0\" />", index, 0);
}

std::string AttentionSound() {
    return "<REQUEST_PARAM FileName=\"//opt//ch//attention.mp3\" PlayTimes=\"1\"/>";
}

std::string OemMp3Query() {
    return "<REQUEST_PARAM\n\t\t\t\t\t\t    SearchMode=\"0\"\n\t\t\t\t\t\t\tRecordMode=\"SCHEDULE\"\n"
           "\t\t\t\t\t\t\tMediaType=\"OEMMP3\"\n\t\t\t\t\t\t\tStreamIndex=\"0\"\n"
           "\t\t\t\t\t\t\tPage=\"0\"\n\t\t\t\t\t\t\t/>";
}

std::string IoOutput(int channel, bool on) {
    return Format("<REQUEST_PARAM ChannelNo=\"%d\"Output=\"%d\"/>\n", channel, on ? 1 : 0);
}

std::string TwoLensWorkMode(int mode) {
    return Format("<REQUEST_PARAM TwoLensWorkMode=\"%d\" />", mode);
}

std::string PtzStep(int hor_step, int vert_step, int left_down_x, int left_down_y, int right_up_x,
                    int right_up_y) {
    // One non-zero coordinate is enough for the long form: corners 0, 0, 10, 0 are all written
    // out, zeros included.
    if (left_down_x == 0 && left_down_y == 0 && right_up_x == 0 && right_up_y == 0)
        return Format("<REQUEST_PARAM level_step = \"%d\" vert_step = \"%d\" </REQUEST_PARAM>",
                      hor_step, vert_step);
    return Format(
        "<REQUEST_PARAM level_step = \"%d\" vert_step = \"%d\" left_down_x = \"%d\" left_down_y = "
        "\"%d\"  right_up_x = \"%d\" right_up_y = \"%d\" \t\t\t\t\t</REQUEST_PARAM>",
        hor_step, vert_step, left_down_x, left_down_y, right_up_x, right_up_y);
}

std::string DayNight(bool day) {
    return day ? "<REQUEST_PARAM Mode=\"DayMode\"/>" : "<REQUEST_PARAM Mode=\"NightMode\"/>";
}

std::string DealerBinding(std::string_view parter, std::string_view datestr,
                          std::string_view macaddr) {
    return "<REQUEST_PARAM parter=\"" + EscapeAttribute(parter) + "\" datestr=\"" +
           EscapeAttribute(datestr) + "\" macaddr=\"" + EscapeAttribute(macaddr) + "\" />\n";
}

std::string PlayFile(std::string_view file_name) {
    return "<REQUEST_PARAM FileName=\"" + EscapeAttribute(file_name) + "\" PlayTimes=\"1\"/>";
}

std::string PtzDirection(int level_direction, int vert_direction) {
    return Format("<REQUEST_PARAM  level_direction=\"%d\" vert_direction=\"%d\"   />",
                  level_direction, vert_direction);
}

std::string Flip(bool flipped) {
    return flipped ? "<REQUEST_PARAM  Flip=\"3\" />" : "<REQUEST_PARAM  Flip=\"0\" />";
}

std::string Sensor(int sensor_id) { return Format("<REQUEST_PARAM  SensorID=\"%d\" />", sensor_id); }

std::string CaptureIrcutDay() { return "<Capture IrcutMode=\"0\" />"; }

std::string PtzRestore() { return "<xml><cmd>PtzRestore</cmd></xml>"; }

std::string PtzReboot() { return "<xml><cmd>PtzReboot</cmd></xml>"; }

std::string P2PConfig(const std::optional<std::string>& authcode) {
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* e = doc.NewElement("P2PConfig");
    e->SetAttribute("Enable", "1");
    e->SetAttribute("Type", "10");
    // Pass the raw code: the printer escapes attribute values, so EscapeAttribute here would
    // escape them twice. No value leaves the attribute out, while an empty string still writes it.
    if (authcode) e->SetAttribute("Authcode", authcode->c_str());
    doc.InsertEndChild(e);
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // CStr() points into the printer's buffer, so the text is copied before the printer is
    // destroyed.
    return std::string(printer.CStr());
}

}  // namespace velmora::request
