#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "session/X9AccountInfo.h"
#include "session/X9HTTP.h"
#include "session/X9LoginError.h"

namespace tabloom {

// The account service's four requests over one transport. Completions run
// on whatever thread the transport answered on.
class X9Login {
public:
    // A value, or the failure that took its place.
    template <typename T>
    using Result = std::variant<T, X9LoginError>;
    using ErrorCompletion = std::function<void(std::optional<X9LoginError>)>;
    using TokenCompletion = std::function<void(Result<std::string>)>;
    using AccountCompletion = std::function<void(Result<X9AccountInfo>)>;
    using LoginAndBindCompletion =
        std::function<void(Result<std::string> login, std::optional<X9LoginError> bindError)>;

    explicit X9Login(std::shared_ptr<X9HTTP> transport) : http(std::move(transport)) {}

    void sendVerifyCode(const std::string& email, ErrorCompletion completion);
    void login(const std::string& email, const std::string& verifyCode, TokenCompletion completion);
    void bindMachine(const std::string& token, const std::string& machineID, const std::string& machineName,
                     const std::string& platformName, ErrorCompletion completion);
    void fetchUserInfo(const std::string& token, AccountCompletion completion);
    // Signs in and binds with the new token.
    void loginAndBind(const std::string& email, const std::string& verifyCode, const std::string& platformName,
                      const std::string& machineID, const std::string& machineName,
                      LoginAndBindCompletion completion);

    // The envelope's "data" object, moved out of the reply, or the failure
    // the reply stands for.
    static Result<nlohmann::json> unwrap(std::optional<nlohmann::json> reply);
    // A token the Authorization header can carry as given: non-empty, at
    // most kMaxTokenBytes, no control character. Any other counts as none.
    static bool isUsableToken(std::string_view token);
    static constexpr std::size_t kMaxTokenBytes = 8 * 1024;
    // Every character but RFC 3986's unreserved ones as %XX, for a query value.
    static std::string percentEncoded(const std::string& text);

    std::shared_ptr<X9HTTP> http;
};

}  // namespace tabloom
