#pragma once
// The test information list as a model, without any drawing: the kinds of a line and their
// colour codes, how a line reads, the newest-first order, and the shared words and result codes
// that the sequencer and its steps write. The window's list and the headless console show it.
#include <cstdint>
#include <string>
#include <vector>

#include "app/station_view.h"

namespace velmora {

// The 32-bit item value a line carries (a colour 0x00BBGGRR): plain 0, pass RGB(5,5,5) = 328965,
// fail RGB(255,0,0) = 255, banner RGB(65,105,225) = 14772545.
uint32_t InfoColourCode(InfoKind kind);
// The kind an item value stands for; any other value is drawn as text of that colour (nullopt
// is not needed by the callers: they get Plain and draw the value themselves).
InfoKind InfoKindFromCode(uint32_t code);
const char* InfoKindName(InfoKind kind);  // "plain", "pass", "fail", "banner"

// Title, ":  " when the title is not empty, then the text.
std::string InfoDisplayText(const std::string& title, const std::string& text);

struct TestInfoLine {
    std::string title;
    std::string text;
    InfoKind kind = InfoKind::Plain;
    bool operator==(const TestInfoLine&) const = default;
};

// The lines of the current run, newest first.
class TestInfoList {
public:
    void Add(TestInfoLine line) { lines_.insert(lines_.begin(), std::move(line)); }
    void Clear() { lines_.clear(); }
    const std::vector<TestInfoLine>& lines() const { return lines_; }

private:
    std::vector<TestInfoLine> lines_;
};

// The shared vocabulary, looked up in the current language.
namespace words {
std::string Passed();         // "测试通过"
std::string Success();        // "成功"
std::string Failed();         // "失败"
std::string FailedObtain();   // "获取失败"
std::string Finished();       // "结束"
std::string StartTest();      // "开始测试"
std::string TestCompleted();  // "测试完成"
}  // namespace words

// Result codes of a test-log record ("成功[000000000]", "失败[000000001]" ...).
enum TestResultCode : int {
    kResultReported = 0,
    kResultNoCloudId = 1,
    kResultNoSimNumber = 2,
    kResultRepeat = 3,
    kResultUnreachable = 4,
};
// The code in brackets, nine digits ("[000000003]").
std::string TestResultCodeText(int code);
// "成功" or "失败" (not looked up: the log keeps the station's own words) and the code in
// brackets, nine digits.
std::string TestResultText(bool success, int code);

}  // namespace velmora
