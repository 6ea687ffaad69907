/*
 * Fetches the list of open platforms from "<http base>/client/config" and caches it in the
 * defaults, one key per HTTP base. It combines that cache with the build's supported and fallback
 * sets. refresh lets one request run at a time, guarded by a mutex-held flag. It passes the
 * response through outcomeOf, which writes the cache, and hands every outcome to the callback
 * queue. The object must be owned by a shared_ptr, as make() provides, because the request
 * callback reaches it through weak_from_this.
 */
#include "core/OpenPlatformSync.h"

#include <boost/url/parse.hpp>

#include "core/ClientConfig.h"

namespace tabloom {

std::shared_ptr<OpenPlatformSync> OpenPlatformSync::make(std::shared_ptr<plat::Defaults> defaults,
                                                         plat::QueuePtr callbackQueue, Transport transport) {
    return std::make_shared<OpenPlatformSync>(std::move(defaults), std::move(callbackQueue), std::move(transport));
}

OpenPlatformSync::OpenPlatformSync(std::shared_ptr<plat::Defaults> defaults, plat::QueuePtr callbackQueue,
                                   Transport transport)
    : defaults_(std::move(defaults)), transport_(std::move(transport)), callbackQueue_(std::move(callbackQueue)) {}

void OpenPlatformSync::deliver(std::function<void(Outcome)> completion, Outcome outcome) {
    // Always posted, never called inline, so a completion never runs inside refresh and never
    // holds lock_.
    callbackQueue_->async([completion = std::move(completion), outcome = std::move(outcome)] { completion(outcome); });
}

void OpenPlatformSync::refresh(const std::string& serverBase, std::function<void(Outcome)> completion) {
    auto base = ClientConfig::httpBase(serverBase);
    std::string address = base ? *base + "/client/config" : std::string();
    // Unconfigured is given when the server base has no HTTP base or the built address is not a
    // valid absolute URI; no request is made.
    if (!base || !boost::urls::parse_uri(address)) return deliver(std::move(completion), Unconfigured{});
    {
        // The lock guards only the flag. A second refresh while one is pending is answered Busy,
        // without a request.
        std::lock_guard lock(lock_);
        if (inFlight_) return deliver(std::move(completion), Busy{});
        inFlight_ = true;
    }
    plat::HttpRequest request;
    request.url = address;
    request.method = "GET";
    request.headers = {{"Accept", "application/json"}};
    request.timeout = kTimeout;
    request.resourceTimeout = kTimeout;
    std::weak_ptr<OpenPlatformSync> weak = weak_from_this();
    transport_(request, [weak, httpBase = *base, completion = std::move(completion)](
                            std::optional<Bytes> data, std::optional<plat::HttpResponse> response,
                            std::optional<plat::HttpError> error) {
        auto self = weak.lock();
        // If the object is gone when the answer arrives, the answer is dropped and the completion
        // never runs.
        if (!self) return;
        Outcome outcome = self->outcomeOf(httpBase, data, response, error);
        {
            std::lock_guard lock(self->lock_);
            // The flag is cleared before delivery, so a completion that calls refresh again is not
            // refused as Busy.
            self->inFlight_ = false;
        }
        self->deliver(completion, std::move(outcome));
    });
}

OpenPlatformSync::Outcome OpenPlatformSync::outcomeOf(const std::string& httpBase, const std::optional<Bytes>& data,
                                                      const std::optional<plat::HttpResponse>& response,
                                                      const std::optional<plat::HttpError>& error) {
    if (error) {
        // Transport errors come first, whatever the status; a timeout gets a fixed message, other
        // errors their own description.
        if (error->is(plat::HttpErrorCode::timedOut)) return Failed{"超时"};
        return Failed{error->description};
    }
    if (!response) return Failed{"没有 HTTP 响应"};
    if (auto keys = ClientConfig::openPlatforms(response->status, data.value_or(Bytes{}))) {
        // Only the catalog's keys can open anything: the cache, rewritten
        // with every settings write, keeps no more than those.
        plat::Defaults::Array array;
        // Keys outside the catalog are kept out of the cache, but Fetched still returns every key
        // the server listed.
        for (const std::string& key : *keys)
            if (GameCatalog::serverPlatformKeys().contains(key)) array.emplace_back(key);
        defaults_->set(kCachePrefix + httpBase, std::move(array));
        return Fetched{std::move(*keys)};
    }
    // A 200 whose body openPlatforms rejects gets its own message; other statuses give "HTTP
    // <status>".
    if (response->status == 200) return Failed{"响应不合法"};
    return Failed{"HTTP " + std::to_string(response->status)};
}

std::optional<std::vector<std::string>> OpenPlatformSync::cached(const std::string& serverBase) const {
    auto base = ClientConfig::httpBase(serverBase);
    if (!base) return std::nullopt;
    auto array = defaults_->array(kCachePrefix + *base);
    if (!array) return std::nullopt;
    std::vector<std::string> keys;
    for (const auto& value : *array) {
        const auto* text = value.get<std::string>();
        // One non-string element makes the whole cache count as absent.
        if (!text) return std::nullopt;
        keys.push_back(*text);
    }
    return keys;
}

PlatformSet OpenPlatformSync::effective(const std::string& serverBase, const PlatformSet& supported,
                                        const PlatformSet& fallback) const {
    PlatformSet base;
    for (const auto& key : supported)
        if (fallback.contains(key)) base.insert(key);
    auto list = cached(serverBase);
    // With no cache, the result is the supported keys that are also in fallback.
    if (!list) return base;
    const PlatformSet& server = GameCatalog::serverPlatformKeys();
    PlatformSet listed(list->begin(), list->end());
    PlatformSet result;
    // With a cache, the server-controlled keys come from the cached list instead of fallback.
    // Example: supported {a,s1,s2}, fallback {a,s1,s2}, server keys {s1,s2}, cached [s1] gives
    // {a,s1}.
    for (const auto& key : base)
        if (!server.contains(key)) result.insert(key);
    for (const auto& key : server)
        if (supported.contains(key) && listed.contains(key)) result.insert(key);
    return result;
}

plat::HttpSession& OpenPlatformSync::session() {
    // Never destroyed: requests may still complete while the process exits.
    static plat::HttpSession* shared = new plat::HttpSession();
    return *shared;
}

void OpenPlatformSync::sessionTransport(const plat::HttpRequest& request, plat::HttpCompletion completion) {
    session().start(request, std::move(completion));
}

}  // namespace tabloom
