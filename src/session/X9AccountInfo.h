#pragma once

#include <cstdint>
#include <string>

namespace tabloom {

// The account as the service reports it.
struct X9AccountInfo {
    std::string userID;
    std::string uid;
    std::string email;
    // The compute balance.
    std::int64_t gas = 0;
    // Unix seconds; 0 when the service gives none.
    std::int64_t expires = 0;

    bool operator==(const X9AccountInfo&) const = default;
};

}  // namespace tabloom
