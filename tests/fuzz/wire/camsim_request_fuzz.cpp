// The camera side of a request: arbitrary request texts for every code the camera knows.
#include "camera_state.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const int kCodes[] = {1014, 1021, 1026, 1027, 1037, 1042, 1046, 1057, 1059, 1060,
                                 1083, 1084, 1101, 1102, 1103, 1104, 1106, 1107, 1127, 1130,
                                 306,  326,  335,  502,  522,  504,  524,  9999};
    const int code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    const auto kind = static_cast<camsim::RequestKind>(1 + data[1] % 3);
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    static const camsim::State kDefault = camsim::DefaultState();
    camsim::State state = kDefault;
    camsim::Effects fx;
    (void)camsim::HandleRequest(kind, code, text, state, fx);
    (void)camsim::RequestAttributes(text);
    (void)camsim::FirmwareVersionOf(text);
    camsim::ApplyPtz(4 + data[1] % 3, data[0], 1, 1, text, state);
    // A request can only address numbered keys, never invent others.
    if (state.size() > kDefault.size() + 40) __builtin_trap();
    return 0;
}
