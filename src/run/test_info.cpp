#include "run/test_info.h"

#include <cstdio>

#include "app/language.h"

namespace velmora {

uint32_t InfoColourCode(InfoKind kind) {
    switch (kind) {
        case InfoKind::Plain: return 0;
        case InfoKind::Pass: return 328965;
        case InfoKind::Fail: return 255;
        case InfoKind::Banner: return 14772545;
    }
    return 0;
}

InfoKind InfoKindFromCode(uint32_t code) {
    switch (code) {
        case 328965: return InfoKind::Pass;
        case 255: return InfoKind::Fail;
        case 14772545: return InfoKind::Banner;
        default: return InfoKind::Plain;
    }
}

const char* InfoKindName(InfoKind kind) {
    switch (kind) {
        case InfoKind::Plain: return "plain";
        case InfoKind::Pass: return "pass";
        case InfoKind::Fail: return "fail";
        case InfoKind::Banner: return "banner";
    }
    return "plain";
}

std::string InfoDisplayText(const std::string& title, const std::string& text) {
    if (title.empty()) return text;
    return title + ":  " + text;
}

namespace words {
std::string Passed() { return GetText("Passed", "测试通过"); }
std::string Success() { return GetText("Success", "成功"); }
std::string Failed() { return GetText("Failed", "失败"); }
std::string FailedObtain() { return GetText("FailedObtain", "获取失败"); }
std::string Finished() { return GetText("Finish", "结束"); }
std::string StartTest() { return GetText("StartTest", "开始测试"); }
std::string TestCompleted() { return GetText("TestCompleted", "测试完成"); }
}  // namespace words

std::string TestResultCodeText(int code) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "[%09d]", code < 0 ? 0 : code);
    return digits;
}

std::string TestResultText(bool success, int code) {
    return std::string(success ? "成功" : "失败") + TestResultCodeText(code);
}

}  // namespace velmora
