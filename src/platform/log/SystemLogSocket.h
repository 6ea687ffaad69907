#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tabloom::plat {

// A link to the system logger that never blocks its caller: a message the
// logger cannot take at once (it stopped reading, or there is none) is
// dropped and counted. The logger listens on a datagram socket, or on a
// stream socket, where each message ends with a NUL as syslog() frames it;
// the part of a message a full stream did not take goes before the next
// one, so the logger never sees two messages run together. Connecting is
// tried at most once every `reconnectEvery` seconds, so a missing logger
// costs no socket per line. Not thread-safe: one owner, or a lock around it.
class SystemLogSocket {
public:
    static constexpr double reconnectEvery = 1.0;

    enum class Outcome {
        sent,
        busy,         // the logger takes no more now
        tooLong,      // larger than the socket takes at all
        unreachable,  // no logger answers at the path
    };

    explicit SystemLogSocket(std::string path);
    ~SystemLogSocket();
    SystemLogSocket(const SystemLogSocket&) = delete;
    SystemLogSocket& operator=(const SystemLogSocket&) = delete;

    // `now`: uptime in seconds. Anything but `sent` drops the message and counts it.
    Outcome send(std::string_view message, double now);

    std::uint64_t dropped() const { return dropped_; }
    std::uint64_t connectAttempts() const { return connectAttempts_; }
    // The connection's kind once connected.
    bool isStream() const { return stream_; }

private:
    bool connect(double now);
    Outcome sendDatagram(std::string_view message);
    Outcome sendFramed(std::string_view message);
    // Writes what it can of `bytes`; false on an error other than a full socket.
    bool writeSome(std::string_view& bytes);
    void disconnect();

    std::string path_;
    int fd_ = -1;
    bool stream_ = false;
    // The rest of a message the stream took only in part.
    std::string unsent_;
    double nextConnectAt_ = -std::numeric_limits<double>::infinity();
    std::uint64_t dropped_ = 0;
    std::uint64_t connectAttempts_ = 0;
};

}  // namespace tabloom::plat
