#pragma once
// The label result's reason codes as the run meets them: the code of a delivery the printer did
// not complete, and the operator's words for each code in the current language.
#include <string>

#include "label/label_output.h"
#include "results/label_reason.h"

namespace velmora {

// The code of a failed delivery (kNone: Printed).
LabelReason ReasonForDelivery(LabelError error);

// Why the label was not printed, in the operator's language; empty for Printed.
std::string LabelReasonText(LabelReason reason);

}  // namespace velmora
