#pragma once
// A private folder for one test, removed with everything in it when the test ends.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/file_util.h"

namespace velmora::testing {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-test.XXXXXX").string();
        if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes raw bytes (creating folders along the way); the test's own set-up, not the
    // code under test.
    void Put(const std::string& name, const std::string& bytes) const {
        std::filesystem::path p = std::filesystem::path(path_) / name;
        std::filesystem::create_directories(p.parent_path());
        FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string Get(const std::string& name) const {
        return ReadFileBytes(path_ + "/" + name).value_or("<missing>");
    }

private:
    std::string path_;
};

}  // namespace velmora::testing
