// The SDK library against camsim on loopback: every call of the C interface, answers through
// the callbacks on library threads, discovery, credentials, loss detection, uploads.
#include "camera_sdk.h"
#include "camsim_fixture.h"

#include "velmora/wire/message.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

using namespace velmora::testing;

namespace {

// Several expected results below are worked out from these values, so the two change together. For
// example, sd2_total 2000 and sd2_used 500 give Free 1500 and Percent 25 in the answer to 1014,
// and cloud_id_delay_ms 200 is why tests sleep 600 ms before concluding that no ID came. The text
// ends in a newline, so a test can append a further setting.
const char* kProfile = R"(serial = VLMT0001
device_type = NVS-IPCAM-2CHN-T1
firmware = IPC-T1 V1.0.0 build 2025-01-02 10:00:00
password = s3cret-pw
capabilities = ptz_control,audio_support,wireless_station,mobile_net,storage_support,ele_zoom,alarm_led,twolens_stitch,device_report,dual4gswitch
g4_iccid_list = 89860311111111111111,89860322222222222222
sd2_mounted = 1
sd2_total = 2000
sd2_used = 500
audio_files = /opt/ch/first.mp3,/opt/ch/second.mp3
cloud_id_delay_ms = 200
wifi_join_ms = 0
reboot_ms = 800
authcode_rule = strict
)";

// The simulator is not started in SetUp because tests need different arguments or profiles; a test
// calls start() itself as its first step. GoogleTest builds a new fixture object per test, so
// neither the simulator nor the event log carries over to the next one.
class NetSdk : public ::testing::Test {
protected:
    // The order is fixed: the simulator has to be ready before the library is initialised for it,
    // and the log comes last because the library refuses to register a status callback before Init
    // (see CallsBeforeInitAreRefused).
    void start(std::vector<std::string> args = {}, const std::string& profile = kProfile) {
        sim = std::make_unique<Camsim>(std::move(args), profile);
        ASSERT_TRUE(sim->ready()) << "camsim did not start";
        InitSdkFor(*sim);
        log = std::make_unique<EventLog>();
    }
    void TearDown() override {
        // The library's threads end in Cleanup; only then may the log their callbacks write go.
        KV_NETSDK_IPC_Cleanup();
        log.reset();
        sim.reset();
    }
    // Logs in to the single camera and waits for the acceptance and the capability set.
    int loginOk(const char* password = "s3cret-pw") {
        // Address and login port are taken from the discovery record instead of being fixed here,
        // so this also relies on search working. The checks are EXPECT and not ASSERT because
        // ASSERT macros can only be used in functions returning void. 0 stands for failure, as the
        // handle from a successful Login call is positive.
        auto rec = FindRecord("VLMT0001");
        EXPECT_TRUE(rec.has_value());
        if (!rec) return 0;
        const int h = KV_NETSDK_IPC_Login(rec->szIp, rec->nLoginPort, "admin", password);
        EXPECT_GT(h, 0);
        EXPECT_TRUE(log->waitStatus(h, KV_EVENT_LOGIN_OK).has_value());
        // Waiting for the capability set as well keeps it from arriving later, in the middle of a
        // test's own commands. It stays in the log until a test clears it.
        EXPECT_TRUE(log->waitAux(h, 1020).has_value());
        return h;
    }
    std::unique_ptr<Camsim> sim;
    std::unique_ptr<EventLog> log;
};

TEST_F(NetSdk, DiscoversFiftyCamerasWithTheirRecords) {
    // The serial in this profile is only a prefix; the fleet's cameras add their numbers to it.
    // Settings left out here, such as the device type, show the simulator's defaults.
    start({"--fleet", "50"}, "serial = VLMF\nfirmware = IPC-F1 V2.0.1 build 2025-02-03 04:05:06\n");
    const auto records = SearchUntil(50);
    ASSERT_EQ(records.size(), 50u);
    // Sets drop duplicates, so a size of 50 at the end proves that no serial or address was listed
    // twice; the record count alone would not show that.
    std::set<std::string> serials, ips;
    for (const auto& r : records) {
        serials.insert(r.szSerialNumber);
        ips.insert(r.szIp);
        const std::string sn = r.szSerialNumber;
        ASSERT_EQ(sn.rfind("VLMF", 0), 0u) << sn;
        const int n = std::stoi(sn.substr(4));
        char ip[32];
        std::snprintf(ip, sizeof ip, "127.0.0.%d", 1 + n);  // camera n (1-based) at base + n - 1
        EXPECT_STREQ(r.szIp, ip);
        EXPECT_STREQ(r.szDeviceType, "NVS-IPCAM-X1");
        EXPECT_STREQ(r.szFirmwareVersion, "IPC-F1 V2.0.1 build 2025-02-03 04:05:06");
        // Six pairs of hex digits and five separators make 17 characters.
        EXPECT_EQ(std::strlen(r.szMac), 17u);
        EXPECT_EQ(r.nFactoryMode, 1);
        EXPECT_GT(r.nMediaPort, 0);
        // The announced port is compared with the simulator's own state, since the port is not
        // known in advance.
        EXPECT_EQ(sim->get(sn, "media_port"), std::to_string(r.nMediaPort));
        EXPECT_GT(r.nLoginPort, 0);
        EXPECT_EQ(r.szPassword[0], '\0') << "password not announced by default";
        EXPECT_EQ(sim->get(sn, "login_port"), std::to_string(r.nLoginPort));
    }
    EXPECT_EQ(serials.size(), 50u);
    EXPECT_EQ(ips.size(), 50u);
    _IPC_SEARCH_INFO r;
    // With 50 records the valid indexes are 0 to 49, so 50 is the first one past the end.
    EXPECT_LT(KV_NETSDK_IPC_GetIPCInfo(50, &r), 0);
    EXPECT_LT(KV_NETSDK_IPC_GetIPCInfo(-1, &r), 0);
    EXPECT_LT(KV_NETSDK_IPC_GetIPCInfo(0, nullptr), 0);
    // A new search starts from an empty list.
    KV_NETSDK_IPC_StopSearchIPC();
    KV_NETSDK_IPC_StartSearchIPC("");
    EXPECT_EQ(KV_NETSDK_IPC_GetSearchIPCCount(), 0);
}

TEST_F(NetSdk, LoginAnnouncesCapabilitiesOnALibraryThread) {
    start();
    const int h = loginOk();
    // loginOk has already waited for this event; asking again finds it in the log, which has not
    // been cleared since.
    auto caps = log->waitAux(h, 1020);
    ASSERT_TRUE(caps);
    for (const char* k : {"ptz_control", "audio_support", "wireless_station", "mobile_net",
                          "storage_support", "ele_zoom", "alarm_led", "twolens_stitch",
                          "device_report", "dual4gswitch"})
        EXPECT_NE(caps->text.find(k), std::string::npos) << k;
    // If a callback ran inside a library call made by the test, its event would carry the test's
    // own thread id. Callers therefore have to expect callbacks in parallel with their own code.
    for (const auto& e : log->all()) EXPECT_NE(e.thread, std::this_thread::get_id());
    EXPECT_EQ(sim->get("VLMT0001", "logins"), "1");
}

