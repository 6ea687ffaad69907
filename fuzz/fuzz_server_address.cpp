// Gateway addresses and compute-platform endpoints as typed or passed at
// launch: never a crash, every accepted value has the promised shape, and
// the host the checks accepted is the host that libcurl's URL API, the
// parser of the code that connects, reads from the same text.
#include <arpa/inet.h>
#include <curl/curl.h>

#include <boost/url/parse.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/AppSettings.h"
#include "core/ClientConfig.h"
#include "core/MachineID.h"
#include "core/TextUnits.h"

namespace {

// An IP address in one spelling ("127.1" and "127.0.0.1" lead to the same
// place); a name as written.
std::string canonicalHost(const std::string& host) {
    char text[INET6_ADDRSTRLEN] = {};
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        in6_addr v6{};
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1)
            return std::string("[") + inet_ntop(AF_INET6, &v6, text, sizeof text) + "]";
        return host;
    }
    in_addr v4{};
    if (inet_aton(host.c_str(), &v4) != 0) return inet_ntop(AF_INET, &v4, text, sizeof text);
    return host;
}

struct Where {
    std::string host;
    std::string port;
    bool operator==(const Where&) const = default;
};

// libcurl's reading of the text; nullopt when it refuses it.
std::optional<Where> curlReads(const std::string& text) {
    if (text.size() != std::strlen(text.c_str())) return std::nullopt;
    CURLU* url = curl_url();
    std::optional<Where> where;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        curl_url_get(url, CURLUPART_PORT, &port, 0);
        where = Where{canonicalHost(host), port ? port : ""};
    }
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(url);
    return where;
}

// What Boost.URL, the parser behind the checks, reads from an accepted value.
Where boostReads(const std::string& text) {
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) std::abort();
    std::string port = parsed->has_port() ? std::string(parsed->port()) : "";
    while (port.size() > 1 && port.front() == '0') port.erase(0, 1);
    return Where{canonicalHost(parsed->host()), port};
}

// An accepted `value` derived from `input` leads where the input leads, as
// libcurl reads both, and its checks read that same place.
void mustLeadAlike(const std::string& input, const std::string& value) {
    auto typed = curlReads(input);
    auto stored = curlReads(value);
    if (!typed || !stored || !(*typed == *stored)) std::abort();
    if (!(boostReads(value) == *stored)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto normalized = tabloom::AppSettings::normalizeServer(text);
    if (normalized.value && normalized.error) std::abort();
    if (normalized.value) {
        const std::string& value = *normalized.value;
        if (!value.starts_with("ws://") && !value.starts_with("wss://")) std::abort();
        if (value.find_first_of("?#") != std::string::npos || value.ends_with('/')) std::abort();
        std::string authority = value.substr(value.find("://") + 3);
        authority = authority.substr(0, authority.find('/'));
        if (authority.find('@') != std::string::npos) std::abort();  // user and password are dropped
        std::string typed = tabloom::TextUnits::trimmed(text);
        if (typed.find("://") == std::string::npos) typed = "ws://" + typed;
        mustLeadAlike(typed, value);
        // No host starts with '-': a tool given it would read an option.
        if (boostReads(value).host.starts_with('-')) std::abort();
        if (auto base = tabloom::ClientConfig::httpBase(value)) mustLeadAlike(value, *base);
    }
    if (auto base = tabloom::x9HTTPBase(text)) {
        if (!base->starts_with("http://") && !base->starts_with("https://")) std::abort();
        if (base->find_first_of("?#") != std::string::npos) std::abort();
        mustLeadAlike(text, *base);
    }
    return 0;
}
