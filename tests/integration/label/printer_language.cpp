#include "printer_language.h"

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace velmora::testing {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// ZPL's compressed hex: G..Y repeat the next digit 1..19 times, g..z 20..400 times (counts add
// up), ',' fills the rest of the row with 0, '!' with F, ':' repeats the row before.
bool ExpandZplHex(const std::string& data, std::size_t pos, int bytes_per_row, int rows, std::vector<uint8_t>* dots,
                  std::string* why) {
    const int digits_per_row = bytes_per_row * 2;
    std::vector<char> row, previous(static_cast<std::size_t>(digits_per_row), '0');
    int repeat = 0;
    int done_rows = 0;
    auto finish_row = [&](char fill) {
        while (static_cast<int>(row.size()) < digits_per_row) row.push_back(fill);
        for (int b = 0; b < bytes_per_row; ++b)
            dots->push_back(static_cast<uint8_t>(HexValue(row[2 * b]) << 4 | HexValue(row[2 * b + 1])));
        previous = row;
        row.clear();
        ++done_rows;
    };
    for (; pos < data.size() && done_rows < rows; ++pos) {
        const char c = data[pos];
        if (c == '\n' || c == '\r') continue;
        if (c >= 'G' && c <= 'Y') { repeat += c - 'G' + 1; continue; }
        if (c >= 'g' && c <= 'z') { repeat += (c - 'g' + 1) * 20; continue; }
        if (c == ',') { finish_row('0'); continue; }
        if (c == '!') { finish_row('F'); continue; }
        if (c == ':') {
            if (!row.empty()) { *why = "':' inside a row"; return false; }
            row = previous;
            finish_row('0');
            continue;
        }
        if (HexValue(c) < 0) break;  // the end of the graphic's data
        for (int n = repeat > 0 ? repeat : 1; n > 0; --n) row.push_back(c);
        repeat = 0;
        if (static_cast<int>(row.size()) > digits_per_row) { *why = "a row runs past its bytes"; return false; }
        if (static_cast<int>(row.size()) == digits_per_row) finish_row('0');
    }
    if (done_rows != rows) { *why = "the graphic has " + std::to_string(done_rows) + " of " + std::to_string(rows) + " rows"; return false; }
    return true;
}

QImage FromBits(const std::vector<uint8_t>& dots, int bytes_per_row, int rows) {
    QImage image(bytes_per_row * 8, rows, QImage::Format_Grayscale8);
    for (int y = 0; y < rows; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < bytes_per_row * 8; ++x) {
            const uint8_t byte = dots[static_cast<std::size_t>(y) * bytes_per_row + x / 8];
            line[x] = (byte >> (7 - x % 8)) & 1 ? 0 : 255;
        }
    }
    return image;
}

}  // namespace

QImage ReadZplDownloadedGraphic(const std::string& zpl, std::string* why) {
    const std::size_t at = zpl.find("~DG");
    if (at == std::string::npos) { *why = "no ~DG graphic"; return {}; }
    // ~DGname,total bytes,bytes per row,data
    const std::size_t c1 = zpl.find(',', at), c2 = zpl.find(',', c1 + 1), c3 = zpl.find(',', c2 + 1);
    if (c1 == std::string::npos || c2 == std::string::npos || c3 == std::string::npos) { *why = "a short ~DG"; return {}; }
    const int total = std::atoi(zpl.c_str() + c1 + 1), per_row = std::atoi(zpl.c_str() + c2 + 1);
    if (per_row <= 0 || total <= 0 || total % per_row != 0) { *why = "~DG sizes do not add up"; return {}; }
    std::vector<uint8_t> dots;
    if (!ExpandZplHex(zpl, c3 + 1, per_row, total / per_row, &dots, why)) return {};
    if (zpl.find("^XG", c3) == std::string::npos) { *why = "the graphic is downloaded but never printed (^XG)"; return {}; }
    return FromBits(dots, per_row, total / per_row);
}

QImage ReadEplGraphics(const std::string& epl, std::string* why) {
    const std::size_t q = epl.find("\nq");
    if (q == std::string::npos) { *why = "no q (label width)"; return {}; }
    const int width = std::atoi(epl.c_str() + q + 2);
    struct Row {
        int y;
        std::string bytes;
    };
    std::vector<Row> rows;
    int height = 0;
    for (std::size_t at = epl.find("GW"); at != std::string::npos; at = epl.find("GW", at)) {
        int x = 0, y = 0, per_row = 0, lines = 0;
        const std::size_t eol = epl.find('\n', at);
        if (eol == std::string::npos || std::sscanf(epl.c_str() + at, "GW%d,%d,%d,%d", &x, &y, &per_row, &lines) != 4 ||
            x != 0 || lines != 1 || eol + 1 + per_row > epl.size()) {
            *why = "a GW line this reader does not know";
            return {};
        }
        rows.push_back({y, epl.substr(eol + 1, static_cast<std::size_t>(per_row))});
        height = std::max(height, y + 1);
        at = eol + 1 + static_cast<std::size_t>(per_row);
    }
    if (width <= 0 || rows.empty()) { *why = "no graphics"; return {}; }
    QImage label(width, height, QImage::Format_Grayscale8);
    label.fill(255);
    for (const Row& r : rows)
        for (int x = 0; x < std::min<int>(width, static_cast<int>(r.bytes.size()) * 8); ++x)
            if (!((static_cast<uint8_t>(r.bytes[static_cast<std::size_t>(x / 8)]) >> (7 - x % 8)) & 1))
                label.scanLine(r.y)[x] = 0;
    if (epl.find("\nP1") == std::string::npos) { *why = "the label is never printed (P1)"; return {}; }
    return label;
}

