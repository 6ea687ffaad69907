#pragma once

#include <boost/url/url_view.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabloom::plat {

// Where a URL leads: its host and port. Boost.URL 1.81 reads some authorities
// differently from libcurl and from the resolver: "host:443a" as port 443
// with the path "a", "127.0.0.1.evil.test:8080" as the IPv4 host with the
// rest as a path. A check of a URL's host is only sound when it reads what
// the connecting code reads, so every such check compares with libcurl.
struct UrlAuthority {
    // Percent-decoded; an IPv6 address in brackets.
    std::string host;
    // Absent when the text names none.
    std::optional<std::uint16_t> port;
    bool operator==(const UrlAuthority&) const = default;
};

// libcurl's URL API reading of the text, any scheme; nullopt when libcurl
// refuses the text or the host carries an IPv6 zone.
std::optional<UrlAuthority> curlAuthority(std::string_view text);

// True when Boost.URL's host and port of the parsed text are those libcurl
// reads from the same text (an IP address compared by value, so "127.1"
// and "127.0.0.1" agree).
bool readsLikeCurl(boost::urls::url_view url);

// True when the URL's host can be one: an IP address, or a name of dot-separated
// labels of 1 to 63 letters, digits, '-' or '_' (bytes above ASCII too, for
// names the resolver converts) that neither start nor end with '-', at most
// 253 bytes. "-x" is no host: it would reach tools as an option.
bool namesAHost(boost::urls::url_view url);

}  // namespace tabloom::plat
