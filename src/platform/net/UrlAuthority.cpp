/*
 * Checks that a URL's authority names the same host and port to Boost.URL as to libcurl, and
 * whether a Boost.URL host could be a real host. curlAuthority has libcurl's URL API parse the
 * text into a host and an optional port. readsLikeCurl compares that with Boost.URL's reading:
 * ports by number, hosts first as text, then as address bytes from addressBytes. namesAHost checks
 * an IP host by its type and a name host label by label with isLabel.
 */
#include "platform/net/UrlAuthority.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>

namespace tabloom::plat {
namespace {

// Deleter for unique_ptr, so the CURLU handle from curl_url() is released on every return path of
// curlAuthority.
struct CurlUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Copies one part out of libcurl's handle and frees libcurl's own string; nullopt when
// curl_url_get reports any error, as it does for a part the URL lacks.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string result(text);
    curl_free(text);
    return result;
}

// Takes only a whole decimal number up to 65535: "8080" gives 8080, while "", "443a" (bytes left
// after the digits), "-1" and "70000" give nullopt.
std::optional<std::uint16_t> portNumber(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The host as an address: 4 or 16 bytes, empty for a name. IPv4 in every
// form the resolver takes ("127.1", "0x7f.0.0.1"), as libcurl does.
std::string addressBytes(const std::string& host) {
    // A bracketed literal is IPv6 only: the brackets are stripped for inet_pton, and a bracketed
    // text that is no IPv6 address yields no bytes.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        in6_addr v6{};
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) != 1) return {};
        return std::string(reinterpret_cast<const char*>(&v6), sizeof v6);
    }
    in_addr v4{};
    // inet_aton returns 0 on failure, so names come back as the empty string.
    if (inet_aton(host.c_str(), &v4) == 0) return {};
    return std::string(reinterpret_cast<const char*>(&v4), sizeof v4);
}

// Equal texts agree at once; otherwise both hosts must decode to the same address bytes. A name
// yields no bytes, so two different names never agree.
bool sameHost(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::string address = addressBytes(a);
    return !address.empty() && address == addressBytes(b);
}

bool isLabel(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (const char c : label) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes at or above 0x80 pass unchecked; every other byte must be an ASCII letter or
        // digit, '-' or '_'.
        if (!std::isalnum(byte) && c != '-' && c != '_' && byte < 0x80) return false;
    }
    return true;
}

}  // namespace

bool namesAHost(boost::urls::url_view url) {
    if (!url.has_authority()) return false;
    switch (url.host_type()) {
        case boost::urls::host_type::ipv4:
        case boost::urls::host_type::ipv6:
            return true;
        case boost::urls::host_type::name:
            break;
        default:
            return false;
    }
    std::string name = url.host_name();
    // A fully qualified name may end with its root's dot.
    if (name.ends_with('.')) name.pop_back();
    // Checked after the root dot is dropped: "a." becomes "a", while "." becomes empty and is
    // refused.
    if (name.empty() || name.size() > 253) return false;
    // Walks the labels between dots. For the last label find gives npos, and npos - begin as the
    // length runs substr to the end. An empty label, from "..", a leading dot or a trailing "..",
    // fails isLabel.
    for (std::size_t begin = 0;;) {
        const std::size_t end = name.find('.', begin);
        if (!isLabel(std::string_view(name).substr(begin, end - begin))) return false;
        if (end == std::string::npos) return true;
        begin = end + 1;
    }
}

std::optional<UrlAuthority> curlAuthority(std::string_view text) {
    std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
    if (!url) return std::nullopt;
    std::string owned(text);
    if (owned.size() != std::strlen(owned.c_str())) return std::nullopt;  // libcurl would stop at the NUL
    // CURLU_NON_SUPPORT_SCHEME lets libcurl parse schemes it does not itself serve, such as ws and
    // wss.
    if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    if (part(url.get(), CURLUPART_ZONEID)) return std::nullopt;
    auto host = part(url.get(), CURLUPART_HOST);
    if (!host) return std::nullopt;
    UrlAuthority authority{*host, std::nullopt};
    // A port part that portNumber refuses fails the whole reading, so it cannot match a port-less
    // Boost.URL reading.
    if (auto port = part(url.get(), CURLUPART_PORT)) {
        authority.port = portNumber(*port);
        if (!authority.port) return std::nullopt;
    }
    return authority;
}

bool readsLikeCurl(boost::urls::url_view url) {
    auto curl = curlAuthority(url.buffer());
    if (!curl || !url.has_authority()) return false;
    std::optional<std::uint16_t> port;
    // An empty port after the colon counts as no port on Boost.URL's side.
    if (url.has_port() && !url.port().empty()) {
        port = portNumber(url.port());
        if (!port) return false;
    }
    return port == curl->port && sameHost(url.host(), curl->host);
}

}  // namespace tabloom::plat
