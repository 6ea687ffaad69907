/*
 * Implements SystemDeviceInfo by passing each query straight to the Device functions, so every
 * call reads the machine again and nothing is cached.
 */
#include "platform/desktop/DeviceInfo.h"

#include "platform/desktop/Device.h"

namespace tabloom::plat {

std::string SystemDeviceInfo::machine() const { return Device::modelIdentifier(); }
std::string SystemDeviceInfo::systemName() const { return Device::systemName(); }
std::string SystemDeviceInfo::systemVersion() const { return Device::systemVersion(); }
std::string SystemDeviceInfo::name() const { return Device::hostName(); }

}  // namespace tabloom::plat
