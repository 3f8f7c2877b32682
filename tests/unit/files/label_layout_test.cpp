/*
 * Pins down how a label layout is built, written as GBK XML and read back with limits on its
 * values. Layouts come from the default builder, single added components or small XML strings,
 * pass through the save, load or parse functions, and are often compared as whole TipsConfig
 * values, so an unexpected change in any compared member shows. Default layouts contain the
 * current date, so the fixture replaces the date source before each test and clears it afterwards.
 * Tests that touch the disk work in their own temporary folder, and two compare with or load
 * stored fixture files.
 */
#include "label/label_layout.h"

#include <gtest/gtest.h>

#include "files_test_support.h"
#include "app/text_codec.h"

namespace velmora {
namespace {

using testing::Fixture;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Pins the sample date for the length of a test.
class LabelLayoutTest : public ::testing::Test {
protected:
    // The date is an ordinary text component of a default layout; with the real clock, comparisons
    // against the literal 2025-03-05 would fail on other days.
    void SetUp() override { SetLabelDateSourceForTesting([] { return std::string("2025-03-05"); }); }
    // The source is set through a free function and so outlives the fixture object; without this
    // reset the lambda would stay in place for later tests in the same program.
    void TearDown() override { SetLabelDateSourceForTesting(nullptr); }

