#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/GameCatalog.h"
#include "platform/base/Queue.h"
#include "platform/files/Defaults.h"
#include "platform/net/Http.h"

namespace tabloom {

// Fetches the operators' list of open platforms from the gateway's host,
// keeps the last good list per server in the defaults, and combines it with
// the build's supported and fallback lists.
class OpenPlatformSync final : public std::enable_shared_from_this<OpenPlatformSync> {
public:
    struct Fetched {
        std::vector<std::string> keys;
        bool operator==(const Fetched&) const = default;
    };
    struct Failed {
        std::string reason;
        bool operator==(const Failed&) const = default;
    };
    struct Busy {
        bool operator==(const Busy&) const = default;
    };
    struct Unconfigured {
        bool operator==(const Unconfigured&) const = default;
    };
    using Outcome = std::variant<Fetched, Failed, Busy, Unconfigured>;

    // Starts one request; the completion may run on any thread.
    using Transport = std::function<void(const plat::HttpRequest&, plat::HttpCompletion)>;

    static constexpr double kTimeout = 5;
    static constexpr const char* kCachePrefix = "tabloom.openPlatforms.";

    static std::shared_ptr<OpenPlatformSync> make(std::shared_ptr<plat::Defaults> defaults, plat::QueuePtr callbackQueue,
                                                  Transport transport);
    OpenPlatformSync(std::shared_ptr<plat::Defaults> defaults, plat::QueuePtr callbackQueue, Transport transport);

    // Any thread. The completion runs once, on the callback queue, never
    // inside this call.
    void refresh(const std::string& serverBase, std::function<void(Outcome)> completion);
    PlatformSet effective(const std::string& serverBase, const PlatformSet& supported, const PlatformSet& fallback) const;
    std::optional<std::vector<std::string>> cached(const std::string& serverBase) const;

    // Requests through session().
    static void sessionTransport(const plat::HttpRequest& request, plat::HttpCompletion completion);
    // Made on first use; lives for the process.
    static plat::HttpSession& session();

private:
    Outcome outcomeOf(const std::string& httpBase, const std::optional<Bytes>& data,
                      const std::optional<plat::HttpResponse>& response, const std::optional<plat::HttpError>& error);
    void deliver(std::function<void(Outcome)> completion, Outcome outcome);

    std::shared_ptr<plat::Defaults> defaults_;
    Transport transport_;
    plat::QueuePtr callbackQueue_;
    std::mutex lock_;
    bool inFlight_ = false;
};

}  // namespace tabloom
