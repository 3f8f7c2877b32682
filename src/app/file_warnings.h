#pragma once
// Warnings about a station file that was read all the same (bytes replaced, values taken as
// defaults): told once per file and process, so a file read at every test does not fill the
// operator's screen.
#include <functional>
#include <string>

namespace velmora {

// Tells `what` about `path` unless this process has already warned about that file.
void WarnAboutFile(const std::string& path, const std::string& what);

// True once this process has warned about `path` (a caller may then skip looking again).
bool WarnedAbout(const std::string& path);

// Warns about a file whose text held `replaced` byte sequences that are not GBK (read as
// U+FFFD); nothing when there were none.
void WarnOfNonGbkBytes(const std::string& path, int replaced);

// Where the warnings go (one line each, "velmora: PATH: WHAT"); standard error by default.
// Tests catch them; an empty sink restores the default. Also forgets the files warned about.
void SetFileWarningSink(std::function<void(const std::string& line)> sink);

}  // namespace velmora
