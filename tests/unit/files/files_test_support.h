#pragma once
// Scratch folders and fixture files for the station-file tests.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velmora::testing {

// Protected values need a key; a test run started by hand must not make or use the user's own
// (ctest already points XDG_CONFIG_HOME into the build tree).
inline const bool kPrivateConfigHome = [] {
    const char* home = std::getenv("XDG_CONFIG_HOME");
    const std::string build = VELMORA_BINARY_DIR;
    if (!home || std::string(home).rfind(build, 0) != 0) {
        setenv("XDG_CONFIG_HOME", (build + "/test-home/files-by-hand").c_str(), 1);
    }
    return true;
}();

// A fresh folder removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-files-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The folder path with a trailing '/'.
    std::string dir() const { return path_ + "/"; }

private:
    std::string path_;
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string FixturePath(const std::string& name) {
    return std::string(VELMORA_SOURCE_DIR) + "/tests/unit/files/fixtures/" + name;
}

inline std::string Fixture(const std::string& name) { return ReadBytes(FixturePath(name)); }

}  // namespace velmora::testing
