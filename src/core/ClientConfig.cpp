/*
 * Turns a gateway base into a plain HTTP(S) base and checks the server's open-platform answer.
 * httpBase maps ws/wss to http/https and strips the user info, query, fragment and trailing
 * slashes. openPlatforms accepts only a 200 answer with schema 1 and an all-string list, and
 * returns its trimmed, distinct entries in order.
 */
#include "core/ClientConfig.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "core/TextUnits.h"
#include "platform/base/ShallowJson.h"
#include "platform/net/UrlAuthority.h"

namespace tabloom::ClientConfig {

std::optional<std::string> httpBase(const std::string& serverBase) {
    std::string text = TextUnits::trimmed(serverBase);
    if (text.empty()) return std::nullopt;
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed || !plat::readsLikeCurl(*parsed)) return std::nullopt;
    boost::urls::url url(*parsed);
    std::string scheme(url.scheme());
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "ws" || scheme == "http")
        url.set_scheme("http");
    else if (scheme == "wss" || scheme == "https")
        url.set_scheme("https");
    else
        return std::nullopt;
    if (!url.has_authority() || url.encoded_host().empty()) return std::nullopt;
    if (url.has_port() && url.port().empty()) url.remove_port();
    std::string path(url.encoded_path());
    while (!path.empty() && path.back() == '/') path.pop_back();
    url.set_encoded_path(path);
    url.remove_userinfo();
    url.remove_query();
    url.remove_fragment();
    return std::string(url.buffer());
}

std::optional<std::vector<std::string>> openPlatforms(int status, const Bytes& data) {
    if (status != 200) return std::nullopt;
    auto json = plat::ShallowJson::parse(data);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto schema = json.find("schema");
    auto list = json.find("open_platforms");
    if (schema == json.end() || list == json.end() || !list->is_array()) return std::nullopt;
    // An integer member; 1.0 counts as 1, 1.5 is no integer.
    bool schemaIsOne = (schema->is_number_integer() && schema->get<std::int64_t>() == 1) ||
                       (schema->is_number_float() && schema->get<double>() == 1.0);
    if (!schemaIsOne) return std::nullopt;
    std::vector<std::string> keys;
    std::set<std::string> seen;
    for (const auto& entry : *list) {
        // A single non-string entry rejects the whole answer, while empty entries are only
        // skipped.
        if (!entry.is_string()) return std::nullopt;
        std::string key = TextUnits::trimmed(entry.get<std::string>());
        // insert reports false for a repeat, so ["a","a","b"] gives ["a","b"], and each key stays
        // where it first appeared.
        if (key.empty() || !seen.insert(key).second) continue;
        keys.push_back(std::move(key));
    }
    return keys;
}

}  // namespace tabloom::ClientConfig
