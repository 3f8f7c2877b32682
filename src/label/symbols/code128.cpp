/*
 * Turns a zero-terminated byte string into the modules of a Code 128 row, or names the rule that
 * refuses it. Walk holds the code-set rules and hands symbol values to a callback; the checksum,
 * the length check and the encoder all go through it, so they agree on what a text means. Encode
 * walks the text twice, first for the check value and then to append start, values, check and stop
 * to modules_, with count_ as both write position and row length.
 */
#include "label/symbols/code128.h"

namespace velmora {
namespace {

// Bar and space widths of the symbol values 0-105 (bar first), and the stop pattern.
constexpr const char* kPatterns[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};

constexpr int kStartB = 104;
constexpr int kStop = 106;
constexpr int kCodeC = 99;
constexpr int kCodeB = 100;  // in code sets A and C
constexpr int kCodeA = 101;  // in code sets B and C
constexpr int kFnc1 = 102;

enum class Set { A, B, C };

inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace {

// Walks the text; on a refusal *refused points at the byte and *why says which rule it broke.
bool Walk(const char* text, void (*sink)(int, void*), void* context, const unsigned char** refused,
          Code128Refusal* why) {
    // Unsigned, because the code-set bytes 195-206 would compare as negative where plain char is
    // signed.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    auto refuse = [&](Code128Refusal reason) {
        *refused = p;
        *why = reason;
        return false;
    };
    // Must match kStartB, which Encode draws first and Code128Checksum seeds its total with.
    Set set = Set::B;
    while (*p != 0) {
        const unsigned char c = *p;
        if (set == Set::C) {
            // The byte is tested, not the value: the digit pair 99 also yields 99 here and must
            // not switch sets. Byte 199 itself is refused in this set.
            if (c == 201 || c == 200 || c == 202) {
                const int value = c == 201 ? kCodeA : c == 200 ? kCodeB : kFnc1;
                sink(value, context);
                if (value == kCodeA) set = Set::A;
                if (value == kCodeB) set = Set::B;
                ++p;
                continue;
            }
            // A single digit left at the end meets the terminating zero here and fails.
            if (!IsDigit(c)) return refuse(Code128Refusal::NotADigitPairInCodeC);
            // c is not zero, so p[1] is at worst the terminator, and p still points at the lone
            // digit when it is refused.
            if (!IsDigit(p[1])) return refuse(Code128Refusal::SingleDigitInCodeC);
            sink((c - '0') * 10 + (p[1] - '0'), context);
            p += 2;
            continue;
        }
        int value;
        if (c >= 203 && c <= 206) {
            // The font convention maps these to the start and stop values 103-106; inside a row
            // they would end or restart the symbol, so no scanner could read it.
            return refuse(Code128Refusal::StartOrStopValue);
        } else if (c >= 195 && c <= 202) {
            value = c - 100;  // the font convention: 195-202 stand for 95-102
        } else if (set == Set::B && c >= 32 && c <= 126) {
            value = c - 32;
        } else if (set == Set::A && c >= 32 && c <= 95) {
            value = c - 32;
        } else if (set == Set::A && c < 32) {
            // Control bytes 1-31 become 65-95, so a tab (9) gives 73; zero cannot occur because it
            // ends the text.
            value = c + 64;
        } else {
            return refuse(set == Set::A ? Code128Refusal::NotInCodeA : Code128Refusal::NotInCodeB);
        }
        sink(value, context);
        ++p;
        // Value 100 in set B and 101 in set A reach the sink but leave the set as it is.
        if (value == kCodeC) set = Set::C;
        else if (set == Set::B && value == kCodeA) set = Set::A;
        else if (set == Set::A && value == kCodeB) set = Set::B;
    }
    return true;
}

}  // namespace

// The sink may already have received values when this returns false, so a caller must discard what
// it gathered.
bool Code128Values(const char* text, void (*sink)(int, void*), void* context) {
    if (text == nullptr) return false;
    const unsigned char* refused = nullptr;
    Code128Refusal why = Code128Refusal::None;
    return Walk(text, sink, context, &refused, &why);
}

// A null text comes back as NotInCodeB with offset -1, so that reason alone does not prove a byte
// was found.
Code128Refusal Code128Check(const char* text, int* offset) {
    if (offset) *offset = -1;
    if (text == nullptr) return Code128Refusal::NotInCodeB;
    const unsigned char* refused = nullptr;
    Code128Refusal why = Code128Refusal::None;
    int count = 0;
    if (!Walk(text, [](int, void* n) { ++*static_cast<int*>(n); }, &count, &refused, &why)) {
        if (offset) *offset = static_cast<int>(refused - reinterpret_cast<const unsigned char*>(text));
        return why;
    }
    // Start, the values, check and stop: 11 modules each, the stop 13.
    if ((count + 2) * 11 + 13 > Code128Bars::kMaxModules) return Code128Refusal::TooLong;
    // At most 369 values get here: (369 + 2) * 11 + 13 = 4094 modules, while 370 would need 4105.
    return Code128Refusal::None;
}

const char* Code128RefusalText(Code128Refusal why) {
    switch (why) {
        case Code128Refusal::None: return "";
        case Code128Refusal::StartOrStopValue:
            return "bytes 203-206 stand for the start and stop values and cannot be part of a text";
        case Code128Refusal::NotInCodeB:
            return "in code set B only printable ASCII (32-126) and the code-set bytes 195-202 are allowed";
        case Code128Refusal::NotInCodeA:
            return "in code set A only bytes 1-95 and the code-set bytes 195-202 are allowed";
        case Code128Refusal::NotADigitPairInCodeC:
            return "after CODE C (byte 199) only digit pairs and the bytes 200-202 are allowed";
        case Code128Refusal::SingleDigitInCodeC:
            return "after CODE C (byte 199) digits come in pairs; this one is left alone";
        case Code128Refusal::TooLong: return "the bars would be wider than 4096 modules";
    }
    return "";
}

int Code128Checksum(const char* text) {
    struct Sum {
        // The start value counts once and the first symbol value also has weight 1: "A" is 33, so
        // 104 + 33 = 137, and 137 % 103 gives 34.
        long total = kStartB;
        long position = 1;
    } sum;
    const bool ok = Code128Values(
        text,
        [](int value, void* ctx) {
            auto* s = static_cast<Sum*>(ctx);
            s->total += s->position * value;
            ++s->position;
        },
        &sum);
    return ok ? static_cast<int>(sum.total % 103) : -1;
}

bool Code128Bars::Append(int value) {
    if (value < 0 || value > kStop) return false;
    const int width = value == kStop ? 13 : 11;
    // Checked before anything is written, so a refused value leaves the row unchanged.
    if (count_ + width > kMaxModules) return false;
    bool bar = true;
    // Each digit is a run length, bar first: "212222" gives two dark modules, one light, two dark
    // and so on, 11 in all.
    for (const char* w = kPatterns[value]; *w != 0; ++w) {
        for (int i = 0; i < *w - '0'; ++i) modules_[count_++] = bar ? 1 : 0;
        bar = !bar;
    }
    return true;
}

bool Code128Bars::Encode(const char* text) {
    // Cleared first, so a null or refused text leaves an empty row instead of the previous one.
    count_ = 0;
    const int check = Code128Checksum(text);
    if (check < 0) return false;
    bool ok = Append(kStartB);
    struct Ctx {
        Code128Bars* self;
        bool ok;
    } ctx{this, ok};
    // The result can be ignored because Code128Checksum has already walked the same text without a
    // refusal.
    Code128Values(
        text,
        [](int value, void* c) {
            auto* x = static_cast<Ctx*>(c);
            // The sink cannot stop the walk, so the flag stays false after the first failed Append
            // and later values are skipped.
            if (x->ok) x->ok = x->self->Append(value);
        },
        &ctx);
    ok = ctx.ok && Append(check) && Append(kStop);
    // Drops a partly built row when the text, check or stop did not fit.
    if (!ok) count_ = 0;
    return ok;
}

int Code128Bars::Width() const {
    int width = 0;
    for (int i = 0; i < count_; ++i) width += wide_[i] ? kWideRatio : 1;
    return width;
}

}  // namespace velmora
