/*
 * Gives each device one identifier that survives restarts, and holds the text helpers the sign-in
 * and gateway code use. current() first looks in the keychain, then in the standard defaults under
 * the same key. If neither holds a non-empty value, it derives a SHA-256 hex string from the
 * device description and stores it: in the keychain, or in the defaults when the keychain write
 * fails. The free x9 functions keep no state.
 */
#include "core/MachineID.h"

#include <openssl/evp.h>

#include <boost/url.hpp>

#include "core/TextUnits.h"
#include "platform/desktop/Device.h"
#include "platform/files/Defaults.h"
#include "platform/net/UrlAuthority.h"
#include "platform/secrets/Keychain.h"
#include "shared/BuildEnvironment.h"

namespace tabloom {
namespace {

const std::string account = "v1";

// A keychain item counts only when the query succeeds and its bytes are valid UTF-8. Otherwise the
// defaults value under the same key is returned, which may be nullopt.
std::optional<std::string> readKeychain(plat::Keychain& keychain, plat::Defaults& fallback) {
    auto item = keychain.query(MachineID::service(), account);
    std::string text(item.data.begin(), item.data.end());
    if (item.status == plat::KeychainStatus::success && TextUnits::isValidUtf8(text)) return text;
    return fallback.string(MachineID::service());
}

bool writeKeychain(plat::Keychain& keychain, const std::string& identifier) {
    // Any existing item under this service and account is removed before the add, and the remove's
    // result is ignored. The function returns true only when the add reports success.
    keychain.remove(MachineID::service(), account);
    Bytes data(identifier.begin(), identifier.end());
    return keychain.add(MachineID::service(), account, data) == plat::KeychainStatus::success;
}

std::string derived(const MachineID::DeviceDescription& device) {
    // A UUID is made on every call, even when the vendor identifier is present. Without a vendor
    // identifier the result is random per call, so it stays stable only once it is stored.
    std::string uuid = plat::Device::randomUUID();
    std::string deviceText = device.vendorIdentifier.value_or(uuid);
    // For example, vendor "V", model "M" and version "1.0" give "V|apple-M-iOS-1.0", which is then
    // hashed.
    std::string raw = deviceText + "|" + "apple-" + device.model + "-iOS-" + device.systemVersion;
    return x9DerivedMachineID(raw);
}

void keep(plat::Keychain& keychain, plat::Defaults& fallback, const std::string& identifier,
          const std::function<void(std::string_view)>& logLine) {
    if (writeKeychain(keychain, identifier)) return;
    // The defaults fallback is what readKeychain consults when the keychain has no usable item.
    logLine("machine_id 写 keychain 失败 → 退 UserDefaults(稳定性下降,但不会每次都变)");
    fallback.set(MachineID::service(), identifier);
}

}  // namespace

namespace MachineID {

const std::string& service() {
    // A function-local static, so the service name is built once, on first use.
    static const std::string value = BuildEnvironment::keychainService("machineid");
    return value;
}

const DiagLog& log() {
    static const DiagLog value("nx.varrel.qadi", "ws");
    return value;
}

std::string current() {
    DeviceDescription device{plat::Device::vendorIdentifier(), plat::Device::modelIdentifier(),
                             plat::Device::systemVersion()};
    auto keychain = plat::Keychain::system();
    auto fallback = plat::Defaults::standard();
    auto logLine = [](std::string_view line) { log().log(line); };
    // A stored empty string counts as absent, so a new identifier is derived and stored.
    if (auto stored = readKeychain(*keychain, *fallback); stored && !stored->empty()) return *stored;
    std::string identifier = derived(device);
    // The keyring may ask the user first (to make a first keyring), for as
    // long as the user takes; the window does not wait for the answer.
    plat::Keychain::changes()->async(
        [keychain, fallback, identifier, logLine] { keep(*keychain, *fallback, identifier, logLine); });
    // The identifier is returned before it is stored, so a second call that comes before the store
    // may derive another value.
    return identifier;
}

std::string current(plat::Keychain& keychain, plat::Defaults& fallback, const DeviceDescription& device,
                    const std::function<void(std::string_view)>& logLine) {
    if (auto stored = readKeychain(keychain, fallback); stored && !stored->empty()) return *stored;
    std::string identifier = derived(device);
    // Here the store finishes before returning, so a following call reads the same value back.
    keep(keychain, fallback, identifier, logLine);
    return identifier;
}

}  // namespace MachineID

std::string x9DerivedMachineID(std::string_view raw) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 writes 32 bytes and sets length to 32, so the text has 64 characters.
    EVP_Digest(raw.data(), raw.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0xa5 becomes "a5".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0f];
    }
    return text;
}

std::string x9PlatformIdentity(std::string_view recognitionPlatform, std::string_view configuredName) {
    if (recognitionPlatform == "aa") return "aa";
    if (recognitionPlatform == "ypk") return "fish-poker";
    if (recognitionPlatform == "hh") return "hh-poker";
    if (recognitionPlatform == "majsoul") return "mahjong-soul";
    return std::string(configuredName);
}

bool x9IsValidEmail(std::string_view text) {
    std::string trimmed = TextUnits::trimmed(text);
    auto at = trimmed.find('@');
    // Exactly one '@' is allowed: "a@@b.c" fails.
    if (at == std::string::npos || trimmed.find('@', at + 1) != std::string::npos) return false;
    std::string_view local = std::string_view(trimmed).substr(0, at);
    std::string_view domain = std::string_view(trimmed).substr(at + 1);
    return !local.empty() && domain.find('.') != std::string_view::npos && !domain.ends_with('.');
}

std::optional<std::string> x9HTTPBase(std::string_view webSocketEndpoint) {
    auto parsed = boost::urls::parse_uri_reference(webSocketEndpoint);
    if (!parsed || !plat::readsLikeCurl(*parsed) || !plat::namesAHost(*parsed)) return std::nullopt;
    boost::urls::url url = *parsed;
    // An endpoint without a non-empty host, such as "ws:/path", gives nullopt.
    if (!url.has_authority() || url.encoded_host().empty()) return std::nullopt;
    if (!url.has_scheme()) return std::nullopt;
    std::string scheme(url.scheme());
    // The scheme is compared case-insensitively, so "WSS" maps to https.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "ws")
        url.set_scheme("http");
    else if (scheme == "wss")
        url.set_scheme("https");
    else
        return std::nullopt;
    url.set_encoded_path("");
    url.remove_query();
    url.remove_fragment();
    std::string text(url.buffer());
    // Leading and trailing slashes are trimmed from the final text; text made only of slashes
    // gives an empty string.
    auto first = text.find_first_not_of('/');
    if (first == std::string::npos) return std::string();
    auto last = text.find_last_not_of('/');
    return text.substr(first, last - first + 1);
}

}  // namespace tabloom
