#pragma once
// `velmora qr TEXT -o FILE.png [--scale N]` and `velmora code128 TEXT -o FILE.png [--height N]`:
// the label symbols as image files a scanner can read.
// The command tree is declared only where commands are parsed (CLI11 is heavy to compile).
namespace CLI {
class App;
}

namespace velmora {
class CommandLine;
}

namespace velmora {

void AddQrCommand(CommandLine& line);
void AddCode128Command(CommandLine& line);

}  // namespace velmora
