/*
 * Sends X9HTTP's account requests through one process-wide HTTP session on a serial queue.
 * request() joins the base address and the path, and refuses to send a bearer token except over
 * https or http to a loopback host. It then sets the JSON body and the timeouts and passes the
 * reply to handleReply(). handleReply() logs the reply and yields the JSON object, an object built
 * for a bare HTTP status, or nothing. Both refusals before sending call the completion at once
 * with nullopt.
 */
#include "session/URLSessionX9HTTP.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/EventLog.h"
#include "platform/base/SerialQueue.h"
#include "platform/base/ShallowJson.h"
#include "platform/net/UrlAuthority.h"

namespace tabloom {
namespace {

using json = nlohmann::json;

plat::HttpSession& sharedSession() {
    // Lives for the process: requests may still be finishing at exit.
    static plat::HttpSession* session = new plat::HttpSession(plat::SerialQueue::make("tabloom.x9.http"));
    return *session;
}

// Only https, or http to this machine, may carry the account token. The
// host checked must be the one libcurl connects to.
bool mayCarryToken(boost::urls::url_view url) {
    // A URL that fails readsLikeCurl never carries the token, whatever its scheme.
    if (!plat::readsLikeCurl(url)) return false;
    if (url.scheme_id() == boost::urls::scheme::https) return true;
    return url.scheme_id() == boost::urls::scheme::http && plat::isLoopbackHost(url.host_address());
}

std::string statusText(int status) {
    switch (status) {
        case 400: return "bad request";
        case 401: return "unauthorized";
        case 403: return "forbidden";
        case 404: return "not found";
        case 405: return "method not allowed";
        case 429: return "too many requests";
        case 500: return "internal server error";
        case 501: return "unimplemented";
        case 502: return "bad gateway";
        case 503: return "service unavailable";
        case 504: return "gateway timed out";
        default: break;
    }
    // Unlisted codes fall back by range: 418 gives "client error" and 507 gives "server error",
    // and any code below 400, such as a 302, also gives "client error".
    return status < 500 ? "client error" : "server error";
}

// The code for the log: a number taken as an integer, else -1.
std::int64_t loggedCode(const json& object) {
    auto it = object.find("code");
    if (it == object.end()) return -1;
    if (it->is_number_integer()) {
        // An unsigned value above int64 max would not fit get<std::int64_t>(), so it logs as -1.
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return -1;
        return it->get<std::int64_t>();
    }
    if (it->is_number_float()) {
        double value = it->get<double>();
        // The negated comparison also sends NaN and infinities to -1; 9.2e18 lies just under 2^63,
        // so the cast cannot overflow.
        if (!(std::fabs(value) < 9.2e18)) return -1;
        return static_cast<std::int64_t>(value);
    }
    return -1;
}

std::optional<json> parseObject(const Bytes& data) {
    json parsed = plat::ShallowJson::parse(data);
    // A discarded parse, or any JSON that is not an object (an array, say), reads as no object.
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

json bareStatus(int status) {
    // The status is carried both as code and under kBareStatusKey, e.g. 503 gives code 503, msg
    // "service unavailable" and empty data.
    return json{{"code", status}, {"data", json::object()}, {"msg", statusText(status)}, {X9HTTP::kBareStatusKey, status}};
}

}  // namespace

URLSessionX9HTTP::URLSessionX9HTTP(std::string base)
    : base_(std::move(base)), session_(sharedSession()), log_("nx.varrel.qadi", "login") {
    // One trailing slash is dropped so that a base and a path starting with '/' join without a
    // double slash; only one slash is removed.
    if (!base_.empty() && base_.back() == '/') base_.pop_back();
}

void URLSessionX9HTTP::request(const std::string& method, const std::string& path, std::optional<json> body,
                               std::optional<std::string> bearer, Completion completion) {
    std::string address = base_ + path;
    auto url = boost::urls::parse_uri(address);
    // An address that does not parse fails synchronously, before anything is queued.
    if (!url) return completion(std::nullopt);
    if (bearer && !mayCarryToken(*url)) {
        log_.warning("登录请求未发送: 凭证只经 https 或本机地址发送");
        return completion(std::nullopt);
    }

    plat::HttpRequest request;
    request.url = address;
    request.method = method;
    request.timeout = kIdleTimeout;
    request.resourceTimeout = kRequestTimeout;
    if (body) {
        try {
            std::string text = body->dump();
            request.body.assign(text.begin(), text.end());
            request.headers.emplace_back("Content-Type", "application/json");
        } catch (const json::exception&) {
            // Text that is not UTF-8: the request goes without a body.
        }
    }
    if (bearer) request.headers.emplace_back("Authorization", "Bearer " + *bearer);

    // method, path and log are copied into the callback, so the reply can be handled without
    // touching this object.
    session_.start(std::move(request), [method, path, log = log_, completion = std::move(completion)](
                                           std::optional<Bytes> data, std::optional<plat::HttpResponse> response,
                                           std::optional<plat::HttpError> error) {
        completion(handleReply(method, path, data, response, error, log));
    });
}

std::optional<json> URLSessionX9HTTP::handleReply(const std::string& method, const std::string& path,
                                                  const std::optional<Bytes>& data,
                                                  const std::optional<plat::HttpResponse>& response,
                                                  const std::optional<plat::HttpError>& error, const DiagLog& log,
                                                  const EventLog& events) {
    // A transport error yields nothing and never looks at the data or the status.
    if (error) {
        log.log("登录请求失败 domain=" + error->domain + " code=" + std::to_string(error->code));
        return std::nullopt;
    }
    // -1 marks a reply with no HTTP response, and it is logged as such.
    int status = response ? response->status : -1;
    std::size_t bytes = data ? data->size() : 0;
    auto object = data ? parseObject(*data) : std::nullopt;
    log.log("登录响应 status=" + std::to_string(status) + " bytes=" + std::to_string(bytes) +
            " json=" + (object ? "true" : "false"));

    if (object) {
        // Only this transport may mark a bare HTTP status.
        object->erase(kBareStatusKey);
        std::int64_t code = loggedCode(*object);
        log.log("登录业务响应 code=" + std::to_string(code));
        // The query is left out of the logged api, e.g. "GET" with "/a?b=1" logs "GET /a".
        std::string api = method + " " + path.substr(0, path.find('?'));
        events.log("backend_call", {{"api", api}, {"http_status", status}, {"biz_code", code}});
        // Success needs a 2xx as well: a redirect or an error page saying
        // code 0 fails with its status. Other codes keep their meaning.
        if (code == 0 && (status < 200 || status > 299)) return bareStatus(status);
        return object;
    }
    // Without a JSON object, a status of 400 or more becomes a bare status, while a 2xx or 3xx
    // reply with an unreadable body yields nothing.
    if (response && status > 399) return bareStatus(status);
    return std::nullopt;
}

}  // namespace tabloom
