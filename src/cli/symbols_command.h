#pragma once
// `velmora qr TEXT -o FILE.png [--scale N]` and `velmora code128 TEXT -o FILE.png [--height N]`:
// the label symbols as image files a scanner can read.
#include "cli/command_line.h"

namespace velmora {

void AddQrCommand(CommandLine& line);
void AddCode128Command(CommandLine& line);

}  // namespace velmora