// One request with its expected outcome. The answer is matched by substring, so attributes the
// test does not care about may be added or moved without breaking it.
struct CommandCase {
    int code;
    const char* request;
    const char* answer_contains;
    const char* key;    // camsim state key to check afterwards (or null)
    const char* value;
};

TEST_F(NetSdk, SystemControlCodesAreAnsweredAndChangeTheCamera) {
    start();
    const int h = loginOk();
    // The rows share one camera and one login, so their order matters: 1060 reads back the dealer
    // stored by 1059, and 1106 reads the steps 7 and 9 stored by 1104. The odd spacing is part of
    // the test, for instance the missing blank before Output in 1042 or the unclosed tag in 1104;
    // tidying these texts would lose that coverage. 1026 expects an empty ESSID because nothing in
    // this test joins a wireless network.
    const std::vector<CommandCase> cases = {
        {1014, "", R"(<Storage Name="sd2" Mounted="1" Total="2000" Used="500" Free="1500" Percent="25"/>)", nullptr, nullptr},
        {1021, "<REQUEST_PARAM\n\t\t\t\t\t\t    SearchMode=\"0\"\n\t\t\t\t\t\t\tRecordMode=\"SCHEDULE\"\n\t\t\t\t\t\t\tMediaType=\"OEMMP3\"\n\t\t\t\t\t\t\tStreamIndex=\"0\"\n\t\t\t\t\t\t\tPage=\"0\"\n\t\t\t\t\t\t\t/>",
         R"(<RECORD_FILE FilePath="/opt/ch/first.mp3")", nullptr, nullptr},
        {1037, "", R"(IccidList="89860311111111111111,89860322222222222222")", nullptr, nullptr},
        {1042, "<REQUEST_PARAM ChannelNo=\"2\"Output=\"1\"/>\n", "Result=\"0\"", "io2", "1"},
        {1046, "<REQUEST_PARAM Mode=\"NightMode\"/>", "Result=\"0\"", "day_night", "NightMode"},
        {1057, "<REQUEST_PARAM TwoLensWorkMode=\"2\" />", "Result=\"0\"", "two_lens_mode", "2"},
        {1059, "<REQUEST_PARAM parter=\"dealer-7\" datestr=\"20251215\" macaddr=\"020000000001\" />\n", "Result=\"0\"", "dealer_parter", "dealer-7"},
        {1060, "", "parter=\"dealer-7\"", nullptr, nullptr},
        {1083, "<REQUEST_PARAM FileName=\"/opt/ch/second.mp3\" PlayTimes=\"1\"/>", "Result=\"0\"", "last_played", "/opt/ch/second.mp3"},
        {1084, "<REQUEST_PARAM FileName=\"//opt//ch//attention.mp3\" PlayTimes=\"1\"/>", "Result=\"0\"", "last_played", "//opt//ch//attention.mp3"},
        {1101, "<REQUEST_PARAM index=\"3\" open=\"1\" brightness=\"100\" />", "Result=\"0\"", "light3", "1"},
        {1102, "", "Result=\"0\"", "mic_tests", "1"},
        {1103, "<REQUEST_PARAM  level_direction=\"1\" vert_direction=\"0\"   />", "Result=\"0\"", "ptz_level_direction", "1"},
        {1104, "<REQUEST_PARAM level_step = \"7\" vert_step = \"9\" left_down_x = \"1\" left_down_y = \"2\"  right_up_x = \"3\" right_up_y = \"4\" \t\t\t\t\t</REQUEST_PARAM>", "Result=\"0\"", "ptz_right_up_y", "4"},
        {1106, "", R"(level_step="7" vert_step="9" default_level_step="120" default_vert_step="60")", nullptr, nullptr},
        {1107, "<REQUEST_PARAM  Flip=\"3\" />", "Result=\"0\"", "flip", "3"},
        {1127, "<REQUEST_PARAM  SensorID=\"2\" />", "Result=\"0\"", "sensor", "2"},
        {1130, "", "Result=\"0\"", "mcu_tests", "1"},
        {1026, "", R"(ESSID="" LinkQuality="0")", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // Clearing first makes sure that the event found below belongs to this request and not to
        // an earlier one.
        log->clear();
        // A return of 0 means only that the request went out. Whether the camera carried it out is
        // told by the result in the answer event.
        ASSERT_EQ(KV_NETSDK_IPC_SystemControl(h, 0, c.code, 0, c.request), 0) << c.code;
        auto a = log->waitAux(h, c.code);
        ASSERT_TRUE(a.has_value()) << "no answer to " << c.code;
        EXPECT_EQ(a->result, 0) << c.code;
        EXPECT_NE(a->text.find(c.answer_contains), std::string::npos) << c.code << ": " << a->text;
        if (c.key) {
            // The state is read without further waiting, so the camera has to apply a command
            // before it answers it.
            EXPECT_EQ(sim->get("VLMT0001", c.key), c.value) << c.code;
        }
    }
    // A code the camera does not know is answered with a refusal, not silence.
    log->clear();
    // The library does not judge codes itself: the call succeeds, and the negative result comes
    // with the answer.
    ASSERT_EQ(KV_NETSDK_IPC_SystemControl(h, 0, 4242, 0, ""), 0);
    auto a = log->waitAux(h, 4242);
    ASSERT_TRUE(a);
    EXPECT_LT(a->result, 0);
}

TEST_F(NetSdk, ConfigurationReadsAndWritesRoundTripThroughTheXmlHelpers) {
    start();
    const int h = loginOk();
    // WiFi: read, change with the helpers, write, restart, read the link.
    ASSERT_EQ(KV_NETSDK_IPC_GetDeviceConfig(h, 0, 306), 0);
    auto wifi = log->waitAux(h, 306);
    ASSERT_TRUE(wifi);
    _NETWORK_WIFI_CONFIG w;
    ASSERT_EQ(KV_NETSDK_IPC_Network_getWIFICfgByXml(wifi->text.c_str(), &w), 0);
    EXPECT_EQ(w.bEnable, 0);
    w.bEnable = 1;
    // The ampersand, quotes and angle brackets in name and key would break the XML if they were
    // not escaped. The simulator must hold them unescaped afterwards, and the link answer further
    // down must show the name escaped again.
    std::strcpy(w.szSSID, "Test & \"Router\"");
    w.bAuth = 1;
    std::strcpy(w.szEncryptType, "wpa");
    std::strcpy(w.szKey, "k<ey>");
    w.nChannel = 11;
    // The helper allocates the text and the caller has to hand it back through
    // KV_NETSDK_IPC_XMLGET_SAFE_FREE. That is done right after the send, before the answer is in,
    // so the send must not need the buffer once it has returned.
    char* text = KV_NETSDK_IPC_XMLGET_NetworkWIFIConfig(&w);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(KV_NETSDK_IPC_SetDevcieConfig(h, 0, 326, text, static_cast<int>(std::strlen(text))), 0);
    KV_NETSDK_IPC_XMLGET_SAFE_FREE(text);
    ASSERT_TRUE(log->waitAux(h, 326));
    EXPECT_EQ(sim->get("VLMT0001", "wifi_ssid"), "Test & \"Router\"");
    EXPECT_EQ(sim->get("VLMT0001", "wifi_key"), "k<ey>");
    EXPECT_EQ(sim->get("VLMT0001", "wifi_channel"), "11");
    // The written settings lead to a link only after this restart. The profile's wifi_join_ms of 0
    // lets the link be read straight after the answer, without a sleep.
    ASSERT_EQ(KV_NETSDK_IPC_SystemControl(h, 0, 1027, 0, ""), 0);
    ASSERT_TRUE(log->waitAux(h, 1027));
    ASSERT_EQ(KV_NETSDK_IPC_SystemControl(h, 0, 1026, 0, ""), 0);
    auto link = log->waitAux(h, 1026);
    ASSERT_TRUE(link);
    // The quality of 75 tells a joined network from the unjoined state, for which the command
    // table above expects an empty ESSID and 0.
    EXPECT_NE(link->text.find("ESSID=\"Test &amp; &quot;Router&quot;\" LinkQuality=\"75\""), std::string::npos)
        << link->text;

    // Audio: switch both on.
    ASSERT_EQ(KV_NETSDK_IPC_GetDeviceConfig(h, 0, 502), 0);
    auto audio = log->waitAux(h, 502);
    ASSERT_TRUE(audio);
    _AUDIO_CONFIG ac;
    ASSERT_EQ(KV_NETSDK_IPC_Media_getAudioByXml(audio->text.c_str(), &ac), 0);
    EXPECT_EQ(ac.nSampleRate, 8000);
    // Only these two fields change. The rest go back as they were read, which is why the record is
    // filled from the camera's answer before it is written.
    ac.bAudioInEnable = ac.bAudioOutEnable = 1;
    text = KV_NETSDK_IPC_XMLGET_AudioConfig(&ac);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(KV_NETSDK_IPC_SetDevcieConfig(h, 0, 522, text, static_cast<int>(std::strlen(text))), 0);
    KV_NETSDK_IPC_XMLGET_SAFE_FREE(text);
    ASSERT_TRUE(log->waitAux(h, 522));
    EXPECT_EQ(sim->get("VLMT0001", "audio_in_enable"), "1");
    EXPECT_EQ(sim->get("VLMT0001", "audio_out_enable"), "1");

    // Capture: IR-cut to 3 through SET_VideoCaptureConfig, then the station's short form.
    ASSERT_EQ(KV_NETSDK_IPC_GetDeviceConfig(h, 0, 504), 0);
    auto cap = log->waitAux(h, 504);
    ASSERT_TRUE(cap);
    _VIDEO_CAPTURE_CONFIG vc;
    ASSERT_EQ(KV_NETSDK_IPC_Media_getVideoCaptureByXml(cap->text.c_str(), &vc), 0);
    EXPECT_EQ(vc.nIrcutMode, 2);
    vc.nIrcutMode = 3;
    // This call takes the record itself, so there is no text to build or free; its answer arrives
    // under the same code, 524, as a written text.
    ASSERT_EQ(KV_NETSDK_IPC_SET_VideoCaptureConfig(h, 0, &vc), 0);
    ASSERT_TRUE(log->waitAux(h, 524));
    EXPECT_EQ(sim->get("VLMT0001", "capture_ircut"), "3");
    const char* day = "<Capture IrcutMode=\"0\" />";
    // Both capture writes are answered as 524. Without this the next wait would be met by the
    // answer to the first write, and the state could be read too early.
    log->clear();
    ASSERT_EQ(KV_NETSDK_IPC_SetDevcieConfig(h, 0, 524, day, static_cast<int>(std::strlen(day))), 0);
    ASSERT_TRUE(log->waitAux(h, 524));
    EXPECT_EQ(sim->get("VLMT0001", "capture_ircut"), "0");
    EXPECT_EQ(sim->get("VLMT0001", "capture_brightness"), "50") << "absent attributes stay";

    // Helpers refuse texts that are not their record.
    EXPECT_LT(KV_NETSDK_IPC_Network_getWIFICfgByXml("<AudioConfig/>", &w), 0);
    EXPECT_LT(KV_NETSDK_IPC_Media_getAudioByXml("not xml", &ac), 0);
    EXPECT_LT(KV_NETSDK_IPC_Media_getVideoCaptureByXml(nullptr, &vc), 0);
    // A null text is refused even though the length given with it is positive.
    EXPECT_LT(KV_NETSDK_IPC_SetDevcieConfig(h, 0, 326, nullptr, 5), 0);
}

// An authorisation code in the factory server's form, computed here independently of camsim.
std::string AuthCode(const std::string& serial, const std::string& cloud_id) {
    const std::string head = "VMA1:" + serial + ":" + cloud_id;
    // This is 32-bit FNV-1a: start from the offset basis, then XOR a byte in and multiply by the
    // prime. Overflow of the unsigned product wraps modulo 2^32, as the algorithm needs, and
    // unsigned char keeps bytes above 127 from being sign-extended.
    uint32_t h = 2166136261u;
    for (unsigned char c : head) h = (h ^ c) * 16777619u;
    // Eight hex digits and the terminating zero.
    char check[9];
    std::snprintf(check, sizeof check, "%08x", h);
    return head + ":" + check;
}

TEST_F(NetSdk, AuthcodeGivesTheCameraItsCloudIdInDiscovery) {
    start();
    const int h = loginOk();
    // The refused code has to come first: its check is that cloud_id is still empty, which would
    // no longer hold once the accepted code had set it.
    struct Case {
        std::string code;
        bool accepted;
    };
    // A code for another camera is refused; the camera's own code gives the ID it carries.
    for (const Case& c : {Case{AuthCode("VLMT0002", "VLM000000041"), false},
                          Case{AuthCode("VLMT0001", "VLM000000042"), true}}) {
        const std::string p2p = "<P2PConfig Enable=\"1\" Type=\"10\" Authcode=\"" + c.code + "\"/>";
        log->clear();
        ASSERT_EQ(KV_NETSDK_IPC_SetDevcieConfig(h, 0, 335, p2p.c_str(), static_cast<int>(p2p.size())), 0);
        // This waits only for the answer to arrive. Whether the code was accepted is judged by its
        // effect, the cloud ID.
        ASSERT_TRUE(log->waitAux(h, 335));
        if (c.accepted) {
            // The ID follows the answer after the profile's 200 ms delay, so the search has to go
            // on until a record carries it; the first record found may still be without one.
            auto rec = FindRecord("VLMT0001", [](const _IPC_SEARCH_INFO& r) {
                return std::string(r.szCloudId) == "VLM000000042";
            });
            EXPECT_TRUE(rec.has_value()) << "cloud ID did not arrive";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));  // three cloud-ID delays
            EXPECT_EQ(sim->get("VLMT0001", "cloud_id"), "") << c.code;
        }
    }
}

