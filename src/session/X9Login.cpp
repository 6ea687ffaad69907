/*
 * Builds each account-service request, sends it over the shared transport and turns the JSON
 * envelope into a value or an X9LoginError. Every reply goes through unwrap. A bare HTTP status, a
 * missing code or a non-object reply becomes a failure, a non-zero code is looked up in the
 * business table, and code 0 yields the data object. loginAndBind chains login and bindMachine and
 * keeps the façade alive through the second request.
 */
#include "session/X9Login.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/net/HeaderField.h"

namespace tabloom {
namespace {

using json = nlohmann::json;
using Case = X9LoginError::Case;

// Maps the service's business codes to the cases the sign-in screens know; any other code is kept
// in otherBusiness.
X9LoginError businessError(std::int64_t code) {
    switch (code) {
        case 201: return X9LoginError::of(Case::verifyCodeWrong);
        case 301: return X9LoginError::of(Case::codeSendFailed);
        case 302: return X9LoginError::of(Case::codeTooFrequent);
        case 404: return X9LoginError::of(Case::codeNotRegistered);
        case 501: return X9LoginError::of(Case::machineAlreadyBound);
        default: return X9LoginError::otherBusiness(code);
    }
}

// Only integer JSON numbers count. An unsigned value above the int64 range, such as 2^63, gives
// nothing rather than wrapping to a negative number.
std::optional<std::int64_t> integer(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return it->get<std::int64_t>();
}

// A missing or non-string value reads as empty, so absent account fields become "".
std::string text(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<X9LoginError> errorOf(const X9Login::Result<json>& result) {
    if (auto* error = std::get_if<X9LoginError>(&result)) return *error;
    return std::nullopt;
}

}  // namespace

X9Login::Result<json> X9Login::unwrap(std::optional<json> reply) {
    if (!reply || !reply->is_object()) return X9LoginError::of(Case::transport);
    // An HTTP error without a JSON body says nothing of the business table:
    // a bare 501 must not pass for "already bound", nor a bare 404 for an
    // unknown e-mail.
    if (auto bare = integer(*reply, X9HTTP::kBareStatusKey)) return X9LoginError::otherBusiness(*bare);
    auto code = integer(*reply, "code");
    // An object without an integer code is not the service's envelope, so it counts as a transport
    // failure.
    if (!code) return X9LoginError::of(Case::transport);
    if (*code != 0) return businessError(*code);
    auto data = reply->find("data");
    // A success without a data object still succeeds, with an empty object: {"code":0} gives {}.
    if (data == reply->end() || !data->is_object()) return json::object();
    return std::move(*data);
}

bool X9Login::isUsableToken(std::string_view token) {
    return !token.empty() && token.size() <= kMaxTokenBytes && !plat::hasControlCharacter(token);
}

// Each byte outside the unreserved set becomes %XX in upper-case hex, so "a b@" gives "a%20b%40".
// The bytes of a multi-byte UTF-8 character are encoded one by one.
std::string X9Login::percentEncoded(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // The high nibble comes first: 0x40 gives hex[4], then hex[0].
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0f]);
        }
    }
    return out;
}

void X9Login::sendVerifyCode(const std::string& email, ErrorCompletion completion) {
    // The e-mail travels in the query, hence the encoding; the request has no body and no bearer.
    http->request("GET", "/api/v1/user/verify_code?email=" + percentEncoded(email), std::nullopt, std::nullopt,
                  [completion = std::move(completion)](std::optional<json> reply) {
                      completion(errorOf(unwrap(std::move(reply))));
                  });
}

void X9Login::login(const std::string& email, const std::string& verifyCode, TokenCompletion completion) {
    json body{{"email", email}, {"verify_code", verifyCode}};
    http->request("POST", "/api/v1/token", std::move(body), std::nullopt,
                  [completion = std::move(completion)](std::optional<json> reply) {
                      auto result = unwrap(std::move(reply));
                      if (auto error = errorOf(result)) return completion(*error);
                      // A missing access_token reads as empty and so fails the check below; that
                      // failure carries code 0, which hint shows as a business error.
                      std::string token = text(std::get<json>(result), "access_token");
                      // A token that cannot travel as a header is no token.
                      if (!isUsableToken(token)) return completion(X9LoginError::otherBusiness(0));
                      completion(std::move(token));
                  });
}

void X9Login::bindMachine(const std::string& token, const std::string& machineID, const std::string& machineName,
                          const std::string& platformName, ErrorCompletion completion) {
    json body{{"bind_machine_id", machineID}, {"bind_machine_name", machineName}, {"platform_name", platformName}};
    http->request("POST", "/api/v1/user/bind_machine", std::move(body), token,
                  [completion = std::move(completion)](std::optional<json> reply) {
                      completion(errorOf(unwrap(std::move(reply))));
                  });
}

void X9Login::fetchUserInfo(const std::string& token, AccountCompletion completion) {
    http->request("POST", "/api/v1/user/info", std::nullopt, token,
                  [completion = std::move(completion)](std::optional<json> reply) {
                      auto result = unwrap(std::move(reply));
                      if (auto error = errorOf(result)) return completion(*error);
                      const json& data = std::get<json>(result);
                      // Fields that are missing or of another type fall back to empty strings and
                      // zeros, so a bare {"code":0} still yields an account.
                      completion(X9AccountInfo{text(data, "user_id"), text(data, "uid"), text(data, "email"),
                                               integer(data, "gas").value_or(0), integer(data, "expires").value_or(0)});
                  });
}

void X9Login::loginAndBind(const std::string& email, const std::string& verifyCode, const std::string& platformName,
                           const std::string& machineID, const std::string& machineName,
                           LoginAndBindCompletion completion) {
    // The transport outlives this façade while its requests run.
    auto self = std::make_shared<X9Login>(http);
    login(email, verifyCode, [self, platformName, machineID, machineName,
                              completion = std::move(completion)](Result<std::string> result) {
        auto* token = std::get_if<std::string>(&result);
        // A failed sign-in is passed on as it is, with no bind error, and no bind is tried.
        if (!token) return completion(std::move(result), std::nullopt);
        std::string signedIn = *token;
        // The bind uses the token just issued, and the caller receives that token even if binding
        // fails.
        self->bindMachine(signedIn, machineID, machineName, platformName,
                          [signedIn, completion](std::optional<X9LoginError> bindError) {
                              completion(signedIn, bindError);
                          });
    });
}

}  // namespace tabloom
