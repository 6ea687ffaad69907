#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tabloom {

// The account service's transport: one JSON request, one optional JSON
// object back. The completion runs exactly once.
class X9HTTP {
public:
    using Completion = std::function<void(std::optional<nlohmann::json> reply)>;

    // Set, by the transport only, on the envelope it makes for an HTTP error
    // that came without a JSON body; its value is the HTTP status. Such a
    // status is an HTTP failure, never a business code.
    static constexpr const char* kBareStatusKey = "$http_status";

    virtual ~X9HTTP() = default;
    // `path` is appended to the base and may carry a query.
    virtual void request(const std::string& method, const std::string& path, std::optional<nlohmann::json> body,
                         std::optional<std::string> bearer, Completion completion) = 0;
};

}  // namespace tabloom
