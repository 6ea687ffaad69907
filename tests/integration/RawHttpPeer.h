#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace tabloom::test {

// An HTTP server on loopback written over a bare socket: it reads each
// request (headers and a Content-Length body), answers every one with the
// same status and a body of `bodyBytes` bytes of 'x', then closes the
// connection. A client that stops reading only ends that answer.
class RawHttpPeer {
public:
    RawHttpPeer(int status, std::size_t bodyBytes);
    ~RawHttpPeer();
    RawHttpPeer(const RawHttpPeer&) = delete;
    RawHttpPeer& operator=(const RawHttpPeer&) = delete;

    // "http://127.0.0.1:port".
    std::string base() const;
    // Body bytes the peer managed to write, over all answers.
    std::size_t bodyBytesWritten() const { return written_.load(); }

private:
    void serve();
    void answer(int connection);

    int status_;
    std::size_t bodyBytes_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> written_{0};
    std::thread thread_;
};

}  // namespace tabloom::test
