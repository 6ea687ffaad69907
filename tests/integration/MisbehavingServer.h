#pragma once

#include <chrono>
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
        // rawKeepingTcp writes `bytes` as they are; it and closeKeepingTcp then
        // read and drop whatever comes, never answering a close.
        enum Kind { closeKeepingTcp, oversizedMessage, abortConnection, rawKeepingTcp } kind;
        std::optional<int> closeCode;  // none: a close frame without a status code
        std::string closeReason;
        std::size_t messageBytes = 0;
        std::string bytes;
    };
    using Clock = std::chrono::steady_clock;

    // `subprotocol`, when given, is echoed in every upgrade answer.
    explicit MisbehavingServer(Misbehaviour misbehaviour, std::optional<std::string> subprotocol = std::nullopt);
    ~MisbehavingServer();
    MisbehavingServer(const MisbehavingServer&) = delete;
    MisbehavingServer& operator=(const MisbehavingServer&) = delete;

    std::string url(const std::string& path) const;
    // When the first connection misbehaved; nothing when it did not within 30 s.
    std::optional<Clock::time_point> waitForMisbehaviour();
    // The server never drops the first connection after a close frame or raw
    // bytes: how long after the misbehaviour the client dropped it, nothing
    // when it did not within 30 s.
    std::optional<Clock::duration> waitForClientToDropTcp();
    // True once `count` connections have been accepted (within 30 s).
    bool waitForConnections(int count);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tabloom::test
