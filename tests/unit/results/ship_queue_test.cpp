// The local store as the line store's queue: which writes queue a run, in what order, and what
// a mark does when the run changed again while it was being sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/results_store.h"
#include "sample_record.h"
#include "temp_dir.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velmora {
namespace {

using testing::SmallRecord;
using testing::TempDir;

std::vector<std::string> Ids(const std::vector<ShipItem>& items) {
    std::vector<std::string> ids;
    for (const ShipItem& i : items) ids.push_back(i.recordId);
    return ids;
}

// A run as it looks just after its start: still running, no end time, only the login phase. The
// serial comes from the start time, so a test that later ends the run by hand has to pass the same
// one, such as "SN-1000" for 1000.
RunRecord Started(std::string id, int64_t start) {
    RunRecord r = SmallRecord(std::move(id), "SN-" + std::to_string(start), start);
    r.outcome = Outcome::Running;
    r.endTimeMillis = 0;
    r.phases.resize(1);
    return r;
}

// The directory is declared before the store because members are built in order and destroyed in
// reverse: the database file is closed before its directory goes.
class ShipQueueTest : public ::testing::Test {
protected:
    TempDir dir;
    ResultsStore store{dir / "results.sqlite", {.busyTimeoutMs = 50}};

    // Reading does not take anything off the queue, so a test may call this repeatedly and get the
    // same items until they are marked as shipped.
    std::vector<ShipItem> Next(int limit = 100) {
        std::vector<ShipItem> items;
        EXPECT_TRUE(store.NextToShip(limit, &items)) << store.LastError();
        return items;
    }
};

TEST_F(ShipQueueTest, AStartAndAnEndAreQueuedThePhasesBetweenAreNot) {
    RunRecord a = Started("a", 1000);
    ASSERT_TRUE(store.Write(a));
    ASSERT_EQ(Ids(Next()), std::vector<std::string>{"a"});
    ASSERT_TRUE(store.MarkShipped(Next()));
    EXPECT_EQ(store.ShipQueueLength(), 0);

    // The write is stored like the others but must not queue the run, as its outcome is still
    // Running.
    a.phases.push_back(a.phases.front());  // a phase ended: the run still runs
    ASSERT_TRUE(store.Write(a));
    EXPECT_TRUE(Next().empty());

    // The same id makes this a new state of run "a", not a second run.
    RunRecord ended = SmallRecord("a", a.serial, 1000);
    ASSERT_TRUE(store.Write(ended));
    const std::vector<ShipItem> items = Next();
    ASSERT_EQ(items.size(), 1u);
    // The queued item carries the full record as last written, in the same text that RecordToJson
    // gives.
    EXPECT_EQ(items[0].json, RecordToJson(ended));
    EXPECT_EQ(items[0].day, ended.Day());
    ASSERT_TRUE(store.MarkShipped(items));
    EXPECT_TRUE(Next().empty());

    ended.label.reprints.push_back({5000, "smudged", "default", 1, "printed", ""});  // a reprint after the run
    ASSERT_TRUE(store.Write(ended));
    EXPECT_EQ(Ids(Next()), std::vector<std::string>{"a"});
}

TEST_F(ShipQueueTest, ChangesLeaveInTheOrderTheyHappenedInBatchesOfTheLimit) {
    ASSERT_TRUE(store.Write(Started("a", 1000)));
    ASSERT_TRUE(store.Write(Started("b", 2000)));
    // A run has one place in the queue. Its end moves it behind b, although it started first, so
    // the order is b, a, c and not a, b, a, c.
    ASSERT_TRUE(store.Write(SmallRecord("a", "SN-1000", 1000)));  // a ends after b started
    ASSERT_TRUE(store.Write(Started("c", 3000)));
    EXPECT_EQ(Ids(Next()), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(Ids(Next(2)), (std::vector<std::string>{"b", "a"}));
    // Marks just the first batch, b and a, which leaves c as the only run waiting.
    ASSERT_TRUE(store.MarkShipped(Next(2)));
    EXPECT_EQ(Ids(Next()), std::vector<std::string>{"c"});
    EXPECT_EQ(store.ShipQueueLength(), 1);
}

// A mark applies to the change that was read, not to the run as such. If it went by the id alone,
// the end written during the sending would leave the queue without having been sent.
TEST_F(ShipQueueTest, ARunThatChangedWhileItWasSentStaysQueued) {
    ASSERT_TRUE(store.Write(Started("a", 1000)));
    const std::vector<ShipItem> sent = Next();  // the sender read the start...
    ASSERT_TRUE(store.Write(SmallRecord("a", "SN-1000", 1000)));  // ...the run ended...
    ASSERT_TRUE(store.MarkShipped(sent));  // ...and then the start was committed
    const std::vector<ShipItem> left = Next();
    ASSERT_EQ(Ids(left), std::vector<std::string>{"a"});
    // The later write gave the run a higher number, and that is how the store tells that the mark
    // is for an older change.
    EXPECT_GT(left[0].seq, sent[0].seq);
    EXPECT_NE(left[0].json.find("\"outcome\":\"FAIL\""), std::string::npos);
    ASSERT_TRUE(store.MarkShipped(sent));  // a late mark of the older change changes nothing
    EXPECT_EQ(store.ShipQueueLength(), 1);
}

TEST_F(ShipQueueTest, ARunLeftRunningIsQueuedAgainWhenItIsMarkedAborted) {
    // A file of its own, so the fixture's store, which is open all the time, has no part in the
    // reopening.
    const std::string path = dir / "killed.sqlite";
    {
        ResultsStore killed(path, {.busyTimeoutMs = 50});
        ASSERT_TRUE(killed.Write(Started("k", 1000)));
        std::vector<ShipItem> items;
        ASSERT_TRUE(killed.NextToShip(10, &items));
        // The start is marked as shipped before the store closes, so what is queued after
        // reopening can only come from the change to aborted.
        ASSERT_TRUE(killed.MarkShipped(items));
    }
    ResultsStore reopened(path, {.busyTimeoutMs = 50});
    ASSERT_EQ(reopened.AbortedAtOpen(), 1);
    std::vector<ShipItem> items;
    ASSERT_TRUE(reopened.NextToShip(10, &items));
    ASSERT_EQ(Ids(items), std::vector<std::string>{"k"});
    EXPECT_NE(items[0].json.find("\"outcome\":\"ABORTED\""), std::string::npos);
}

TEST_F(ShipQueueTest, TheSendersStatusIsKeptForTheStatusCommand) {
    EXPECT_FALSE(store.LoadShipStatus());
    // The two times differ, so a store that swapped them would be noticed.
    ASSERT_TRUE(store.SaveShipStatus({"postgresql://line@db/line", "the line store cannot be reached", 20, 10}));
    // A second, read-only store on the same file shows that the status is in the database and not
    // just in the memory of the store that saved it.
    ResultsStore reader(dir / "results.sqlite", {.busyTimeoutMs = 50, .readOnly = true});
    const std::optional<ShipStatus> s = reader.LoadShipStatus();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->server, "postgresql://line@db/line");
    EXPECT_EQ(s->lastError, "the line store cannot be reached");
    EXPECT_EQ(s->lastErrorMillis, 20);
    EXPECT_EQ(s->lastShippedMillis, 10);
}

}  // namespace
}  // namespace velmora
