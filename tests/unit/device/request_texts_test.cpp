#include <gtest/gtest.h>

#include <tinyxml2.h>

#include "device/request_texts.h"

namespace velmora::request {
namespace {

// One row of the comparison: a label for the failure message, the text a builder returned, and the
// literal it must equal.
struct TextCase {
    const char* what;
    std::string produced;
    std::string expected;
};

// The camera parses these bytes; every space, tab and line break counts.
TEST(RequestTexts, AreByteForByteTheCameraFormats) {
    // The texts are compared as strings because not all of them are well-formed XML: IoOutput puts
    // no space between its attributes, and PtzStep leaves its start tag open. PtzStep has two
    // forms: with all four corner values zero they are left out, while a single nonzero one, as in
    // (1, 1, 0, 0, 0, 9), brings in all four. P2PConfig likewise omits Authcode when it is given
    // no code.
    const TextCase cases[] = {
        {"white light on", Light(1, true), "<REQUEST_PARAM index=\"1\" open=\"1\" brightness=\"100\" />"},
        {"alarm lamp off", Light(3, false), "<REQUEST_PARAM index=\"3\" open=\"0\" brightness=\"0\" />"},
        {"attention sound", AttentionSound(),
         "<REQUEST_PARAM FileName=\"//opt//ch//attention.mp3\" PlayTimes=\"1\"/>"},
        {"mp3 query", OemMp3Query(),
         "<REQUEST_PARAM\n\t\t\t\t\t\t    SearchMode=\"0\"\n\t\t\t\t\t\t\tRecordMode=\"SCHEDULE\"\n\t\t\t\t\t"
         "\t\tMediaType=\"OEMMP3\"\n\t\t\t\t\t\t\tStreamIndex=\"0\"\n\t\t\t\t\t\t\tPage=\"0\"\n\t\t\t\t\t\t\t/>"},
        {"io 2 on", IoOutput(2, true), "<REQUEST_PARAM ChannelNo=\"2\"Output=\"1\"/>\n"},
        {"io 0 off", IoOutput(0, false), "<REQUEST_PARAM ChannelNo=\"0\"Output=\"0\"/>\n"},
        {"two lens", TwoLensWorkMode(0), "<REQUEST_PARAM TwoLensWorkMode=\"0\" />"},
        {"ptz step short", PtzStep(12, 7, 0, 0, 0, 0),
         "<REQUEST_PARAM level_step = \"12\" vert_step = \"7\" </REQUEST_PARAM>"},
        {"ptz step long", PtzStep(12, 7, 1, 2, 3, 4),
         "<REQUEST_PARAM level_step = \"12\" vert_step = \"7\" left_down_x = \"1\" left_down_y = \"2\"  "
         "right_up_x = \"3\" right_up_y = \"4\" \t\t\t\t\t</REQUEST_PARAM>"},
        {"ptz step one corner", PtzStep(1, 1, 0, 0, 0, 9),
         "<REQUEST_PARAM level_step = \"1\" vert_step = \"1\" left_down_x = \"0\" left_down_y = \"0\"  "
         "right_up_x = \"0\" right_up_y = \"9\" \t\t\t\t\t</REQUEST_PARAM>"},
        {"day", DayNight(true), "<REQUEST_PARAM Mode=\"DayMode\"/>"},
        {"night", DayNight(false), "<REQUEST_PARAM Mode=\"NightMode\"/>"},
        {"binding", DealerBinding("acme", "20250305", "001122AABBCC"),
         "<REQUEST_PARAM parter=\"acme\" datestr=\"20250305\" macaddr=\"001122AABBCC\" />\n"},
        {"play file", PlayFile("/opt/a.mp3"), "<REQUEST_PARAM FileName=\"/opt/a.mp3\" PlayTimes=\"1\"/>"},
        {"ptz direction", PtzDirection(1, 0),
         "<REQUEST_PARAM  level_direction=\"1\" vert_direction=\"0\"   />"},
        {"flip", Flip(true), "<REQUEST_PARAM  Flip=\"3\" />"},
        {"no flip", Flip(false), "<REQUEST_PARAM  Flip=\"0\" />"},
        {"sensor 2", Sensor(2), "<REQUEST_PARAM  SensorID=\"2\" />"},
        {"ir-cut day capture", CaptureIrcutDay(), "<Capture IrcutMode=\"0\" />"},
        {"ptz restore", PtzRestore(), "<xml><cmd>PtzRestore</cmd></xml>"},
        {"ptz reboot", PtzReboot(), "<xml><cmd>PtzReboot</cmd></xml>"},
        {"p2p", P2PConfig(std::nullopt), "<P2PConfig Enable=\"1\" Type=\"10\"/>\n"},
        {"p2p code", P2PConfig(std::string("AUTH-77")),
         "<P2PConfig Enable=\"1\" Type=\"10\" Authcode=\"AUTH-77\"/>\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.produced, c.expected) << c.what;
}

// A value from outside (a file name listed by the camera, a dealer name) cannot add attributes.
TEST(RequestTexts, QuotedValuesCannotBreakOutOfTheirAttribute) {
    // Pasted in unescaped, this name would produce FileName="x" PlayTimes="99" PlayTimes="1",
    // adding an attribute of its own choosing.
    const std::string text = PlayFile("x\" PlayTimes=\"99");
    tinyxml2::XMLDocument doc;
    // Has to be an ASSERT: after a failed parse there may be no root element, and the lines below
    // dereference it.
    ASSERT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS) << text;
    const auto* e = doc.RootElement();
    // The parser undoes the escaping, so the attribute must give back the name exactly as it was
    // passed in, quotes included.
    EXPECT_STREQ(e->Attribute("FileName"), "x\" PlayTimes=\"99");
    EXPECT_STREQ(e->Attribute("PlayTimes"), "1");

    // XML does not allow a bare & or < in an attribute value, so both have to be escaped on the
    // way out and come back unchanged after parsing.
    const std::string bind = DealerBinding("a&b<c>", "d", "m");
    tinyxml2::XMLDocument doc2;
    ASSERT_EQ(doc2.Parse(bind.c_str()), tinyxml2::XML_SUCCESS) << bind;
    EXPECT_STREQ(doc2.RootElement()->Attribute("parter"), "a&b<c>");
}

}  // namespace
}  // namespace velmora::request
