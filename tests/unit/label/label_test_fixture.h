// What the label tests share: the device values they print and a fixed date on every label.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "label/label_output.h"
#include "label/print/label_renderer.h"

namespace velmora::testing {

inline const LabelDeviceValues kLabelDevice{"VLMA-120034-KXRTE", "EF0123456789ABCD", "8986011234567890123",
                                            "A1:B2:C3:D4:E5:F6"};

class FixedLabelDateTest : public ::testing::Test {
protected:
    void SetUp() override { SetLabelDateSourceForTesting([] { return std::string("2026-12-15"); }); }
    void TearDown() override { SetLabelDateSourceForTesting({}); }
};

}  // namespace velmora::testing
