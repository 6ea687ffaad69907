#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/DiagLog.h"

namespace tabloom {

namespace plat {
class Defaults;
class Keychain;
}  // namespace plat

// One identifier per device that stays the same across starts: derived once
// from the device description, kept in the keychain, or in the standard
// defaults when the keychain refuses it.
namespace MachineID {

// Keychain service of the item (account "v1"); also the fallback defaults key.
const std::string& service();
const DiagLog& log();

// The stored identifier, or a newly derived one, stored off the calling
// thread on the keychain's thread (the caller does not wait for it).
std::string current();

// What the identifier is derived from.
struct DeviceDescription {
    std::optional<std::string> vendorIdentifier;
    std::string model;
    std::string systemVersion;
};

// current() over explicit stores and device, storing a new identifier
// before it returns.
std::string current(plat::Keychain& keychain, plat::Defaults& fallback, const DeviceDescription& device,
                    const std::function<void(std::string_view)>& logLine);

}  // namespace MachineID

// Lower-case hex SHA-256 of the text's UTF-8 bytes (64 characters).
std::string x9DerivedMachineID(std::string_view raw);
// The compute platform's name for a recognition platform.
std::string x9PlatformIdentity(std::string_view recognitionPlatform, std::string_view configuredName);
// Whether the sign-in form may send this address.
bool x9IsValidEmail(std::string_view text);
// The compute platform's HTTP base for its WebSocket endpoint.
std::optional<std::string> x9HTTPBase(std::string_view webSocketEndpoint);

}  // namespace tabloom
