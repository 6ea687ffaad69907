#pragma once

#include <string>
#include <string_view>

namespace tabloom {

// A logging handle with a tag: one line per call, "[Tag] message", with
// "/WRN" or "/ERR" after the tag for warnings and errors.
class DiagLog {
public:
    explicit DiagLog(std::string tag);

    void log(std::string_view message) const;
    void warning(std::string_view message) const;
    void error(std::string_view message) const;
    // Always to the day log, whatever the current route.
    void logShared(std::string_view message) const;

    const std::string& tag() const { return tag_; }

private:
    std::string tag_;
};

}  // namespace tabloom
