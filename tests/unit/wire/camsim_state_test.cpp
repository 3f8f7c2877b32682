// camsim's answer table: request texts as the station writes them change the right state, and
// answers carry the element and attribute names the station reads.
#include "camera_state.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <optional>
#include <tinyxml2.h>

#include <string>
#include <vector>

using namespace camsim;

namespace {

// Strict XML parsing would refuse several of these texts, so the attribute reader has to work
// without a well-formed document.
TEST(CamsimRequestAttributes, ReadsTheStationsIrregularTexts) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // The cases cover a missing blank between attributes, blanks around the equals sign, a tag
    // that is never closed, entities to decode, line breaks with tabs, and single quotes. When a
    // name occurs twice, the first value wins.
    const std::vector<Case> cases = {
        {"<REQUEST_PARAM ChannelNo=\"0\"Output=\"1\"/>\n", {{"ChannelNo", "0"}, {"Output", "1"}}},
        {"<REQUEST_PARAM level_step = \"7\" vert_step = \"9\" </REQUEST_PARAM>", {{"level_step", "7"}, {"vert_step", "9"}}},
        {"<P2PConfig Enable=\"1\" Type=\"10\" Authcode=\"a&amp;b&lt;\"/>", {{"Enable", "1"}, {"Authcode", "a&b<"}}},
        {"<REQUEST_PARAM\n\t\t\t\t\t\t    SearchMode=\"0\"\n\t\t\t\t\t\t\tMediaType=\"OEMMP3\"/>", {{"SearchMode", "0"}, {"MediaType", "OEMMP3"}}},
        {"<X a='single' a=\"second\"/>", {{"a", "single"}}},
    };
    for (const auto& c : cases) {
        const auto attrs = RequestAttributes(c.text);
        // Only the listed names are looked up, so further attributes, such as Type in the
        // P2PConfig case, do not fail the test.
        for (const auto& [k, v] : c.expected) {
            auto it = attrs.find(k);
            ASSERT_NE(it, attrs.end()) << c.text << " / " << k;
            EXPECT_EQ(it->second, v) << c.text;
        }
    }
    // A value without its closing quote is dropped rather than taken up to the end of the text.
    // Both bad inputs give an empty map, not an error.
    EXPECT_TRUE(RequestAttributes("<REQUEST_PARAM a=\"unterminated />").empty());
    EXPECT_TRUE(RequestAttributes("").empty());
}

