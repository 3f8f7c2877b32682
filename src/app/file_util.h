#pragma once
// File functions of the station. Paths use '/' separators.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Creates every missing folder along the path, one level at a time. True when the folder
// exists afterwards.
bool CreateDirectoryPath(const std::string& path);

// True when the file exists (an empty path gives false). With `remove` set an existing file
// is deleted.
bool FileExists(const std::string& path, bool remove = false);

// Writes the whole file or nothing: a temporary file in the same folder, flushed to disk,
// then renamed over the target. On failure `error` (when given) says why, the target is
// untouched, the temporary file is gone and errno holds the code of the failed step.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Removes the temporary files that interrupted atomic writes left in `dir` (names ending in
// ".tmp." and six letters or digits, as WriteFileAtomic makes them) when they are older than
// `min_age_seconds`, so a write still in progress elsewhere is not disturbed. The number removed.
int RemoveStaleTempFiles(const std::string& dir, int min_age_seconds = 60);

// The folders directly in `dir` (not followed through symbolic links), each as a path ending in
// '/', in name order; none when `dir` cannot be read.
std::vector<std::string> SubFolders(const std::string& dir);

// Tests of crash safety: from the `n`-th atomic write after this call on (1 = the next one),
// every write stops just before its rename and fails, leaving its temporary file behind, as if
// the process had been killed there. A negative `n` ends the cut-off.
void SetWriteCutOffForTesting(int n);

// Reads a whole file. Files larger than `max_bytes` are refused (nullopt), so a huge or
// endless file can never exhaust memory.
inline constexpr std::size_t kDefaultMaxFileBytes = 64u << 20;
std::optional<std::string> ReadFileBytes(const std::string& path,
                                         std::size_t max_bytes = kDefaultMaxFileBytes,
                                         std::string* error = nullptr);

}  // namespace velmora
