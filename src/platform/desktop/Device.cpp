/*
 * Gathers device facts for the desktop: a per-application identifier derived from the machine id,
 * the model and kernel fields from uname, the system name and version from os-release, and the
 * host name. Where a source is missing or unreadable, the readers fall back to uname or return an
 * empty or absent value rather than failing.
 */
#include "platform/desktop/Device.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "platform/base/Uuid.h"
#include "platform/files/Bundle.h"
#include "platform/files/Files.h"

namespace tabloom::plat::Device {
namespace {

// Writes the 16 bytes as uppercase hex in groups of 8-4-4-4-12. That is 36 characters, plus the
// terminator, in 37.
std::string uuidText(const unsigned char (&bytes)[16]) {
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// Version 4, RFC 4122 variant.
void markVersion4(unsigned char (&bytes)[16]) {
    // The high nibble of byte 6 becomes 4, so 0xA7 becomes 0x47.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    // The top two bits of byte 8 become 10, so 0xFF becomes 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
}

// Keeps only the first line, with trailing whitespace removed. Leading whitespace stays and would
// fail the length check.
std::string trimmedLine(std::string_view text) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    return std::string(line);
}

utsname unameFields() {
    struct utsname names {};
    // If uname fails, every field is an empty string.
    if (::uname(&names) != 0) return {};
    return names;
}

}  // namespace

std::optional<std::string> vendorIdentifierFor(std::string_view machineIdText, std::string_view applicationId) {
    std::string id = trimmedLine(machineIdText);
    // The id must be exactly 32 lowercase hex digits, so uppercase digits are refused.
    if (id.size() != 32 || id.find_first_not_of("0123456789abcdef") != std::string::npos ||
        id == std::string(32, '0'))
        return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The machine id is the key and the application id the message, so two applications on one
    // machine get different identifiers. Only the first 16 of the digest's bytes are used.
    if (!HMAC(EVP_sha256(), id.data(), static_cast<int>(id.size()),
              reinterpret_cast<const unsigned char*>(applicationId.data()), applicationId.size(), digest, &length) ||
        length < 16)
        return std::nullopt;
    unsigned char bytes[16];
    std::copy(digest, digest + 16, bytes);
    markVersion4(bytes);
    return uuidText(bytes);
}

std::optional<std::string> vendorIdentifier() {
    std::string application = Bundle::main()->string("CFBundleIdentifier").value_or("");
    if (application.empty()) application = "tabloom";
    // The first file that yields a valid identifier wins, so a malformed first file falls through
    // to the second.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
        if (auto text = readFile(path, 4096))
            if (auto identifier = vendorIdentifierFor(*text, application)) return identifier;
    return std::nullopt;
}

std::string modelIdentifier() { return unameFields().machine; }

// The name must be followed directly by '='. Looking up NAME therefore skips PRETTY_NAME=x (the
// prefix differs) and NAME_X=y (no '=' after NAME).
std::optional<std::string> osReleaseField(std::string_view osRelease, std::string_view name) {
    std::size_t at = 0;
    while (at < osRelease.size()) {
        auto end = osRelease.find('\n', at);
        if (end == std::string_view::npos) end = osRelease.size();
        std::string_view line = osRelease.substr(at, end - at);
        // Past the last line, at exceeds the size and the loop ends.
        at = end + 1;
        if (!line.starts_with(name) || line.substr(name.size(), 1) != "=") continue;
        std::string_view value = line.substr(name.size() + 1);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
        // Matching outer quotes are stripped, so "x y" becomes x y. An empty value, or "", lets
        // later lines match instead.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (!value.empty()) return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> osReleaseVersion(std::string_view osRelease) {
    return osReleaseField(osRelease, "VERSION_ID");
}

namespace {

std::optional<std::string> osReleaseValue(std::string_view name) {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"})
        if (auto text = readFile(path, 64 * 1024))
            if (auto value = osReleaseField(*text, name)) return value;
    return std::nullopt;
}

}  // namespace

std::string systemName() {
    // Falls back to the kernel's name when no os-release file has NAME.
    if (auto name = osReleaseValue("NAME")) return *name;
    return unameFields().sysname;
}

std::string systemVersion() {
    if (auto version = osReleaseValue("VERSION_ID")) return *version;
    return unameFields().release;
}

std::string hostName() {
    char name[256] = {};
    // Passing one byte less than the buffer keeps a terminating zero even if the name is truncated
    // without one.
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

std::string randomUUID() { return newUUIDString(); }

}  // namespace tabloom::plat::Device
