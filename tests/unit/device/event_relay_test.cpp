#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "device/event_relay.h"
#include "support/fake_camera_sdk.h"
#include "app/virtual_scheduler.h"

namespace velmora {
namespace {

using testing::FakeCameraSdk;

// Member order matters: relay is declared after sched, sdk and current, so it is destroyed before
// them and its lambda never outlives the pointer it reads. The lambda captures this, so a Fixture
// has to stay where it was constructed.
struct Fixture {
    VirtualScheduler sched;
    FakeCameraSdk sdk;
    FixedDeviceAccountSource accounts{{"admin", "pw"}};
    std::shared_ptr<CDeviceBase> current;
    EventRelay relay{sched, [this] { return current; }};
    std::vector<std::string> got;
    // Baseline for Leaked: buffers that existed before this fixture do not count against its test.
    int liveAtStart = EventRelay::LiveBuffers();

    Fixture() { relay.Register(sdk); }
    // Replaces the device that the relay's lambda returns. A test that skips this call leaves
    // current null, which is how the cases without a device are set up.
    std::shared_ptr<CDeviceBase> MakeCurrent(int handle, int logged_in = 0) {
        current = std::make_shared<CDeviceBase>(sdk, accounts);
        current->handle = handle;
        current->loggedIn = logged_in;
        return current;
    }
    void HandleAllStatus() {
        // The relay accepts a handler for each of these types, and registration itself is part of
        // the check. A recorded line holds the handle of the event, not of the device: type 4 from
        // handle 8 with text x gives "status 4 h8 x", even if the current device has handle 3.
        for (int t : {4, 5, 6, 7, 14, 15, 31, 35, 36, 37, 54})
            EXPECT_TRUE(relay.SetStatusHandler(t, [this](CDeviceBase&, const StatusEvent& e) {
                got.push_back("status " + std::to_string(e.type) + " h" + std::to_string(e.handle) + " " +
                              std::string(e.text));
            }));
    }
    int Leaked() const { return EventRelay::LiveBuffers() - liveAtStart; }
};

TEST(EventRelay, CallbacksOnlyPostAndDispatchHappensOnTheStationThread) {
    Fixture f;
    f.MakeCurrent(3, 1);
    f.relay.SetAuxHandler(1037, [&](CDeviceBase&, int code, std::string_view text) {
        f.got.push_back(std::to_string(code) + ":" + std::string(text));
    });
    std::thread sdk_thread([&] {
        EXPECT_EQ(f.sdk.EmitAux(3, 1037, "<Network4GStatus/>"), 0);
        EXPECT_EQ(f.sdk.EmitAux(3, 1037, "second"), 0);
    });
    // Joining first means both events are queued before the checks, and that reading got cannot
    // race with the emitting thread.
    sdk_thread.join();
    EXPECT_TRUE(f.got.empty());  // nothing ran on the SDK thread
    EXPECT_EQ(f.Leaked(), 2);    // two buffers wait in the queue
    f.sched.runPosted();
    EXPECT_EQ(f.got, (std::vector<std::string>{"1037:<Network4GStatus/>", "1037:second"}));
    EXPECT_EQ(f.Leaked(), 0);
}

TEST(EventRelay, StatusEventsAreFilteredAndRouted) {
    // Status events are not filtered by handle: type 6 from handle 9 still reaches the handler
    // while the device has handle 3. What drops an event here is a missing device or a type
    // without a handler. A wantLoggedIn of -1 marks the rows that have no device whose flag could
    // be read.
    struct Case {
        const char* name;
        bool hasCurrent;
        int deviceHandle, loggedIn;
        int eventHandle, type;
        std::vector<std::string> want;
        int wantLoggedIn;
    } cases[] = {
        // The relay never marks a login: the handler sees the flag as it was.
        {"login accepted", true, 3, 0, 3, 4, {"status 4 h3 x"}, 0},
        {"login of another handle reaches the handler to judge", true, 3, 0, 8, 4, {"status 4 h8 x"}, 0},
        {"login confirmed twice", true, 3, 1, 3, 4, {"status 4 h3 x"}, 1},
        {"no current device", false, 3, 0, 3, 4, {}, -1},
        {"no current device, failure", false, 3, 0, 3, 5, {}, -1},
        {"login failed", true, 3, 1, 3, 5, {"status 5 h3 x"}, 1},
        {"other handle's talk applies to current", true, 3, 1, 9, 6, {"status 6 h9 x"}, 1},
        {"wrong account", true, 3, 0, 3, 31, {"status 31 h3 x"}, 0},
        {"upload progress", true, 3, 1, 3, 54, {"status 54 h3 x"}, 1},
        {"type 2 ignored", true, 3, 1, 3, 2, {}, 1},
        {"unknown ignored", true, 3, 1, 3, 99, {}, 1},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.HandleAllStatus();
        // Making the device after the handlers are registered works because the relay asks for it
        // through the lambda instead of keeping one from construction.
        if (c.hasCurrent) f.MakeCurrent(c.deviceHandle, c.loggedIn);
        EXPECT_EQ(f.sdk.EmitStatus(c.eventHandle, c.type, "x"), 0) << c.name;
        f.sched.runPosted();
        EXPECT_EQ(f.got, c.want) << c.name;
        // current is null in the -1 rows, so this condition also guards the dereference.
        if (c.wantLoggedIn >= 0) {
            EXPECT_EQ(f.current->loggedIn, c.wantLoggedIn) << c.name;
        }
        EXPECT_EQ(f.Leaked(), 0) << c.name;
    }
}

TEST(EventRelay, RawStatusEventCarries168BytesAndIsIgnored) {
    Fixture f;
    f.MakeCurrent(3, 1);
    // Not a dispatched type: no handler can be registered for it, and it is dropped.
    EXPECT_FALSE(f.relay.SetStatusHandler(23, [](CDeviceBase&, const StatusEvent&) {}));
    unsigned char raw[200];
    // Each byte is its index plus one, except a zero at index 5. That zero tells the two copy
    // rules apart: a raw copy carries on past it, a text copy ends there.
    for (int i = 0; i < 200; ++i) raw[i] = static_cast<unsigned char>(i == 5 ? 0 : i + 1);
    // Calls the SDK entry point directly, with the relay as the user pointer. The event is queued
    // like others and takes a buffer; it is dropped, and the buffer freed, when the queue runs.
    EXPECT_EQ(EventRelay::OnStatusCallback(3, 23, reinterpret_cast<const char*>(raw), &f.relay), 0);
    EXPECT_EQ(f.Leaked(), 1);
    f.sched.runPosted();
    EXPECT_EQ(f.Leaked(), 0);

    // The buffer layout: 168 raw bytes (zeros included) for type 23, text for the others.
    PostedBuffer b;
    EventRelay::FillStatus(b, 23, reinterpret_cast<const char*>(raw));
    EXPECT_EQ(b.code, 23);
    EXPECT_EQ(std::memcmp(b.data, raw, 168), 0);
    // The source has 200 bytes, so a copy that ran past 168 would leave nonzero values here.
    for (std::size_t i = 168; i < kPostedDataSize; ++i) ASSERT_EQ(b.data[i], 0) << i;
    PostedBuffer t;
    EventRelay::FillStatus(t, 5, reinterpret_cast<const char*>(raw));
    EXPECT_EQ(t.code, 5);
    EXPECT_EQ(std::string(t.data), "\x01\x02\x03\x04\x05");  // text stops at the zero byte
    // raw[6] is 7, so a zero here shows that nothing after the terminator was copied.
    EXPECT_EQ(t.data[6], 0);
}

TEST(EventRelay, RawCopyStopsAt168BytesTextCopyAt10239) {
    // The copy rules seen through a handler: text events deliver at most 10239 characters.
    Fixture f;
    f.MakeCurrent(3, 1);
    std::string seen;
    f.relay.SetAuxHandler(306, [&](CDeviceBase&, int, std::string_view t) { seen = std::string(t); });
    std::string longText(12000, 'w');
    f.sdk.EmitAux(3, 306, longText.c_str());
    f.sched.runPosted();
    EXPECT_EQ(seen.size(), 10239u);
    // seen still holds the long text from the previous event, so finding it empty below proves
    // that the handler ran for the null text and was not skipped.
    f.sdk.EmitAux(3, 306, nullptr);  // no text: an empty answer
    f.sched.runPosted();
    EXPECT_EQ(seen, "");
    EXPECT_EQ(f.Leaked(), 0);
}

// Unlike status events, aux answers are dropped when their handle is not that of the current
// device. The code is masked to its low 24 bits before the lookup, and the handler receives the
// masked value: 0x5A000450 becomes 0x450, which is 1104. The callback returns 0 even for answers
// that are dropped later, since the filtering happens on dispatch.
TEST(EventRelay, AnswersAreFilteredByHandleAndRoutedByLow24Bits) {
    struct Case {
        const char* name;
        bool hasCurrent;
        int answerHandle;
        int code;
        std::vector<std::string> want;
    } cases[] = {
        {"own answer", true, 3, 1104, {"1104"}},
        {"high bits ignored", true, 3, (0x5A << 24) | 1104, {"1104"}},
        {"other handle dropped", true, 4, 1104, {}},
        {"no current device", false, 3, 1104, {}},
        {"unknown code", true, 3, 1105, {}},
        {"unknown after masking", true, 3, (1 << 24) | 7, {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        if (c.hasCurrent) f.MakeCurrent(3, 1);
        f.relay.SetAuxHandler(1104, [&](CDeviceBase&, int code, std::string_view) {
            f.got.push_back(std::to_string(code));
        });
        EXPECT_EQ(f.sdk.EmitAux(c.answerHandle, c.code, "<x/>"), 0) << c.name;
        f.sched.runPosted();
        EXPECT_EQ(f.got, c.want) << c.name;
        EXPECT_EQ(f.Leaked(), 0) << c.name;
    }
}

TEST(EventRelay, DispatchTableCoversTheStationCodesOnly) {
    Fixture f;
    for (int code : {1020, 335, 1103, 1104, 1106, 1107, 1014, 306, 326, 1027, 1026, 1037, 1021, 504, 524,
                     502, 522, 1059, 1060})
        EXPECT_TRUE(f.relay.SetAuxHandler(code, [](CDeviceBase&, int, std::string_view) {})) << code;
    // A code or type outside the table is refused on registration, so a false result tells the
    // caller that its handler would never run.
    for (int code : {0, 1101, 1102, 1042, 1084, 1057, 525})
        EXPECT_FALSE(f.relay.SetAuxHandler(code, [](CDeviceBase&, int, std::string_view) {})) << code;
    for (int type : {0, 2, 23, 99}) EXPECT_FALSE(f.relay.SetStatusHandler(type, [](CDeviceBase&, const StatusEvent&) {}));
}

TEST(EventRelay, CapabilityAnswerIsLeftToItsHandler) {
    Fixture f;
    auto d = f.MakeCurrent(3, 1);
    std::vector<std::string> seen;
    f.relay.SetAuxHandler(1020, [&](CDeviceBase& dev, int, std::string_view text) {
        seen.push_back(std::string(text) + " ptz=" + std::to_string(dev.caps.ptz_control));
    });
    f.sdk.EmitAux(3, 1020, "ptz_control storage_support");
    f.sdk.EmitAux(7, 1020, "mobile_net");  // another session's answer never reaches the handler
    f.sched.runPosted();
    // The flags are still unset when the handler runs: applying them is its decision.
    EXPECT_EQ(seen, std::vector<std::string>{"ptz_control storage_support ptz=0"});
    EXPECT_EQ(d->caps, CapabilityFlags{});
}

TEST(EventRelay, FactoryEventsAreHandedOverByTheirOwnPost) {
    Fixture f;
    std::vector<std::string> seen;
    // No device is made current in this test, yet the events are delivered. Codes 13 and 0 are
    // accepted by the callback with 0 but never reach the handler.
    f.relay.SetFactoryHandler([&](int code, int light, int work) {
        seen.push_back(std::to_string(code) + "/" + std::to_string(light) + "/" + std::to_string(work));
    });
    std::thread t([&] {
        for (int code : {12, 13, 14, 16, 0}) EXPECT_EQ(f.sdk.EmitFactory(code, 2, 1), 0);
    });
    t.join();
    EXPECT_TRUE(seen.empty());
    f.sched.runPosted();
    EXPECT_EQ(seen, (std::vector<std::string>{"12/2/1", "14/2/1", "16/2/1"}));
}

TEST(EventRelay, AllocationFailureDropsTheAnswer) {
    Fixture f;
    f.MakeCurrent(3, 1);
    f.HandleAllStatus();
    f.relay.SetAuxHandler(1014, [&](CDeviceBase&, int, std::string_view) { f.got.push_back("aux"); });
    f.relay.SetAllocator([] { return static_cast<PostedBuffer*>(nullptr); });
    // Without a buffer nothing is posted, which is why runPosted finds no work. The two callbacks
    // report it differently: the aux one returns -1, the status one still returns 0.
    EXPECT_EQ(f.sdk.EmitAux(3, 1014, "sd"), -1);
    EXPECT_EQ(f.sdk.EmitStatus(3, 5, "x"), 0);
    EXPECT_EQ(f.sched.runPosted(), 0);
    EXPECT_TRUE(f.got.empty());
    EXPECT_EQ(f.Leaked(), 0);
}

TEST(EventRelay, QueuedBuffersAreFreedWhateverHappensToTheEvent) {
    const int live_before = EventRelay::LiveBuffers();
    FakeCameraSdk sdk;
    {
        // The scheduler goes away with events still queued.
        VirtualScheduler sched;
        // The relay is declared after the scheduler, so it is destroyed first and the queue
        // second. runPosted is never called in this block, so the buffers must be freed by
        // destroying the queued events. The null device does not prevent posting.
        EventRelay relay(sched, [] { return std::shared_ptr<CDeviceBase>(); });
        relay.Register(sdk);
        sdk.EmitAux(1, 1014, "a");
        sdk.EmitStatus(1, 4, "b");
        EXPECT_EQ(EventRelay::LiveBuffers() - live_before, 2);
    }
    EXPECT_EQ(EventRelay::LiveBuffers(), live_before);
    {
        // The relay goes first: its queued events run as no-ops and free their buffers.
        VirtualScheduler sched;
        std::shared_ptr<CDeviceBase> current;
        int dispatched = 0;
        {
            EventRelay relay(sched, [&] { return current; });
            // The SDK object is reused from the block above, so it must be given the new relay
            // before the next event is emitted.
            relay.Register(sdk);
            relay.SetAuxHandler(1014, [&](CDeviceBase&, int, std::string_view) { ++dispatched; });
            sdk.EmitAux(1, 1014, "a");
        }
        // The queued event still counts as run after its relay is gone; it just must not touch the
        // relay or call the handler.
        EXPECT_EQ(sched.runPosted(), 1);
        EXPECT_EQ(dispatched, 0);
    }
    EXPECT_EQ(EventRelay::LiveBuffers(), live_before);
}

}  // namespace
}  // namespace velmora
