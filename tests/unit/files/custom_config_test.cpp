/*
 * Checks how a record of settings passes between memory, the station's GBK file and the XML file
 * made for a device. The station tests write records, read them back and compare bytes with a
 * fixture, and they pin what an absent, switched-off or unreadable value does to a record that is
 * already filled. The device tests start from a reset record, change a few fields and compare the
 * resulting attributes or text. Some tests go through the global theCustomConfig, which they must
 * fill before each load, because a load can leave the former contents in place.
 */
#include "custom/custom_config.h"

#include <gtest/gtest.h>

#include <tinyxml2.h>

#include <functional>
#include <map>

#include "app/file_util.h"
#include "files_test_support.h"
#include "app/text_codec.h"

namespace velmora {
namespace {

using testing::Fixture;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

using Attrs = std::map<std::string, std::string>;

// The attributes of one child of the device file's root.
Attrs DeviceAttrs(const _CUSTOM_CONFIG_PARAM& c, const char* element) {
    // A missing root or element gives the same empty map as an element without attributes. The
    // exact text in DefaultRecordWritesOnlyTheThreeEmptyElements is what shows that all three
    // elements are present.
    tinyxml2::XMLDocument doc;
    std::string xml = DeviceConfigXml(c);
    EXPECT_EQ(doc.Parse(xml.c_str()), tinyxml2::XML_SUCCESS);
    Attrs out;
    const tinyxml2::XMLElement* root = doc.FirstChildElement("DefaultConfig");
    if (!root) return out;
    const tinyxml2::XMLElement* e = root->FirstChildElement(element);
    if (!e) return out;
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) out[a->Name()] = a->Value();
    return out;
}

// The record the fixture custom_gbk.xml holds.
_CUSTOM_CONFIG_PARAM FixtureRecord() {
    _CUSTOM_CONFIG_PARAM c;
    // The reset gives the fields not assigned below their defaults, among them webLanguage,
    // audioIn, gbName and subStream. A change to any value here must be matched in the fixture
    // file, which is compared byte for byte.
    ResetCustomConfig(c);
    c.model = {1, "cam_01-B"};
    c.language = 0;
    c.tvSystem = 1;
    c.alarmSound = 1;
    c.password = {1, "pw123456"};
    c.title = {1, "前门摄像机"};
    c.timePosition = 2;
    c.titlePosition = 1;
    c.audioOut = 80;
    c.lightOnSen = 17;
    // 0 is a real value here and must survive as such; a setting that was not chosen holds -1.
    c.lightOffSen = 0;
    c.brightness = 7;
    c.lightOption = 2;
    c.mainStream = {1, "2560", "1440", 4, 2};
    // This stream is switched on with empty sizes, a combination the file has to carry as well.
    c.thirdStream = {1, "", "", 0, 3};
    c.capture = {1, 10, 20, 30, 255};
    c.ptz = 1;
    c.zoom = 0;
    c.track = 1;
    c.cover = 1;
    c.coverDirection = 1;
    c.lowPower = 1;
    c.ecoValue = 3;
    c.lightBoardType = 2;
    return c;
}

TEST(CustomConfig, ResetDefaults) {
    // Starting from a filled record shows that the reset overwrites old values and does not merely
    // rely on a new record.
    _CUSTOM_CONFIG_PARAM c = FixtureRecord();
    ResetCustomConfig(c);
    for (int v : {c.language, c.webLanguage, c.tvSystem, c.kcMode, c.alarmSound, c.timePosition,
                  c.titlePosition, c.audioOut, c.audioIn, c.lightOnSen, c.lightOffSen, c.brightness,
                  c.lightOption, c.ptz, c.zoom, c.focusIris, c.track, c.cover, c.lowPower, c.lightBoardType}) {
        EXPECT_EQ(v, -1);
    }
    // These fields do not use -1: the three flags fall back to 0 and the ratio to 5.
    EXPECT_EQ(c.cruise, 0);
    EXPECT_EQ(c.call, 0);
    EXPECT_EQ(c.coverDirection, 0);
    EXPECT_EQ(c.ecoValue, 5);
    // The same values result from reading a VIDEOCAPTURE element that is switched off.
    EXPECT_EQ(c.capture, (CustomConfigCapture{0, 128, 128, 128, 128}));
    for (const CustomConfigTextItem* t : {&c.model, &c.gbName, &c.password, &c.title}) {
        EXPECT_EQ(*t, CustomConfigTextItem{});
    }
    for (const CustomConfigStream* s : {&c.mainStream, &c.subStream, &c.thirdStream}) {
        EXPECT_EQ(*s, CustomConfigStream{});
    }
}

TEST(CustomConfig, StationFileMatchesTheGbkFixtureAndReadsBack) {
    TempDir tmp;
    _CUSTOM_CONFIG_PARAM c = FixtureRecord();
    ASSERT_TRUE(WriteCustomConfigFile(c, tmp.dir() + "A_CustomConfig.xml"));
    EXPECT_EQ(ReadBytes(tmp.dir() + "A_CustomConfig.xml"), Fixture("custom_gbk.xml"));

    // The braces set every number to 0, so a setting the reader failed to store would differ from
    // the -1 or other value in the written record.
    _CUSTOM_CONFIG_PARAM back{};
    ASSERT_TRUE(ReadCustomConfigFile(back, testing::FixturePath("custom_gbk.xml")));
    // Only a stream that is switched off keeps what the record held before.
    _CUSTOM_CONFIG_PARAM want = c;
    // The fixture's sub stream is off, so the reader leaves the empty one that `back` started
    // with.
    want.subStream = CustomConfigStream{};
    EXPECT_EQ(back, want);
    // An empty path must be reported as a failure.
    EXPECT_FALSE(WriteCustomConfigFile(c, ""));
}

TEST(CustomConfig, RoundTripOfEveryField) {
    TempDir tmp;
    _CUSTOM_CONFIG_PARAM c;
    // The 24 numbers become 1 to 24 in list order, for example 14 for coverDirection. As no two
    // are alike, a writer or reader that swaps two attributes is caught. Many lie outside the
    // choices the settings offer, so the file must carry them without limiting them.
    int n = 1;
    for (int* f : {&c.language, &c.webLanguage, &c.tvSystem, &c.kcMode, &c.alarmSound, &c.timePosition,
                   &c.titlePosition, &c.audioOut, &c.audioIn, &c.lightOnSen, &c.lightOffSen, &c.brightness,
                   &c.lightOption, &c.coverDirection, &c.ptz, &c.zoom, &c.focusIris, &c.track, &c.cruise,
                   &c.cover, &c.call, &c.lowPower, &c.ecoValue, &c.lightBoardType}) {
        *f = n++;
    }
    // Every text, stream and capture item is switched on, because reading an item that is off does
    // not bring its contents back. The texts include <, & and a quotation mark, which need
    // escaping in XML, and Chinese characters, which need the GBK conversion.
    c.model = {1, "M-1"};
    c.gbName = {1, "国标<&>"};
    c.password = {1, "p\"w"};
    c.title = {1, "标题"};
    c.mainStream = {1, "1920", "1080", 2, 1};
    c.subStream = {1, "640", "360", 5, 3};
    c.thirdStream = {1, "320", "", 1, 0};
    c.capture = {1, 1, 2, 3, 4};
    ASSERT_TRUE(WriteCustomConfigFile(c, tmp.dir() + "c.xml"));
    _CUSTOM_CONFIG_PARAM back{};
    ASSERT_TRUE(ReadCustomConfigFile(back, tmp.dir() + "c.xml"));
    EXPECT_EQ(back, c);
}

TEST(CustomConfig, ReadingRules) {
    // A lone MODEL read into a cleared record: every other setting stays 0 (ticked, first entry).
    _CUSTOM_CONFIG_PARAM lone{};
    ASSERT_TRUE(ParseCustomConfig(lone, "<CUSTOM_CONFIG><MODEL enable=\"1\" value=\"A1\"/></CUSTOM_CONFIG>"));
    _CUSTOM_CONFIG_PARAM want{};
    want.model = {1, "A1"};
    EXPECT_EQ(lone, want);

    _CUSTOM_CONFIG_PARAM c = FixtureRecord();
    // Reading into a filled record tells "kept" from "reset": audioOut stays at 80, while audioIn
    // goes from -1 to 66. The root is called ANY here and C further down, so its name does not
    // matter to the parser.
    ASSERT_TRUE(ParseCustomConfig(c,
        "<ANY>"
        "<MODEL enable=\"0\" value=\"kept?\"/>"            // switched off: text emptied
        "<TITLE enable=\"1\"/>"                              // no value: empty
        "<GBNAME value=\"x\"/>"                              // enable absent: stays off, text emptied
        "<OUTVOLUME/>"                                       // absent enable: keeps 80
        "<INVOLUME enable=\"55\"/><INVOLUME enable=\"66\"/>" // a later duplicate wins
        "<model enable=\"1\" value=\"lower\"/>"              // names are case-sensitive
        "<MAINSTREAM enable=\"0\" resolution0=\"1\" codec=\"0\"/>"  // off: texts and indexes kept
        "<SUBSTREAM enable=\"1\" resolution0=\"800\" codec=\"3\"/>"
        "<VIDEOCAPTURE enable=\"0\" brightness=\"1\"/>"      // off: all four 128
        "<APPFUN zoom=\"1\" cover=\"0\"/>"
        "<LIGHTOPT enable=\"zz\"/>"                          // unreadable: kept
        "</ANY>"));
    EXPECT_EQ(c.model, (CustomConfigTextItem{0, ""}));
    EXPECT_EQ(c.title, (CustomConfigTextItem{1, ""}));
    EXPECT_EQ(c.gbName, (CustomConfigTextItem{0, ""}));
    EXPECT_EQ(c.audioOut, 80);
    EXPECT_EQ(c.audioIn, 66);
    // Only the enable value changes. The resolution and codec given in the switched-off element
    // are ignored, and the fixture's 2560, 1440, 4 and 2 stay.
    EXPECT_EQ(c.mainStream, (CustomConfigStream{0, "2560", "1440", 4, 2}));
    // In a stream that is switched on, the attributes left out come back as an empty text or 0.
    EXPECT_EQ(c.subStream, (CustomConfigStream{1, "800", "", 0, 3}));
    // Unlike a stream, a capture that is off loses its old values: 10, 20, 30 and 255 all become
    // 128.
    EXPECT_EQ(c.capture, (CustomConfigCapture{0, 128, 128, 128, 128}));
    EXPECT_EQ(c.zoom, 1);
    EXPECT_EQ(c.cover, 0);
    EXPECT_EQ(c.ptz, 1) << "APPFUN attributes that are absent keep their value";
    EXPECT_EQ(c.lightOption, 2);

    // A document without elements reads nothing and succeeds.
    _CUSTOM_CONFIG_PARAM same = FixtureRecord();
    // A declaration alone is enough for success, whereas a file of no bytes fails in
    // UnreadableFileLeavesRecordAndFileAlone.
    EXPECT_TRUE(ParseCustomConfig(same, "<?xml version=\"1.0\" encoding=\"gb2312\" ?>"));
    EXPECT_EQ(same, FixtureRecord());

    // Texts are cut to 255 GBK bytes.
    _CUSTOM_CONFIG_PARAM cut{};
    std::string long_title;
    // The character takes two bytes in GBK, so the title has 260. The limit of 255 falls inside
    // the 128th character; 127 whole ones remain, which is 254 bytes. Cutting at exactly 255 would
    // leave half a character.
    for (int i = 0; i < 130; ++i) long_title += "标";
    ASSERT_TRUE(ParseCustomConfig(cut, "<C><TITLE enable=\"1\" value=\"" + long_title + "\"/></C>"));
    EXPECT_EQ(Utf8ToGbk(cut.title.text).size(), 254u);
}

TEST(CustomConfig, UnreadableFileLeavesRecordAndFileAlone) {
    TempDir tmp;
    const std::string path = tmp.dir() + "bad.xml";
    // One input breaks off inside a tag, the other has no bytes.
    for (const std::string& bytes : {std::string("<CUSTOM_CONFIG><MODEL enable=\"1\""), std::string("")}) {
        WriteBytes(path, bytes);
        _CUSTOM_CONFIG_PARAM c = FixtureRecord();
        EXPECT_FALSE(ReadCustomConfigFile(c, path));
        EXPECT_EQ(c, FixtureRecord());
        theCustomConfig = FixtureRecord();
        // A missing station file and an unreadable one are treated differently: the first resets
        // the global record, the second leaves it as it was. The record is therefore filled again
        // before each of the two loads.
        LoadCustomConfig(tmp.dir(), "none");  // no such station file
        EXPECT_EQ(theCustomConfig.audioOut, -1) << "no station file: defaults";
        WriteBytes(CustomConfigPath(tmp.dir(), "T"), bytes);
        theCustomConfig = FixtureRecord();
        LoadCustomConfig(tmp.dir(), "T");
        EXPECT_EQ(theCustomConfig, FixtureRecord()) << "an unreadable station file keeps the record";
        // Loading must not replace the broken file with a new one.
        EXPECT_EQ(ReadBytes(CustomConfigPath(tmp.dir(), "T")), bytes);
    }
    _CUSTOM_CONFIG_PARAM c{};
    // Read by its path, a missing file is a failure; only LoadCustomConfig turns it into defaults.
    EXPECT_FALSE(ReadCustomConfigFile(c, tmp.dir() + "missing.xml"));
}

TEST(CustomConfig, SaveAndLoadTheCurrentTemplatesFile) {
    TempDir tmp;
    // The directory does not exist yet, so saving has to create it.
    const std::string dir = tmp.dir() + "Data/TestForm/";
    theCustomConfig = FixtureRecord();
    ASSERT_TRUE(SaveCustomConfig(dir, "K"));
    EXPECT_EQ(ReadBytes(dir + "K_CustomConfig.xml"), Fixture("custom_gbk.xml"));
    // Without this reset the comparison would pass even if the load did nothing.
    ResetCustomConfig(theCustomConfig);
    LoadCustomConfig(dir, "K");
    _CUSTOM_CONFIG_PARAM want = FixtureRecord();
    EXPECT_EQ(theCustomConfig, want);
    // The record is global, so the defaults are put back for whatever runs next in this process.
    ResetCustomConfig(theCustomConfig);
}

TEST(CustomConfig, CodeTables) {
    // Indexes outside the table give an empty text; -1 is what a reset record holds.
    const std::pair<int, std::string> lang[] = {{0, "zh_cn"}, {1, "us_en"}, {2, "zh_tw"}, {3, ""}, {-1, ""}};
    for (const auto& [i, s] : lang) EXPECT_EQ(LanguageCode(i), s) << i;
    // The code is the index in two binary digits, so 2 gives "10" and 3 gives "11".
    const std::pair<int, std::string> pos[] = {{0, "00"}, {1, "01"}, {2, "10"}, {3, "11"}, {4, ""}};
    for (const auto& [i, s] : pos) EXPECT_EQ(PositionCode(i), s) << i;
    // Index 0 is a valid choice that gives no name, the same answer as an index outside the table.
    // The names skip from 6MP at index 4 to 8MP at index 5.
    const std::pair<int, std::string> fake[] = {{0, ""}, {1, "3MP"}, {2, "4MP"}, {3, "5MP"},
                                                {4, "6MP"}, {5, "8MP"}, {6, ""}, {-1, ""}};
    for (const auto& [i, s] : fake) EXPECT_EQ(FakeResolutionName(i), s) << i;
}

TEST(DeviceConfig, DefaultRecordWritesOnlyTheThreeEmptyElements) {
    _CUSTOM_CONFIG_PARAM c;
    // Not every default is -1: cruise, call and coverDirection are 0 and ecoValue is 5, yet none
    // of them may produce an attribute on its own.
    ResetCustomConfig(c);
    EXPECT_EQ(DeviceConfigXml(c),
              "<?xml version=\"1.0\" encoding=\"utf8\" ?>\n"
              "<DefaultConfig>\n"
              "    <Configuration/>\n"
              "    <Conctrol/>\n"
              "    <Capability/>\n"
              "</DefaultConfig>\n");
}

TEST(DeviceConfig, AttributesFollowTheirConditions) {
    // `set` changes a reset record and `want` is the complete set of attributes the named element
    // then has. An empty `want` means that the setting must add nothing there.
    struct Case {
        const char* what;
        std::function<void(_CUSTOM_CONFIG_PARAM&)> set;
        const char* element;
        Attrs want;
    };
    // Some values are converted on the way: brightness 7 becomes 70, ratio 3 becomes 30 and only
    // while lowPower is 1, and light board 2 becomes LED_type 3. Sizes are joined with an X, so
    // two empty ones leave a lone "X". With cover at 0 the privacy value disappears, but the
    // capability still gives the stored direction. cruise and call are set in the last row and
    // have no attribute.
    const Case cases[] = {
        {"time top right, title lower left",
         [](auto& c) { c.timePosition = 2; c.titlePosition = 1; }, "Configuration",
         {{"Time_XY", "10"}, {"Title_XY", "01"}}},
        {"language codes", [](auto& c) { c.language = 2; c.webLanguage = 1; }, "Configuration", {{"Lan", "zh_tw"}}},
        {"unknown language is written empty", [](auto& c) { c.language = 9; }, "Configuration", {{"Lan", ""}}},
        {"texts only when switched on",
         [](auto& c) { c.model = {1, "M"}; c.gbName = {0, "g"}; c.password = {1, "p"}; c.title = {0, "t"}; },
         "Configuration", {{"Name", "M"}, {"Password", "p"}}},
        {"brightness 7", [](auto& c) { c.brightness = 7; }, "Conctrol", {{"Li_pw", "70"}}},
        {"energy mode on, ratio 3", [](auto& c) { c.lowPower = 1; c.ecoValue = 3; }, "Conctrol", {{"Low_Li_pw", "30"}}},
        {"energy mode off", [](auto& c) { c.lowPower = 0; c.ecoValue = 3; }, "Conctrol", {}},
        {"main stream without sizes", [](auto& c) { c.mainStream = {1, "", "", 0, 0}; }, "Conctrol",
         {{"Resolution_value_0", "X"}, {"Encoder_0", "0"}}},
        {"fake 6MP and H264", [](auto& c) { c.mainStream = {1, "2560", "1440", 4, 2}; }, "Conctrol",
         {{"Resolution_value_0", "2560X1440"}, {"Resolution_value_0_fake", "6MP"}, {"Encoder_0", "2"}}},
        {"third stream", [](auto& c) { c.thirdStream = {1, "640", "360", 1, 3}; }, "Conctrol",
         {{"Resolution_value_2", "640X360"}, {"Resolution_value_2_fake", "3MP"}, {"Encoder_2", "3"}}},
        {"stream off", [](auto& c) { c.subStream = {0, "640", "360", 1, 3}; }, "Conctrol", {}},
        {"capture", [](auto& c) { c.capture = {1, 1, 2, 3, 4}; }, "Conctrol",
         {{"Stream_Brightness", "1"}, {"Stream_Saturation", "2"}, {"Stream_Sharpness", "3"}, {"Stream_Contrast", "4"}}},
        {"values and indexes",
         [](auto& c) { c.audioOut = 0; c.audioIn = 100; c.lightOnSen = 17; c.lightOffSen = 3; c.lightOption = 3;
                       // kcMode is set as well, but no attribute for it is expected in this
                       // element.
                       c.tvSystem = 1; c.alarmSound = 0; c.kcMode = 1; },
         "Conctrol",
         {{"Audio_out", "0"}, {"Audio_in", "100"}, {"Sen_o_li", "17"}, {"Sen_c_li", "3"}, {"LED", "3"},
          {"Tvsystem", "1"}, {"alarm_audio_switch", "0"}}},
        {"cover down: privacy value", [](auto& c) { c.cover = 1; c.coverDirection = 1; }, "Conctrol",
         {{"Privacy_PTZ_Direction_Value", "1"}}},
        {"cover down: capability", [](auto& c) { c.cover = 1; c.coverDirection = 1; }, "Capability", {{"Cover", "1"}}},
        {"cover disabled: no privacy value", [](auto& c) { c.cover = 0; c.coverDirection = 1; }, "Conctrol", {}},
        {"cover disabled: stored direction", [](auto& c) { c.cover = 0; c.coverDirection = 1; }, "Capability",
         {{"Cover", "1"}}},
        {"intelligent dual-light board", [](auto& c) { c.lightBoardType = 2; }, "Capability", {{"LED_type", "3"}}},
        {"energy mode capability", [](auto& c) { c.lowPower = 1; }, "Capability", {{"Low_pw", "1"}}},
        {"app functions", [](auto& c) { c.ptz = 1; c.zoom = 0; c.focusIris = 1; c.track = 0; c.cruise = 1; c.call = 1; },
         "Capability", {{"PTZ_Yuntai", "1"}, {"PTZ_Zoom", "0"}, {"PTZ_AF", "1"}, {"PTZ_Track", "0"}}},
    };
    for (const Case& c : cases) {
        _CUSTOM_CONFIG_PARAM r;
        ResetCustomConfig(r);
        c.set(r);
        // The maps are compared whole, so an attribute too many fails just as a missing one does.
        EXPECT_EQ(DeviceAttrs(r, c.element), c.want) << c.what;
    }
}

TEST(DeviceConfig, AttributeOrderAndUtf8File) {
    TempDir tmp;
    _CUSTOM_CONFIG_PARAM c;
    ResetCustomConfig(c);
    c.model = {1, "型号A"};
    c.title = {1, "前门"};
    c.gbName = {1, "国标"};
    c.password = {1, "pw"};
    c.language = 0;
    c.timePosition = 0;
    c.titlePosition = 3;
    // This directory is not there yet either; the writer has to make it.
    const std::string dir = tmp.dir() + "Data/";
    ASSERT_TRUE(WriteDeviceConfigFile(c, dir));
    std::string bytes = ReadBytes(dir + "second_config.xml");
    // The device file is UTF-8, while the station file of the same record is GBK.
    EXPECT_TRUE(IsValidUtf8(bytes));
    EXPECT_NE(bytes.find("<?xml version=\"1.0\" encoding=\"utf8\" ?>\n"), std::string::npos);
    // The search text fixes the order of the attributes, which the sorted maps from DeviceAttrs
    // cannot show.
    EXPECT_NE(bytes.find("<Configuration Name=\"型号A\" GB_publisher=\"国标\" Password=\"pw\" Lan=\"zh_cn\" "
                         "Title=\"前门\" Time_XY=\"00\" Title_XY=\"11\"/>"),
              std::string::npos)
        << bytes;
    TempDir other;
    // A plain file stands where the directory should be, so nothing can be created below it and
    // the writer must return false.
    WriteBytes(other.dir() + "file", "");
    EXPECT_FALSE(WriteDeviceConfigFile(c, other.dir() + "file/"));
}

}  // namespace
}  // namespace velmora