TEST_F(NetSdk, PtzCommandsMoveStopAndKeepPresets) {
    start();
    const int h = loginOk();
    // std::function lets the three kinds of PTZ call share one table. The lambdas refer to the
    // local handle h, so they can only be called inside this test.
    struct Step {
        std::function<int()> call;
        const char* key;
        const char* value;
    };
    // The steps build on each other. Presets 101 and then 5 are stored and listed as 5,101, which
    // is numeric order and not the order of storing; deleting 101 leaves 5. The stop only proves
    // something because the camera was moving down before it.
    const std::vector<Step> steps = {
        {[&] { return KV_NETSDK_IPC_PTZControl(h, 0, KV_PTZ_DOWN, 5, 5); }, "ptz_moving", "down"},
        {[&] { return KV_NETSDK_IPC_PTZControl(h, 0, KV_PTZ_STOP, 5, 5); }, "ptz_moving", "none"},
        {[&] { return KV_NETSDK_IPC_PTZControl(h, 0, KV_PTZ_ZOOM_IN, 3, 3); }, "ptz_moving", "zoom_in"},
        {[&] { return KV_NETSDK_IPC_PTZPreset(h, 0, KV_PTZ_PRESET_SET, 101); }, "ptz_presets", "101"},
        {[&] { return KV_NETSDK_IPC_PTZPreset(h, 0, KV_PTZ_PRESET_SET, 5); }, "ptz_presets", "5,101"},
        {[&] { return KV_NETSDK_IPC_PTZPreset(h, 0, KV_PTZ_PRESET_CALL, 5); }, "ptz_last_preset", "5"},
        {[&] { return KV_NETSDK_IPC_PTZPreset(h, 0, KV_PTZ_PRESET_DELETE, 101); }, "ptz_presets", "5"},
        {[&] { return KV_NETSDK_IPC_PTZControlEx(h, 0, "<xml><cmd>PtzRestore</cmd></xml>"); }, "ptz_restores", "1"},
        {[&] { return KV_NETSDK_IPC_PTZControlEx(h, 0, "<xml><cmd>PtzReboot</cmd></xml>"); }, "ptz_reboots", "1"},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        ASSERT_EQ(steps[i].call(), 0) << "step " << i;
        // A return of 0 does not tell when the camera has acted, and this test waits for no answer
        // event, so the simulator's state is awaited instead of read once.
        EXPECT_TRUE(sim->waitFor("VLMT0001", steps[i].key, steps[i].value)) << "step " << i;
    }
    // PTZ acknowledgements are not auxiliary answers.
    EXPECT_EQ(log->count([](const Event& e) { return e.kind == Event::Aux && e.type != 1020; }), 0);
}

