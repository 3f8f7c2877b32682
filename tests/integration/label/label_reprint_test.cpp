// `velmora label reprint`: a camera's label printed again from its run record in the results
// store, through the private CUPS, and the reprint recorded with its reason and job; refused
// for a camera that did not pass, and recorded as failed when the printer cannot print it.
#include <gtest/gtest.h>


#include "app/velmora_app.h"
#include "cups_sandbox.h"
#include "label/label_geometry.h"
#include "label/label_layout.h"
#include "label_images.h"
#include "results/results_store.h"

namespace velmora {
namespace {

using testing::CupsSandbox;
using testing::RunCommand;

// Makes one record to seed the results store. The cloud ID is "VLM-" plus the serial, so
// EF00000000000001 gives VLM-EF00000000000001, the value the print test reads back from the QR
// code. An empty failed_phase leaves both countedFailures and firstFailure unset.
RunRecord CameraRun(const std::string& serial, Outcome outcome, const std::string& failed_phase = {}) {
    RunRecord r;
    r.recordId = NewRecordId();
    r.stationId = "line-1";
    r.templateName = "Cam";
    r.mode = "auto";
    r.serial = serial;
    r.cloudId = "VLM-" + serial;
    r.iccid = "8986011234567890123";
    r.mac = "A1:B2:C3:D4:E5:F6";
    r.startTimeMillis = 1798000000000;
    r.endTimeMillis = r.startTimeMillis + 60000;
    r.outcome = outcome;
    // The one counted failure is also kept as firstFailure. For "wifi" the phase is wifi and the
    // text "failed at wifi", which the refusal test expects to see joined as "wifi: failed at
    // wifi".
    if (!failed_phase.empty()) {
        r.countedFailures.push_back({failed_phase, "", "failed at " + failed_phase});
        r.firstFailure = r.countedFailures.front();
    }
    // Every outcome but Pass gets "failed" here; the print test checks that a reprint leaves this
    // field alone.
    r.label.state = outcome == Outcome::Pass ? "printed" : "failed";
    return r;
}

// googletest builds a new fixture object for each test, so each has its own CUPS, workspace and
// store, and jobs and reprints are counted from zero.
class LabelReprintTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.ok()) << sandbox.log;
        ws = sandbox.dir + "/workspace";
        ASSERT_EQ(RunCommand(velmora + " template add Cam --workspace " + ws).exit_code, 0);
        // Local to SetUp, so this handle is gone before a test starts the velmora process that
        // works on the same database.
        ResultsStore store(ws + "/Results/results.sqlite");
        ASSERT_TRUE(store.Usable()) << store.Opened();
        // The station is testing a fourth camera meanwhile: its record is RUNNING.
        for (const RunRecord& r : {CameraRun("EF00000000000001", Outcome::Pass), CameraRun("EF00000000000002", Outcome::Fail, "wifi"),
                                   CameraRun("EF00000000000003", Outcome::Fail, "label"),
                                   CameraRun("EF00000000000004", Outcome::Running)})
            ASSERT_TRUE(store.Write(r)) << store.LastError();
    }
    // Runs the built binary through the shell with CUPS_SERVER pointing at the sandbox. The
    // arguments are pasted in as they are, so a reason with spaces has to bring its own quotes.
    testing::CommandResult Reprint(const std::string& args) {
        return RunCommand("CUPS_SERVER=" + sandbox.socket() + " " + velmora + " label reprint " + args +
                          " --workspace " + ws + " --wait 30");
    }
    // Opens the database afresh on each call, so it reads what the velmora process has written by
    // then. A serial without a record fails the test but returns a default RunRecord, which spares
    // callers from dereferencing an empty optional.
    RunRecord Stored(const std::string& serial) {
        ResultsStore store(ws + "/Results/results.sqlite", ResultsStore::Options{.readOnly = true});
        FindResult f = store.Find(serial);
        EXPECT_TRUE(f.record) << f.error;
        return f.record ? *f.record : RunRecord{};
    }

    CupsSandbox sandbox;
    std::string ws;
    const std::string velmora = std::string(VELMORA_BINARY_DIR) + "/bin/velmora";
};

