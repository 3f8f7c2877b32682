// The forms of camera values that leave the station: each form's good values pass, each way of
// being out of form is refused with a reason.
#include <gtest/gtest.h>

#include <string>

#include "device/value_forms.h"

namespace velmora {
namespace {

struct FormCase {
    ValueForm form;
    std::string value;
    bool inForm;
};

TEST(ValueForms, EachFormTakesItsValuesAndRefusesTheRest) {
    const FormCase cases[] = {
        {ValueForm::Serial, "LN0273A0000C6D07EF", true},
        {ValueForm::Serial, "EF0123456789ABCD", true},
        {ValueForm::Serial, "SN-1_a.2", true},
        {ValueForm::Serial, std::string(63, 'A'), true},
        {ValueForm::Serial, std::string(64, 'A'), false},
        {ValueForm::Serial, "", false},
        {ValueForm::Serial, "SN\x1b[31mPASS", false},
        {ValueForm::Serial, "../../etc", false},
        {ValueForm::Serial, "SN 1", false},
        {ValueForm::Serial, "序列号", false},
        {ValueForm::CloudId, "VLMA-120034-KXRTE", true},
        {ValueForm::CloudId, "VLM000000002", true},
        {ValueForm::CloudId, "../../x;rm -rf", false},
        {ValueForm::CloudId, "VLM0123456789ABCDEFGHIJ@KLMNOPQRST", true},  // the designer's sample
        {ValueForm::CloudId, "a/b", false},
        {ValueForm::CloudId, "id$(x)", false},
        {ValueForm::CloudId, "", false},
        {ValueForm::Iccid, "8986011234567890123", true},
        {ValueForm::Iccid, "89860000000000000012", true},
        {ValueForm::Iccid, "8986000000000000002,8986000000000000003", true},
        {ValueForm::Iccid, "8986000000000000002,", false},
        {ValueForm::Iccid, ",8986000000000000002", false},
        {ValueForm::Iccid, "898600000", false},
        {ValueForm::Iccid, "8986000000000000002;id", false},
        {ValueForm::Iccid, "", false},
        {ValueForm::Mac, "A1B2C3D4E5F6", true},
        {ValueForm::Mac, "a1:b2:c3:d4:e5:f6", true},
        {ValueForm::Mac, "A1-B2-C3-D4-E5-F6", true},
        {ValueForm::Mac, "A1B2C3D4E5", false},
        {ValueForm::Mac, "A1B2C3D4E5F6A7", false},
        {ValueForm::Mac, "A1:B2:C3:D4:E5:F6:", false},
        {ValueForm::Mac, ":A1B2C3D4E5F6", false},
        {ValueForm::Mac, "G1B2C3D4E5F6", false},
        {ValueForm::Mac, "", false},
    };
    for (const FormCase& c : cases) {
        const std::string fault = FormFault(c.form, c.value);
        EXPECT_EQ(fault.empty(), c.inForm) << static_cast<int>(c.form) << " '" << c.value << "': " << fault;
    }
}

TEST(ValueForms, RangeIncludesItsEndsAndSaysWhatIsOutside) {
    EXPECT_EQ(RangeFault(0, 0, 100), "");
    EXPECT_EQ(RangeFault(100, 0, 100), "");
    EXPECT_EQ(RangeFault(-1, 0, 100), "-1 is outside 0 to 100");
    EXPECT_EQ(RangeFault(101, 0, 100), "101 is outside 0 to 100");
}

TEST(ValueForms, OnlyAnnouncedValuesOutOfFormAreNamedAndShownInert) {
    EXPECT_TRUE(OutOfForm({"SN1", "VLM000000001", "", ""}).empty());
    EXPECT_TRUE(OutOfForm({"", "", "", ""}).empty()) << "a value not announced is the caller's to judge";
    const std::vector<ValueFault> faults =
        OutOfForm({"SN\x1b[31m", "VLM000000001", "8986000000000000002;id", "A1B2C3D4E5F6"});
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].form, ValueForm::Serial);
    EXPECT_EQ(faults[1].form, ValueForm::Iccid);
    EXPECT_EQ(ValueFaultText(faults[0]), "序列号格式不符: \"SN\\x1b[31m\"");
    // A long value is cut so the line stays readable.
    const ValueFault long_one{ValueForm::CloudId, std::string(200, 'x') + ";", "too long"};
    EXPECT_EQ(ValueFaultText(long_one), "云ID格式不符: \"" + std::string(64, 'x') + "...\"");
}

}  // namespace
}  // namespace velmora