TEST_F(NetSdk, WrongPasswordIsEvent31AndNeverEvent4) {
    start();
    auto rec = FindRecord("VLMT0001");
    ASSERT_TRUE(rec);
    struct Case {
        const char* user;
        const char* password;
        bool camera_fault;
    };
    // The three rows are a wrong password, a wrong user with the right password, and correct
    // credentials that the simulator is told to reject. The fault is switched explicitly for each
    // row, so the first two are refused on their own account.
    for (const Case& c : {Case{"admin", "wrong", false}, Case{"root", "s3cret-pw", false},
                          Case{"admin", "s3cret-pw", true}}) {
        sim->control(std::string("fault VLMT0001 wrong_password ") + (c.camera_fault ? "on" : "off"));
        log->clear();
        const int h = KV_NETSDK_IPC_Login(rec->szIp, rec->nLoginPort, c.user, c.password);
        // Login hands out a valid handle before the credentials have been judged; the verdict
        // comes as an event. A refused login therefore still has a handle that needs its Logout.
        ASSERT_GT(h, 0);
        EXPECT_TRUE(log->waitStatus(h, KV_EVENT_WRONG_PASSWORD)) << c.user << "/" << c.password;
        EXPECT_EQ(log->count([&](const Event& e) { return e.handle == h && e.type == KV_EVENT_LOGIN_OK; }), 0);
        EXPECT_LT(KV_NETSDK_IPC_SystemControl(h, 0, 1014, 0, ""), 0) << "no commands without a login";
        KV_NETSDK_IPC_Logout(h);
    }
}

TEST_F(NetSdk, VanishedCameraIsEvent5WithinSeconds) {
    start();
    // "kill" has to stay last, because it ends the simulator process and a further round would
    // find no camera to log in to.
    for (const char* how : {"unplug", "disconnect_after", "kill"}) {
        // This fault is set before the login, while the other two ways act on a connection that is
        // already up.
        if (std::string(how) == "disconnect_after") sim->control("fault VLMT0001 disconnect_after 1");
        log->clear();
        const int h = loginOk();
        if (std::string(how) == "unplug") sim->control("unplug VLMT0001");
        if (std::string(how) == "kill") sim->kill();
        EXPECT_TRUE(log->waitStatus(h, KV_EVENT_CONNECTION_LOST, 5000)) << how;
        // Losing the connection does not remove the handle, but commands on it are refused from
        // then on. Logout is still called for it.
        EXPECT_LT(KV_NETSDK_IPC_SystemControl(h, 0, 1014, 0, ""), 0) << how;
        KV_NETSDK_IPC_Logout(h);
        sim->control("plug VLMT0001");
        sim->control("fault VLMT0001 clear");
    }
}

TEST_F(NetSdk, UnreachableCameraIsEvent5) {
    start();
    // A loopback address where nothing listens.
    const int h = KV_NETSDK_IPC_Login("127.0.0.1", 1, "admin", "x");
    // The call succeeds because connecting is not part of it; the failed connection is reported
    // later as an event. The two calls at the end differ: a null address or port 0 is refused at
    // once, with a negative return instead of a handle.
    ASSERT_GT(h, 0);
    EXPECT_TRUE(log->waitStatus(h, KV_EVENT_CONNECTION_LOST));
    EXPECT_LT(KV_NETSDK_IPC_Login(nullptr, 8091, "admin", "x"), 0);
    EXPECT_LT(KV_NETSDK_IPC_Login("127.0.0.1", 0, "admin", "x"), 0);
}

