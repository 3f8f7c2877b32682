// The window's run view with the JSON line log beside it: what the operator reads reaches both,
// the log first (a message box in the window may wait for the operator); controls and live
// video stay the window's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/station_view_tee.h"

namespace velmora {
namespace {

// Writes "<name> <call>" into a journal shared by both sides, so the order across them shows.
class JournalView final : public StationView {
public:
    // The journal is held by reference, so it must outlive the view; the tests declare it before
    // the views for that reason.
    JournalView(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}
    // Title and text are joined without a separator, so "t" and "x" are noted as "line tx". The
    // InfoKind is dropped, so a changed kind would not show in the journal.
    void AddInfoLine(const std::string& title, const std::string& text, InfoKind) override { Note("line " + title + text); }
    void ClearInfoLines() override { Note("clear"); }
    void SetValueBox(ValueBox, const std::string& text) override { Note("box " + text); }
    void SetSdCapacity(int percent, const std::string&) override { Note("sd " + std::to_string(percent)); }
    void EnableControls(ControlGroup, bool) override { Note("enable"); }
    void SetRunning(bool) override { Note("running"); }
    void RefreshDeviceButtons() override { Note("buttons"); }
    void ShowSecondVideo(bool) override { Note("second"); }
    void ShowLensButtons(bool) override { Note("lens"); }
    void MessageBox(const std::string& text, const std::string&) override { Note("message " + text); }
    // Notes only the channel, not the source. The callback is kept rather than called, even when
    // the start is refused, so the test decides when the first picture arrives.
    bool StartVideo(const VideoSource&, int channel, std::function<void()> first_frame) override {
        Note("video " + std::to_string(channel));
        firstFrame = std::move(first_frame);
        return videoStarts;
    }
    void StopVideo() override { Note("stop"); }

    bool videoStarts = true;
    // Empty until StartVideo is called on this view, which lets a test tell whether a start
    // reached it.
    std::function<void()> firstFrame;

private:
    void Note(const std::string& call) { journal_.push_back(name_ + " " + call); }
    std::string name_;
    std::vector<std::string>& journal_;
};

// One call made on the tee and the complete journal it must leave, in order.
struct Case {
    const char* what;
    std::function<void(StationView&)> call;
    std::vector<std::string> expected;
};

TEST(StationViewTee, ReadableThingsGoToTheLogFirstControlsAndVideoToTheWindowOnly) {
    const Case cases[] = {
        {"line", [](StationView& v) { v.AddInfoLine("t", "x", InfoKind::Pass); }, {"log line tx", "window line tx"}},
        {"clear", [](StationView& v) { v.ClearInfoLines(); }, {"log clear", "window clear"}},
        {"value box", [](StationView& v) { v.SetValueBox(ValueBox::CloudId, "VM1"); }, {"log box VM1", "window box VM1"}},
        {"sd", [](StationView& v) { v.SetSdCapacity(40, "SD"); }, {"log sd 40", "window sd 40"}},
        {"message", [](StationView& v) { v.MessageBox("m", "c"); }, {"log message m", "window message m"}},
        {"controls", [](StationView& v) { v.EnableControls(ControlGroup::ManualTests, true); }, {"window enable"}},
        {"running", [](StationView& v) { v.SetRunning(true); }, {"window running"}},
        {"buttons", [](StationView& v) { v.RefreshDeviceButtons(); }, {"window buttons"}},
        {"second video", [](StationView& v) { v.ShowSecondVideo(true); }, {"window second"}},
        {"lens buttons", [](StationView& v) { v.ShowLensButtons(true); }, {"window lens"}},
        {"video start", [](StationView& v) { v.StartVideo({}, 1, [] {}); }, {"window video 1"}},
        {"video stop", [](StationView& v) { v.StopVideo(); }, {"window stop"}},
    };
    // Journal, views and tee are new for each case, so entries of one case cannot leak into the
    // next. Comparing the whole vector makes a missing, extra or swapped entry fail: "window
    // clear" before "log clear" is an error.
    for (const Case& c : cases) {
        std::vector<std::string> journal;
        JournalView window("window", journal), log("log", journal);
        StationViewTee tee(window, log);
        c.call(tee);
        EXPECT_EQ(journal, c.expected) << c.what;
    }
}

TEST(StationViewTee, LiveVideoAnswersAreTheWindows) {
    std::vector<std::string> journal;
    JournalView window("window", journal), log("log", journal);
    StationViewTee tee(window, log);
    int pictures = 0;
    // The log's videoStarts stays true, so a false result here can only follow the window's
    // answer.
    window.videoStarts = false;
    EXPECT_FALSE(tee.StartVideo({}, 0, [&] { ++pictures; }));
    window.videoStarts = true;
    EXPECT_TRUE(tee.StartVideo({}, 0, [&] { ++pictures; }));
    // Calling an empty std::function throws, so the test stops here if the callback did not reach
    // the window.
    ASSERT_TRUE(window.firstFrame);
    window.firstFrame();
    // Both starts passed a callback that raises the same counter; one picture must count once, and
    // the starts themselves must count nothing.
    EXPECT_EQ(pictures, 1);
    // Still empty after two starts, so neither was passed to the log.
    EXPECT_FALSE(log.firstFrame);
}

}  // namespace
}  // namespace velmora
