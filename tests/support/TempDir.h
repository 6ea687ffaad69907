#pragma once

#include <filesystem>
#include <string>

namespace tabloom::test {

// A fresh directory under the system temporary directory, removed with its
// contents when the object goes. Optionally points XDG_DATA_HOME and
// XDG_CONFIG_HOME into it, so code under test keeps its files there.
class TempDir {
public:
    explicit TempDir(bool redirectXdg = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool redirected_;
    std::string oldData_;
    std::string oldConfig_;
    bool hadData_ = false;
    bool hadConfig_ = false;
};

}  // namespace tabloom::test
