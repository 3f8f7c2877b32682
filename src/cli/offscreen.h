#pragma once
// Commands that only draw into files (labels, the window's images) and the headless station need
// QtGui's fonts and painter, never a display: they run on the offscreen platform unless one is
// chosen, and without a session (a service, a test, a login over ssh) get the runtime folder Qt
// would otherwise pick itself and warn about.
namespace velmora {

void UseOffscreenPlatform();

}  // namespace velmora