TEST_F(LabelReprintTest, PrintsTheRecordedValuesAgainAndKeepsTheReasonAndJob) {
    // A camera that passed, and one whose only failure was its label (the printer was out).
    for (const char* serial : {"EF00000000000001", "EF00000000000003"}) {
        SCOPED_TRACE(serial);
        // Drops the previous camera's job; otherwise the second pass would count two jobs instead
        // of one.
        sandbox.ClearJobs();
        const testing::CommandResult r = Reprint(std::string(serial) + " --reason 'label torn at packing' --printer label");
        ASSERT_EQ(r.exit_code, 0) << r.out;
        const std::vector<std::string> jobs = sandbox.Jobs();
        ASSERT_EQ(jobs.size(), 1u);
        // The recorded cloud ID is what the QR code carries.
        const testing::GreyImage page = testing::ToGrey(testing::RasterisePdf(jobs[0], 203));
        TipsConfig layout;
        InitLabelLayout(layout);
        ASSERT_TRUE(LoadLabelLayout(layout, ws + "/Data/TestForm/Cam_printFrom.xml"));
        // Has to match the 203 dpi the PDF was rasterised at, because the QR rectangle is worked
        // out in pixels and cropped from that page.
        const float mm = MmPerPixel(203);
        const PixelRect qr = ComponentRect(layout.components[kLabelIndexQr], LabelRectOnPage(layout, 0, mm, mm), mm, mm);
        std::string why;
        EXPECT_EQ(testing::ReadBoth(testing::Crop(page, qr, 0), testing::Symbology::kQr, &why).value_or("?"),
                  std::string("VLM-") + serial)
            << why;
        const RunRecord stored = Stored(serial);
        // An ASSERT, since the next line indexes the first entry. Each serial has been reprinted
        // just once at this point.
        ASSERT_EQ(stored.label.reprints.size(), 1u);
        const LabelReprint& p = stored.label.reprints[0];
        EXPECT_EQ(p.reason, "label torn at packing");
        EXPECT_EQ(p.printer, "label");
        EXPECT_EQ(p.jobs, 1);
        EXPECT_EQ(p.state, "printed");
        EXPECT_GT(p.timeMillis, stored.endTimeMillis);
        // The run itself is as it was.
        EXPECT_EQ(stored.label.state, serial == std::string("EF00000000000001") ? "printed" : "failed");
    }
    // The run the station is still testing was left as it is.
    EXPECT_EQ(Stored("EF00000000000004").outcome, Outcome::Running);
    // A second reprint adds to the first.
    ASSERT_EQ(Reprint("EF00000000000001 --reason 'second box' --printer label").exit_code, 0);
    const RunRecord twice = Stored("EF00000000000001");
    ASSERT_EQ(twice.label.reprints.size(), 2u);
    // Entries are kept oldest first, so the new reason is at index 1.
    EXPECT_EQ(twice.label.reprints[1].reason, "second box");
    // `results show` lists them.
    const testing::CommandResult show = RunCommand(velmora + " results show EF00000000000001 --workspace " + ws);
    EXPECT_NE(show.out.find("printed on label, 1 job(s), reason: label torn at packing"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("reason: second box"), std::string::npos) << show.out;
}

TEST_F(LabelReprintTest, RefusedForACameraThatDidNotPassOrIsUnknown) {
    struct Case {
        std::string args;
        std::string says;
    };
    // Each case is refused on different grounds: a failure before the label stage, a serial with
    // no record, a blank reason for a camera that did pass, and a run still in progress. The
    // second field is text the output must contain to show which one applied.
    const Case cases[] = {
        {"EF00000000000002 --reason lost --printer label", "wifi: failed at wifi"},
        {"EF99999999999999 --reason lost --printer label", "EF99999999999999"},
        {"EF00000000000001 --reason ' ' --printer label", "--reason"},
        {"EF00000000000004 --reason lost --printer label", "RUNNING"},
    };
    for (const Case& c : cases) {
        const testing::CommandResult r = Reprint(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // Checked once after the loop, so a job from any of the four cases would fail it.
    EXPECT_TRUE(sandbox.Jobs().empty());
    EXPECT_TRUE(Stored("EF00000000000002").label.reprints.empty());
    // This camera could have been reprinted, so the empty list shows that the blank reason alone
    // stopped it.
    EXPECT_TRUE(Stored("EF00000000000001").label.reprints.empty());
}

// Unlike a refusal, which leaves no entry, a reprint that gets as far as the paused queue is
// recorded. Both exit with 1, so only the stored record tells them apart.
TEST_F(LabelReprintTest, APrintThatFailsIsRecordedAsFailedWithTheOperatorsLine) {
    ASSERT_EQ(sandbox.Admin("cupsdisable").exit_code, 0);
    const testing::CommandResult r = Reprint("EF00000000000001 --reason 'smudged' --printer label");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    const RunRecord stored = Stored("EF00000000000001");
    ASSERT_EQ(stored.label.reprints.size(), 1u);
    EXPECT_EQ(stored.label.reprints[0].state, "failed");
    // Zero jobs together with a message: the entry says why nothing was printed.
    EXPECT_EQ(stored.label.reprints[0].jobs, 0);
    EXPECT_FALSE(stored.label.reprints[0].message.empty());
    EXPECT_TRUE(sandbox.Jobs().empty());
}

}  // namespace
}  // namespace velmora
