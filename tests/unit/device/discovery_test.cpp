#include <gtest/gtest.h>

#include <cstdio>

#include "support/discovery_parts.h"
#include "app/file_util.h"
#include "app/deploy_settings.h"
#include "app/ini_settings.h"
#include "support/fake_camera_sdk.h"

namespace velmora {
namespace {

using testing::FakeCameraSdk;
using testing::FakeSearchEntry;
using testing::InfoLine;
using testing::RecordingHost;
using testing::RecordingView;
using testing::ScriptedNet;

struct Fixture : testing::DiscoveryParts<FakeCameraSdk, ScriptedNet> {
    // Ids that OnTimer did not claim. The release timer 10023 ends up here, because the test run
    // handles it and discovery only starts it.
    std::vector<int> otherTimers;

    Fixture() {
        sched.setTimerHandler([this](int id) {
            if (!disc.OnTimer(id)) otherTimers.push_back(id);
        });
        relay.Register(sdk);
        // Address-change outcomes reach discovery as the station wires them: SDK callback,
        // relay, posted to the station thread.
        relay.SetModifyIpHandler([this](int index, int result) { disc.OnModifyResult(index, result); });
    }
    // The position in this list is the search index that devices keep and ModifyIPC receives. A
    // result of -1 makes reading the entry fail.
    void Add(SearchRecord r, int result = 0) { sdk.searchList.push_back(FakeSearchEntry{r, result}); }
    std::vector<DeviceRow> Rows() const { return list.rows(); }
};

// Builds a camera whose type contains NVS-IPCAM, which a manual pass requires before it lists a
// device.
SearchRecord Cam(const std::string& sn, const std::string& ip, const std::string& cloud = "") {
    return FakeCameraSdk::MakeRecord(sn, ip, "NVS-IPCAM-T31", cloud);
}

TEST(DiscoveryTimers, StartRunsSearchAndPassEverySecondUntilStopped) {
    Fixture f;
    f.list.AppendRow({"old", "OLD", ""});
    f.Add(Cam("A", "10.0.0.5"));
    f.disc.StartSearch();
    EXPECT_TRUE(f.disc.searching());
    EXPECT_TRUE(f.Rows().empty());  // rows of the previous search are gone
    ASSERT_EQ(f.sdk.callsNamed("StartSearchIPC").size(), 1u);
    EXPECT_EQ(f.sdk.callsNamed("StartSearchIPC")[0].text, "");

    f.sched.advance(49);
    EXPECT_EQ(f.sdk.count("SendSearchMsg"), 0);
    EXPECT_TRUE(f.Rows().empty());
    f.sched.advance(1);  // 50 ms: timer 10000 sends at once and collects at once
    EXPECT_FALSE(f.sched.isRunning(10000));
    EXPECT_TRUE(f.sched.isRunning(10001));
    EXPECT_TRUE(f.sched.isRunning(10002));
    EXPECT_EQ(f.sdk.count("SendSearchMsg"), 1);
    EXPECT_EQ(f.Rows().size(), 1u);

    f.disc.StartSearch();  // already searching: nothing happens
    EXPECT_EQ(f.sdk.count("StartSearchIPC"), 1);
    EXPECT_EQ(f.Rows().size(), 1u);

    // The clock now stands at 3050 ms. Searches went out at 50, 1050, 2050 and 3050 ms, which
    // makes 4, but timer 10002 fired only 3 times because the first collection was run by timer
    // 10000 itself.
    f.sched.advance(3000);
    EXPECT_EQ(f.sdk.count("SendSearchMsg"), 4);
    EXPECT_EQ(f.sched.firedCount(10002), 3);

    f.disc.StopSearch();
    EXPECT_FALSE(f.disc.searching());
    EXPECT_EQ(f.sdk.count("StopSearchIPC"), 1);
    f.sched.advance(5000);
    EXPECT_EQ(f.sdk.count("SendSearchMsg"), 4);
    // Discovery claimed each timer that fired during the whole run.
    EXPECT_TRUE(f.otherTimers.empty());
}

TEST(DiscoveryTimers, CamerasAnsweringTheFirstSearchAreListedWithin300ms) {
    Fixture f;
    f.disc.StartSearch();
    f.sched.advance(50);  // first search sent and a pass run: no answer can be there yet
    EXPECT_TRUE(f.Rows().empty());
    f.Add(Cam("A", "10.0.0.5"));  // the camera's answer arrives
    f.sched.advance(250);         // 300 ms after the start
    EXPECT_EQ(f.Rows().size(), 1u);
    // The early pass is a single one; the periods stay one second.
    f.sched.advance(2750);
    // Timer 10041 is the early pass. It has to be what listed the camera by 300 ms, since 10002
    // does not fire before 1050 ms.
    EXPECT_EQ(f.sched.firedCount(10041), 1);
    EXPECT_EQ(f.sched.firedCount(10002), 3);  // 1050, 2050, 3050
    EXPECT_EQ(f.sdk.count("SendSearchMsg"), 4);
}

TEST(DiscoveryTimers, StopRightAfterStartDoesNotReviveTheSearch) {
    Fixture f;
    f.disc.StartSearch();
    // At 20 ms the 50 ms start timer is still pending. StopSearch has to cancel it too, or it
    // would start the two periodic timers after the stop.
    f.sched.advance(20);
    f.disc.StopSearch();
    f.sched.advance(3000);
    EXPECT_EQ(f.sdk.count("SendSearchMsg"), 0);
    EXPECT_FALSE(f.sched.isRunning(10001));
    EXPECT_FALSE(f.sched.isRunning(10002));
}

TEST(CollectionPass, ManualModeListsStationCamerasOnly) {
    Fixture f;
    f.Add(Cam("A", "10.0.0.5", "CL-A"));
    f.Add(FakeCameraSdk::MakeRecord("NVR", "10.0.0.6", "NVR-BOX"));  // not a station camera
    f.Add(Cam("BAD", "10.0.0.7"), -1);                               // GetIPCInfo fails
    f.Add(Cam("A", "10.0.0.5", "CL-A"));                             // same camera twice
    f.Add(FakeCameraSdk::MakeRecord("B", "10.0.0.8", "X-NVS-IPCAM-2CHN-Z"));
    f.disc.CollectionPass();
    // Rows follow the order of the search list, and the type text may stand anywhere:
    // X-NVS-IPCAM-2CHN-Z qualifies, NVR-BOX does not.
    const std::vector<DeviceRow> want = {{"10.0.0.5", "A", "CL-A"}, {"10.0.0.8", "B", ""}};
    EXPECT_EQ(f.Rows(), want);
    EXPECT_EQ(f.table.size(), 2u);
    // B is the fifth entry, so its index is 4: skipped and repeated entries still count, because
    // the index refers to the SDK's list and not to the rows.
    EXPECT_EQ(f.table.FindBySerial("B")->searchIndex, 4);
    EXPECT_EQ(f.sdk.count("OpenFactory"), 0);
}

TEST(CollectionPass, LaterPassUpdatesRowAndDeviceBySerial) {
    Fixture f;
    f.Add(Cam("A", "10.0.0.5"));
    f.Add(Cam("B", "10.0.0.6"));
    f.disc.CollectionPass();
    // Same serial with a new address and cloud ID: the second pass must change A's row in place
    // and its device in the table, without adding a row or moving B.
    f.sdk.searchList[0].record = Cam("A", "10.0.0.50", "CLOUD-A");
    f.disc.CollectionPass();
    const std::vector<DeviceRow> want = {{"10.0.0.50", "A", "CLOUD-A"}, {"10.0.0.6", "B", ""}};
    EXPECT_EQ(f.Rows(), want);
    auto a = f.table.FindBySerial("A");
    EXPECT_EQ(a->ip, "10.0.0.50");
    EXPECT_EQ(a->cloudId, "CLOUD-A");
}

TEST(CollectionPass, FactoryModeClosedOnlyGetsTheOpenRequest) {
    Fixture f;
    // The last argument, 0, marks the camera's factory mode as closed; its type alone would
    // qualify it for the list.
    SearchRecord closed = FakeCameraSdk::MakeRecord("F", "10.0.0.9", "NVS-IPCAM-T31", "", 0);
    SearchRecord closed_own_account = closed;
    closed_own_account.SetSerial("G");
    closed_own_account.SetUser("root");
    closed_own_account.SetPassword("rootpw");
    f.Add(closed);
    f.Add(closed_own_account);
    f.Add(Cam("A", "10.0.0.5"));
    f.net.localIp = "10.0.0.8";
    for (int pass = 0; pass < 2; ++pass) f.disc.CollectionPass();  // asked again every pass
    auto opens = f.sdk.callsNamed("OpenFactory");
    // Two closed cameras over two passes give F, G, F, G, so entries 0 and 1 belong to the first
    // pass.
    ASSERT_EQ(opens.size(), 4u);
    EXPECT_EQ(opens[0].record.Serial(), "F");
    EXPECT_EQ(opens[0].user, "admin");
    EXPECT_EQ(opens[0].password, "907382");
    EXPECT_EQ(opens[0].stationIp, "10.0.0.8");
    EXPECT_EQ(opens[0].ssid, "factory-ap");
    EXPECT_EQ(opens[0].wifiPass, "ap-secret");
    EXPECT_EQ(opens[1].user, "root");  // the record's own account wins
    EXPECT_EQ(opens[1].password, "rootpw");
    const std::vector<DeviceRow> want = {{"10.0.0.5", "A", ""}};
    EXPECT_EQ(f.Rows(), want);
    // Closed cameras stay out of the table as well as the list.
    EXPECT_FALSE(f.table.FindBySerial("F"));
}

TEST(CollectionPass, CameraWithoutAddressHoldsBackTheRest) {
    struct Case {
        const char* name;
        std::vector<SearchRecord> records;
        std::vector<DeviceRow> want;
    } cases[] = {
        {"first", {Cam("Z", "0.0.0.0"), Cam("A", "10.0.0.5")}, {}},
        {"middle", {Cam("A", "10.0.0.5"), Cam("Z", "0.0.0.0"), Cam("B", "10.0.0.6")}, {{"10.0.0.5", "A", ""}}},
        {"none", {Cam("A", "10.0.0.5"), Cam("B", "10.0.0.6")}, {{"10.0.0.5", "A", ""}, {"10.0.0.6", "B", ""}}},
    };
    for (const auto& c : cases) {
        Fixture f;
        for (const auto& r : c.records) f.Add(r);
        f.disc.CollectionPass();
        EXPECT_EQ(f.Rows(), c.want) << c.name;
    }
    // Once the camera has an address the others are listed too.
    Fixture f;
    f.Add(Cam("Z", "0.0.0.0"));
    f.Add(Cam("A", "10.0.0.5"));
    f.disc.CollectionPass();
    f.sdk.searchList[0].record.SetIp("10.0.0.4");
    f.disc.CollectionPass();
    EXPECT_EQ(f.Rows().size(), 2u);
}

TEST(AutoReaddress, PlansFollowTheStationNetwork) {
    struct Case {
        const char* name;
        std::string station;
        std::set<std::string> answering;
        std::string camera;
        std::string candidate;
        bool change;
    } cases[] = {
        {"other subnet", "10.0.0.8", {}, "192.168.1.10", "10.0.0.201", true},
        {"same subnet keeps", "192.168.5.20", {}, "192.168.5.77", "192.168.5.201", false},
        {"no station address", "", {}, "172.16.0.3", "192.168.1.201", true},
        {"station all zero", "0.0.0.0", {}, "172.16.0.3", "192.168.1.201", true},
        {"station broadcast", "255.255.255.255", {}, "172.16.0.3", "192.168.1.201", true},
        {"factory default moved", "192.168.0.9", {}, "192.168.0.123", "192.168.0.201", true},
        {"busy candidates skipped", "10.0.0.8", {"10.0.0.201", "10.0.0.202"}, "1.2.3.4", "10.0.0.203", true},
        {"camera already at candidate", "10.0.0.8", {}, "10.0.0.201", "10.0.0.201", false},
        {"two dots only", "10.0.0.8", {}, "10.0.0", "10.0.0.201", true},
        {"no dots", "10.0.0.8", {}, "camera", "10.0.0.201", true},
        {"empty", "10.0.0.8", {}, "", "10.0.0.201", true},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.net.localIp = c.station;
        f.net.answering = c.answering;
        ReaddressPlan plan = f.disc.PlanReaddress(c.camera);
        EXPECT_EQ(plan.candidate, c.candidate) << c.name;
        EXPECT_EQ(plan.change, c.change) << c.name;
    }
}

TEST(AutoReaddress, ProbesFrom201AndSettlesOn254WhenAllAnswer) {
    Fixture f;
    f.net.localIp = "10.9.8.7";
    // All 54 hosts from .201 to .254 answer, so the probing runs out. It must end at .254, because
    // .255 is the broadcast address of this network.
    for (int h = 201; h <= 254; ++h) f.net.answering.insert("10.9.8." + std::to_string(h));
    ReaddressPlan plan = f.disc.PlanReaddress("1.1.1.1");
    EXPECT_EQ(plan.candidate, "10.9.8.254");
    // The gateway is host 1 of the candidate's network.
    EXPECT_EQ(plan.gateway, "10.9.8.1");
    ASSERT_EQ(f.net.probed.size(), 54u);  // .201 to .254, each once
    EXPECT_EQ(f.net.probed.front(), "10.9.8.201");
    EXPECT_EQ(f.net.probed.back(), "10.9.8.254");
}

// Both flags are needed for the automatic path: with autoVideo set but running false, a pass does
// nothing.
struct AutoFixture : Fixture {
    AutoFixture() {
        host.autoVideo = true;
        host.running = true;
    }
};

TEST(AutoVideo, MovesACameraFromAnotherSubnetAndLogsItIn) {
    AutoFixture f;
    f.net.localIp = "10.0.0.8";
    SearchRecord r = Cam("CAM1", "192.168.1.10");
    r.SetFirmware("V9");
    f.Add(r);
    f.disc.CollectionPass();
    // The address change is only sent; the login waits for the camera's confirmation.
    EXPECT_EQ(f.sdk.count("Login"), 0);
    EXPECT_TRUE(f.disc.readdressPending());
    // No time has to pass: the confirmation is already posted, and running the scheduler once
    // hands it to OnModifyResult, which goes on to the login.
    f.sched.advance(0);

    auto mods = f.sdk.callsNamed("ModifyIPC");
    ASSERT_EQ(mods.size(), 1u);
    const SearchRecord& sent = mods[0].record;
    EXPECT_EQ(mods[0].index, 0);
    EXPECT_EQ(sent.Ip(), "10.0.0.201");
    EXPECT_EQ(sent.Mask(), "255.255.255.0");
    EXPECT_EQ(sent.Gateway(), "10.0.0.1");
    // DNS fields that the record leaves empty are filled in, the first with the gateway and the
    // second with a fixed server.
    EXPECT_EQ(sent.Dns1(), "10.0.0.1");
    EXPECT_EQ(sent.Dns2(), "114.114.114.114");
    // DHCP is switched off so that the camera keeps the address the station is about to log in to.
    EXPECT_EQ(sent.Dhcp(), 0);
    EXPECT_EQ(sent.Serial(), "CAM1");

    auto logins = f.sdk.callsNamed("Login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].text, "10.0.0.201");
    ASSERT_TRUE(f.host.current);
    EXPECT_EQ(f.host.current->serial, "CAM1");
    EXPECT_EQ(f.host.current->handle, 1);
    EXPECT_EQ(f.host.current->searchIndex, 0);
    // The first two lines are written when the change is sent, the last two only after the camera
    // has confirmed it; a refused change shows the failure as its third line instead.
    const std::vector<InfoLine> want = {
        {"搜索到设备", "IP:192.168.1.10 SN:CAM1", InfoKind::Plain},
        {"修改IP:", "目标IP:10.0.0.201", InfoKind::Plain},
        {"IP:", "10.0.0.201", InfoKind::Plain},
        {"序列号:", "CAM1", InfoKind::Plain},
    };
    EXPECT_EQ(f.view.lines, want);
    EXPECT_EQ(f.view.firmwareShown, std::vector<std::string>{"V9"});
    EXPECT_EQ(f.view.buttonRefreshes, 1);
    EXPECT_FALSE(f.table.FindBySerial("CAM1"));  // the auto-video device never enters the table
}

TEST(AutoVideo, PresetDnsServersAreKept) {
    AutoFixture f;
    f.net.localIp = "10.0.0.8";
    SearchRecord r = Cam("CAM1", "192.168.1.10");
    r.SetDns1("8.8.8.8");
    r.SetDns2("1.1.1.1");
    f.Add(r);
    f.disc.CollectionPass();
    auto sent = f.sdk.callsNamed("ModifyIPC").at(0).record;
    EXPECT_EQ(sent.Dns1(), "8.8.8.8");
    EXPECT_EQ(sent.Dns2(), "1.1.1.1");
}

TEST(AutoVideo, CameraInStationNetworkIsLoggedInAtOnce) {
    AutoFixture f;
    f.net.localIp = "192.168.5.20";
    f.Add(Cam("CAM1", "192.168.5.77"));
    // No scheduler step follows: without an address change there is no answer to wait for, and the
    // login happens inside the pass.
    f.disc.CollectionPass();
    EXPECT_EQ(f.sdk.count("ModifyIPC"), 0);
    ASSERT_EQ(f.sdk.callsNamed("Login").size(), 1u);
    EXPECT_EQ(f.sdk.callsNamed("Login")[0].text, "192.168.5.77");
    ASSERT_TRUE(f.host.current);
}

TEST(AutoVideo, FailedAddressChangeEndsThePass) {
    AutoFixture f;
    f.net.localIp = "10.0.0.8";
    // This is the answer that arrives later through the callback, so the send itself still
    // succeeds. modifySendResult, used in the next test, makes the call fail directly.
    f.sdk.modifyResult = -1;  // the camera refuses
    f.Add(Cam("CAM1", "192.168.1.10"));
    // CAM2 is already in the station's network and would be logged in at once if the pass went on,
    // so a Login count of 0 proves that it ended at CAM1.
    f.Add(Cam("CAM2", "10.0.0.50"));
    f.disc.CollectionPass();
    f.sched.advance(0);
    EXPECT_EQ(f.sdk.count("Login"), 0);
    EXPECT_FALSE(f.host.current);
    ASSERT_EQ(f.view.lines.size(), 3u);  // CAM2 is not looked at
    EXPECT_EQ(f.view.lines[2], (InfoLine{"修改IP:", "失败", InfoKind::Fail}));
    // A refusal also ends the waiting, so the next pass may send again at once, without the three
    // seconds that an unanswered change takes.
    f.sdk.modifyResult = 0;  // the next pass tries again
    f.disc.CollectionPass();
    f.sched.advance(0);
    EXPECT_EQ(f.sdk.count("ModifyIPC"), 2);
    ASSERT_TRUE(f.host.current);
    EXPECT_EQ(f.host.current->serial, "CAM1");
}

TEST(AutoVideo, AChangeThatCouldNotBeSentFailsAtOnce) {
    AutoFixture f;
    f.net.localIp = "10.0.0.8";
    // No confirmation can follow a change that was never sent, so the failure must be reported
    // inside the pass and nothing may stay pending.
    f.sdk.modifySendResult = -8;
    f.Add(Cam("CAM1", "192.168.1.10"));
    f.disc.CollectionPass();
    EXPECT_FALSE(f.disc.readdressPending());
    EXPECT_EQ(f.view.lines.back(), (InfoLine{"修改IP:", "失败", InfoKind::Fail}));
}

TEST(AutoVideo, AnUnconfirmedChangeHoldsThePassesThenIsSentAgain) {
    AutoFixture f;
    f.net.localIp = "10.0.0.8";
    // The camera neither answers nor moves, so later passes still see it in the wrong network and
    // would send again if the pending change did not hold them back.
    f.sdk.modifyAnswers = false;
    f.sdk.modifyMovesCamera = false;
    f.Add(Cam("CAM1", "192.168.1.10"));
    f.disc.CollectionPass();
    // While waiting, passes must not add lines either, or the operator would see the camera
    // announced again every second.
    const size_t lines = f.view.lines.size();
    for (int pass = 0; pass < 2; ++pass) {  // one and two seconds later: still waiting
        f.sched.advance(1000);
        f.disc.CollectionPass();
    }
    EXPECT_EQ(f.sdk.count("ModifyIPC"), 1);
    EXPECT_EQ(f.view.lines.size(), lines);
    f.sched.advance(1000);  // three seconds without an answer: try again
    f.sdk.modifyAnswers = true;
    f.disc.CollectionPass();
    f.sched.advance(0);
    EXPECT_EQ(f.sdk.count("ModifyIPC"), 2);
    ASSERT_TRUE(f.host.current);
    // A late confirmation of a change nobody waits for changes nothing.
    f.disc.OnModifyResult(0, -1);
    // The late failure must not drop the device that the second attempt has already logged in.
    EXPECT_EQ(f.host.current->serial, "CAM1");
}

TEST(AutoVideo, AConfirmationAfterTheSearchStoppedIsDropped) {
    AutoFixture f;
    f.net.localIp = "10.0.0.8";
    f.sdk.modifyAnswers = false;
    f.Add(Cam("CAM1", "192.168.1.10"));
    f.disc.StartSearch();
    // Reaches the first pass of the running search, which sends the change.
    f.sched.advance(50);
    ASSERT_EQ(f.sdk.count("ModifyIPC"), 1);
    f.disc.StopSearch();          // the test was stopped ...
    f.disc.OnModifyResult(0, 0);  // ... before the camera's confirmation was handled
    // Stopping the search forgets the pending change, so even a successful answer must not log in
    // a camera for a test that is over.
    EXPECT_EQ(f.sdk.count("Login"), 0);
    EXPECT_FALSE(f.host.current);
}

TEST(AutoVideo, FailedLoginDiscardsDeviceAndStartsReleaseTimer) {
    AutoFixture f;
    f.net.localIp = "10.0.0.8";
    // Zero is not a valid handle, so Login fails although the camera was found in the right
    // network.
    f.sdk.onLogin = [](const std::string&, int, const std::string&, const std::string&) { return 0; };
    f.Add(Cam("CAM1", "10.0.0.77"));
    f.disc.CollectionPass();
    EXPECT_FALSE(f.host.current);
    EXPECT_EQ(f.view.lines.back(), (InfoLine{"设备登录", "失败，请重新搜索设备！", InfoKind::Fail}));
    EXPECT_TRUE(f.sched.isRunning(10023));
    // Stepping 499 ms and then 1 ms fixes the delay at exactly 500 ms.
    f.sched.advance(499);
    EXPECT_TRUE(f.otherTimers.empty());
    f.sched.advance(1);
    EXPECT_EQ(f.otherTimers, std::vector<int>{10023});  // handed to the test run
}

TEST(AutoVideo, CurrentDeviceTakesCloudIdAndFirmwareAfterUpgrade) {
    AutoFixture f;
    auto current = f.table.NewDevice();
    current->UpdateFromSearch(Cam("CAM1", "10.0.0.201"));
    current->firmware = "V1";
    f.host.current = current;
    SearchRecord r = Cam("CAM1", "10.0.0.201", "CLOUD-1");
    r.SetFirmware("V1");
    // Placed first and with its own cloud ID, so matching by position instead of serial would give
    // the current device CLOUD-X.
    f.Add(Cam("OTHER", "10.0.0.9", "CLOUD-X"));
    f.Add(r);
    f.disc.CollectionPass();
    EXPECT_EQ(current->cloudId, "CLOUD-1");
    EXPECT_TRUE(f.host.upgradeChecks.empty());  // not waiting for a reboot
    // The firmware is handed on only when both conditions hold: the host awaits a reboot and the
    // listed version differs from the device's own. V1 against V1 is therefore silent, while V2 is
    // passed to the host.
    f.host.awaitingReboot = true;
    f.disc.CollectionPass();
    EXPECT_TRUE(f.host.upgradeChecks.empty());  // same version
    f.sdk.searchList[1].record.SetFirmware("V2");
    f.sdk.searchList[1].record.SetCloudId("CLOUD-NEW");
    f.disc.CollectionPass();
    EXPECT_EQ(f.host.upgradeChecks, std::vector<std::string>{"V2"});
    EXPECT_EQ(current->cloudId, "CLOUD-1");  // a known cloud ID is kept
    // With a current device set, passes only refresh it: no login, no address change and no lines,
    // not even for OTHER.
    EXPECT_EQ(f.sdk.count("Login"), 0);
    EXPECT_EQ(f.sdk.count("ModifyIPC"), 0);
    EXPECT_TRUE(f.view.lines.empty());
}

// Manual mode: the list refreshes the tested camera's values from every pass, so the camera
// back from its upgrade on another version is judged before its old version is overwritten.
TEST(ManualList, TheTestedCameraBackOnAnotherVersionIsVerified) {
    Fixture f;
    SearchRecord r = Cam("CAM1", "10.0.0.201");
    r.SetFirmware("V1");
    f.Add(Cam("OTHER", "10.0.0.9"));
    f.Add(r);
    f.disc.CollectionPass();
    ASSERT_EQ(f.Rows().size(), 2u);
    f.host.current = f.table.FindBySerial("CAM1");
    ASSERT_TRUE(f.host.current);
    f.host.running = true;
    f.disc.CollectionPass();
    EXPECT_TRUE(f.host.upgradeChecks.empty());  // not waiting for a reboot
    f.host.awaitingReboot = true;
    f.disc.CollectionPass();
    EXPECT_TRUE(f.host.upgradeChecks.empty());  // still the version it had
    f.sdk.searchList[0].record.SetFirmware("V7");  // another camera's version changes nothing
    f.disc.CollectionPass();
    EXPECT_TRUE(f.host.upgradeChecks.empty());
    f.sdk.searchList[1].record.SetFirmware("V2");
    f.disc.CollectionPass();
    EXPECT_EQ(f.host.upgradeChecks, std::vector<std::string>{"V2"});
    EXPECT_EQ(f.host.current->firmware, "V2");  // the list's values are taken all the same
    f.host.running = false;
    f.sdk.searchList[1].record.SetFirmware("V3");
    f.disc.CollectionPass();
    EXPECT_EQ(f.host.upgradeChecks.size(), 1u);  // no run, no check
    EXPECT_EQ(f.sdk.count("Login"), 0);
}

TEST(AutoVideo, NothingHappensWithoutARunningTest) {
    AutoFixture f;
    f.host.running = false;
    f.Add(Cam("CAM1", "192.168.1.10"));
    f.disc.CollectionPass();
    EXPECT_EQ(f.sdk.count("Login") + f.sdk.count("ModifyIPC"), 0);
    EXPECT_TRUE(f.view.lines.empty());
    // In auto-video mode an idle station does not fall back to listing cameras.
    EXPECT_TRUE(f.Rows().empty());
}

TEST(DiscoveryModes, RefreshAndAutoVideoSwitch) {
    Fixture f;
    f.Add(Cam("A", "10.0.0.5"));
    f.disc.StartSearch();
    f.sched.advance(50);
    ASSERT_EQ(f.table.size(), 1u);

    // Refresh stops the search, clears table and rows, and starts again. The StartSearchIPC count
    // of 2 includes the first start above.
    f.disc.Refresh();
    EXPECT_EQ(f.sdk.count("StopSearchIPC"), 1);
    EXPECT_EQ(f.sdk.count("LogoutAll"), 1);
    EXPECT_EQ(f.sdk.count("StartSearchIPC"), 2);
    EXPECT_EQ(f.table.size(), 0u);
    EXPECT_TRUE(f.Rows().empty());
    // The fake still lists camera A, so the restarted search finds it again with its first pass at
    // 50 ms.
    f.sched.advance(50);
    EXPECT_EQ(f.table.size(), 1u);

    // Passes take the mode from the host, while OnAutoVideoSwitched stops or restarts the search
    // and empties the lists, so a switch needs both steps.
    f.host.autoVideo = true;
    f.disc.OnAutoVideoSwitched(true);
    EXPECT_FALSE(f.disc.searching());
    EXPECT_EQ(f.table.size(), 0u);
    EXPECT_TRUE(f.Rows().empty());
    EXPECT_EQ(f.view.listButtons, std::vector<bool>{false});
    // Three seconds would cover several passes; the empty table shows that none ran.
    f.sched.advance(3000);
    EXPECT_EQ(f.table.size(), 0u);

    f.host.autoVideo = false;
    f.disc.OnAutoVideoSwitched(false);
    EXPECT_EQ(f.view.listButtons, (std::vector<bool>{false, true}));
    EXPECT_TRUE(f.disc.searching());
    f.sched.advance(50);
    EXPECT_EQ(f.table.size(), 1u);
}

TEST(ManualAddressChange, NeedsASelectedRow) {
    Fixture f;
    f.Add(Cam("A", "10.0.0.5"));
    f.disc.CollectionPass();
    // The camera is listed but not selected, so the result is null and the operator gets one
    // message box. The later successful call must not add a second.
    EXPECT_FALSE(f.disc.DeviceForAddressChange());
    ASSERT_EQ(f.view.boxes.size(), 1u);
    EXPECT_EQ(f.view.boxes[0], (std::pair<std::string, std::string>{"请选择一个测试设备", "提示"}));
    f.list.SelectRow(0);
    auto d = f.disc.DeviceForAddressChange();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->serial, "A");
    EXPECT_EQ(f.view.boxes.size(), 1u);
}

TEST(ManualAddressChange, SendsTheChangedCopyTenTimes) {
    struct Case {
        const char* name;
        bool dhcp;
        const char* recUser;
        const char* recPass;
        const char* wantIp;
        int wantDhcp;
        const char* wantUser;
        const char* wantPass;
    } cases[] = {
        {"static", false, "", "", "10.1.1.1", 0, "admin", "DEFAULTPW"},
        {"dhcp keeps addresses", true, "", "", "10.0.0.5", 1, "admin", "DEFAULTPW"},
        {"record account", false, "root", "", "10.1.1.1", 0, "root", ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        SearchRecord r = Cam("A", "10.0.0.5");
        r.SetUser(c.recUser);
        r.SetPassword(c.recPass);
        // X takes index 0, so that the index 1 expected for A cannot come from a default value.
        f.Add(Cam("X", "10.0.0.2"));
        f.Add(r);
        f.disc.CollectionPass();
        auto device = f.table.FindBySerial("A");
        Discovery::NetworkChange change{c.dhcp, "10.1.1.1", "255.0.0.0", "10.1.1.254", "", "9.9.9.9"};
        // DEFAULTPW differs from the 907382 of the fixture's account, which shows that the
        // password passed in is used for a record without a user. A record with a user keeps its
        // own password, even an empty one.
        f.disc.SendNetworkChange(*device, change, "DEFAULTPW");
        // The first send at once, then one every 10 ms from a timer: the handler returns at once.
        EXPECT_EQ(f.sdk.count("ModifyIPC"), 1) << c.name;
        // Send number k happens exactly (k - 1) * 10 ms after the first: nothing at 9 ms, the
        // second at 10 ms, the tenth at 90 ms.
        for (int k = 2; k <= 10; ++k) {
            f.sched.advance(9);
            EXPECT_EQ(f.sdk.count("ModifyIPC"), k - 1) << c.name;
            f.sched.advance(1);
            EXPECT_EQ(f.sdk.count("ModifyIPC"), k) << c.name;
        }
        f.sched.advance(1000);
        // The repeat timer stops by itself after the tenth send; the extra second would reveal an
        // eleventh.
        EXPECT_FALSE(f.sched.isRunning(10040));
        auto mods = f.sdk.callsNamed("ModifyIPC");
        ASSERT_EQ(mods.size(), 10u) << c.name;
        for (const auto& m : mods) {
            EXPECT_EQ(m.index, 1) << c.name;
            EXPECT_EQ(m.record.Ip(), c.wantIp) << c.name;
            EXPECT_EQ(m.record.Dhcp(), c.wantDhcp) << c.name;
            EXPECT_EQ(m.user, c.wantUser) << c.name;
            EXPECT_EQ(m.password, c.wantPass) << c.name;
        }
        if (!c.dhcp) {
            EXPECT_EQ(mods[0].record.Mask(), "255.0.0.0");
            EXPECT_EQ(mods[0].record.Gateway(), "10.1.1.254");
            // Unlike the automatic change, an empty DNS field is sent empty and not filled with
            // the gateway.
            EXPECT_EQ(mods[0].record.Dns1(), "");  // typed texts taken as they are
            EXPECT_EQ(mods[0].record.Dns2(), "9.9.9.9");
        }
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The default account comes from the settings file; discovering a camera writes the defaults
// back into a file that lacks them.
TEST(DefaultAccount, DiscoveryWritesAdminAndDefaultPasswordBack) {
    const std::string dir = ::testing::TempDir() + "velmora_device_account/";
    CreateDirectoryPath(dir);
    const std::string path = dir + "config.ini";
    // A file left by an earlier run would already hold an account and hide the write-back being
    // tested.
    std::remove(path.c_str());
    CIniSettings ini(path);
    ASSERT_EQ(ini.WriteString("Config", "autoTest", "0"), 0);  // a file without user and pass
    DeploySettings deploy;
    deploy.DefaultDevicePassword = "907382";
    IniDeviceAccountSource accounts(ini, deploy);

    // The parts are wired by hand here so that the table and discovery share the account source
    // backed by the settings file.
    VirtualScheduler sched;
    FakeCameraSdk sdk;
    NamedLockRegistry locks;
    DeviceTable table(sdk, accounts, locks);
    DeviceListModel list;
    RecordingHost host;
    RecordingView view;
    ScriptedNet net;
    Discovery disc(sdk, sched, table, list, accounts, host, view, net);
    sdk.searchList.push_back({Cam("A", "10.0.0.5"), 0});
    disc.CollectionPass();

    // The file had neither value, so both must have been written by the pass that found camera A.
    EXPECT_EQ(ini.ReadString("user"), "admin");
    EXPECT_EQ(ini.ReadProtected("Config", "pass"), "907382");
    EXPECT_NE(ini.ReadString("Config", "pass"), "907382");  // stored protected, not in the clear
    auto d = table.FindBySerial("A");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->user, "admin");
    EXPECT_EQ(d->password, "907382");

    // An operator's account in the file is used as it is.
    ASSERT_EQ(ini.WriteString("Config", "user", "tester"), 0);
    ASSERT_EQ(ini.WriteProtected("Config", "pass", "s3cret"), 0);
    // The second pass reads the account afresh, so B gets tester and s3cret and not the pair
    // written back for A.
    sdk.searchList.push_back({Cam("B", "10.0.0.6"), 0});
    disc.CollectionPass();
    EXPECT_EQ(table.FindBySerial("B")->user, "tester");
    EXPECT_EQ(table.FindBySerial("B")->password, "s3cret");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// One collection pass reads the settings file once; the next pass sees a changed account.
TEST(DefaultAccount, ABatchAnswersFromOneReadAndEndsWithIt) {
    const std::string dir = ::testing::TempDir() + "velmora_device_batch/";
    CreateDirectoryPath(dir);
    const std::string path = dir + "config.ini";
    // Starts without a file, so the only user in it is the one this test writes.
    std::remove(path.c_str());
    CIniSettings ini(path);
    DeploySettings deploy;
    deploy.DefaultDevicePassword = "907382";
    IniDeviceAccountSource accounts(ini, deploy);
    ASSERT_EQ(ini.WriteString("Config", "user", "first"), 0);
    {
        // The block bounds the batch: while it lives, DefaultAccount keeps giving the account it
        // read first, and its end makes the next call read the file again.
        AccountBatch batch(accounts);
        EXPECT_EQ(accounts.DefaultAccount().user, "first");
        // The write succeeds during the batch, so the "first" returned afterwards comes from the
        // kept account and not from the file.
        ASSERT_EQ(ini.WriteString("Config", "user", "second"), 0);
        EXPECT_EQ(accounts.DefaultAccount().user, "first");  // same pass, same account
    }
    EXPECT_EQ(accounts.DefaultAccount().user, "second");  // outside a batch: read every time
    // One more change shows that the read just before kept nothing: outside a batch a new user is
    // visible with the next call.
    ASSERT_EQ(ini.WriteString("Config", "user", "third"), 0);
    EXPECT_EQ(accounts.DefaultAccount().user, "third");
}

}  // namespace
}  // namespace velmora
