// Arbitrary camera answers (SD state, WiFi configuration and status, 4G status, PTZ read-back,
// alarm-audio list, capture configuration) through the steps that wait for them: no crash, no
// hang, the fail count only grows, and a cleaned SIM number is never longer than 20 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "run/factory_step.h"
#include "run/item_player.h"
#include "step_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    if (size < 1) return 0;
    static const int kCodes[] = {1014, 306, 326, 1027, 1026, 1037, 1103, 1104, 1106, 1107, 1021, 504, 524};
    const int code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    if (CleanIccid(text).size() > 20) std::abort();
    MobileNetStatus m;
    ParseMobileAnswer(text, m);
    if (m.ICCID.size() > 20 || m.IccidList.size() > 1279) std::abort();
    (void)ParseSdAnswer(text);

    velmora::testing::FakeRun run;
    FactorySettingsStep factory(run);
    AutoItemPlayer items(run, [] { return 3; });
    run.steps = {&factory, &items};
    run.device->caps = {1, 1, 1, 1, 1, 0, 1, 0, 0, data[0] & 1};
    run.cfg.devType = data[0] & 2 ? 2 : 1;
    run.cfg.wifi_ssid = "ap";
    run.cfg.enablePtzDirction = 1;
    run.cfg.enablePtzStep = 1;
    run.cfg.items = {{3, 1}, {8, 1}};
    factory.ApplyFactorySettings();
    factory.StartStatusChecks();
    run.state.itemIndex = 0;
    items.PlayItem(0);
    run.clock.advance(1000);  // the alarm item asks for its list
    run.Answer(1103, "");
    run.Answer(1104, "");
    const int before = run.state.failCount;
    run.Answer(code, text);
    run.Answer(code, text);
    if (run.state.failCount < before) std::abort();
    // Every wait of the steps has an end: a bounded time later the item list is done.
    run.clock.advance(200000);
    if (run.finishes.size() != 1) std::abort();
    return 0;
}