    // The header declares gb2312, but the tests pass only ASCII text here, whose bytes are the
    // same in GBK and UTF-8.
    static std::string Doc(const std::string& root_attrs, const std::string& children) {
        return "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<TipsConfig " + root_attrs + ">\n" + children +
               "</TipsConfig>\n";
    }
    // flag and isCuston are written as 1 so that a test can tell a component read from the
    // document from one the loader filled in.
    static std::string Elem(int type, const std::string& value, double y = 1) {
        return "<TipsLabel type=\"" + std::to_string(type) + "\" bShow=\"1\" x=\"1\" y=\"" + std::to_string(y) +
               "\" width=\"7\" height=\"8\" font=\"2\" value=\"" + value + "\" flag=\"1\" isCuston=\"1\"/>\n";
    }
};

// Builds an expected default component. flag and isCuston keep the struct's initial values, so
// comparing with it also proves that the code under test left those two alone.
_TIP_LABEL_PARAM Defaulted(int type, int bShow, double y, double w, double h, std::string value) {
    _TIP_LABEL_PARAM c;
    c.type = type;
    c.bShow = bShow;
    c.x = 3;
    c.y = y;
    c.width = w;
    c.height = h;
    c.font = 2;
    c.value = std::move(value);
    return c;
}

// A layout with an odd width and three leftover components goes in, so the test fails if the
// initialiser merely fills gaps instead of resetting the whole layout.
TEST_F(LabelLayoutTest, InitAndDefaults) {
    TipsConfig l;
    l.width = 1;
    l.components.resize(3);
    InitLabelLayout(l);
    EXPECT_EQ(l, (TipsConfig{40.0, 30.0, 2.0, 1, 1, 0, 0, {}}));

    // The default layout differs from an initialised one: 90 x 40 instead of 40 x 30, with
    // wholeDots set and five components.
    TipsConfig d = DefaultLabelLayout("http://app/x");
    EXPECT_EQ(d.width, 90.0);
    EXPECT_EQ(d.height, 40.0);
    EXPECT_EQ(d.div, 2.0);
    EXPECT_EQ(d.num, 1);
    EXPECT_EQ(d.row, 1);
    EXPECT_EQ(d.en, 0);
    EXPECT_EQ(d.wholeDots, 1);
    // The serial, date and SIM lines (2 mm high, centred on y) start below the QR box's 23 mm.
    const std::vector<_TIP_LABEL_PARAM> want = {
        Defaulted(5, 1, 3, 20, 20, "http://app/x"),
        Defaulted(0, 1, 24.5, 0, 0, std::string(kLabelSampleSerial)),
        Defaulted(0, 1, 26.5, 0, 0, "2025-03-05"),
        Defaulted(0, 1, 28.5, 0, 0, std::string(kLabelSampleSim)),
        Defaulted(0, 0, 32, 15, 4, std::string(kLabelSampleMac)),
    };
    // The QR box starts at y 3 and is 20 high, so it ends at 23. The first text line, centred on
    // 24.5 and 2 high, covers 23.5 to 25.5; the next two follow in steps of 2 and touch without
    // overlapping.
    EXPECT_EQ(d.components, want);
    EXPECT_EQ(kLabelSampleSerial.size(), 16u);
    EXPECT_EQ(kLabelSampleSerial.substr(0, 2), "EF");
    EXPECT_EQ(kLabelSampleSerial.find_first_not_of("0123456789ABCDEF"), std::string_view::npos);
    EXPECT_EQ(kLabelSampleSim.size(), 19u);
    EXPECT_EQ(kLabelSampleSim.find_first_not_of("0123456789"), std::string_view::npos);
    // Six two-digit groups and five separators make 17 characters.
    EXPECT_EQ(kLabelSampleMac.size(), 17u);

    // Clearing drops the components but keeps the page settings: the width stays 90, where
    // InitLabelLayout would put it back to 40.
    ClearLabelLayout(d);
    EXPECT_TRUE(d.components.empty());
    EXPECT_EQ(d.width, 90.0);
}

TEST_F(LabelLayoutTest, AddComponentRules) {
    TipsConfig l;
    // Both components get width 12 and height 30. For the QR code the width wins and the height
    // becomes 12; the text keeps its 30.
    AddLabelComponent(l, kLabelQrCode, 1, 0, 0, 12, 30, 2, "qr", 0, 0);
    AddLabelComponent(l, kLabelText, 1, 0, 0, 12, 30, 2, "t", 0, 0);
    EXPECT_EQ(l.components[0].height, 12) << "a QR code is square";
    EXPECT_EQ(l.components[1].height, 30);

    // Values are cut to 255 bytes of their GBK form, never inside a character.
    const struct {
        std::string value;
        std::string want;
    } cases[] = {
        {std::string(300, 'a'), std::string(255, 'a')},
        {std::string(255, 'b'), std::string(255, 'b')},
        {[] { std::string s; for (int i = 0; i < 200; ++i) s += "中"; return s; }(),
         [] { std::string s; for (int i = 0; i < 127; ++i) s += "中"; return s; }()},
    };
    // The Chinese character takes 2 bytes in GBK, so 127 of them make 254 bytes and a 128th would
    // need 256. The last byte stays unused rather than holding half a character. The result is 381
    // bytes in UTF-8, which shows that the limit is not counted on the UTF-8 form.
    for (const auto& c : cases) {
        TipsConfig t;
        AddLabelComponent(t, kLabelText, 1, 0, 0, 0, 0, 2, c.value, 0, 0);
        EXPECT_EQ(t.components[0].value, c.want);
        EXPECT_LE(Utf8ToGbk(t.components[0].value).size(), 255u);
    }
}

TEST_F(LabelLayoutTest, SaveThenLoadKeepsValuesToSixSignificantDigits) {
    TempDir tmp;
    // The link holds &, < and >, which must be escaped in the XML attribute and come back
    // unchanged.
    TipsConfig l = DefaultLabelLayout("http://a?b=1&c=<2>");
    l.width = 50.123456789;
    l.height = 1e-7;
    l.div = 1.5;
    l.num = 3;
    l.row = 2;
    l.en = 1;
    // This is the sixth component, index 5 below. Its numbers have more than six significant
    // digits, and its value mixes Chinese text with quotes.
    AddLabelComponent(l, kLabelBarcode, 1, 12.3456789, 0.000123456789, 33.3333333, 4, 2.25, "条码 \"x\"", 1, 1);
    ASSERT_TRUE(SaveLabelLayout(l, tmp.dir() + "l.xml"));
    TipsConfig got;
    ASSERT_TRUE(LoadLabelLayout(got, tmp.dir() + "l.xml"));
    TipsConfig want = l;
    // Only the fields with too many digits are adjusted: 50.123456789 comes back as 50.1235, while
    // 1e-7 has one significant digit and survives as it is.
    want.width = 50.1235;
    want.height = 1e-7;
    want.components[5].x = 12.3457;
    // Leading zeros are not significant digits, so 0.000123456789 keeps six digits after them and
    // becomes 0.000123457.
    want.components[5].y = 0.000123457;
    want.components[5].width = 33.3333;
    EXPECT_EQ(got, want);
}

TEST_F(LabelLayoutTest, WrittenFileMatchesTheGbkFixtureByteForByte) {
    TempDir tmp;
    TipsConfig l;
    l.width = 50.5;
    l.height = 30;
    l.div = 1.25;
    l.num = 2;
    l.row = 3;
    l.en = 1;
    // The height 99 does not reach the file, because a QR code takes its width as its height when
    // it is added.
    AddLabelComponent(l, kLabelQrCode, 1, 3, 3, 12.34567, 99, 2, "", 1, 0);
    AddLabelComponent(l, kLabelBarcode, 1, 3, 23, 0, 0, 2.5, "EF0123456789ABCD", 1, 0);
    AddLabelComponent(l, kLabelText, 0, 0.00001, 25, 0, 0, 2, "2025-03-05", 0, 0);
    AddLabelComponent(l, kLabelText, 1, 3, 27, 0, 0, 2, "8986011234567890123", 0, 0);
    AddLabelComponent(l, kLabelText, 0, 3, 32, 15, 4, 2, "A1:B2:C3:D4:E5:F6", 0, 0);
    AddLabelComponent(l, kLabelText, 1, 45, 5, 40, 6, 3, "产品合格证 \"A\"", 0, 1);
    ASSERT_TRUE(SaveLabelLayout(l, tmp.dir() + "p.xml"));
    // A byte comparison also fixes attribute order, number spelling, line ends and encoding, which
    // a save and load with the same code could get wrong in both directions unnoticed.
    EXPECT_EQ(ReadBytes(tmp.dir() + "p.xml"), Fixture("label_gbk.xml"));
    EXPECT_FALSE(SaveLabelLayout(l, ""));
}

// A layout counts as old when config_ver is absent or 0. The loader then puts a hidden sample MAC
// component at index 4 and moves later elements up: q s d i c1 c2 becomes q s d i MAC c1 c2.
TEST_F(LabelLayoutTest, OlderLayoutsGetTheMacComponent) {
    const std::string four = Elem(5, "q") + Elem(0, "s") + Elem(0, "d") + Elem(0, "i");
    const _TIP_LABEL_PARAM mac = Defaulted(0, 0, 32, 15, 4, std::string(kLabelSampleMac));
    struct Case {
        const char* what;
        std::string doc;
        std::vector<std::string> values;
        // Index where the inserted component is expected, or -1 when none may be inserted.
        int mac_index;
    } cases[] = {
        {"four elements, no version: MAC appended", Doc("", four), {"q", "s", "d", "i", ""}, 4},
        {"six elements, no version: MAC inserted fifth", Doc("", four + Elem(0, "c1") + Elem(0, "c2")),
         {"q", "s", "d", "i", "", "c1", "c2"}, 4},
        {"version 0 counts as old", Doc("config_ver=\"0\"", four + Elem(0, "c1")), {"q", "s", "d", "i", "", "c1"}, 4},
        {"version 1 six elements: no MAC", Doc("config_ver=\"1\"", four + Elem(0, "m") + Elem(0, "c1")),
         {"q", "s", "d", "i", "m", "c1"}, -1},
    };
    for (const Case& c : cases) {
        TipsConfig l;
        ASSERT_TRUE(ParseLabelLayout(l, c.doc)) << c.what;
        // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(l.components.size(), c.values.size()) << c.what;
        for (size_t i = 0; i < c.values.size(); ++i) {
            // The empty string at this index in the table is only a placeholder; the whole
            // component is compared with the default MAC instead.
            if (static_cast<int>(i) == c.mac_index) {
                EXPECT_EQ(l.components[i], mac) << c.what;
            } else {
                EXPECT_EQ(l.components[i].value, c.values[i]) << c.what << " #" << i;
                // Elem wrote 1, so this shows that the shifted elements kept their own attributes.
                EXPECT_EQ(l.components[i].isCuston, 1) << c.what << " #" << i;
            }
        }
    }
}

TEST_F(LabelLayoutTest, LoaderRules) {
    TipsConfig only_root;
    // Counts below 1 are raised to 1, text with no number leaves the width at 40, and " 12.5mm" is
    // read as 12.5 because leading space and trailing text are ignored.
    ASSERT_TRUE(ParseLabelLayout(only_root, Doc("num=\"0\" row=\"-3\" width=\"abc\" height=\" 12.5mm\"", "")));
    EXPECT_EQ(only_root.num, 1);
    EXPECT_EQ(only_root.row, 1);
    EXPECT_EQ(only_root.width, 40.0) << "an unreadable number keeps the layout's value";
    EXPECT_EQ(only_root.height, 12.5);
    const std::vector<_TIP_LABEL_PARAM> defaults = {
        Defaulted(5, 1, 3, 20, 20, ""),
        Defaulted(0, 1, 23, 0, 0, std::string(kLabelSampleSerial)),
        Defaulted(0, 1, 25, 0, 0, "2025-03-05"),
        Defaulted(0, 1, 27, 0, 0, std::string(kLabelSampleSim)),
        Defaulted(0, 0, 32, 15, 4, std::string(kLabelSampleMac)),
    };
    // A document with no elements still yields five components. They are not those of
    // DefaultLabelLayout: the QR value is empty and the text lines sit at 23, 25 and 27, counted
    // from the end of the QR box at 3 + 20.
    EXPECT_EQ(only_root.components, defaults);

    // Empty values: kept up to the sixth component, dropped after it.
    TipsConfig empties;
    std::string five = Elem(5, "q") + Elem(0, "s") + Elem(0, "d") + Elem(0, "i") + Elem(0, "m");
    // Eight elements go in. The empty sixth stays at index 5, the empty seventh is dropped, and x
    // moves up to index 6, which leaves seven.
    ASSERT_TRUE(ParseLabelLayout(empties, Doc("config_ver=\"1\"", five + Elem(0, "") + Elem(0, "") + Elem(0, "x"))));
    ASSERT_EQ(empties.components.size(), 7u);
    EXPECT_EQ(empties.components[5].value, "");
    EXPECT_EQ(empties.components[6].value, "x");

    // A missing or unreadable attribute repeats the element before it; value does not.
    TipsConfig carry;
    ASSERT_TRUE(ParseLabelLayout(carry, Doc("config_ver=\"1\"",
        "<TipsLabel type=\"3\" bShow=\"1\" x=\"4.5\" y=\"6\" width=\"7\" height=\"8\" font=\"9\" value=\"v\" flag=\"1\" isCuston=\"1\"/>"
        "<Other x=\"bad\" font=\"2\"/>"
        "<TipsLabel value=\"w\"/>")));
    // Three elements give five components, so the loader fills a short list up to five. The
    // element named Other counts too: element names are not compared here.
    ASSERT_EQ(carry.components.size(), 5u);
    for (int i : {1, 2}) {
        EXPECT_EQ(carry.components[i].type, 3);
        EXPECT_EQ(carry.components[i].x, 4.5);
        EXPECT_EQ(carry.components[i].height, 8);
        EXPECT_EQ(carry.components[i].isCuston, 1);
    }
    EXPECT_EQ(carry.components[1].font, 2);
    // The third element has no font and takes 2 from the element just before it, not 9 from the
    // first: each element starts from the state its predecessor left.
    EXPECT_EQ(carry.components[2].font, 2);
    EXPECT_EQ(carry.components[1].value, "");
    EXPECT_EQ(carry.components[2].value, "w");

    // Type 5 from a file is squared as well.
    TipsConfig square;
    ASSERT_TRUE(ParseLabelLayout(square, Doc("", "<TipsLabel type=\"5\" width=\"12\" height=\"30\"/>")));
    EXPECT_EQ(square.components[0].height, 12);
}

// Values that must never reach printing: NaN, infinities, negative and absurd sizes.
TEST_F(LabelLayoutTest, OddNumbersAreHeldWithinTheLimits) {
    struct RootCase {
        std::string attrs;
        double width, height, div;
        int num, row;
    } roots[] = {
        {"width=\"nan\" height=\"inf\" div=\"-inf\"", 40, 30, 2, 1, 1},
        {"width=\"-5\" height=\"0\" div=\"-1\"", 40, 30, 2, 1, 1},
        {"width=\"1e300\" height=\"1001\" div=\"nan\"", 40, 30, 2, 1, 1},
        {"width=\"1000\" height=\"0.5\" div=\"0\" num=\"999999\" row=\"2147483647\"", 1000, 0.5, 0,
         kLabelMaxColumns, kLabelMaxPages},
    };
    // Sizes out of range fall back to the initial 40, 30 and 2, while num and row are cut to their
    // maximum. The edges are part of the rule: 1000 is accepted and 1001 is not, and div may be 0
    // although height may not.
    for (const auto& c : roots) {
        TipsConfig l;
        ASSERT_TRUE(ParseLabelLayout(l, Doc(c.attrs, ""))) << c.attrs;
        EXPECT_EQ(l.width, c.width) << c.attrs;
        EXPECT_EQ(l.height, c.height) << c.attrs;
        EXPECT_EQ(l.div, c.div) << c.attrs;
        EXPECT_EQ(l.num, c.num) << c.attrs;
        EXPECT_EQ(l.row, c.row) << c.attrs;
    }

    struct ComponentCase {
        std::string attrs;
        double x, y, width, height, font;
    } comps[] = {
        {"x=\"nan\" y=\"-nan\" width=\"nan\" height=\"nan\" font=\"nan\"", 0, 0, 0, 0, 0},
        {"x=\"inf\" y=\"-inf\" width=\"inf\" height=\"-inf\" font=\"inf\"", kLabelMaxSizeMm,
         -kLabelMaxSizeMm, kLabelMaxSizeMm, 0, kLabelMaxSizeMm},
        {"x=\"-3\" y=\"2.5\" width=\"-7\" height=\"1e9\" font=\"-2\"", -3, 2.5, 0, kLabelMaxSizeMm, 0},
    };
    // Component numbers are clamped instead of replaced by a default, with NaN read as 0.
    // Positions may be negative down to -kLabelMaxSizeMm; width, height and font stop at 0.
    for (const auto& c : comps) {
        TipsConfig l;
        // Type 0 matters here, since type 5 would overwrite the height with the width and hide how
        // height itself is limited.
        ASSERT_TRUE(ParseLabelLayout(l, Doc("config_ver=\"1\"", "<TipsLabel type=\"0\" " + c.attrs + " value=\"v\"/>")));
        const _TIP_LABEL_PARAM& got = l.components.at(0);
        EXPECT_EQ(got.x, c.x) << c.attrs;
        EXPECT_EQ(got.y, c.y) << c.attrs;
        EXPECT_EQ(got.width, c.width) << c.attrs;
        EXPECT_EQ(got.height, c.height) << c.attrs;
        EXPECT_EQ(got.font, c.font) << c.attrs;
    }

    // Hundreds of thousands of components: the first kLabelMaxComponents are read.
    std::string many;
    for (int i = 0; i < 200000; ++i) many += "<TipsLabel value=\"v\"/>";
    TipsConfig big;
    ASSERT_TRUE(ParseLabelLayout(big, Doc("config_ver=\"1\"", many)));
    EXPECT_EQ(big.components.size(), kLabelMaxComponents);
    // The limit also holds for components added in code: on a full layout the call adds nothing.
    AddLabelComponent(big, kLabelText, 1, 0, 0, 1, 1, 1, "one more", 0, 1);
    EXPECT_EQ(big.components.size(), kLabelMaxComponents);
}

TEST_F(LabelLayoutTest, UnreadableFileLeavesLayoutAlone) {
    TempDir tmp;
    TipsConfig l = DefaultLabelLayout("x");
    // 77 is neither the default layout's 90 nor the initial 40, so a failed load that resets the
    // layout by either route is caught.
    l.width = 77;
    const TipsConfig before = l;
    // An unclosed tag, an empty file, a declaration without a root element and mismatched tags all
    // have to fail as a whole, with no partly read values left behind.
    for (const std::string& bytes : {std::string("<TipsConfig width=\"1\""), std::string(""),
                                     std::string("<?xml version=\"1.0\"?>"), std::string("<a></b>")}) {
        WriteBytes(tmp.dir() + "bad.xml", bytes);
        EXPECT_FALSE(LoadLabelLayout(l, tmp.dir() + "bad.xml"));
        EXPECT_EQ(l, before);
        EXPECT_EQ(ReadBytes(tmp.dir() + "bad.xml"), bytes);
    }
    EXPECT_FALSE(LoadLabelLayout(l, tmp.dir() + "missing.xml"));
    EXPECT_EQ(l, before);
}

TEST_F(LabelLayoutTest, WindowsStationLayoutLoads) {
    TempDir tmp;
    WriteBytes(tmp.dir() + "w.xml", Fixture("windows_label.xml"));
    TipsConfig l;
    ASSERT_TRUE(LoadLabelLayout(l, tmp.dir() + "w.xml"));
    EXPECT_EQ(l.width, 60);
    EXPECT_EQ(l.height, 40);
    ASSERT_EQ(l.components.size(), 6u);
    EXPECT_EQ(l.components[0].value, "http://app.example/dl");
    EXPECT_EQ(l.components[0].height, 18);
    EXPECT_EQ(l.components[2].font, 2.5);
    EXPECT_EQ(l.components[3].value, "89860000000000000001");
    // The component at index 4 equals the default hidden MAC in every field, and the station's own
    // text follows it at index 5.
    EXPECT_EQ(l.components[4], Defaulted(0, 0, 32, 15, 4, std::string(kLabelSampleMac)));
    EXPECT_EQ(l.components[5].value, "合格");
    EXPECT_EQ(l.components[5].isCuston, 1);
}

TEST_F(LabelLayoutTest, CreateDefaultWritesTheCompanionFile) {
    TempDir tmp;
    ASSERT_TRUE(CreateDefaultLabelLayout(tmp.dir(), "样板", "http://link"));
    TipsConfig l;
    ASSERT_TRUE(LoadLabelLayout(l, tmp.dir() + "样板_printFrom.xml"));
    // Equality can be exact here because the default numbers, such as 24.5, need fewer than six
    // significant digits.
    EXPECT_EQ(l, DefaultLabelLayout("http://link"));
}

}  // namespace
}  // namespace velmora
