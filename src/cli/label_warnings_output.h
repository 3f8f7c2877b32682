#pragma once
#include <string>

#include "label/label_layout.h"

namespace velmora {

// Prints "warning: ..." lines for a layout at `dpi` with the designer's sample values (a symbol
// with fewer than 2 dots per module, a text over a symbol). Returns how many it printed.
int PrintLabelWarnings(const TipsConfig& layout, int dpi);

}  // namespace velmora
