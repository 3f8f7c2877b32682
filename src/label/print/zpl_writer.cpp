#include "label/print/zpl_writer.h"

#include <string_view>
#include <vector>

namespace velmora {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// ZPL's run counts before a repeated hex digit: 'G'..'Y' for 1..19, 'g'..'z' for 20..400 in
// steps of 20; counts written one after the other add up.
void AppendRun(std::string& out, char digit, int count) {
    if (count > 1) {
        while (count >= 400) {
            out += 'z';
            count -= 400;
        }
        if (count >= 20) {
            out += static_cast<char>('g' + count / 20 - 1);
            count %= 20;
        }
        if (count > 0) out += static_cast<char>('G' + count - 1);
    }
    out += digit;
}

// One row: ':' for a row like the one before, else its hex digits in runs, the trailing zeros
// as ',' (the rest of the row is white) and trailing F's as '!' (black).
void AppendRow(std::string& out, std::string_view hex, std::string_view previous) {
    if (!previous.empty() && hex == previous) {
        out += ':';
        return;
    }
    std::size_t end = hex.size();
    char tail = 0;
    if (hex.back() == '0' || hex.back() == 'F') {
        tail = hex.back();
        while (end > 0 && hex[end - 1] == tail) --end;
    }
    for (std::size_t i = 0; i < end;) {
        std::size_t j = i;
        while (j < end && hex[j] == hex[i]) ++j;
        AppendRun(out, hex[i], static_cast<int>(j - i));
        i = j;
    }
    if (tail == '0') out += ',';
    if (tail == 'F') out += '!';
}

}  // namespace

std::string LabelPageZpl(const QImage& page) {
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    const int width = grey.width(), height = grey.height();
    const int bytes_per_row = (width + 7) / 8;
    const int total = bytes_per_row * height;
    std::string data;
    std::string row, previous;
    for (int y = 0; y < height; ++y) {
        const uchar* line = grey.constScanLine(y);
        row.assign(static_cast<std::size_t>(bytes_per_row) * 2, '0');
        for (int b = 0; b < bytes_per_row; ++b) {
            int byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = b * 8 + bit;
                if (x < width && line[x] < 128) byte |= 0x80 >> bit;
            }
            row[static_cast<std::size_t>(2 * b)] = kHex[byte >> 4];
            row[static_cast<std::size_t>(2 * b + 1)] = kHex[byte & 15];
        }
        AppendRow(data, row, previous);
        previous.swap(row);
    }
    const std::string size = std::to_string(total);
    return "^XA\n^PW" + std::to_string(width) + "\n^LL" + std::to_string(height) + "\n^LH0,0\n^FO0,0^GFA," + size + "," +
           size + "," + std::to_string(bytes_per_row) + "," + data + "^FS\n^PQ1\n^XZ\n";
}

}  // namespace velmora
