/*
 * Runs a minimal HTTP server on a loopback port for tests, on a thread of its own. The constructor
 * opens the listener and starts `serve`. `serve` polls with a 50 ms timeout, so it notices
 * `stopping_` soon after the destructor sets it, and handles one connection at a time. Each
 * connection is read to the end of its request by `readRequest`. `answer` then writes a fixed head
 * and `bodyBytes_` bytes of 'x' in 64 KiB chunks, adding each fully sent chunk to `written_`. The
 * destructor joins the thread before closing the listener, so `serve` never polls a closed
 * descriptor.
 */
#include "RawHttpPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "support/LoopbackListener.h"

namespace tabloom::test {
namespace {

// Until the end of the headers and as many body bytes as they announce.
void readRequest(int connection) {
    // Grows until the header end is found, then until `needed` bytes in all have arrived; bytes
    // past that are ignored.
    std::string request;
    char buffer[16 * 1024];
    std::size_t needed = std::string::npos;
    while (needed == std::string::npos || request.size() < needed) {
        ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        // A peer that closes or fails mid-request ends reading early; `answer` still sends its
        // reply.
        if (got <= 0) return;
        request.append(buffer, static_cast<std::size_t>(got));
        // Once `needed` is known, later reads only count toward it and do not search the headers
        // again.
        if (needed != std::string::npos) continue;
        const std::size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        std::string head = request.substr(0, end);
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::size_t length = head.find("content-length:");
        // Lowercasing first matches any capitalisation of the header, and 15 is the length of
        // "content-length:". Example: with the blank line at index 40 and "Content-Length: 5",
        // `needed` is 40 + 4 + 5 = 49. Without the header, `needed` is just the end of the
        // headers.
        needed = end + 4 + (length == std::string::npos ? 0 : std::strtoull(head.c_str() + length + 15, nullptr, 10));
    }
}

bool sendAll(int connection, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE, so
        // a client that stops reading cannot kill the test process.
        ssize_t sent = ::send(connection, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

RawHttpPeer::RawHttpPeer(int status, std::size_t bodyBytes) : status_(status), bodyBytes_(bodyBytes) {
    auto listener = listenOnLoopback();
    listener_ = listener.fd;
    port_ = listener.port;
    // The thread captures `this`, so the peer must not be copied or moved; copying is deleted.
    thread_ = std::thread([this] { serve(); });
}

RawHttpPeer::~RawHttpPeer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string RawHttpPeer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RawHttpPeer::serve() {
    while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        // A timeout or error just loops back to recheck `stopping_`.
        if (::poll(&ready, 1, 50) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        answer(connection);
        ::close(connection);
    }
}

void RawHttpPeer::answer(int connection) {
    readRequest(connection);
    const std::string head = "HTTP/1.1 " + std::to_string(status_) + " Status\r\nContent-Type: application/json\r\n" +
                             "Content-Length: " + std::to_string(bodyBytes_) + "\r\nConnection: close\r\n\r\n";
    if (!sendAll(connection, head.data(), head.size())) return;
    const std::vector<char> chunk(64 * 1024, 'x');
    // Checking `stopping_` lets the destructor end a large body early instead of waiting for all
    // of it.
    for (std::size_t left = bodyBytes_; left > 0 && !stopping_;) {
        const std::size_t size = std::min(left, chunk.size());
        if (!sendAll(connection, chunk.data(), size)) return;
        // Counted only after the whole chunk is sent, so a failed chunk adds nothing.
        written_ += size;
        left -= size;
    }
}

}  // namespace tabloom::test
