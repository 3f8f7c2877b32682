#pragma once
// The sequencer on the virtual clock, with the fake SDK behind the real relay and discovery, a
// recording view, the template "CamA" (no report, print or firmware check) in a private folder
// and a test log there. The steps and the observer are the test's own; one camera, SN1 at
// 192.168.1.201, is in the fake SDK's search list.
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "../app/temp_dir.h"
#include "app/background.h"
#include "server/dealer_state.h"
#include "device/device_list_model.h"
#include "device/device_table.h"
#include "device/discovery.h"
#include "device/event_relay.h"
#include "support/fake_camera_sdk.h"
#include "device/named_lock.h"
#include "support/recording_host.h"
#include "run/sequencer.h"
#include "run/test_config.h"
#include "app/test_log.h"
#include "app/virtual_scheduler.h"

namespace velmora::testing {

struct SequencerStation {
    TempDir dir;
    VirtualScheduler sched;
    FakeCameraSdk sdk;
    RecordingView view;
    TestConfigModel config;
    DealerState dealer;
    std::unique_ptr<BackgroundRunner> bg;
    CTestLog log{dir / "TestLog", {}, [] { return std::time_t(1765800000); }};
    FixedDeviceAccountSource accounts{{"admin", "907382"}};
    NamedLockRegistry locks;
    DeviceTable table{sdk, accounts, locks};
    DeviceListModel list;
    ScriptedNet net;
    Sequencer seq{SequencerParts{sched, sdk, view, config, dealer, *bg, log, table, list, net}, {}};
    Discovery disc{sdk, sched, table, list, accounts, seq, view, net};
    EventRelay relay{sched, [this] { return seq.CurrentDevice(); }};

    // The worker runs each job at once on the caller's thread (MakeInlineRunner), unless
    // `make_runner` gives another (a test that plays the worker itself).
    explicit SequencerStation(std::function<std::unique_ptr<BackgroundRunner>(Scheduler&)> make_runner = {})
        : bg(make_runner ? make_runner(sched) : MakeInlineRunner(sched)) {
        config.setTemplateDir(dir / "TestForm/");
        config.name = "CamA";
        config.Load();  // writes the missing template
        config.Load();  // reads it and binds its label layout (the SIM number shown)
        config.uploadServer = 0;
        config.enableAutoPrint = 0;
        config.enableFirmwareVerCheck = 0;
        seq.SetDiscovery(&disc);
        relay.Register(sdk);
        ConnectRelay(relay, seq);
        sched.setTimerHandler([this](int id) { seq.OnTimer(id); });
        sdk.searchList = {{FakeCameraSdk::MakeRecord("SN1", "192.168.1.201")}};
    }
    SequencerStation(const SequencerStation&) = delete;
    SequencerStation& operator=(const SequencerStation&) = delete;

    std::shared_ptr<CDeviceBase> dev() { return seq.CurrentDevice(); }
    // Manual mode: the camera is listed and its row selected.
    void SelectCamera() {
        table.AddFromSearch(&sdk.searchList[0].record, 0);
        list.AppendRow({"192.168.1.201", "SN1", ""});
        list.SelectRow(0);
    }
    // The information lines containing `part`.
    int Lines(const std::string& part) const { return view.CountLines(part); }
};

}  // namespace velmora::testing