TEST(CamsimAnswers, AnswersUseTheNamesTheStationReads) {
    State s = DefaultState();
    // An unmounted card still gets its entry in the answer: the first case below expects sd1 as
    // the first child.
    s["sd1_mounted"] = "0";
    s["sd2_mounted"] = "1";
    // 250 used of 1000 gives the 25 percent and the 750 free that are checked at the end of this
    // test.
    s["sd2_total"] = "1000";
    s["sd2_used"] = "250";
    s["g4_iccid"] = "89860312345678901234SIM1";
    Effects fx;
    struct Case {
        RequestKind kind;
        int code;
        const char* root;
        const char* child;     // first child element, or null
        const char* attr;      // attribute of child (or root)
        const char* value;
    };
    // Cases that share a code, such as 1037, read different attributes of the same answer. Values
    // not set above come from DefaultState, so changing a default there can fail a case here.
    const std::vector<Case> cases = {
        {RequestKind::SystemControl, 1014, "RESPONSE_PARAM", "Storage", "Name", "sd1"},
        {RequestKind::SystemControl, 1037, "Network4GStatus", nullptr, "ICCID", "89860312345678901234SIM1"},
        {RequestKind::SystemControl, 1037, "Network4GStatus", nullptr, "nSignalLevel", "25"},
        {RequestKind::SystemControl, 1106, "RESPONSE_PARAM", nullptr, "default_level_step", "120"},
        {RequestKind::SystemControl, 1026, "RESPONSE_PARAM", "WifiLink", "LinkQuality", "0"},
        {RequestKind::SystemControl, 1021, "RECORD_LIST", "RECORD_FILE", "FilePath", "/opt/ch/alarm1.mp3"},
        {RequestKind::GetConfig, 306, "NetworkWIFIConfig", nullptr, "Enable", "0"},
        {RequestKind::GetConfig, 504, "Capture", nullptr, "IrcutMode", "2"},
        {RequestKind::GetConfig, 502, "AudioConfig", nullptr, "SampleRate", "8000"},
    };
    for (const auto& c : cases) {
        // An empty request text is enough for these reads. The same state goes through all the
        // cases, so none of them may disturb a value that a later one expects.
        auto a = HandleRequest(c.kind, c.code, "", s, fx);
        ASSERT_TRUE(a.has_value()) << c.code;
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(a->text.c_str()), tinyxml2::XML_SUCCESS) << a->text;
        const auto* root = doc.RootElement();
        ASSERT_STREQ(root->Name(), c.root) << c.code;
        // Takes the first child whatever its name is, and compares the name afterwards, so a
        // different element placed in front of the expected one fails too.
        const tinyxml2::XMLElement* e = c.child ? root->FirstChildElement() : root;
        ASSERT_NE(e, nullptr) << c.code;
        if (c.child) {
            EXPECT_STREQ(e->Name(), c.child);
        }
        ASSERT_NE(e->Attribute(c.attr), nullptr) << c.code << " " << c.attr;
        EXPECT_STREQ(e->Attribute(c.attr), c.value) << c.code;
    }
    // The SD answer: the first attribute of each child names the device.
    auto sd = HandleRequest(RequestKind::SystemControl, 1014, "", s, fx);
    tinyxml2::XMLDocument doc;
    doc.Parse(sd->text.c_str());
    // Relies on document order: sd1 comes first and sd2 is its next sibling.
    const auto* sd2 = doc.RootElement()->FirstChildElement()->NextSiblingElement();
    EXPECT_STREQ(sd2->FirstAttribute()->Name(), "Name");
    EXPECT_STREQ(sd2->Attribute("Name"), "sd2");
    EXPECT_STREQ(sd2->Attribute("Percent"), "25");
    EXPECT_STREQ(sd2->Attribute("Free"), "750");
    EXPECT_FALSE(HandleRequest(RequestKind::SystemControl, 306, "", s, fx).has_value())
        << "306 is a configuration read, not a system control";
}

// Each case sends one request and looks at one state key. The second Capture case looks at a key
// the request does not mention, which must keep its default of 50.
TEST(CamsimAnswers, RequestsChangeOnlyWhatTheyName) {
    struct Case {
        RequestKind kind;
        int code;
        const char* text;
        const char* key;
        const char* value;
    };
    const std::vector<Case> cases = {
        {RequestKind::SystemControl, 1101, "<REQUEST_PARAM index=\"2\" open=\"1\" brightness=\"100\" />", "light2", "1"},
        {RequestKind::SystemControl, 1101, "<REQUEST_PARAM index=\"2\" open=\"0\" brightness=\"0\" />", "light2", "0"},
        {RequestKind::SystemControl, 1042, "<REQUEST_PARAM ChannelNo=\"3\"Output=\"1\"/>\n", "io3", "1"},
        {RequestKind::SystemControl, 1107, "<REQUEST_PARAM  Flip=\"3\" />", "flip", "3"},
        {RequestKind::SetConfig, 524, "<Capture IrcutMode=\"0\" />", "capture_ircut", "0"},
        {RequestKind::SetConfig, 524, "<Capture IrcutMode=\"0\" />", "capture_brightness", "50"},
        {RequestKind::SetConfig, 326, "<NetworkWIFIConfig Enable=\"1\" SSID=\"AP\" Key=\"k\"/>", "wifi_ssid", "AP"},
        {RequestKind::SetConfig, 326, "<NetworkWIFIConfig Enable=\"1\" SSID=\"AP\" Channel=\"11\"/>", "wifi_channel", "11"},
    };
    for (const auto& c : cases) {
        // A fresh state for each case keeps an earlier request from supplying the expected value,
        // as would happen with the two light2 cases.
        State s = DefaultState();
        Effects fx;
        ASSERT_TRUE(HandleRequest(c.kind, c.code, c.text, s, fx).has_value());
        EXPECT_EQ(s[c.key], c.value) << c.code << " " << c.text;
    }
    // A request value used as a key part must be a small number.
    State s = DefaultState();
    // The lamp index and the channel number become part of a state key, as in light2 and io3.
    // Without a check on them, a request could create keys of its own choosing.
    const size_t before = s.size();
    Effects fx;
    HandleRequest(RequestKind::SystemControl, 1101, "<REQUEST_PARAM index=\"../x\" open=\"1\"/>", s, fx);
    HandleRequest(RequestKind::SystemControl, 1042, "<REQUEST_PARAM ChannelNo=\"99999\" Output=\"1\"/>", s, fx);
    EXPECT_EQ(s.count("light../x"), 0u);
    EXPECT_EQ(s.count("io99999"), 0u);
    // The bound leaves room for bookkeeping entries, so handling a refused request may still add a
    // few keys.
    EXPECT_LE(s.size(), before + 12) << "only counters and derived values are added";
}

