// camsim's side of the factory phases: firmware images, the WiFi join rule, recorded lamp and
// PTZ times.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "camera_state.h"

using namespace camsim;

namespace {

// The installed version that images are checked against; the cases below differ from it in model
// name or in the number of blank-separated fields.
const std::string kCurrent = "IPC-X1 V1.0.3 build 2025-01-02 10:00:00";

TEST(CamsimFirmwareImage, MadeImagesAreAcceptedAndDamageIsCaught) {
    // sodium_init gives 0 the first time and 1 when the library is already set up, so both count
    // as success.
    ASSERT_GE(sodium_init(), 0);
    const std::string v = "IPC-X1 V1.0.4 build 2025-03-04 05:06:07";
    const std::string image = MakeFirmwareImage(v, std::string(5000, 'p'));
    EXPECT_EQ(FirmwareVersionOf(image), v);
    const auto ok = CheckFirmwareImage(image, kCurrent);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.version, v);

    std::string flipped = image;
    // Flips a single bit and leaves the length alone, so only a check over the content can notice
    // it.
    flipped[flipped.size() - 10] ^= 1;
    std::string cut = image.substr(0, image.size() - 1);
    // Status -1 stands for damaged content, -3 for a wrong model or a header that cannot be used,
    // and 0 for an accepted image.
    const struct {
        const char* what;
        std::string image;
        int status;
    } cases[] = {
        {"payload byte changed", flipped, -1},
        {"payload cut short", cut, -1},
        {"another model", MakeFirmwareImage("IPC-Y2 V1.0.4 build 2025-03-04 05:06:07", "p"), -3},
        {"four version fields", MakeFirmwareImage("IPC-X1 V1.0.4 2025-03-04 05:06:07", "p"), -3},
        {"not an image", "MZ\x90", -3},
        {"form 1 (no checksum) still read", "VELMORA-FIRMWARE 1\nversion: " + v + "\n\nDATA", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckFirmwareImage(c.image, kCurrent).status, c.status) << c.what;
}

TEST(CamsimWifi, JoinsOnlyTheTestRouter) {
    State s = DefaultState();
    s["wifi_enable"] = "1";
    s["wifi_ssid"] = "factory-ap";
    s["wifi_key"] = "k1";
    EXPECT_TRUE(WifiJoins(s));  // no router in the profile: any network
    s["router_ssid"] = "factory-ap";
    s["router_key"] = "k1";
    EXPECT_TRUE(WifiJoins(s));
    s["wifi_key"] = "wrong";
    EXPECT_FALSE(WifiJoins(s));
    s["wifi_key"] = "k1";
    // The key is right again at this point, so the refusal comes from the switch alone.
    s["wifi_enable"] = "0";
    EXPECT_FALSE(WifiJoins(s));
}

TEST(CamsimStamps, LampOnTimesAndPtzMoves) {
    State s = DefaultState();
    Effects fx;
    // The stamp comes before the request is applied, while the state still holds the lamp's
    // previous setting; that is what tells a repeated switch-on from a new one.
    auto light = [&](const std::string& req, int64_t now) {
        StampLight(req, now, s);
        HandleRequest(RequestKind::SystemControl, 1101, req, s, fx);
    };
    light(R"(<REQUEST_PARAM index="2" open="1" brightness="100" />)", 1000);
    light(R"(<REQUEST_PARAM index="2" open="1" brightness="100" />)", 1500);  // already on
    light(R"(<REQUEST_PARAM index="2" open="0" brightness="0" />)", 4000);
    // The repeat at 1500 must not restart the clock: 4000 - 1000 gives 3000, whereas counting from
    // 1500 would give 2500.
    EXPECT_EQ(s["light2_on_at"], "1000");
    EXPECT_EQ(s["light2_off_at"], "4000");
    EXPECT_EQ(s["light2_on_ms"], "3000");
    EXPECT_EQ(s["lights_log"], "light2:on@1000,light2:off@4000");

    // Command 19 starts the move to the left and 26 stops it, so the move lasts 5100 - 100 = 5000
    // ms. The second stop leaves the log and duration as they were, but ptz_stops still counts it.
    StampPtz(19, 100, s);
    ApplyPtz(4, 19, 5, 5, "", s);
    StampPtz(26, 5100, s);
    ApplyPtz(4, 26, 5, 5, "", s);
    StampPtz(26, 5200, s);  // a repeated stop changes nothing
    ApplyPtz(4, 26, 5, 5, "", s);
    EXPECT_EQ(s["ptz_last_move"], "left");
    EXPECT_EQ(s["ptz_last_move_ms"], "5000");
    EXPECT_EQ(s["ptz_log"], "left@100,left:stop@5100");
    EXPECT_EQ(s["ptz_stops"], "2");
}

}  // namespace