std::string WriteFile(const std::string& dir, const std::string& name, const std::string& data) {
    const std::string path = dir + "/" + name;
    // Binary mode writes the bytes unchanged, so size and hash can be compared with the original
    // string. The temporary stream is closed at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

std::string Sha256Hex(const std::string& data) {
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // Two hex digits per byte plus the terminating zero, 65 characters for the 32-byte hash, which
    // is the room sodium_bin2hex asks for.
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, d, sizeof d);
    return hex;
}

TEST_F(NetSdk, UpgradeReportsProgressAndTheCameraReturnsWithTheNewVersion) {
    start();
    const int h = loginOk();
    const std::string version = "IPC-T1 V1.0.9 build 2025-06-07 08:09:10";
    // The version line in the image header is what discovery must show after the upgrade. It
    // differs from the profile's V1.0.0, so the old record cannot pass for the new one.
    std::string image = "VELMORA-FIRMWARE 1\nversion: " + version + "\n\n";
    // The filler of 307200 bytes makes the upload large enough to be reported in several steps; at
    // least three progress events are required below.
    image += std::string(300 * 1024, '\x5a');
    const std::string path = WriteFile(sim->dir(), "fw.bin", image);
    ASSERT_EQ(KV_NETSDK_IPC_Upgrade(h, path.c_str()), 0);
    ASSERT_TRUE(log->waitStatus(h, KV_EVENT_UPLOAD_DONE, 10000));
    // Progress events carry the percentage as text. Repeated values are allowed, since is_sorted
    // only rejects a step backwards, but the last one has to be 100.
    std::vector<int> progress;
    for (const auto& e : log->all())
        if (e.handle == h && e.type == KV_EVENT_UPLOAD_PROGRESS) progress.push_back(std::stoi(e.text));
    ASSERT_GE(progress.size(), 3u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(KV_NETSDK_IPC_GetUpgradeProgress(h), 100);
    // The new version can be announced only once the camera is back from its reboot. By then the
    // old connection has ended, so a wrongly reported loss would already be in the log when it is
    // counted below.
    auto rec = FindRecord("VLMT0001", [&](const _IPC_SEARCH_INFO& r) { return version == r.szFirmwareVersion; },
                          15000);
    ASSERT_TRUE(rec.has_value()) << "camera did not come back with the new version";
    // The announced reboot ends the login without a loss event.
    EXPECT_EQ(log->count([&](const Event& e) { return e.handle == h && e.type == KV_EVENT_CONNECTION_LOST; }), 0);
    // The camera accepts a new login after its reboot.
    const int h2 = KV_NETSDK_IPC_Login(rec->szIp, rec->nLoginPort, "admin", "s3cret-pw");
    EXPECT_TRUE(log->waitStatus(h2, KV_EVENT_LOGIN_OK));
}

TEST_F(NetSdk, UploadsAreStoredOrFailWithEvent15) {
    start();
    const int h = loginOk();
    const std::string config = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<CUSTOM_CONFIG a=\"1\"/>\n";
    const std::string path = WriteFile(sim->dir(), "second_config.xml", config);
    ASSERT_EQ(KV_NETSDK_IPC_UploadFile(h, KV_UPLOAD_CUSTOM_CONFIG, path.c_str()), 0);
    auto done = log->waitStatus(h, KV_EVENT_UPLOAD_DONE);
    ASSERT_TRUE(done);
    // The event names the upload by its type number in text form, the same number the simulator
    // files it under in the query below.
    EXPECT_EQ(done->text, "103");
    // Size and hash together show that the file arrived byte for byte: the text declares gb2312,
    // and the library must neither convert nor reformat it.
    EXPECT_EQ(sim->control("file VLMT0001 103"),
              "OK " + std::to_string(config.size()) + " " + Sha256Hex(config) + " second_config.xml");

    // The fault command runs before the call. "clear" in the second and third rows removes the
    // refusal set by the first, so these fail for their own reason, and the OEM app upload after
    // the loop finds a camera that accepts files.
    struct Case {
        const char* name;
        const char* fault;
        std::function<int()> call;
    };
    const std::string not_firmware = WriteFile(sim->dir(), "junk.bin", "MZ not an image");
    const std::vector<Case> cases = {
        {"refused", "fault VLMT0001 refuse_uploads on",
         [&] { return KV_NETSDK_IPC_UploadFile(h, KV_UPLOAD_CUSTOM_CONFIG, path.c_str()); }},
        {"not a firmware image", "fault VLMT0001 clear",
         [&] { return KV_NETSDK_IPC_Upgrade(h, not_firmware.c_str()); }},
        {"unknown type", "fault VLMT0001 clear",
         [&] { return KV_NETSDK_IPC_UploadFile(h, 77, path.c_str()); }},
    };
    for (const auto& c : cases) {
        sim->control(c.fault);
        log->clear();
        // The call returns 0 even for an unknown type or a file that is no firmware image; these
        // end in the failure event. A file that does not exist or a null path, checked after the
        // loop, is refused by the call itself.
        ASSERT_EQ(c.call(), 0) << c.name;
        EXPECT_TRUE(log->waitStatus(h, KV_EVENT_UPLOAD_FAILED)) << c.name;
        EXPECT_EQ(log->count([&](const Event& e) { return e.type == KV_EVENT_UPLOAD_DONE; }), 0) << c.name;
    }
    EXPECT_LT(KV_NETSDK_IPC_UploadFile(h, 103, (sim->dir() + "/missing").c_str()), 0);
    EXPECT_LT(KV_NETSDK_IPC_UploadOEMAppFile(h, nullptr), 0);
    // The OEM app upload goes the same way.
    log->clear();
    ASSERT_EQ(KV_NETSDK_IPC_UploadOEMAppFile(h, path.c_str()), 0);
    EXPECT_TRUE(log->waitStatus(h, KV_EVENT_UPLOAD_DONE));
}

TEST_F(NetSdk, FactoryChannelWorksWithoutALogin) {
    // The added line closes factory mode, which discovery then reports as 0; OpenFactory turns it
    // to 1.
    start({}, std::string(kProfile) + "factory_mode = 0\n");
    auto rec = FindRecord("VLMT0001");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->nFactoryMode, 0);
    // Wrong password: nothing changes.
    ASSERT_EQ(KV_NETSDK_IPC_OpenFactory(&*rec, "admin", "bad", "127.0.0.1", "FactoryAP", "ap-pass"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the camera's answer time
    EXPECT_EQ(sim->get("VLMT0001", "factory_mode"), "0");
    EXPECT_EQ(sim->get("VLMT0001", "wifi_ssid"), "");
    ASSERT_EQ(KV_NETSDK_IPC_OpenFactory(&*rec, "admin", "s3cret-pw", "127.0.0.1", "FactoryAP", "ap-pass"), 0);
    // Discovery showing the open mode is the sign that the request has been applied, so the
    // wireless settings are read only after it.
    auto opened = FindRecord("VLMT0001", [](const _IPC_SEARCH_INFO& r) { return r.nFactoryMode == 1; });
    ASSERT_TRUE(opened);
    EXPECT_EQ(sim->get("VLMT0001", "wifi_key"), "ap-pass") << "router password arrives sealed and opens";
    EXPECT_EQ(sim->get("VLMT0001", "wifi_joined_ssid"), "FactoryAP");
    EXPECT_TRUE(log->waitFor([](const Event& e) { return e.kind == Event::Factory && e.type == 16; }));

    // v1 comes back in the event as light and v2 as work. Item 11 is confirmed by event 12 and
    // item 15 by event 14, so item 11 with values 1 and 2 gives event 12 with light 1 and work 2.
    struct Case {
        int item, v1, v2, event, light, work;
    };
    // The last row sets both values back to 0. The wrong-password check after the loop depends on
    // that: it tries to set 1 and expects light_mode to be 0 still.
    for (const Case& c : {Case{11, 1, 2, 12, 1, 2}, Case{15, 2, 2, 14, 2, 2}, Case{11, 0, 0, 12, 0, 0}}) {
        log->clear();
        ASSERT_EQ(KV_NETSDK_IPC_SetFactoryCfg("VLMT0001", c.item, c.v1, c.v2, "admin", "s3cret-pw"), 0);
        auto ev = log->waitFor([&](const Event& e) { return e.kind == Event::Factory && e.type == c.event; });
        ASSERT_TRUE(ev) << c.item;
        EXPECT_EQ(ev->light, c.light);
        EXPECT_EQ(ev->work, c.work);
        EXPECT_EQ(ev->index, 0) << "search index of the camera";
    }
    log->clear();
    ASSERT_EQ(KV_NETSDK_IPC_SetFactoryCfg("VLMT0001", 11, 1, 1, "admin", "bad"), 0);
    // A wrong password brings no event at all, so the full wait has to pass here.
    EXPECT_FALSE(log->waitFor([](const Event& e) { return e.kind == Event::Factory; }, 700));
    EXPECT_EQ(sim->get("VLMT0001", "light_mode"), "0");

    // flip is moved off its default first; otherwise the restore would have nothing visible to
    // undo.
    sim->control("set VLMT0001 flip 3");
    ASSERT_EQ(KV_NETSDK_IPC_RestoreIPCBySn("VLMT0001", "admin", "s3cret-pw"), 0);
    EXPECT_TRUE(sim->waitFor("VLMT0001", "restores", "1"));
    EXPECT_EQ(sim->get("VLMT0001", "flip"), "0");
}

TEST_F(NetSdk, ModifyIpcMovesTheCameraAndRefusesBadRequests) {
    start();
    auto rec = FindRecord("VLMT0001");
    ASSERT_TRUE(rec);
    // The index is the caller's own tag and comes back in the event. The values 3 to 6 differ from
    // the camera's search index 0 and from each other, so a result is matched to its request
    // without clearing the log in between.
    struct Case {
        const char* name;
        int index;
        const char* ip;
        const char* mask;
        const char* password;
        int expected;
    };
    // The call only sends; the camera's verdict comes back as a factory event with the index.
    const std::vector<Case> cases = {
        {"wrong password", 3, "127.0.0.201", "255.0.0.0", "bad", KV_ERR_REFUSED},
        {"bad address", 4, "999.1.1.1", "255.0.0.0", "s3cret-pw", KV_ERR_BAD_ARGUMENT},
        {"bad mask", 5, "127.0.0.201", "255.0.255.0", "s3cret-pw", KV_ERR_BAD_ARGUMENT},
        {"applied", 6, "127.0.0.201", "255.0.0.0", "s3cret-pw", 0},
    };
    for (const auto& c : cases) {
        // A fresh copy per row keeps one row's address and mask out of the next, and leaves the
        // discovered record as it was.
        _IPC_SEARCH_INFO r = *rec;
        std::strcpy(r.szIp, c.ip);
        std::strcpy(r.szNetmask, c.mask);
        std::strcpy(r.szGateway, "127.0.0.1");
        r.nDhcp = 0;
        ASSERT_EQ(KV_NETSDK_IPC_ModifyIPC(c.index, &r, "admin", c.password), 0) << c.name;
        auto ev = log->waitFor([&](const Event& e) {
            return e.kind == Event::Factory && e.type == KV_FACTORY_MODIFY_IP_RESULT && e.index == c.index;
        });
        ASSERT_TRUE(ev) << c.name;
        EXPECT_EQ(ev->result, c.expected) << c.name;
    }
    // The search is repeated until the new address is announced, so the login below does not start
    // before the camera has moved.
    auto moved = FindRecord("VLMT0001", [](const _IPC_SEARCH_INFO& r) {
        return std::string(r.szIp) == "127.0.0.201";
    });
    ASSERT_TRUE(moved);
    const int h = KV_NETSDK_IPC_Login("127.0.0.201", moved->nLoginPort, "admin", "s3cret-pw");
    EXPECT_TRUE(log->waitStatus(h, KV_EVENT_LOGIN_OK)) << "the camera listens at its new address";
}

TEST_F(NetSdk, ModifyIpcNeverWaitsForTheCamera) {
    start();
    auto rec = FindRecord("VLMT0001");
    ASSERT_TRUE(rec);
    // Nobody has this serial number: no camera will ever confirm. The call still returns "sent"
    // at once, and the missing confirmation is reported as a time-out event.
    _IPC_SEARCH_INFO r = *rec;
    std::strcpy(r.szSerialNumber, "NOBODY-HAS-THIS");
    ASSERT_EQ(KV_NETSDK_IPC_ModifyIPC(9, &r, "admin", "s3cret-pw"), 0);
    // The default wait of the log has to be longer than the library's own time-out for a
    // confirmation, or this test would give up first.
    auto ev = log->waitFor([](const Event& e) {
        return e.kind == Event::Factory && e.type == KV_FACTORY_MODIFY_IP_RESULT && e.index == 9;
    });
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->result, KV_ERR_TIMEOUT);
    EXPECT_EQ(log->count([](const Event& e) { return e.type == KV_FACTORY_MODIFY_IP_RESULT; }), 1)
        << "one outcome per send";
}

TEST_F(NetSdk, CameraFaultsShowUpAsTheStationWouldSeeThem) {
    start();
    const int h = loginOk();
    // The three faults act together: no reply to 1014, a damaged reply to 1037, and a delay on
    // replies.
    sim->control("fault VLMT0001 no_answer 1014");
    sim->control("fault VLMT0001 malformed 1037");
    sim->control("fault VLMT0001 slow 300");
    ASSERT_EQ(KV_NETSDK_IPC_SystemControl(h, 0, 1014, 0, ""), 0);
    ASSERT_EQ(KV_NETSDK_IPC_SystemControl(h, 0, 1037, 0, ""), 0);
    // 1106 is sent last on purpose. Its arrival marks the point at which the missing answer to
    // 1014 can be counted as missing, without a fixed sleep.
    ASSERT_EQ(KV_NETSDK_IPC_SystemControl(h, 0, 1106, 0, ""), 0);
    auto g4 = log->waitAux(h, 1037);
    ASSERT_TRUE(g4);
    // The library passes a damaged answer on to the callback instead of dropping it, so a caller
    // has to check the text it is given.
    EXPECT_EQ(g4->text.find("Network4GStatus"), std::string::npos) << g4->text;
    ASSERT_TRUE(log->waitAux(h, 1106)) << "slow answers still arrive";
    // Answers come in request order, so 1014 would have arrived before 1106.
    EXPECT_EQ(log->count([&](const Event& e) { return e.kind == Event::Aux && e.type == 1014; }), 0);

    // The earlier faults are removed first, so the answer to 335 comes back undisturbed and only
    // the cloud ID is held back.
    sim->control("fault VLMT0001 clear");
    sim->control("fault VLMT0001 no_cloud_id on");
    const char* p2p = "<P2PConfig Enable=\"1\" Type=\"10\" Authcode=\"AUTH-9\"/>";
    ASSERT_EQ(KV_NETSDK_IPC_SetDevcieConfig(h, 0, 335, p2p, static_cast<int>(std::strlen(p2p))), 0);
    ASSERT_TRUE(log->waitAux(h, 335));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // three times the cloud-ID delay
    EXPECT_EQ(sim->get("VLMT0001", "cloud_id"), "");
}

TEST_F(NetSdk, RestoreRebootAndLogout) {
    start();
    const int h = loginOk();
    sim->control("set VLMT0001 flip 3");
    EXPECT_EQ(KV_NETSDK_IPC_RestoreConfig(h), 0);
    // This is read with no waiting, so RestoreConfig must return only after the camera has
    // restored itself. RestoreIPCBySn in the factory test is followed by a wait instead.
    EXPECT_EQ(sim->get("VLMT0001", "flip"), "0");
    EXPECT_EQ(KV_NETSDK_IPC_RebootDVR(h), 0);
    EXPECT_TRUE(sim->waitFor("VLMT0001", "reboots", "1"));
    EXPECT_LT(KV_NETSDK_IPC_RebootDVR(h), 0) << "the login ended with the reboot";
    // A handle outlives its login: after the reboot commands fail on it, yet the first Logout
    // still succeeds. Only then is the handle unknown and answered with KV_ERR_BAD_HANDLE.
    EXPECT_EQ(KV_NETSDK_IPC_Logout(h), 0);
    EXPECT_EQ(KV_NETSDK_IPC_Logout(h), KV_ERR_BAD_HANDLE);
    EXPECT_EQ(KV_NETSDK_IPC_SystemControl(h, 0, 1014, 0, ""), KV_ERR_BAD_HANDLE);

    // After the reboot: two logins, LogoutAll ends both (camera sees no connection left).
    auto rec = FindRecord("VLMT0001");
    ASSERT_TRUE(rec);
    const int a = KV_NETSDK_IPC_Login(rec->szIp, rec->nLoginPort, "admin", "s3cret-pw");
    const int b = KV_NETSDK_IPC_Login(rec->szIp, rec->nLoginPort, "admin", "s3cret-pw");
    ASSERT_TRUE(log->waitStatus(a, KV_EVENT_LOGIN_OK));
    ASSERT_TRUE(log->waitStatus(b, KV_EVENT_LOGIN_OK));
    EXPECT_NE(a, b);
    // One login from loginOk and two from here make three, so the simulator's counter has to
    // survive the reboot.
    EXPECT_TRUE(sim->waitFor("VLMT0001", "logins", "3"));
    EXPECT_EQ(sim->control("connections VLMT0001"), "OK 2");
    EXPECT_EQ(KV_NETSDK_IPC_LogoutAll(), 0);
    // The camera notices closed connections a little after LogoutAll returns, so its count is
    // polled every 20 ms for up to 5 seconds. steady_clock keeps the limit right if the system
    // time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sim->control("connections VLMT0001") != "OK 0" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sim->control("connections VLMT0001"), "OK 0");
    // The log was not cleared in this test, so the count covers the reboot as well as the logouts.
    EXPECT_EQ(log->count([&](const Event& e) { return e.type == KV_EVENT_CONNECTION_LOST; }), 0)
        << "logout is not a loss";
}

TEST(NetSdkLifecycle, CallsBeforeInitAreRefused) {
    KV_NETSDK_IPC_Cleanup();
    EXPECT_EQ(KV_NETSDK_IPC_Login("127.0.0.1", 8091, "a", "b"), KV_ERR_NOT_INIT);
    EXPECT_EQ(KV_NETSDK_IPC_SendSearchMsg(), KV_ERR_NOT_INIT);
    EXPECT_EQ(KV_NETSDK_IPC_GetSearchIPCCount(), 0);
    EXPECT_EQ(KV_NETSDK_IPC_SetStatusEventCallBack(nullptr, nullptr), KV_ERR_NOT_INIT);
    EXPECT_EQ(KV_NETSDK_IPC_StopRealPlay(1), KV_ERR_NOT_INIT);
    EXPECT_EQ(KV_NETSDK_IPC_StopAllRealPlay(), 0);
    EXPECT_EQ(KV_NETSDK_IPC_Cleanup(), 0);
}


// A peer that is not a well-behaved camera: it sends fixed bytes after accepting, reads what
// comes, and keeps the connection open until the test ends.
class HostilePeer {
public:
    explicit HostilePeer(std::vector<std::string> script) : script_(std::move(script)) {
        // Socket, bind and listen are done here and not in the thread, so a client can connect as
        // soon as the constructor has returned.
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(0x7F000001);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(fd_, 1);
        socklen_t len = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        thread_ = std::thread([this] {
            pollfd p{fd_, POLLIN, 0};
            // The limit of 5 seconds lets the thread end if nobody connects. A bare accept would
            // block, and the join in the destructor with it.
            if (::poll(&p, 1, 5000) <= 0) return;
            int c = ::accept(fd_, nullptr, nullptr);
            for (const auto& chunk : script_) {
                ::send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                // Let the peer answer before the next chunk (a login proof, for example).
                pollfd q{c, POLLIN, 0};
                // If nothing comes within 300 ms the next chunk is sent anyway, so a script also
                // runs to its end against a client that stays silent.
                if (::poll(&q, 1, 300) > 0) {
                    char buf[4096];
                    ::recv(c, buf, sizeof buf, 0);
                }
            }
            while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::close(c);
        });
    }
    ~HostilePeer() {
        // The flag must be set before the join, because the thread holds its connection open until
        // it sees it. The listening socket is closed after the join, as the thread uses it. Since
        // the peer does not hang up earlier, a loss reported during the test is the library's own
        // decision.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    std::vector<std::string> script_;
    int fd_ = -1;
    int port_ = 0;
    // Written by the destructor on the test's thread and read by the peer's thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Frames are built with the real wire encoder, so a case is broken only where the test makes it
// so. Without a fill function the message carries no fields.
std::string Frame(velmora::wire::MsgType type, std::function<void(velmora::wire::Message&)> fill = {}) {
    velmora::wire::Message m(type, 0);
    if (fill) fill(m);
    return m.encode();
}

TEST(NetSdkHostileCamera, BrokenPeersEndInEvent5NeverACrashOrALogin) {
    using velmora::wire::MsgType;
    using velmora::wire::Tag;
    std::string huge = Frame(MsgType::Challenge);
    // Bytes 12 to 15 hold the body length, lowest byte first: ff ff ff 7f reads as 0x7fffffff, or
    // 2147483647. The library has to give up on the announced size, as no such body follows.
    huge[12] = huge[13] = huge[14] = '\xff';
    huge[15] = '\x7f';  // announces a 2 GiB body
    // A challenge with a 32-byte nonce is one the library accepts; the "short nonce" case sends 3
    // bytes instead.
    const std::string good_challenge = Frame(MsgType::Challenge, [](auto& m) {
        m.setBytes(Tag::Nonce, std::string(32, 'n'));
    });
    const std::string accepted = Frame(MsgType::LoginResult, [](auto& m) { m.setInt(Tag::Status, 0); });
    struct Case {
        const char* name;
        std::vector<std::string> script;
        // Tells how many LOGIN_OK events to expect. Only the last script gets as far as an
        // accepted login, one chunk at a time: challenge, acceptance, then 64 zero bytes that are
        // no valid frame.
        bool logs_in_first;
    };
    const std::vector<Case> cases = {
        {"another protocol", {"SSH-2.0-OpenSSH_9.2\r\n"}, false},
        {"oversized frame", {huge}, false},
        {"short nonce", {Frame(MsgType::Challenge, [](auto& m) { m.setBytes(Tag::Nonce, "abc"); })}, false},
        {"answer before login", {Frame(MsgType::Answer, [](auto& m) { m.setInt(Tag::Code, 1020); })}, false},
        {"garbage after login", {good_challenge, accepted, std::string(64, '\0')}, true},
    };
    ::setenv("VELMORA_NETSDK_KEEPALIVE_MS", "300", 1);
    // The keep-alive interval is put into the environment before this call, so it is in place
    // however early the library reads it.
    ASSERT_EQ(KV_NETSDK_IPC_Init(), 0);
    {
        EventLog log;
        for (const auto& c : cases) {
            // A new peer per case listens on its own port. It lives until the end of the loop
            // body, so the connection is still held open while the events are checked.
            HostilePeer peer(c.script);
            const int h = KV_NETSDK_IPC_Login("127.0.0.1", peer.port(), "admin", "x");
            ASSERT_GT(h, 0);
            EXPECT_TRUE(log.waitStatus(h, KV_EVENT_CONNECTION_LOST, 6000)) << c.name;
            EXPECT_EQ(log.count([&](const Event& e) { return e.handle == h && e.type == KV_EVENT_LOGIN_OK; }),
                      c.logs_in_first ? 1 : 0)
                << c.name;
            // This matters most for "answer before login": its message has the form of a
            // capability answer, but must not reach the callback before a login is accepted.
            EXPECT_EQ(log.count([&](const Event& e) { return e.handle == h && e.kind == Event::Aux; }), 0) << c.name;
            KV_NETSDK_IPC_Logout(h);
        }
    }
    KV_NETSDK_IPC_Cleanup();
}

}  // namespace

namespace {

// The factory value of the station's DefaultDevicePassword (deploy.ini).
constexpr const char* kStationDefaultPassword = "907382";

TEST_F(NetSdk, ShippedProfilesRunAsOneFleet) {
    const std::string dir = std::string(VELMORA_SOURCE_DIR) + "/sim/camsim/profiles/";
    const std::vector<std::pair<std::string, std::string>> profiles = {
        {"ptz-wifi.profile", "VLMPTZ0001"}, {"g4-dual-sim.profile", "VLM4G0001"},
        {"two-lens.profile", "VLM2L0001"}, {"factory-closed.profile", "VLMNEW0001"},
        {"with-cloud-id.profile", "VLMCID0001"}};
    std::vector<std::string> args = {"--fleet", std::to_string(profiles.size())};
    for (const auto& [file, serial] : profiles) {
        args.push_back("--profile");
        args.push_back(dir + file);
    }
    start(args, "");
    const auto records = SearchUntil(static_cast<int>(profiles.size()));
    ASSERT_EQ(records.size(), profiles.size());
    for (const auto& [file, serial] : profiles) {
        auto it = std::find_if(records.begin(), records.end(),
                               [&](const _IPC_SEARCH_INFO& r) { return serial == r.szSerialNumber; });
        ASSERT_NE(it, records.end()) << file;
        if (serial == "VLMNEW0001") {
            EXPECT_EQ(it->nFactoryMode, 0);
            EXPECT_STREQ(it->szUser, "admin");
            EXPECT_STREQ(it->szPassword, "fresh-9431") << "this profile announces its account";
        } else {
            EXPECT_EQ(it->nFactoryMode, 1) << file;
            EXPECT_STREQ(it->szPassword, "") << file;
            // A new user's first test logs in with the station's default device password.
            const int h = KV_NETSDK_IPC_Login(it->szIp, it->nLoginPort, "admin", kStationDefaultPassword);
            EXPECT_GT(h, 0) << file;
            EXPECT_TRUE(log->waitStatus(h, KV_EVENT_LOGIN_OK).has_value()) << file;
            KV_NETSDK_IPC_Logout(h);
        }
        if (serial == "VLMCID0001") {
            EXPECT_STREQ(it->szCloudId, "VLM000000777");
        }
    }
}

}  // namespace
