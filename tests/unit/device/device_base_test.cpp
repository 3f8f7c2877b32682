#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "device/device_base.h"
#include "support/fake_camera_sdk.h"
#include "device/request_texts.h"

namespace velmora {
namespace {

using testing::FakeCameraSdk;

// Counts how often the default account was asked for, to see the write-back path taken.
class CountingAccounts final : public DeviceAccountSource {
public:
    // The fallback and login tests below expect this same pair, so a change here has to be made
    // there too.
    DeviceAccount account{"admin", "907382"};
    int asked = 0;
    DeviceAccount DefaultAccount() override {
        ++asked;
        return account;
    }
};

struct Fixture {
    // The order matters: members are built top down and destroyed bottom up, so the device, which
    // may still log out while being destroyed, goes before the fake it calls.
    FakeCameraSdk sdk;
    CountingAccounts accounts;
    CDeviceBase device{sdk, accounts};
};

TEST(DeviceBase, NewDeviceHasDocumentedDefaults) {
    Fixture f;
    EXPECT_EQ(f.device.loginPort, 8091);
    EXPECT_EQ(f.device.mediaPort, 554);
    // Zero in both handle and loggedIn is what Login requires; either one being nonzero makes it
    // refuse.
    EXPECT_EQ(f.device.handle, 0);
    EXPECT_EQ(f.device.loggedIn, 0);
    EXPECT_EQ(f.device.caps, CapabilityFlags{});
    EXPECT_EQ(f.device.searchInfo, SearchRecord{});
    EXPECT_TRUE(f.device.serial.empty());
}

TEST(DeviceBase, ADroppedDeviceEndsItsOwnSession) {
    struct Case {
        const char* name;
        bool login;
        bool logout_first;
        std::vector<int> want_logouts;  // handles logged out, in order
    } cases[] = {
        {"logged in and dropped", true, false, {1}},
        {"logged out, then dropped", true, true, {1}},
        {"never logged in", false, false, {}},
    };
    for (const auto& c : cases) {
        FakeCameraSdk sdk;
        CountingAccounts accounts;
        {
            // The device lives only in this inner block, so its last reference is gone before the
            // logouts are read.
            auto device = std::make_shared<CDeviceBase>(sdk, accounts);
            device->UpdateFromSearch(FakeCameraSdk::MakeRecord("SN1", "10.0.0.5"));
            if (c.login) {
                ASSERT_EQ(device->Login(), 0) << c.name;
            }
            // The explicit Logout sets handle back to 0, so destruction finds no session to end
            // and the second row expects {1}, not {1, 1}.
            if (c.logout_first) device->Logout();
        }
        std::vector<int> logouts;
        for (const auto& call : sdk.callsNamed("Logout")) logouts.push_back(call.handle);
        EXPECT_EQ(logouts, c.want_logouts) << c.name;
    }
}

// The model is the type text without NVS-IPCAM-, cut wherever it occurs: NVS-IPCAM-A-NVS-IPCAM-B
// leaves A-B. A 2CHN that follows it is cut as well, but OTHER-2CHN keeps its whole text as the
// model and still counts as dual lens.
TEST(DeviceBase, ModelAndDualLensFromDeviceType) {
    struct Case {
        const char* type;
        const char* model;
        int dual;
    } cases[] = {
        {"NVS-IPCAM-2CHN-G5", "G5", 1},
        {"NVS-IPCAM-2CHN", "", 1},
        {"NVS-IPCAM-2CHNX", "X", 1},
        {"NVS-IPCAM-T31", "T31", 0},
        {"NVS-IPCAM-A-NVS-IPCAM-B", "A-B", 0},
        {"OTHER-2CHN", "OTHER-2CHN", 1},
    };
    for (const auto& c : cases) {
        Fixture f;
        SearchRecord r = FakeCameraSdk::MakeRecord("SN1", "1.2.3.4", c.type);
        f.device.UpdateFromSearch(r);
        EXPECT_EQ(f.device.model, c.model) << c.type;
        EXPECT_EQ(f.device.dualLens, c.dual) << c.type;
    }
}

TEST(DeviceBase, UpdateFromSearchCopiesTextsPortsAndRecord) {
    Fixture f;
    SearchRecord r = FakeCameraSdk::MakeRecord("SN-77", "192.168.1.77", "NVS-IPCAM-T31", "CLOUD9");
    // The colons are dropped and the letter case is kept, so the expected text mixes upper and
    // lower case on purpose.
    r.SetMac("0a:1B:2c:3D:4e:5F");
    r.SetUuid("uuid-1");
    r.SetFirmware("V2.3.4");
    r.SetUser("op");
    r.SetPassword("pw");
    // Both ports differ from the defaults 8091 and 554, so a port that was not copied would show.
    r.SetLoginPort(9001);
    r.SetMediaPort(10554);
    EXPECT_EQ(f.device.UpdateFromSearch(r), 0);
    EXPECT_EQ(f.device.serial, "SN-77");
    EXPECT_EQ(f.device.ip, "192.168.1.77");
    EXPECT_EQ(f.device.mac, "0a1B2c3D4e5F");
    EXPECT_EQ(f.device.cloudId, "CLOUD9");
    EXPECT_EQ(f.device.uuid, "uuid-1");
    EXPECT_EQ(f.device.firmware, "V2.3.4");
    EXPECT_EQ(f.device.user, "op");
    EXPECT_EQ(f.device.password, "pw");
    EXPECT_EQ(f.device.loginPort, 9001);
    EXPECT_EQ(f.device.mediaPort, 10554);
    EXPECT_EQ(f.device.searchInfo, r);
    EXPECT_EQ(f.accounts.asked, 1);  // the default account is fetched (and written back) every time
}

// The user text alone decides. With no user the record's password is dropped as well, so "ignored"
// gives way to 907382 and the default user is not paired with another account's password.
TEST(DeviceBase, AccountFallsBackToDefaultOnlyWhenRecordUserIsEmpty) {
    struct Case {
        const char* user;
        const char* pass;
        const char* wantUser;
        const char* wantPass;
    } cases[] = {
        {"", "", "admin", "907382"},
        {"", "ignored", "admin", "907382"},
        {"op", "", "op", ""},  // a user with an empty password keeps the empty password
        {"op", "x", "op", "x"},
    };
    for (const auto& c : cases) {
        Fixture f;
        SearchRecord r = FakeCameraSdk::MakeRecord("SN", "1.1.1.1");
        r.SetUser(c.user);
        r.SetPassword(c.pass);
        f.device.UpdateFromSearch(r);
        EXPECT_EQ(f.device.user, c.wantUser) << c.user << "/" << c.pass;
        EXPECT_EQ(f.device.password, c.wantPass) << c.user << "/" << c.pass;
    }
}

TEST(DeviceBase, LoginStoresHandleAndRefusesASecondLogin) {
    struct Case {
        const char* name;
        int handle, loggedIn, sdkResult;
        int wantResult, wantHandle, wantSdkCalls;
    } cases[] = {
        {"fresh, sdk gives 7", 0, 0, 7, 0, 7, 1},
        {"fresh, sdk fails 0", 0, 0, 0, -1, 0, 1},
        {"fresh, sdk fails -3", 0, 0, -3, -1, 0, 1},
        {"has handle", 4, 0, 9, -1, 4, 0},
        {"flag set, no handle", 0, 1, 9, -1, 0, 0},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.device.UpdateFromSearch(FakeCameraSdk::MakeRecord("SN", "10.1.2.3"));
        // Overwrites the state directly to reach combinations such as a set flag without a handle,
        // which the Login calls below do not produce.
        f.device.handle = c.handle;
        f.device.loggedIn = c.loggedIn;
        // Only a positive SDK result is a handle: 7 is stored, while 0 and -3 both make Login
        // return -1 and leave handle at 0.
        f.sdk.onLogin = [&](const std::string&, int, const std::string&, const std::string&) { return c.sdkResult; };
        EXPECT_EQ(f.device.Login(), c.wantResult) << c.name;
        EXPECT_EQ(f.device.handle, c.wantHandle) << c.name;
        EXPECT_EQ(f.sdk.count("Login"), c.wantSdkCalls) << c.name;
    }
    Fixture f;
    f.device.UpdateFromSearch(FakeCameraSdk::MakeRecord("SN", "10.1.2.3"));
    ASSERT_EQ(f.device.Login(), 0);
    // The record names no user, so the SDK receives the default account together with the record's
    // address.
    auto login = f.sdk.callsNamed("Login").at(0);
    EXPECT_EQ(login.text, "10.1.2.3");
    EXPECT_EQ(login.port, 8091);
    EXPECT_EQ(login.user, "admin");
    EXPECT_EQ(login.password, "907382");
    EXPECT_EQ(f.device.Login(), -1);  // twice without logout
    EXPECT_EQ(f.sdk.count("Login"), 1);
    EXPECT_EQ(f.device.Logout(), 0);
    EXPECT_EQ(f.device.handle, 0);
    EXPECT_EQ(f.device.Login(), 0);  // after logout a new session is allowed
}

TEST(DeviceBase, CapabilitiesFollowKeywordPresence) {
    Fixture f;
    // A flag is set when its name occurs in the text; the value is not read and need not be there,
    // as dual4gswitch shows.
    f.device.SetCapabilities("<Caps ptz_control=\"0\" mobile_net=\"1\" dual4gswitch/>");
    CapabilityFlags want;
    want.ptz_control = 1;  // present with value 0 still counts
    want.mobile_net = 1;
    want.dual4gswitch = 1;
    EXPECT_EQ(f.device.caps, want);

    f.device.SetCapabilities("");  // empty text changes nothing
    EXPECT_EQ(f.device.caps, want);

    f.device.SetCapabilities(
        "audio_support wireless_station storage_support ele_zoom alarm_led twolens_stitch device_report");
    // Leaves out ptz_control, mobile_net and dual4gswitch, the three set by the first text, so
    // equality proves they went back to 0.
    CapabilityFlags all_but;
    all_but.audio_support = all_but.wireless_station = all_but.storage_support = 1;
    all_but.ele_zoom = all_but.alarm_led = all_but.twolens_stitch = all_but.device_report = 1;
    EXPECT_EQ(f.device.caps, all_but);  // every flag rewritten: earlier ones cleared

    f.device.SetCapabilities("PTZ_CONTROL Mobile_Net");  // case-sensitive
    EXPECT_EQ(f.device.caps, CapabilityFlags{});
}

struct SentRequest {
    int code;
    std::string text;
    // Lets EXPECT_EQ compare whole request lists, including their order and length.
    bool operator==(const SentRequest&) const = default;
};

// Returns the SystemControl calls in sending order and fails the test if one went to another
// handle, so the callers compare codes and texts only.
std::vector<SentRequest> Sent(const FakeCameraSdk& sdk, int handle) {
    std::vector<SentRequest> out;
    for (const auto& c : sdk.callsNamed("SystemControl")) {
        EXPECT_EQ(c.handle, handle);
        out.push_back({c.code, c.text});
    }
    return out;
}

// The handle is 5 in every row, so the rows with the flag at 0 show which commands need only a
// handle (light, I/O outputs, two-lens mode) and which also need loggedIn. Of the latter, the mic
// test and the PTZ step return -1 when refused, but PlayAlarmAudio returns 0 without sending
// anything.
TEST(DeviceBase, CommandsSendTheirCodeAndTextUnderTheirConditions) {
    struct Case {
        const char* name;
        bool loggedIn;  // flag set and handle 5; otherwise handle 5 but flag 0
        std::function<int(CDeviceBase&)> op;
        int wantResult;
        // An empty list means nothing may be sent. In the PTZ rows the first two arguments change
        // places on the way: SetPtzStep(3, 4, ...) is sent as PtzStep(4, 3, ...), while the other
        // four keep their order.
        std::vector<SentRequest> want;
    } cases[] = {
        {"light on", false, [](CDeviceBase& d) { return d.SetLight(2, true); }, 0,
         {{1101, request::Light(2, true)}}},
        {"alarm audio, logged in", true, [](CDeviceBase& d) { return d.PlayAlarmAudio(false); }, 0,
         {{1084, request::AttentionSound()}}},
        {"alarm query, logged in", true, [](CDeviceBase& d) { return d.PlayAlarmAudio(true); }, 0,
         {{1021, request::OemMp3Query()}}},
        {"alarm audio before login", false, [](CDeviceBase& d) { return d.PlayAlarmAudio(false); }, 0, {}},
        {"io on", false, [](CDeviceBase& d) { return d.SetAllIoOutputs(true); }, 0,
         {{1042, request::IoOutput(0, true)},
          {1042, request::IoOutput(1, true)},
          {1042, request::IoOutput(2, true)},
          {1042, request::IoOutput(3, true)}}},
        {"mic, logged in", true, [](CDeviceBase& d) { return d.StartMicTest(); }, 0, {{1102, ""}}},
        {"mic before login", false, [](CDeviceBase& d) { return d.StartMicTest(); }, -1, {}},
        {"two lens", false, [](CDeviceBase& d) { return d.SetTwoLensWorkMode(1); }, 0,
         {{1057, request::TwoLensWorkMode(1)}}},
        {"ptz step", true, [](CDeviceBase& d) { return d.SetPtzStep(3, 4, 0, 0, 0, 0); }, 0,
         {{1104, request::PtzStep(4, 3, 0, 0, 0, 0)}}},
        {"ptz step corners", true, [](CDeviceBase& d) { return d.SetPtzStep(3, 4, 5, 6, 7, 8); }, 0,
         {{1104, request::PtzStep(4, 3, 5, 6, 7, 8)}}},
        {"ptz step both zero", true, [](CDeviceBase& d) { return d.SetPtzStep(0, 0, 1, 1, 1, 1); }, -1, {}},
        {"ptz step before login", false, [](CDeviceBase& d) { return d.SetPtzStep(1, 1, 0, 0, 0, 0); }, -1, {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.device.handle = 5;
        f.device.loggedIn = c.loggedIn ? 1 : 0;
        EXPECT_EQ(c.op(f.device), c.wantResult) << c.name;
        EXPECT_EQ(Sent(f.sdk, 5), c.want) << c.name;
    }
}

TEST(DeviceBase, ConfigurationOperations) {
    Fixture f;
    EXPECT_EQ(f.device.RequestVideoCapture(), 0);  // no handle: nothing sent
    EXPECT_EQ(f.sdk.count("GetDeviceConfig"), 0);
    EXPECT_EQ(f.device.SendP2PConfig(std::nullopt), -1);  // not logged in
    EXPECT_EQ(f.sdk.count("SetDevcieConfig"), 0);

    f.device.handle = 9;
    f.device.loggedIn = 1;
    EXPECT_EQ(f.device.RequestVideoCapture(), 0);
    auto get = f.sdk.callsNamed("GetDeviceConfig");
    ASSERT_EQ(get.size(), 1u);
    EXPECT_EQ(get[0].handle, 9);
    EXPECT_EQ(get[0].code, 504);

    // Differs from the -1 that the device returns itself when not logged in, so a result passed
    // through from the SDK can be told from a refusal.
    f.sdk.setConfigResult = -4;
    EXPECT_EQ(f.device.SendP2PConfig(std::string("CODE1")), -4);  // the SDK's result
    auto set = f.sdk.callsNamed("SetDevcieConfig");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].code, 335);
    EXPECT_EQ(set[0].text, request::P2PConfig(std::string("CODE1")));
}

}  // namespace
}  // namespace velmora
