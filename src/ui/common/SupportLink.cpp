/*
 * Splits a support sentence around its first Markdown link. The split is kept only when the target
 * parses as an absolute http or https URI with a non-empty host.
 */
#include "ui/common/SupportLink.h"

#include <boost/url/parse.hpp>

namespace tabloom {

bool isWebAddress(const std::string& address) {
    const auto parsed = boost::urls::parse_absolute_uri(address);
    // Relative addresses, URIs without an authority and an empty host are all refused.
    if (!parsed || !parsed->has_authority() || parsed->host().empty()) return false;
    const auto scheme = parsed->scheme_id();
    return scheme == boost::urls::scheme::http || scheme == boost::urls::scheme::https;
}

SupportLink SupportLink::parse(const std::string& markdown) {
    const auto open = markdown.find('[');
    const auto middle = open == std::string::npos ? std::string::npos : markdown.find("](", open);
    const auto close = middle == std::string::npos ? std::string::npos : markdown.find(')', middle + 2);
    // A missing bracket, "](" or ")" leaves the whole sentence as before.
    if (close == std::string::npos) return {markdown, "", "", ""};
    SupportLink link{markdown.substr(0, open), markdown.substr(open + 1, middle - open - 1),
                     markdown.substr(middle + 2, close - middle - 2), markdown.substr(close + 1)};
    // Anything but a web address stays text: the link is not followed.
    if (!isWebAddress(link.address)) return {markdown, "", "", ""};
    return link;
}

}  // namespace tabloom
