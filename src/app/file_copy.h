#pragma once
// Copying a file into a folder so that the copy appears whole or not at all.
#include <string>

namespace velmora {

enum class CopyResult {
    kCopied,
    kAlreadyThere,  // a file of that name exists and was left as it is
    kFailed,
};

// Copies `source` to `target` through a temporary file in the target's folder, flushed to disk
// and then linked under the target name only if nothing has that name yet. On failure `error`
// (when given) says why and neither the target nor the temporary file exists afterwards (a
// target that existed before is untouched). Reads and writes in chunks: images can be large.
CopyResult CopyFileNoReplace(const std::string& source, const std::string& target, std::string* error = nullptr);

}  // namespace velmora
