// A temporary folder for the tests of this library, removed with its content.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace updater {

class TempDirForTest {
public:
    TempDirForTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "updrt-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) path_ = made;
    }
    ~TempDirForTest() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace updater
