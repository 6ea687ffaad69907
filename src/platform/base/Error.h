#pragma once

#include <string>

namespace tabloom::plat {

// An error of the platform layer: a stable domain and code that logs and
// status texts print as "domain#code", plus a detail for diagnostics.
struct Error {
    std::string domain;
    int code = 0;
    std::string detail;

    bool operator==(const Error& other) const { return domain == other.domain && code == other.code; }
};

}  // namespace tabloom::plat
