#pragma once
// Whether the window's Qt platform will find a display. Qt ends the program (abort, "Reinstalling
// the application may fix this problem") when it finds none; the station asks first and tells
// the operator what to do instead.
namespace velmora {

// False when the platform needs a display and there is none: no DISPLAY or WAYLAND_DISPLAY, or
// a DISPLAY whose X server does not accept a connection (a stale DISPLAY of an ended session).
bool WindowHasDisplay();

}  // namespace velmora
