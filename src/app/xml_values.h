#pragma once
// Reading and writing the numbers and texts held in the attributes of the station's XML files,
// the way Windows stations read and wrote them ("%d", "%lf", "%g"), independent of the C locale
// (a Qt program takes LC_NUMERIC from the environment, which must not turn 40.5 into "40,5").
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// "%d": leading white space skipped, an optional sign, then the digits up to the first
// non-digit. False (and *out untouched) when the text is null or does not start with a number.
// Values beyond the int range are clamped.
bool ScanInt(const char* text, int* out);

// "%lf": leading white space skipped, then the longest decimal number (with exponent, "inf" and
// "nan" accepted). False (and *out untouched) when there is none.
bool ScanDouble(const char* text, double* out);

// "%d" and "%g" (six significant digits) in the C locale.
std::string FormatInt(int value);
std::string FormatDouble(double value);

// The longest leading part of `utf8` whose GBK form fits into `max_bytes` bytes, cut at a
// character boundary. Station records keep their texts in fixed 256-byte GBK fields (255 bytes
// and a terminator); this keeps our texts to what a Windows station can hold.
std::string CutToGbkBytes(std::string_view utf8, std::size_t max_bytes);

}  // namespace velmora
