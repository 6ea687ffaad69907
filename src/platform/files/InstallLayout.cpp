#include "platform/files/InstallLayout.h"

#include <vector>

namespace tabloom::plat {
namespace {

// The folders under the prefix come from the build (cmake/Tabloom.cmake),
// which installs into them.
struct Placed {
    const char* name;
    const char* folder;
};
constexpr Placed executables[] = {{"tabloom", TABLOOM_INSTALL_APP_DIR},
                                  {"tabloom_broadcast", TABLOOM_INSTALL_CAPTURE_DIR}};

}  // namespace

std::optional<std::filesystem::path> installedPrefix(const std::filesystem::path& executable) {
    for (const auto& [name, folder] : executables) {
        if (executable.filename() != name) continue;
        const std::filesystem::path relative(folder);
        const std::vector<std::filesystem::path> parts(relative.begin(), relative.end());
        // Up from the executable's folder, one part of its install folder at a time.
        std::filesystem::path prefix = executable.parent_path();
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            if (prefix.filename() != *part) return std::nullopt;
            prefix = prefix.parent_path();
        }
        return prefix;
    }
    return std::nullopt;
}

std::filesystem::path installedBundleDirectory(const std::filesystem::path& prefix, const std::string& name) {
    return prefix / TABLOOM_INSTALL_BUNDLES_DIR / name;
}

std::filesystem::path installedCaptureProgram(const std::filesystem::path& prefix) {
    return prefix / TABLOOM_INSTALL_CAPTURE_DIR / "tabloom_broadcast";
}

}  // namespace tabloom::plat
