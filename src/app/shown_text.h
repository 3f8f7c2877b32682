#pragma once
// Texts that come from a camera or the factory server are shown, never obeyed: a serial number
// with an escape sequence in it must not set the terminal's title, clear the screen or colour a
// forged pass line, and no one can tell a stored ESC from a space in the test log. Control
// characters (C0, DEL, C1), the bidirectional overrides and the line and paragraph separators
// are made inert; every other character, Chinese included, stays as it is.
#include <string>
#include <string_view>

namespace velmora {

// For terminals and the test log: each such character written as an escape, "\x1b" for code
// points below U+0100 and "\u202e" above; a byte that is not part of valid UTF-8 as "\xNN".
std::string VisibleControls(std::string_view utf8);

// For the window: each such character, and each byte that is not valid UTF-8, becomes U+FFFD.
std::string ReplacedControls(std::string_view utf8);

}  // namespace velmora
