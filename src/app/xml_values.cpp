/*
 * Converts attribute text to numbers and back, and shortens text to a byte limit measured in GBK.
 * The two scanners share one contract: they return false without writing the result when the text
 * does not start with a number, and they ignore what follows the number. The formatters and the
 * cutter return new strings, and nothing is kept between calls.
 */
#include "app/xml_values.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "app/text_codec.h"

namespace velmora {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool ScanInt(const char* text, int* out) {
    if (!text) return false;
    const char* p = text;
    while (IsSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Once value passes 2147483648 further digits are read but not added, which keeps it far
        // from the long long limit. 99999999999 stops at 9999999999, and the clamp below makes
        // that INT_MAX.
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*p - '0');
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    *out = static_cast<int>(value);
    return true;
}

bool ScanDouble(const char* text, double* out) {
    if (!text) return false;
    const char* p = text;
    while (IsSpace(*p)) ++p;
    if (*p == '+' && p[1] != '-' && p[1] != '+') ++p;  // from_chars takes '-' only
    const char* end = p;
    while (*end) ++end;
    double value = 0;
    // An out-of-range number leaves value unwritten, so the branch below has to choose the result
    // itself.
    auto [ptr, ec] = std::from_chars(p, end, value, std::chars_format::general);
    if (ptr == p) return false;
    if (ec == std::errc::result_out_of_range) {
        // Like strtod: an overflow gives infinity and an underflow zero, with the sign.
        bool negative = *p == '-';
        bool tiny = false;
        for (const char* q = p; q < ptr; ++q) {
            if (*q == 'e' || *q == 'E') {
                tiny = q[1] == '-';
                break;
            }
        }
        value = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    } else if (ec != std::errc()) {
        return false;
    }
    *out = value;
    return true;
}

std::string FormatInt(int value) {
    char buf[16];
    // to_chars writes no terminator; r.ptr marks the end of the text.
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string FormatDouble(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

std::string CutToGbkBytes(std::string_view utf8, std::size_t max_bytes) {
    std::size_t gbk_len = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[pos]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (pos + n > utf8.size()) n = utf8.size() - pos;
        // With max_bytes 3, "测试" counts 2 for its first character; the second would make 4, so the
        // result is the first alone, 3 bytes of UTF-8.
        std::size_t w = n == 1 ? 1 : Utf8ToGbk(utf8.substr(pos, n)).size();
        if (gbk_len + w > max_bytes) break;
        gbk_len += w;
        pos += n;
    }
    return std::string(utf8.substr(0, pos));
}

}  // namespace velmora
