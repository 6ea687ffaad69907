#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Queue.h"
#include "session/X9HTTP.h"

namespace tabloom::test {

// Keeps each request until the test answers it, on `answerQueue` when one is
// given, else at once.
class FakeX9HTTP final : public X9HTTP {
public:
    struct Request {
        std::string method;
        std::string path;
        std::optional<nlohmann::json> body;
        std::optional<std::string> bearer;
        Completion completion;
    };

    explicit FakeX9HTTP(plat::QueuePtr answerQueue = nullptr) : answerQueue_(std::move(answerQueue)) {}

    void request(const std::string& method, const std::string& path, std::optional<nlohmann::json> body,
                 std::optional<std::string> bearer, Completion completion) override {
        requests.push_back({method, path, std::move(body), std::move(bearer), std::move(completion)});
    }

    void answer(std::size_t index, std::optional<nlohmann::json> reply) {
        // Answered once and let go, as a real transport does: a kept completion
        // may hold the caller that holds this transport.
        auto completion = std::exchange(requests.at(index).completion, nullptr);
        if (answerQueue_)
            answerQueue_->async([completion, reply] { completion(reply); });
        else
            completion(reply);
    }

    std::vector<Request> requests;

private:
    plat::QueuePtr answerQueue_;
};

// The account service's answer carrying an access token.
inline nlohmann::json tokenReply(const std::string& token) {
    return {{"code", 0}, {"data", {{"access_token", token}}}};
}

}  // namespace tabloom::test
