#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tabloom::plat {

// An executable's Info.plist: the directory holding it is the "main bundle".
// Strings and other value types stay apart: readers of string keys treat a
// number as absent.
class Bundle {
public:
    // std::monostate stands for arrays, dictionaries, dates and data.
    using Value = std::variant<std::monostate, std::string, std::int64_t, double, bool>;
    using Dictionary = std::map<std::string, Value>;

    Bundle() = default;
    explicit Bundle(Dictionary values) : values_(std::move(values)) {}

    // Parses an XML or binary property list; nullopt when it is not one.
    static std::optional<Bundle> fromPlistData(const std::string& data);
    static std::optional<Bundle> fromPlistFile(const std::filesystem::path& path);
    // The Info.plist of a bundle directory. When it cannot be read, an empty
    // bundle and one platform notice: without it every key would just read as
    // absent, and the build as "not ready", without a word why.
    static Bundle readInfoPlist(const std::filesystem::path& directory);

    // The process's bundle: $TABLOOM_BUNDLE_DIR/Info.plist, else that of an
    // installed executable (InstallLayout.h), else Info.plist next to the
    // executable; parsed once, so a failure is reported once. Empty when
    // there is none.
    static std::shared_ptr<const Bundle> main();
    // Replaces the main bundle (tests); nullptr restores the parsed one.
    static void setMain(std::shared_ptr<const Bundle> bundle);
    static std::filesystem::path mainDirectory();

    std::optional<std::string> string(const std::string& key) const;
    const Value* value(const std::string& key) const;
    const Dictionary& values() const { return values_; }

private:
    Dictionary values_;
};

}  // namespace tabloom::plat
