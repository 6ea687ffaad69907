#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tabloom::test {

// A WebSocket server on loopback whose first connection misbehaves right
// after the client's first message; later connections are accepted and left
// alone. It runs on threads of its own and stops them when destroyed.
class MisbehavingServer {
public:
    struct Misbehaviour {
        enum Kind { closeKeepingTcp, oversizedMessage, abortConnection } kind;
        std::optional<int> closeCode;  // none: a close frame without a status code
        std::string closeReason;
        std::size_t messageBytes = 0;
    };

    // `subprotocol`, when given, is echoed in every upgrade answer.
    explicit MisbehavingServer(Misbehaviour misbehaviour, std::optional<std::string> subprotocol = std::nullopt);
    ~MisbehavingServer();
    MisbehavingServer(const MisbehavingServer&) = delete;
    MisbehavingServer& operator=(const MisbehavingServer&) = delete;

    std::string url(const std::string& path) const;
    // The server never drops the first connection after its close frame:
    // true once the client has dropped it.
    bool waitForClientToDropTcp();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tabloom::test
