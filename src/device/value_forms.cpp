#include "device/value_forms.h"

#include <algorithm>

#include "app/language.h"
#include "app/shown_text.h"

namespace velmora {
namespace {

bool IsAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

std::string CharsetFault(std::string_view value, std::string_view extra, std::size_t max) {
    if (value.empty()) return "empty";
    if (value.size() > max) return "longer than " + std::to_string(max) + " characters";
    const bool ok = std::all_of(value.begin(), value.end(), [&](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return IsAsciiAlnum(c) || extra.find(ch) != std::string_view::npos;
    });
    return ok ? std::string() : "holds characters other than letters, digits and " + std::string(extra);
}

std::string IccidFault(std::string_view one) {
    if (one.size() < 18 || one.size() > 22) return "a SIM number has 18 to 22 digits, not " + std::to_string(one.size());
    if (!std::all_of(one.begin(), one.end(), [](char c) { return IsHex(static_cast<unsigned char>(c)); }))
        return "a SIM number holds only digits";
    return {};
}

std::string MacFault(std::string_view mac) {
    std::string digits;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const auto c = static_cast<unsigned char>(mac[i]);
        if (IsHex(c)) {
            digits += static_cast<char>(c);
        } else if ((c == ':' || c == '-') && digits.size() % 2 == 0 && !digits.empty() && i + 1 < mac.size()) {
            continue;  // a separator between two bytes
        } else {
            return "not a MAC address";
        }
    }
    return digits.size() == 12 ? std::string() : "a MAC address has 12 hex digits";
}

}  // namespace

std::string FormFault(ValueForm form, std::string_view value) {
    switch (form) {
        case ValueForm::Serial: return CharsetFault(value, "-_.", 63);
        case ValueForm::CloudId: return CharsetFault(value, "-_.@", 63);
        case ValueForm::Mac: return MacFault(value);
        case ValueForm::Iccid: {
            if (value.empty()) return "empty";
            std::size_t start = 0;
            while (true) {
                const std::size_t comma = value.find(',', start);
                const std::string fault = IccidFault(value.substr(start, comma - start));
                if (!fault.empty()) return fault;
                if (comma == std::string_view::npos) return {};
                start = comma + 1;
            }
        }
    }
    return "unknown form";
}

std::string RangeFault(int64_t value, int64_t low, int64_t high) {
    if (value >= low && value <= high) return {};
    return std::to_string(value) + " is outside " + std::to_string(low) + " to " + std::to_string(high);
}

std::string FormName(ValueForm form) {
    switch (form) {
        case ValueForm::Serial: return GetText("SN", "序列号");
        case ValueForm::CloudId: return GetText("CloudID", "云ID");
        case ValueForm::Iccid: return GetText("ICCID", "SIM卡号");
        case ValueForm::Mac: return GetText("MAC", "MAC地址");
    }
    return {};
}

std::vector<ValueFault> OutOfForm(const OutgoingValues& v) {
    std::vector<ValueFault> faults;
    auto check = [&](ValueForm form, std::string_view value) {
        if (value.empty()) return;  // not announced: the callers decide what a missing value means
        std::string why = FormFault(form, value);
        if (!why.empty()) faults.push_back({form, std::string(value), std::move(why)});
    };
    check(ValueForm::Serial, v.serial);
    check(ValueForm::CloudId, v.cloudId);
    check(ValueForm::Iccid, v.sim);
    check(ValueForm::Mac, v.mac);
    return faults;
}

std::string ValueFaultText(const ValueFault& fault) {
    constexpr std::size_t kShownBytes = 64;
    std::string shown = VisibleControls(fault.value.substr(0, kShownBytes));
    if (fault.value.size() > kShownBytes) shown += "...";
    return JoinTexts(FormName(fault.form), GetText("ValueOutOfForm", "格式不符")) + ": \"" + shown + "\"";
}

}  // namespace velmora
