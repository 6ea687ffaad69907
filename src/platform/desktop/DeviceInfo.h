#pragma once

#include <string>

namespace tabloom::plat {

// What the application tells about the device it runs on.
class DeviceInfo {
public:
    virtual ~DeviceInfo() = default;
    // The hardware model identifier: uname's machine field.
    virtual std::string machine() const = 0;
    virtual std::string systemName() const = 0;
    virtual std::string systemVersion() const = 0;
    // The name the user gave the device: the host name.
    virtual std::string name() const = 0;
};

// This machine, read afresh on each call.
class SystemDeviceInfo final : public DeviceInfo {
public:
    std::string machine() const override;
    std::string systemName() const override;
    std::string systemVersion() const override;
    std::string name() const override;
};

}  // namespace tabloom::plat
