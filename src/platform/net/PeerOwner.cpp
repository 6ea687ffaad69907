/*
 * Identifies who is on the other end of a loopback connection and which program a process runs.
 * loopbackPeerOwner takes both endpoints of a connected IPv4 TCP socket and asks the kernel's
 * sock_diag netlink interface for the socket with the mirrored address pair, returning the uid it
 * reports. peerIsSameUser compares that uid with this process's effective uid and writes a reason
 * when they differ or the owner is unknown. peerProgram resolves /proc/<pid>/exe and marks whether
 * it names the same executable as this process.
 */
#include "platform/net/PeerOwner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tabloom::plat {
namespace {

// Closes the descriptor when it leaves scope, so every early return below releases the netlink
// socket.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string endpoint(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace

std::optional<uid_t> loopbackPeerOwner(int fd) {
    sockaddr_in local{};
    sockaddr_in remote{};
    socklen_t size = sizeof local;
    // Only IPv4 sockets are handled; an IPv6 or unconnected socket yields nullopt.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET)
        return std::nullopt;
    size = sizeof remote;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &size) != 0 || remote.sin_family != AF_INET)
        return std::nullopt;

    Fd netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (netlink.get() < 0) return std::nullopt;
    // Bounds the wait for the kernel's reply to one second.
    timeval timeout{1, 0};
    ::setsockopt(netlink.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    // The peer's socket sees the pair the other way round: its source is our remote end.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without NLM_F_DUMP this is an exact lookup: the reply is either one matching socket or an
    // error message.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    // All TCP states are requested, so the peer is found whatever state its side is in.
    message.request.idiag_states = ~0u;
    // Ports and addresses are copied still in network byte order, which is the form the diag
    // request expects.
    message.request.id.idiag_sport = remote.sin_port;
    message.request.id.idiag_dport = local.sin_port;
    message.request.id.idiag_src[0] = remote.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    // No cookie is known, so the kernel matches on the address pair alone.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::nullopt;

    alignas(nlmsghdr) char buffer[8192];
    ssize_t received = ::recv(netlink.get(), buffer, sizeof buffer, 0);
    if (received <= 0) return std::nullopt;
    auto length = static_cast<std::size_t>(received);
    std::size_t offset = 0;
    while (offset + sizeof(nlmsghdr) <= length) {
        const auto* header = reinterpret_cast<const nlmsghdr*>(buffer + offset);
        // Stops at a header that is too short or that would run past the received bytes.
        if (header->nlmsg_len < sizeof(nlmsghdr) || offset + header->nlmsg_len > length) break;
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // NLMSG_ERROR: no such socket
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
        const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        // A connection the listener has not finished accepting has no owner yet.
        if (diag->idiag_state == TCP_SYN_RECV) return std::nullopt;
        // The reply's address pair is checked again, so only the socket that was asked for can
        // supply the uid.
        if (diag->id.idiag_sport == remote.sin_port && diag->id.idiag_dport == local.sin_port &&
            diag->id.idiag_src[0] == remote.sin_addr.s_addr && diag->id.idiag_dst[0] == local.sin_addr.s_addr)
            return static_cast<uid_t>(diag->idiag_uid);
        offset += NLMSG_ALIGN(header->nlmsg_len);
    }
    return std::nullopt;
}

bool peerIsSameUser(int fd, std::string& why) { return peerIsSameUser(fd, loopbackPeerOwner(fd), why); }

bool peerIsSameUser(int fd, std::optional<uid_t> owner, std::string& why) {
    uid_t self = ::geteuid();
    if (owner && *owner == self) return true;
    sockaddr_in remote{};
    socklen_t length = sizeof remote;
    // When getpeername fails, the message names the peer as "?".
    std::string peer = ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length) == 0 ? endpoint(remote) : "?";
    if (!owner)
        why = "owner of peer " + peer + " unknown";
    else
        why = "peer " + peer + " belongs to uid " + std::to_string(*owner) + ", not " + std::to_string(self);
    return false;
}

std::optional<PeerProgram> peerProgram(pid_t pid) {
    // Zero and negative values are rejected without touching /proc.
    if (pid <= 0) return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::error_code error;
    const auto path = std::filesystem::read_symlink(link, error);
    if (error) return std::nullopt;
    PeerProgram program{path.string()};
    struct stat theirs {};
    struct stat own {};
    // stat follows both links to the executable files themselves, so the same file counts as ours
    // even when reached under a different path.
    if (::stat(link.c_str(), &theirs) == 0 && ::stat("/proc/self/exe", &own) == 0)
        program.ours = theirs.st_dev == own.st_dev && theirs.st_ino == own.st_ino;
    if (!program.ours) {
        // The kernel shows the link of a process whose executable file has been deleted as the old
        // path followed by " (deleted)". Such a peer counts as ours when that old path is where
        // our own executable now lives.
        const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
        program.ours = !error && program.path == self.string() + " (deleted)";
    }
    return program;
}

}  // namespace tabloom::plat
