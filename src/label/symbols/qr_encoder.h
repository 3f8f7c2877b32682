// QR Code Model 2 encoder for label symbols: error-correction level L, the smallest version
// that holds the text, automatic mask choice, no quiet zone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora {

class QrEncoder {
public:
    static constexpr int kMaxVersion = 40;
    static constexpr int kMaxSize = 4 * kMaxVersion + 17;     // 177 modules per side
    static constexpr int kMaxDataCodewords = 2956;            // version 40-L
    static constexpr int kMaxTotalCodewords = 3706;           // data + error correction, version 40
    static constexpr int kMaxDataBits = kMaxDataCodewords * 8; // 23648
    // The longest text that can possibly fit (all digits in version 40-L); anything longer
    // is refused before any work, which also bounds the run table below.
    static constexpr int kMaxTextLength = 7089;

    enum Mode : uint8_t { kNumeric = 0, kAlphanumeric = 1, kByte = 2, kKanji = 3 };

    // Encodes the bytes as they are. A text of multi-byte UTF-8 characters gets the UTF-8 ECI
    // (26) in front and no kanji mode, so readers show the same text; any other text (station
    // code page, Shift JIS) goes without ECI, Shift JIS double-byte characters in kanji mode. Returns false for an empty
    // text or one that does not fit version 40-L; the previous symbol is then gone.
    // Works only in the member arrays: nothing is allocated while encoding.
    bool Encode(const unsigned char* text, std::size_t length);
    bool Encode(std::string_view text) {
        return Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }

    int Level() const { return 1; }  // always L (format-information value 01)
    int Version() const { return version_; }
    int Mask() const { return mask_; }
    int Size() const { return size_; }
    // Module at column x, row y: true for dark. Valid for 0 <= x, y < Size().
    bool Dark(int x, int y) const { return modules_[x][y] != 0; }
    // The final interleaved data and error-correction codewords in placement order.
    const uint8_t* Codewords() const { return codewords_; }
    int CodewordCount() const { return codewordCount_; }
    // Number of mode segments in the bit stream of the last successful encoding.
    int SegmentCount() const { return segmentCount_; }
    Mode SegmentMode(int i) const { return static_cast<Mode>(runs_[i].mode); }
    int SegmentStart(int i) const { return runs_[i].start; }   // first byte
    int SegmentLength(int i) const { return runs_[i].bytes; }  // in bytes

private:
    // Texts are at most kMaxTextLength bytes, so 16 bits hold every position and count; the
    // small record keeps the whole encoder under 100 KB.
    struct Run {
        uint16_t start;  // first byte in the text
        uint16_t chars;  // characters (double-byte characters count once)
        uint16_t bytes;  // bytes in the text
        uint8_t mode;
    };

    int ClassifyRuns(const unsigned char* text, int length);
    int MergeRuns(const unsigned char* text, int length, int group);
    bool WriteStream(const unsigned char* text, int group, int segments, int version);
    void ComputeErrorCorrection();
    void DrawFunctionPatterns();
    void PlaceCodewords();
    int ChooseMask();
    void ApplyMask(int mask);

    int version_ = 0;
    int mask_ = 0;
    int size_ = 0;
    int codewordCount_ = 0;
    int segmentCount_ = 0;
    int bitLength_ = 0;
    bool utf8_ = false;  // the text being encoded is multi-byte UTF-8

    // [x][y]. While encoding, bit 0 is dark and bit 1 marks a function module (finder, timing,
    // alignment, format, version); after encoding each byte is 1 for dark and 0 for light.
    uint8_t modules_[kMaxSize][kMaxSize];
    uint8_t data_[kMaxDataCodewords];       // the bit stream, then the padded data codewords
    uint8_t codewords_[kMaxTotalCodewords]; // interleaved
    uint8_t ecc_[kMaxTotalCodewords];       // error-correction codewords, block after block
    Run runs_[kMaxTextLength];              // runs of one mode, merged into the stream's segments
};

// The module bitmap of one QR symbol: one pixel per module, no quiet zone. Rendering code
// stretches it into the label's rectangle.
struct QrBitmap {
    int size = 0;                 // pixels per side; 0 when no symbol is held
    std::vector<uint8_t> pixels;  // size * size, row after row; 1 for black

    bool Black(int x, int y) const { return pixels[static_cast<std::size_t>(y) * size + x] != 0; }
    void Clear() {
        size = 0;
        pixels.clear();
    }
};

// Encodes the text with a fresh encoder and stores its bitmap in `bitmap` (whatever it held
// before is dropped first). Returns false, leaving `bitmap` empty, for an empty text or one
// that cannot be encoded.
bool MakeQrBitmap(std::string_view text, QrBitmap& bitmap);

}  // namespace velmora