QImage ReadZplFieldGraphics(const std::string& zpl, std::string* why) {
    if (zpl.rfind("^XA", 0) != 0 || zpl.find("^XZ") == std::string::npos) { *why = "not one ^XA ... ^XZ label"; return {}; }
    const std::size_t pw = zpl.find("^PW"), ll = zpl.find("^LL");
    if (pw == std::string::npos || ll == std::string::npos) { *why = "no ^PW or ^LL"; return {}; }
    const int width = std::atoi(zpl.c_str() + pw + 3), height = std::atoi(zpl.c_str() + ll + 3);
    if (width <= 0 || height <= 0) { *why = "an empty label size"; return {}; }
    QImage label(width, height, QImage::Format_Grayscale8);
    label.fill(255);
    int graphics = 0;
    for (std::size_t fo = zpl.find("^FO"); fo != std::string::npos; fo = zpl.find("^FO", fo + 3)) {
        const int x = std::atoi(zpl.c_str() + fo + 3);
        const std::size_t comma = zpl.find(',', fo);
        const int y = std::atoi(zpl.c_str() + comma + 1);
        const std::size_t gf = zpl.find("^GFA,", fo);
        if (gf == std::string::npos) { *why = "a ^FO without a ^GFA graphic"; return {}; }
        // ^GFA,binary bytes,field bytes,bytes per row,data
        const std::size_t c1 = gf + 4, c2 = zpl.find(',', c1 + 1), c3 = zpl.find(',', c2 + 1), c4 = zpl.find(',', c3 + 1);
        const int total = std::atoi(zpl.c_str() + c1 + 1), per_row = std::atoi(zpl.c_str() + c3 + 1);
        if (std::atoi(zpl.c_str() + c2 + 1) != total || per_row <= 0 || total % per_row != 0) {
            *why = "^GFA sizes do not add up";
            return {};
        }
        std::vector<uint8_t> dots;
        if (!ExpandZplHex(zpl, c4 + 1, per_row, total / per_row, &dots, why)) return {};
        const QImage graphic = FromBits(dots, per_row, total / per_row);
        for (int gy = 0; gy < graphic.height() && y + gy < height; ++gy)
            for (int gx = 0; gx < graphic.width() && x + gx < width; ++gx)
                if (graphic.constScanLine(gy)[gx] == 0) label.scanLine(y + gy)[x + gx] = 0;
        ++graphics;
    }
    if (graphics == 0) { *why = "no graphic"; return {}; }
    return label;
}

QImage ReadDymoRaster(const std::string& data, std::string* why) {
    int per_row = 0, skip = 0;
    std::vector<uint8_t> dots;
    int rows = 0;
    auto blank_rows = [&](int n) {
        dots.insert(dots.end(), static_cast<std::size_t>(n) * per_row, 0);
        rows += n;
    };
    for (std::size_t i = 0; i < data.size();) {
        const uint8_t c = static_cast<uint8_t>(data[i]);
        if (c == 0x16) {  // SYN: one row of dots
            if (per_row <= 0 || i + 1 + (per_row - skip) > data.size()) { *why = "a row without its bytes"; return {}; }
            blank_rows(1);
            for (int b = skip; b < per_row; ++b)
                dots[static_cast<std::size_t>(rows - 1) * per_row + b] = static_cast<uint8_t>(data[i + 1 + b - skip]);
            i += 1 + static_cast<std::size_t>(per_row - skip);
            continue;
        }
        if (c != 0x1b || i + 1 >= data.size()) { *why = "unknown byte " + std::to_string(c); return {}; }
        const char cmd = data[i + 1];
        switch (cmd) {
            case 0x1b: i += 1; break;  // the reset run of ESCs
            case '@': case 'e': case 'c': case 'd': case 'g': case 'h': case 'i': i += 2; break;
            case 'q': i += 3; break;
            case 'L': i += 4; break;
            case 'D': per_row = static_cast<uint8_t>(data[i + 2]); i += 3; break;
            case 'B': skip = static_cast<uint8_t>(data[i + 2]); i += 3; break;
            case 'f': blank_rows(static_cast<uint8_t>(data[i + 3])); i += 4; break;
            case 'E': case 'G': return rows > 0 ? FromBits(dots, per_row, rows) : QImage();
            default: *why = std::string("unknown command ESC ") + cmd; return {};
        }
    }
    if (rows == 0) { *why = "no rows"; return {}; }
    return FromBits(dots, per_row, rows);
}

std::vector<int> RunLengths(const QImage& grey, int y, int x0, int x1) {
    std::vector<int> runs;
    if (y < 0 || y >= grey.height()) return runs;
    const uchar* line = grey.constScanLine(y);
    bool dark = false;
    int n = 0;
    for (int x = std::max(0, x0); x < std::min(grey.width(), x1); ++x) {
        const bool d = line[x] < 128;
        if (n > 0 && d != dark) {
            runs.push_back(n);
            n = 0;
        }
        dark = d;
        ++n;
    }
    if (n > 0) runs.push_back(n);
    return runs;
}

}  // namespace velmora::testing