// Work that reaches beyond the state table is reported through Effects for the caller to carry
// out; the handler itself only sets flags and passes the code along.
TEST(CamsimAnswers, EffectsOfRestartAndP2p) {
    State s = DefaultState();
    Effects fx;
    HandleRequest(RequestKind::SystemControl, 1027, "", s, fx);
    EXPECT_TRUE(fx.wifi_restart);
    Effects p2p;
    HandleRequest(RequestKind::SetConfig, 335, "<P2PConfig Enable=\"1\" Type=\"10\" Authcode=\"XYZ\"/>", s, p2p);
    EXPECT_TRUE(p2p.request_cloud_id);
    EXPECT_EQ(p2p.authcode, "XYZ");
    // Starts from a clear record, because the flag set in p2p could otherwise still be there and
    // hide what this request does.
    Effects off;
    HandleRequest(RequestKind::SetConfig, 335, "<P2PConfig Enable=\"0\" Type=\"10\"/>", s, off);
    EXPECT_FALSE(off.request_cloud_id);
}

TEST(CamsimCloudId, AuthorisationCodeFormOfTheFactoryServer) {
    // The worked example of the factory server's contract.
    EXPECT_EQ(CloudIdFor("VMA1:SN1:VLM000000001:f3dba56a", "SN1"), "VLM000000001");
    struct Case {
        const char* code;
        const char* serial;
    };
    // Each case departs from the valid code in one respect, so a refusal points to one rule; the
    // last has no structure at all.
    for (const Case& c : {Case{"VMA1:SN1:VLM000000001:f3dba56b", "SN1"},   // check
                          Case{"VMA1:SN1:VLM000000001:f3dba56a", "SN2"},   // other camera
                          Case{"VMA2:SN1:VLM000000001:f3dba56a", "SN1"},   // form
                          Case{"VMA1:SN1:VLM000000001", "SN1"},            // fields
                          Case{"VMA1:SN1:VLM000000001:f3dba56a:x", "SN1"},
                          Case{"garbage", "SN1"}})
        EXPECT_FALSE(CloudIdFor(c.code, c.serial).has_value()) << c.code << " for " << c.serial;
    // Lenient cameras take hand-written codes, never a damaged VMA1 code.
    auto hand = CloudIdFor("AC-123", "SN1", false);
    ASSERT_TRUE(hand.has_value());
    // rfind with position 0 can only match at the start, which makes this a prefix test.
    EXPECT_EQ(hand->rfind("VLM9", 0), 0u);
    EXPECT_NE(hand, CloudIdFor("AC-124", "SN1", false));
    EXPECT_FALSE(CloudIdFor("VMA1:SN1:VLM000000001:f3dba56b", "SN1", false).has_value());
    // With no code at all, an ID is made from the serial even in strict mode. It has 12
    // characters, the same length as VLM000000001, and differs from one serial to the next.
    auto own = CloudIdFor("", "SN1");
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->rfind("VLM9", 0), 0u);
    EXPECT_EQ(own->size(), 12u);
    EXPECT_NE(own, CloudIdFor("", "SN2"));
}

// ParseProfile reports through its return value: an empty string means success, anything else is
// an error.
TEST(CamsimProfile, ParsesAndRejects) {
    State s = DefaultState();
    // Covers a comment line, a comment after a value, blanks around the equals sign and an empty
    // line; the stored serial must be ABC without the trailing blank.
    EXPECT_EQ(ParseProfile("# comment\nserial = ABC # trailing\n\ncapabilities = mobile_net,dual4gswitch\n", s), "");
    EXPECT_EQ(s["serial"], "ABC");
    // Each name in the comma list becomes an attribute set to 1, in the order of the list.
    EXPECT_EQ(CapabilityText(s), "<CAPABILITY_SET mobile_net=\"1\" dual4gswitch=\"1\" />");
    // In turn: no equals sign, an empty key, a blank inside the key and a slash inside the key.
    for (const char* bad : {"novalue\n", " = x\n", "bad key = 1\n", "a/b = 1\n"}) {
        State t = DefaultState();
        EXPECT_NE(ParseProfile(bad, t), "") << bad;
    }
}

