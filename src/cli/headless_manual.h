#pragma once
// velmora manual SERIAL COMMAND [ARG]: one manual button (or PTZ panel action) on one camera,
// without a window, for test engineers and automation. The camera is found by its serial
// number, logged in with the station's default account, and once its capability set is in the
// command runs exactly as the button would; its lines are printed, its undo timers and camera
// answers are waited for, and the program exits 0 done, 1 refused or failed (or the camera did
// not answer), 2 an unknown command or a wrong argument.
// The command tree is declared only where commands are parsed (CLI11 is heavy to compile).
namespace CLI {
class App;
}

namespace velmora {
class CommandLine;
}

namespace velmora {

void AddManualCommand(CommandLine& line);

}  // namespace velmora
