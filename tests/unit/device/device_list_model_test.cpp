#include <gtest/gtest.h>

#include "device/device_list_model.h"

namespace velmora {
namespace {

struct Log final : DeviceListObserver {
    std::vector<std::string> events;
    void OnRowAdded(int row, const DeviceRow& d) override {
        events.push_back("add " + std::to_string(row) + " " + d.ip + " " + d.serial + " " + d.cloudId);
    }
    void OnRowChanged(int row, const DeviceRow& d) override {
        events.push_back("chg " + std::to_string(row) + " " + d.ip + " " + d.serial + " " + d.cloudId);
    }
    void OnRowsCleared() override { events.push_back("clear"); }
};

TEST(DeviceListModel, ObserversSeeAddsRealChangesAndClears) {
    DeviceListModel m;
    Log log;
    m.AddObserver(&log);
    m.AppendRow({"10.0.0.5", "A", ""});
    m.AppendRow({"10.0.0.6", "B", "C1"});
    // The result tells whether the serial was found, not whether data changed: 1 here, 0 for Z
    // below.
    EXPECT_EQ(m.UpdateRowsBySerial("A", "10.0.0.5", ""), 1);  // same data: no event
    EXPECT_EQ(m.UpdateRowsBySerial("A", "10.0.0.7", "CLOUD"), 1);
    EXPECT_EQ(m.UpdateRowsBySerial("Z", "1.1.1.1", ""), 0);
    m.SelectRow(1);
    EXPECT_EQ(m.SelectedSerial(), "B");
    m.DeleteAllRows();
    EXPECT_EQ(m.selectedRow(), -1);
    EXPECT_EQ(m.SelectedSerial(), "");
    m.RemoveObserver(&log);
    m.AppendRow({"x", "y", "z"});
    const std::vector<std::string> want = {"add 0 10.0.0.5 A ", "add 1 10.0.0.6 B C1",
                                           "chg 0 10.0.0.7 A CLOUD", "clear"};
    EXPECT_EQ(log.events, want);
}

TEST(DeviceListModel, SelectionOutsideTheRowsIsNoSelection) {
    DeviceListModel m;
    m.AppendRow({"1", "A", ""});
    // With one row only index 0 is valid, so 1 is the first index past the end.
    for (int row : {-5, 1, 7}) {
        m.SelectRow(row);
        EXPECT_EQ(m.selectedRow(), -1) << row;
    }
    m.SelectRow(0);
    EXPECT_EQ(m.selectedRow(), 0);
}

}  // namespace
}  // namespace velmora

#include <cstdio>

#include "device/device_list_text_view.h"

namespace velmora {
namespace {

TEST(DeviceListTextView, PrintsHeaderThenEachRowAsItAppearsAndChanges) {
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    DeviceListModel m;
    DeviceListTextView view(f);
    m.AddObserver(&view);
    view.PrintHeader();
    m.AppendRow({"10.0.0.5", "SN-A", ""});
    m.AppendRow({"10.0.0.6", "SN-B", "CLOUD-B"});
    m.UpdateRowsBySerial("SN-A", "10.0.0.5", "CLOUD-A");
    m.UpdateRowsBySerial("SN-B", "10.0.0.6", "CLOUD-B");  // unchanged: no line
    // A stream opened for update must be repositioned between writing and reading.
    std::rewind(f);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) text += buf;
    std::fclose(f);
    // An empty cloud ID prints as "-", and a change adds a new line instead of replacing the old
    // one.
    EXPECT_EQ(text,
              "IP地址 序列号 云ID\n"
              "10.0.0.5 SN-A -\n"
              "10.0.0.6 SN-B CLOUD-B\n"
              "10.0.0.5 SN-A CLOUD-A\n");
}

TEST(DeviceListTextView, WhatACameraAnnouncesIsShownNotObeyed) {
    EXPECT_EQ(DeviceListTextView::FormatRow({"10.0.0.5", "SN\x1b]0;x\x07\x1b[2J", "ID\x1b[32m云"}),
              "10.0.0.5 SN\\x1b]0;x\\x07\\x1b[2J ID\\x1b[32m云");
}

}  // namespace
}  // namespace velmora
