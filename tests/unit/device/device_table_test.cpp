#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "device/device_table.h"
#include "support/fake_camera_sdk.h"

namespace velmora {
namespace {

using testing::FakeCameraSdk;

struct Fixture {
    FakeCameraSdk sdk;
    FixedDeviceAccountSource accounts{{"admin", "907382"}};
    NamedLockRegistry locks;
    DeviceTable table{sdk, accounts, locks};
};

TEST(DeviceTable, AddFromSearchKeepsOneDevicePerSerial) {
    Fixture f;
    const SearchRecord a = FakeCameraSdk::MakeRecord("SN-A", "10.0.0.5");
    SearchRecord a2 = FakeCameraSdk::MakeRecord("SN-A", "10.0.0.99");
    const SearchRecord b = FakeCameraSdk::MakeRecord("SN-B", "10.0.0.6");
    EXPECT_EQ(f.table.AddFromSearch(nullptr, 0), -1);
    EXPECT_EQ(f.table.AddFromSearch(&a, 3), 0);
    EXPECT_EQ(f.table.AddFromSearch(&a2, 4), -2);  // same serial in one pass: table unchanged
    EXPECT_EQ(f.table.AddFromSearch(&b, -1), 0);
    ASSERT_EQ(f.table.size(), 2u);
    EXPECT_EQ(f.table.At(0)->serial, "SN-A");
    EXPECT_EQ(f.table.At(0)->ip, "10.0.0.5");
    EXPECT_EQ(f.table.At(0)->searchIndex, 3);
    EXPECT_EQ(f.table.At(1)->serial, "SN-B");
    EXPECT_EQ(f.table.At(1)->searchIndex, 0);  // a negative index is not stored
}

TEST(DeviceTable, FindBySerialIsExactAndEmptyFindsNothing) {
    Fixture f;
    const SearchRecord nameless = FakeCameraSdk::MakeRecord("", "10.0.0.1");
    const SearchRecord a = FakeCameraSdk::MakeRecord("SN-A", "10.0.0.5");
    ASSERT_EQ(f.table.AddFromSearch(&nameless, 0), 0);
    ASSERT_EQ(f.table.AddFromSearch(&a, 1), 0);
    struct Case {
        const char* serial;
        const char* wantIp;  // null: none
    } cases[] = {{"", nullptr}, {"SN-A", "10.0.0.5"}, {"sn-a", nullptr}, {"SN-", nullptr}, {"SN-AB", nullptr}};
    for (const auto& c : cases) {
        auto d = f.table.FindBySerial(c.serial);
        if (c.wantIp) {
            ASSERT_TRUE(d) << c.serial;
            EXPECT_EQ(d->ip, c.wantIp);
        } else {
            EXPECT_FALSE(d) << c.serial;
        }
    }
}

TEST(DeviceTable, ClearDevicesEmptiesAndLogsOutAllEvenWhenEmpty) {
    Fixture f;
    EXPECT_EQ(f.table.ClearDevices(), 0);
    EXPECT_EQ(f.sdk.count("LogoutAll"), 1);
    const SearchRecord a = FakeCameraSdk::MakeRecord("SN-A", "10.0.0.5");
    f.table.AddFromSearch(&a, 0);
    f.table.At(0)->handle = 3;
    EXPECT_EQ(f.table.ClearDevices(), 0);
    EXPECT_EQ(f.table.size(), 0u);
    EXPECT_EQ(f.sdk.count("LogoutAll"), 2);
    EXPECT_EQ(f.sdk.count("Logout"), 0);  // one SDK call ends every session
    EXPECT_FALSE(f.table.FindBySerial("SN-A"));
}

// Refresh during a manual test clears the table while the current device is a member.
TEST(DeviceTable, CurrentDeviceOutlivesAClearAndIsMarkedLoggedOut) {
    Fixture f;
    const SearchRecord a = FakeCameraSdk::MakeRecord("SN-A", "10.0.0.5");
    f.table.AddFromSearch(&a, 0);
    std::shared_ptr<CDeviceBase> current = f.table.FindBySerial("SN-A");
    current->handle = 12;
    current->loggedIn = 1;
    std::weak_ptr<CDeviceBase> watch = current;
    f.table.ClearDevices();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(current->serial, "SN-A");
    EXPECT_EQ(current->handle, 0);  // LogoutAll ended its session
    EXPECT_EQ(current->loggedIn, 0);
    EXPECT_EQ(current->StartMicTest(), -1);  // no command goes to the dead session
    EXPECT_EQ(f.sdk.count("SystemControl"), 0);
    current.reset();
    EXPECT_TRUE(watch.expired());  // freed once the test lets go of it
}

TEST(NamedLock, IsReentrantAndExcludesOtherThreads) {
    NamedLockRegistry locks;
    locks.LockByName(kDeviceArrayLock);
    locks.LockByName(kDeviceArrayLock);  // the owning thread may enter again
    EXPECT_EQ(locks.size(), 1u);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        locks.LockByName(kDeviceArrayLock);
        entered = true;
        locks.UnlockByName(kDeviceArrayLock);
    });
    locks.UnlockByName(kDeviceArrayLock);
    // Still held once: the other thread cannot have entered. (No timing: checked while held.)
    EXPECT_FALSE(entered.load());
    locks.UnlockByName(kDeviceArrayLock);
    other.join();
    EXPECT_TRUE(entered.load());
    locks.UnlockByName("NEVER_LOCKED");  // unknown names are ignored
    EXPECT_EQ(locks.size(), 1u);
}

}  // namespace
}  // namespace velmora
