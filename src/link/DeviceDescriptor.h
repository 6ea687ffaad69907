#pragma once

#include <string>

namespace tabloom {

// The device as the hello describes it.
struct DeviceDescriptor {
    std::string model;  // the machine field of uname
    std::string os;     // system name, a blank and the system version
    std::string name;   // the device's user-visible name
    std::string appVersion;
    std::string build;

    bool operator==(const DeviceDescriptor&) const = default;
};

}  // namespace tabloom
