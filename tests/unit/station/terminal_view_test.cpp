// The headless station's lines: as text (kind, title, text; colours only on a terminal) and as
// one JSON object per line whatever the texts hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "station/terminal_view.h"

namespace velmora {
namespace {

std::string Printed(TerminalView::Format format, const std::function<void(TerminalView&)>& write) {
    char* buf = nullptr;
    size_t size = 0;
    std::FILE* out = ::open_memstream(&buf, &size);
    {
        TerminalView view(out, format, [] { return std::string("SN1"); }, nullptr);
        view.SetClock([] { return std::time_t(0); });
        write(view);
    }
    std::fclose(out);
    std::string text(buf, size);
    std::free(buf);
    return text;
}

TEST(TerminalView, TextLinesCarryTheKindAndTheListsDisplayText) {
    const std::string out = Printed({false, false}, [](TerminalView& v) {
        v.AddInfoLine("视频测试", "测试通过", InfoKind::Pass);
        v.AddInfoLine("", "结束", InfoKind::Plain);
        v.AddInfoLine("*****开始测试*****", "", InfoKind::Banner);
        v.MessageBox("请选择一个测试设备", "提示");
        v.SetValueBox(ValueBox::CloudId, "");  // emptied boxes are not news
        v.SetValueBox(ValueBox::CloudId, "VM1");
        v.ClearInfoLines();  // the text console has no list to empty
    });
    EXPECT_EQ(out,
              "pass   视频测试:  测试通过\n"
              "plain  结束\n"
              "banner *****开始测试*****:  \n"
              "[提示] 请选择一个测试设备\n"
              "box    cloudId: VM1\n");
    EXPECT_EQ(out.find('\x1b'), std::string::npos);  // no colours when not on a terminal
}

// The text verdict names the first failure, and says when the camera was lost.
TEST(TerminalView, TheTextVerdictSaysWhenTheCameraWasLost) {
    RunRecord r;
    r.recordId = "0123456789abcdef";
    r.serial = "SN1";
    r.outcome = Outcome::Error;
    r.firstFailure = FailureRef{"login", "", "设备登录 失败"};
    EXPECT_EQ(Printed({false, false}, [&](TerminalView& v) { v.Verdict(r, 3); }),
              "verdict SN1 ERROR: login: 设备登录 失败  [record 01234567]\n");
    r.lost = true;
    EXPECT_EQ(Printed({false, false}, [&](TerminalView& v) { v.Verdict(r, 3); }),
              "verdict SN1 ERROR (the camera was lost): login: 设备登录 失败  [record 01234567]\n");
}

TEST(TerminalView, ColoursFollowTheKindOnATerminal) {
    EXPECT_EQ(TerminalView::TextLine("t", "x", InfoKind::Fail, true), "fail   \x1b[37;41mt:  x\x1b[0m");
    EXPECT_EQ(TerminalView::TextLine("t", "x", InfoKind::Plain, true), "plain  t:  x");
}

TEST(TerminalView, CameraControlCharactersAreShownNotObeyed) {
    // A camera that forges a green pass line and retitles the terminal: only the station's own
    // colour reaches it, the rest is visible.
    const std::string serial = "SN\x1b]0;owned\x07\x1b[2J\x1b[30;42m";
    EXPECT_EQ(TerminalView::TextLine("序列号", serial, InfoKind::Fail, true),
              "fail   \x1b[37;41m序列号:  SN\\x1b]0;owned\\x07\\x1b[2J\\x1b[30;42m\x1b[0m");
    const std::string out = Printed({false, false}, [&](TerminalView& v) {
        v.AddInfoLine("序列号", serial, InfoKind::Plain);
        v.SetValueBox(ValueBox::CloudId, "VM\x1b[2J");
        v.SetSdCapacity(50, "1G\r\n/2G");
        v.MessageBox("上传系统: 失败\x07", "提示");
        RunRecord record;
        record.serial = serial;
        record.recordId = "0123456789";
        v.Verdict(record, 1);
    });
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
    EXPECT_NE(out.find("plain  序列号:  SN\\x1b]0;owned\\x07\\x1b[2J\\x1b[30;42m\n"), std::string::npos) << out;
    EXPECT_NE(out.find("box    cloudId: VM\\x1b[2J\n"), std::string::npos) << out;
    EXPECT_NE(out.find("box    sd: 50% 1G\\x0d\\x0a/2G\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[提示] 上传系统: 失败\\x07\n"), std::string::npos) << out;
    EXPECT_NE(out.find("verdict SN\\x1b]0;owned"), std::string::npos) << out;
    // JSON keeps the text as it came (its escaping already makes it inert).
    const std::string json = Printed({true, false}, [&](TerminalView& v) { v.AddInfoLine("序列号", serial, InfoKind::Plain); });
    EXPECT_NE(json.find("\"text\":\"SN\\u001b]0;owned\\u0007\\u001b[2J\\u001b[30;42m\""), std::string::npos) << json;
}

TEST(TerminalView, JsonLinesAreOneObjectPerLineWhateverTheTextHolds) {
    const std::string out = Printed({true, false}, [](TerminalView& v) {
        v.AddInfoLine("a\"b\\c", "line1\nline2\t\x01", InfoKind::Fail);
        v.MessageBox("失败", "提示");
    });
    const std::string first = out.substr(0, out.find('\n'));
    EXPECT_EQ(first.find('\n'), std::string::npos);
    EXPECT_NE(first.find("\"kind\":\"fail\",\"title\":\"a\\\"b\\\\c\",\"text\":\"line1\\nline2\\t\\u0001\""),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("\"serial\":\"SN1\""), std::string::npos);
    EXPECT_NE(out.find("{\"kind\":\"message\",\"title\":\"提示\",\"text\":\"失败\""), std::string::npos) << out;
    // Two lines, each a complete object.
    int lines = 0;
    for (char c : out) lines += c == '\n';
    EXPECT_EQ(lines, 2);
}

TEST(TerminalView, JsonAnnouncesTheEmptiedListSoAutomationSeesStartAndRelease) {
    const std::string out = Printed({true, false}, [](TerminalView& v) { v.ClearInfoLines(); });
    EXPECT_EQ(out.rfind("{\"kind\":\"clear\",\"title\":\"\",\"text\":\"\",\"serial\":\"SN1\"", 0), 0u) << out;
}

TEST(TerminalView, WithoutAVideoLibraryEveryStartFails) {
    Printed({false, false}, [](TerminalView& v) {
        EXPECT_FALSE(v.StartVideo(VideoSource{}, 0, [] {}));
        v.StopVideo();  // nothing to stop, no crash
    });
}

// A station with several test sockets: every line of a socket's view names it, in both forms,
// the verdict too; a view without a socket prints as before.
TEST(TerminalView, EveryLineOfASocketsViewNamesTheSocket) {
    RunRecord record;
    record.serial = "SN1";
    record.recordId = "0123456789";
    record.outcome = Outcome::Pass;
    record.socket = 2;
    auto write = [&record](TerminalView& v) {
        v.AddInfoLine("视频测试", "测试通过", InfoKind::Pass);
        v.SetValueBox(ValueBox::CloudId, "VM1");
        v.MessageBox("m", "提示");
        v.ClearInfoLines();
        v.Verdict(record, 0);
    };
    const std::string text = Printed({false, false, 2}, write);
    EXPECT_EQ(text,
              "[socket 2] pass   视频测试:  测试通过\n"
              "[socket 2] box    cloudId: VM1\n"
              "[socket 2] [提示] m\n"
              "[socket 2] verdict SN1 PASS  [record 01234567]\n");
    const std::string json = Printed({true, false, 2}, write);
    const std::string untagged = Printed({true, false}, write);
    size_t lines = 0;
    for (size_t at = 0, plain = 0; at < json.size(); ++lines) {
        const size_t end = json.find('\n', at), plainEnd = untagged.find('\n', plain);
        ASSERT_NE(end, std::string::npos);
        const std::string line = json.substr(at, end - at);
        EXPECT_EQ(line, "{\"socket\":2," + untagged.substr(plain + 1, plainEnd - plain - 1)) << line;
        at = end + 1;
        plain = plainEnd + 1;
    }
    EXPECT_EQ(lines, 5u);
    EXPECT_EQ(Printed({false, false}, write).find("socket"), std::string::npos);
}

}  // namespace
}  // namespace velmora
