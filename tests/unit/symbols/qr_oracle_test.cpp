// Every symbol of a generated corpus must be read back to the exact input bytes by two
// independent decoders, ZXing and zbar.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "label/symbols/qr_encoder.h"
#include "symbol_images.h"

namespace velmora {
namespace {

using namespace velmora::testing;

struct Sample {
    std::string name;
    std::string text;
};

// Texts operators put into custom QR components. UTF-8 Chinese is full of bytes that look like
// Shift JIS lead bytes (0xE0-0xEB): such a text must still read back as itself.
std::vector<std::string> ChineseTexts() {
    return {"测试", "默认模板", "工厂测试", "深圳市南山区科技园", "扫码下载APP：http://app.velmora.cn/d?id=EF01",
            "型号 IPC-200 序列号 EF0123456789ABCD", "镕", "中文，标点。", "請掃描此碼下載應用程式"};
}

std::vector<Sample> QrCorpus() {
    std::vector<Sample> corpus;
    std::mt19937 rng(5150);
    // Every version, filled to its byte capacity.
    for (int v = 1; v <= 40; ++v)
        corpus.push_back({"byte capacity v" + std::to_string(v), MakeText(TextMode::kByte, Capacity(TextMode::kByte, v), rng)});
    // Each mode at the capacity limits of the count-indicator groups, and one character over.
    const std::pair<TextMode, const char*> modes[] = {{TextMode::kNumeric, "numeric"},
                                                       {TextMode::kAlphanumeric, "alphanumeric"},
                                                       {TextMode::kByte, "byte"},
                                                       {TextMode::kKanji, "kanji"}};
    for (const auto& [mode, name] : modes)
        for (int v : {1, 9, 10, 26, 27, 40}) {
            const int capacity = Capacity(mode, v);
            if (mode != TextMode::kByte)
                corpus.push_back({std::string(name) + " capacity v" + std::to_string(v), MakeText(mode, capacity, rng)});
            if (v != 40)
                corpus.push_back({std::string(name) + " capacity+1 v" + std::to_string(v), MakeText(mode, capacity + 1, rng)});
        }
    // Short texts of each mode.
    for (const auto& [mode, name] : modes)
        for (int n : {1, 2, 3, 4, 7, 16, 31})
            corpus.push_back({std::string(name) + " x" + std::to_string(n), MakeText(mode, n, rng)});
    // Mixed texts.
    for (int i = 0; i < 60; ++i) corpus.push_back({"mixed " + std::to_string(i), MixedText(2 + static_cast<int>(rng() % 14), rng)});
    // Shift JIS double-byte characters, with the ends of both ranges.
    corpus.push_back({"kanji range ends", "\x81\x40\x9F\xFC\xE0\x40\xEB\xBF\x88\x9F\x93\xFA\x96\x7B"});
    for (int i = 0; i < 20; ++i)
        corpus.push_back({"kanji " + std::to_string(i), MakeText(TextMode::kKanji, 1 + static_cast<int>(rng() % 80), rng)});
    // Arbitrary bytes, including zero bytes and stray Shift JIS lead bytes.
    for (int i = 0; i < 40; ++i)
        corpus.push_back({"binary " + std::to_string(i), RandomBytes(1 + static_cast<int>(rng() % 600), rng)});
    // Chinese UTF-8 texts (custom QR components): their bytes, and below their text.
    for (const std::string& text : ChineseTexts()) corpus.push_back({"chinese " + text, text});
    // What labels carry: cloud IDs and app links with a cloud ID.
    const std::string hex = "0123456789ABCDEF";
    for (int i = 0; i < 10; ++i) {
        std::string id = "EF";
        for (int k = 0; k < 14; ++k) id += hex[rng() % 16];
        corpus.push_back({"cloud id " + id, id});
        corpus.push_back({"link " + id, "http://app.velmora.cn/download/camera?bing=" + id});
    }
    return corpus;
}

TEST(QrOracleTest, EveryCorpusSymbolDecodesToItsBytes) {
    const std::vector<Sample> corpus = QrCorpus();
    auto encoder = std::make_unique<QrEncoder>();
    int versions[41] = {};
    for (const Sample& s : corpus) {
        SCOPED_TRACE(s.name + ": " + Printable(s.text.substr(0, 120)));
        ASSERT_TRUE(encoder->Encode(s.text));
        ++versions[encoder->Version()];
        const GreyImage image = RenderQr(*encoder, encoder->Size() <= 57 ? 4 : 3);
        const auto zxing = ReadWithZxing(image, Symbology::kQr);
        const auto zbar = ReadWithZbar(image, Symbology::kQr);
        EXPECT_TRUE(zxing.has_value() && *zxing == s.text)
            << "ZXing, version " << encoder->Version() << ": " << (zxing ? Printable(*zxing) : "nothing read");
        EXPECT_TRUE(zbar.has_value() && *zbar == s.text)
            << "zbar, version " << encoder->Version() << ": " << (zbar ? Printable(*zbar) : "nothing read");
    }
    for (int v = 1; v <= 40; ++v) EXPECT_GT(versions[v], 0) << "no symbol of version " << v;
    RecordProperty("corpus_size", static_cast<int>(corpus.size()));
    std::printf("QR corpus: %zu symbols, each read by ZXing and zbar\n", corpus.size());
}

// A phone scanning a custom QR component shows text, not bytes: Chinese must not come out as
// the Japanese characters that kanji mode would make of its bytes.
TEST(QrOracleTest, ChineseTextReadsBackAsTheSameText) {
    auto encoder = std::make_unique<QrEncoder>();
    for (const std::string& text : ChineseTexts()) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(encoder->Encode(text));
        const GreyImage image = RenderQr(*encoder, 4);
        EXPECT_EQ(ReadWithZxing(image, Symbology::kQr, true).value_or("<nothing read>"), text);
        EXPECT_EQ(ReadWithZbar(image, Symbology::kQr, true).value_or("<nothing read>"), text);
    }
}

// The bitmap the label code receives (one pixel per module, no quiet zone) is readable once
// a quiet zone is added, as the command-line tool does.
TEST(QrOracleTest, BitmapWithAddedQuietZoneDecodes) {
    for (const std::string text : {"EF00112233445566", "http://app.velmora.cn/d?bing=EF00112233445566"}) {
        QrBitmap bitmap;
        ASSERT_TRUE(MakeQrBitmap(text, bitmap));
        const GreyImage image = RenderQr(bitmap, 3);
        EXPECT_EQ(ReadWithZxing(image, Symbology::kQr).value_or(""), text);
        EXPECT_EQ(ReadWithZbar(image, Symbology::kQr).value_or(""), text);
    }
}

}  // namespace
}  // namespace velmora
