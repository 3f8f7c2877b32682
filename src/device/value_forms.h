#pragma once
// The forms of the values a camera announces that leave the station: to the factory server, onto
// the label, into the run record. A camera on the LAN can announce anything; a value out of form
// is a failed check and goes nowhere.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class ValueForm {
    Serial,   // letters, digits, '-', '_', '.'; 1 to 63 characters (the record's 64-byte field)
    CloudId,  // letters, digits, '-', '_', '.', '@'; 1 to 63 characters
    Iccid,    // one SIM number, or a comma-separated list (two modems): 18 to 22 hex digits each
    Mac,      // 12 hex digits, with or without ':' or '-' between the six bytes
};

// Empty when `value` has its form; otherwise why not, in a few words (for logs and the record).
std::string FormFault(ValueForm form, std::string_view value);

// Empty when `low <= value <= high`; otherwise why not.
std::string RangeFault(int64_t value, int64_t low, int64_t high);

// The name a value form goes by in the operator's lines ("序列号", "云ID", ...).
std::string FormName(ValueForm form);

// The values of a camera that go to the factory server and onto its label.
struct OutgoingValues {
    std::string_view serial;
    std::string_view cloudId;
    std::string_view sim;
    std::string_view mac;
};

struct ValueFault {
    ValueForm form;
    std::string value;
    std::string why;
};

// The values out of form, of those the camera announced (an empty value is not checked: what a
// missing serial, cloud ID or SIM number means is the caller's to say).
std::vector<ValueFault> OutOfForm(const OutgoingValues& values);

// The operator's line for one ("云ID格式不符: "../x;rm"", the value shown inert and cut to a
// readable length).
std::string ValueFaultText(const ValueFault& fault);

}  // namespace velmora
