// Code 128 barcodes for label texts. The row always starts in code set B and changes code set
// only where the text asks for it with the font-convention bytes 199-202 (CODE C, CODE B,
// CODE A, FNC1); it never switches to code set C on its own.
#pragma once

#include <cstdint>

namespace velmora {

class Code128Bars {
public:
    static constexpr int kMaxModules = 4096;

    // Builds the module row for a zero-terminated byte string. Returns false, leaving an empty
    // row, when a byte cannot be encoded in the current code set or the row would be longer
    // than kMaxModules.
    bool Encode(const char* text);

    // Pixel width of the row: one pixel per module, wide modules wideRatio pixels.
    int Width() const;

    int Count() const { return count_; }
    int WideRatio() const { return kWideRatio; }
    // Module i from the start pattern to the stop pattern: true for a bar, false for a space.
    bool Bar(int i) const { return modules_[i] != 0; }
    bool Wide(int i) const { return wide_[i] != 0; }
    const uint8_t* Modules() const { return modules_; }

private:
    static constexpr int kWideRatio = 3;
    bool Append(int value);

    uint8_t modules_[kMaxModules] = {};
    uint8_t wide_[kMaxModules] = {};  // this encoder marks no module wide
    int count_ = 0;
};

// The check character value (0-102) of the text under the same code-set rules as
// Code128Bars::Encode, or -1 when the text cannot be encoded.
int Code128Checksum(const char* text);

// Why a text cannot be encoded.
enum class Code128Refusal {
    None,
    StartOrStopValue,      // a byte 203-206
    NotInCodeB,            // a byte code set B cannot hold
    NotInCodeA,            // a byte code set A cannot hold
    NotADigitPairInCodeC,  // a byte other than a digit or 200-202 after CODE C
    SingleDigitInCodeC,    // a digit without its partner at the end of the text
    TooLong,               // more than kMaxModules
};

// Which rule, if any, the text breaks; `offset` (when given) gets the position of the byte
// that broke it (-1 when none, or when the text is only too long).
Code128Refusal Code128Check(const char* text, int* offset = nullptr);
// The rule behind a refusal, in one sentence.
const char* Code128RefusalText(Code128Refusal why);

// Walks the text under the code-set rules and reports every symbol value it produces, in
// order (without start, check and stop). Returns false at the first byte that cannot be
// encoded. Shared by the encoder and the checksum so both follow the same rules.
bool Code128Values(const char* text, void (*sink)(int value, void* context), void* context);

}  // namespace velmora
