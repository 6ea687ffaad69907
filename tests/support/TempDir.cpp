/*
 * Makes a unique folder under the system temporary directory with mkdtemp, and removes it with all
 * its contents on destruction. When asked, it saves XDG_DATA_HOME and XDG_CONFIG_HOME, points them
 * at its data and config subfolders, and puts the saved values back in the destructor.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <stdexcept>

namespace tabloom::test {
namespace {

void restore(const char* name, bool had, const std::string& value) {
    if (had)
        setenv(name, value.c_str(), 1);
    else
        unsetenv(name);
}

}  // namespace

TempDir::TempDir(bool redirectXdg) : redirected_(redirectXdg) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tabloom-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the pattern's own buffer, so afterwards the pattern holds the
    // created path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (!redirected_) return;
    // Whether a variable existed is kept apart from its value, so the destructor unsets it instead
    // of setting it empty.
    if (const char* v = std::getenv("XDG_DATA_HOME")) hadData_ = true, oldData_ = v;
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) hadConfig_ = true, oldConfig_ = v;
    setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
}

TempDir::~TempDir() {
    if (redirected_) {
        restore("XDG_DATA_HOME", hadData_, oldData_);
        restore("XDG_CONFIG_HOME", hadConfig_, oldConfig_);
    }
    std::error_code error;
    // The error_code overload keeps a removal failure from throwing out of the destructor.
    std::filesystem::remove_all(path_, error);
}

}  // namespace tabloom::test
