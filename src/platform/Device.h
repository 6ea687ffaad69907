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
// VERSION_ID of os-release, else the kernel release.
std::string systemVersion();
// A new random (version 4) UUID, upper case.
std::string randomUUID();

// The pieces of the above, for tests.
std::optional<std::string> vendorIdentifierFor(std::string_view machineIdText, std::string_view applicationId);
std::optional<std::string> osReleaseVersion(std::string_view osRelease);

}  // namespace tabloom::plat::Device
