#pragma once

#include <string>

#include "core/DiagLog.h"
#include "core/EventLog.h"
#include "platform/net/Http.h"
#include "session/X9HTTP.h"

namespace tabloom {

// The account service over HTTP: no proxy, 15 s without progress or 60 s in
// all ends a request, and the token only travels over https or to this
// machine. Completions run on the HTTP layer's delegate queue, or at once on
// the caller's thread when no request could be made.
class URLSessionX9HTTP final : public X9HTTP {
public:
    static constexpr double kIdleTimeout = 15;
    static constexpr double kRequestTimeout = 60;

    // One trailing "/" of `base` is dropped.
    explicit URLSessionX9HTTP(std::string base);

    void request(const std::string& method, const std::string& path, std::optional<nlohmann::json> body,
                 std::optional<std::string> bearer, Completion completion) override;

    const std::string& base() const { return base_; }

    // What a finished exchange gives the caller; writes the log lines and
    // the "backend_call" event. A body nested deeper than ShallowJson
    // allows counts as no JSON; one with code 0 under a status other than
    // 2xx becomes that bare status.
    static std::optional<nlohmann::json> handleReply(const std::string& method, const std::string& path,
                                                     const std::optional<Bytes>& data,
                                                     const std::optional<plat::HttpResponse>& response,
                                                     const std::optional<plat::HttpError>& error, const DiagLog& log,
                                                     const EventLog& events = EventLog::shared());

private:
    std::string base_;
    plat::HttpSession& session_;
    DiagLog log_;
};

}  // namespace tabloom
