#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tabloom::plat::Device {

// A stable identifier of this machine for this application, in the textual
// UUID form (36 characters, upper case): the machine id keyed by the
// application identifier, so applications cannot correlate it. nullopt when
// the machine has no readable machine id.
std::optional<std::string> vendorIdentifier();
// The hardware name of uname (e.g. "x86_64").
std::string modelIdentifier();
// NAME of os-release (e.g. "Debian GNU/Linux"), else the kernel's name.
std::string systemName();
// VERSION_ID of os-release, else the kernel release.
std::string systemVersion();
// The machine's host name; "" when it cannot be read.
std::string hostName();
// A new random (version 4) UUID, upper case.
std::string randomUUID();

// The pieces of the above, for tests.
std::optional<std::string> vendorIdentifierFor(std::string_view machineIdText, std::string_view applicationId);
std::optional<std::string> osReleaseVersion(std::string_view osRelease);
// The unquoted value of `name` in os-release text; nullopt when absent or empty.
std::optional<std::string> osReleaseField(std::string_view osRelease, std::string_view name);

}  // namespace tabloom::plat::Device