TEST(CamsimFirmware, ImageHeaderCarriesTheVersion) {
    struct Case {
        std::string image;
        std::optional<std::string> version;
    };
    // The version line needs five blank-separated fields and a line end. The last case has its
    // five fields but stops without the line end, so the header counts as incomplete. The MZ
    // literal ends at its zero byte, so that string holds three bytes.
    const std::vector<Case> cases = {
        {"VELMORA-FIRMWARE 1\nversion: IPC-X1 V1.0.3 build 2023-01-02 15:30:00\n\nDATA",
         "IPC-X1 V1.0.3 build 2023-01-02 15:30:00"},
        {"VELMORA-FIRMWARE 1\nversion: IPC-X1 V1.0.3\n\n", std::nullopt},
        {"VELMORA-FIRMWARE 2\nversion: a b c d e\n", std::nullopt},
        {"MZ\x90\x00", std::nullopt},
        {"VELMORA-FIRMWARE 1\nversion: a b c d e", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FirmwareVersionOf(c.image), c.version) << c.image;
}

// The first argument selects the group of commands: 4 for movement and 6 for presets, where 8
// stores a preset and 9 removes it.
TEST(CamsimPtz, MovesStopsAndPresets) {
    State s = DefaultState();
    ApplyPtz(4, 19, 5, 5, "", s);
    EXPECT_EQ(s["ptz_moving"], "left");
    ApplyPtz(4, 26, 5, 5, "", s);
    EXPECT_EQ(s["ptz_moving"], "none");
    // Preset 12 is stored before 7, yet the list reads 7,12, so it is kept in numeric order and
    // not in order of arrival.
    for (int n : {0, 256, 12, 7}) ApplyPtz(6, 8, n, 0, "", s);
    EXPECT_EQ(s["ptz_presets"], "7,12") << "outside 1..255 ignored";
    ApplyPtz(6, 9, 12, 0, "", s);
    EXPECT_EQ(s["ptz_presets"], "7");
}

}  // namespace

namespace {

// The profiles shipped with camsim must start a camera the station accepts.
TEST(CamsimProfile, ShippedProfilesDescribeValidCameras) {
    const std::string dir = std::string(VELMORA_SOURCE_DIR) + "/sim/camsim/profiles";
    // Counts the profiles actually checked; an empty folder would otherwise pass without testing
    // anything.
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".profile") continue;
        ++seen;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // The profile is laid over the defaults, so a key it leaves out is checked with its
        // default value.
        State s = DefaultState();
        ASSERT_EQ(ParseProfile(text.str(), s), "") << entry.path();
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(s["device_type"].rfind("NVS-IPCAM-", 0), 0u) << name;
        // The limits leave one byte for the terminator in the discovery record, whose offsets give
        // 32 bytes for the type (192 to 224), 64 for the serial (0 to 64) and 36 for the UUID (640
        // to 676).
        EXPECT_LE(s["device_type"].size(), 31u) << name;
        EXPECT_LE(s["serial"].size(), 63u) << name;
        EXPECT_LE(s["uuid"].size(), 35u) << name;
        // Six two-digit groups with five separators make 17 characters.
        EXPECT_EQ(s["mac"].size(), 17u) << name;
        // Counts blank-separated fields, the same five that the firmware image header needs.
        std::istringstream fw(s["firmware"]);
        std::string f;
        int fields = 0;
        while (fw >> f) ++fields;
        EXPECT_EQ(fields, 5) << name;
        std::stringstream caps(s["capabilities"]);
        static const std::set<std::string> kKnown = {
            "ptz_control", "audio_support", "wireless_station", "mobile_net", "storage_support",
            "ele_zoom", "alarm_led", "twolens_stitch", "device_report", "dual4gswitch"};
        // Names are compared exactly as they stand between commas, so a blank after a comma or an
        // empty entry fails as an unknown capability. A new capability has to be added to the set
        // above before a profile may use it.
        for (std::string cap; std::getline(caps, cap, ',');) EXPECT_TRUE(kKnown.count(cap)) << name << ": " << cap;
    }
    EXPECT_GE(seen, 5);
}

}  // namespace
