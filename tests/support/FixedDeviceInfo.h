/*
 * Reports fixed machine, system name, system version and device name through the DeviceInfo
 * interface; each answer is a public string field that a test may overwrite before the code under
 * test asks.
 */
#pragma once

#include <string>

#include "platform/desktop/DeviceInfo.h"

namespace tabloom::test {

// A device whose answers the test chooses.
struct FixedDeviceInfo final : plat::DeviceInfo {
    std::string machineValue = "x86_64";
    std::string systemNameValue = "Debian GNU/Linux";
    std::string systemVersionValue = "12";
    std::string nameValue = "desk";

    std::string machine() const override { return machineValue; }
    std::string systemName() const override { return systemNameValue; }
    std::string systemVersion() const override { return systemVersionValue; }
    std::string name() const override { return nameValue; }
};

}  // namespace tabloom::test
