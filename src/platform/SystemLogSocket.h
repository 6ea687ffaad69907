#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tabloom::plat {

// A datagram link to the system logger that never blocks its caller: a
// datagram the logger cannot take at once (it stopped reading, or there is
// none) is dropped and counted. Connecting is tried at most once every
// `reconnectEvery` seconds, so a missing logger costs no socket per line.
// Not thread-safe: one owner, or a lock around it.
class SystemLogSocket {
public:
    static constexpr double reconnectEvery = 1.0;

    explicit SystemLogSocket(std::string path);
    ~SystemLogSocket();
    SystemLogSocket(const SystemLogSocket&) = delete;
    SystemLogSocket& operator=(const SystemLogSocket&) = delete;

    // `now`: uptime in seconds. True when the logger took the datagram.
    bool send(std::string_view datagram, double now);

    std::uint64_t dropped() const { return dropped_; }
    std::uint64_t connectAttempts() const { return connectAttempts_; }

private:
    bool connect(double now);
    bool sendOnce(std::string_view datagram, int& error);
    void disconnect();

    std::string path_;
    int fd_ = -1;
    double nextConnectAt_ = -std::numeric_limits<double>::infinity();
    std::uint64_t dropped_ = 0;
    std::uint64_t connectAttempts_ = 0;
};

}  // namespace tabloom::plat
