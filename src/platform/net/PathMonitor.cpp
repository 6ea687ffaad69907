/*
 * Watches the system's network path through rtnetlink and reports changes to a caller-chosen
 * queue. The monitor thread listens on one netlink socket subscribed to link, address and route
 * groups. Any notification marks the view dirty, and then a second socket dumps every link and the
 * main table's default routes. evaluate() reduces those to a NetworkPath, and only a path
 * different from the last one reported is posted. The handler, queue and cancelled flag live in a
 * block shared with posted work, so that work can still check the flag after the monitor is gone;
 * cancel() wakes the thread through an eventfd and joins it.
 */
#include "platform/net/PathMonitor.h"

#include <net/if.h>
#include <net/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/log/SystemLog.h"

namespace tabloom::plat {

NetworkPath PathMonitor::evaluate(const std::vector<LinkEntry>& links, const std::vector<RouteEntry>& defaultRoutes) {
    // A link counts only when it is both administratively up and has carrier; either flag alone is
    // not enough.
    auto running = [](const LinkEntry& link) { return (link.flags & IFF_UP) && (link.flags & IFF_RUNNING); };
    auto findLink = [&](int index) -> const LinkEntry* {
        for (const auto& link : links) {
            if (link.index == index) return &link;
        }
        return nullptr;
    };

    // Default routes whose interface is missing from the link dump or is not running are dropped
    // here, so findLink never returns null in the loop below.
    std::vector<RouteEntry> routes;
    for (const auto& route : defaultRoutes) {
        const LinkEntry* link = findLink(route.interfaceIndex);
        if (link && running(*link)) routes.push_back(route);
    }
    // IPv4 before IPv6 at equal metric, as the resolver prefers neither and
    // the order must be stable between evaluations.
    std::stable_sort(routes.begin(), routes.end(), [](const RouteEntry& a, const RouteEntry& b) {
        // std::stable_sort keeps the kernel's dump order among routes with the same metric and
        // family.
        if (a.metric != b.metric) return a.metric < b.metric;
        return a.family < b.family;
    });

    NetworkPath path;
    // Satisfied exactly when at least one default route survived the running-link filter.
    path.status = routes.empty() ? PathStatus::unsatisfied : PathStatus::satisfied;
    std::set<int> taken;
    for (const auto& route : routes) {
        // An interface with several default routes, such as one IPv4 and one IPv6, is listed once,
        // at the place of its best route. For example, wlan0 at metric 100 (v4 and v6) and eth0 at
        // metric 600 yield wlan0, then eth0.
        if (!taken.insert(route.interfaceIndex).second) continue;
        const LinkEntry* link = findLink(route.interfaceIndex);
        path.availableInterfaces.push_back({link->type, link->name});
    }
    std::vector<const LinkEntry*> others;
    for (const auto& link : links) {
        // Links already listed through a route, and loopback links, are left out; the rest follow
        // in interface-index order so the list is stable.
        if (running(link) && !(link.flags & IFF_LOOPBACK) && !taken.count(link.index)) others.push_back(&link);
    }
    std::sort(others.begin(), others.end(), [](const LinkEntry* a, const LinkEntry* b) { return a->index < b->index; });
    for (const auto* link : others) path.availableInterfaces.push_back({link->type, link->name});
    return path;
}

namespace {

constexpr const char* kTag = "PathMonitor";
constexpr std::size_t kBufferSize = 64 * 1024;

bool sysfsExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The order decides ties: a link with a wireless entry is wifi even if its hardware type is
// Ethernet, and a wwan device type wins over Ethernet as well.
InterfaceType classify(const std::string& name, unsigned flags, unsigned short arpType) {
    if (flags & IFF_LOOPBACK) return InterfaceType::loopback;
    // The name becomes part of a sysfs path, so names that could leave /sys/class/net/ are not
    // looked up at all.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return InterfaceType::other;
    const std::string base = "/sys/class/net/" + name;
    if (sysfsExists(base + "/wireless") || sysfsExists(base + "/phy80211")) return InterfaceType::wifi;
    std::ifstream uevent(base + "/uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        if (line == "DEVTYPE=wwan") return InterfaceType::cellular;
    }
    if (arpType == ARPHRD_ETHER) return InterfaceType::wired;
    return InterfaceType::other;
}

class NetlinkSocket {
public:
    // On any failure fd_ stays -1 and valid() reports it; a groups value of 0 joins no multicast
    // group, which gives a socket for queries only.
    explicit NetlinkSocket(unsigned groups) {
        fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd_ < 0) return;
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = groups;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        // A dump that never ends must not hold the monitor forever.
        timeval timeout{2, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~NetlinkSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Sends one dump request and hands every answer message to `visit`.
    template <typename Visit>
    bool dump(std::uint16_t type, const void* body, std::size_t bodySize, Visit visit) {
        // The body must fit in 64 bytes, which ifinfomsg and rtmsg do.
        struct {
            nlmsghdr header;
            char body[64];
        } request{};
        request.header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(bodySize));
        request.header.nlmsg_type = type;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        // A fresh sequence number per request lets the reply loop skip late messages belonging to
        // an earlier dump on the same socket.
        request.header.nlmsg_seq = ++sequence_;
        std::memcpy(request.body, body, bodySize);
        if (::send(fd_, &request, request.header.nlmsg_len, 0) < 0) return false;

        std::vector<char> buffer(kBufferSize);
        for (;;) {
            // With MSG_TRUNC the real datagram size is returned even when it exceeds the buffer,
            // so a cut datagram is detected below and the whole dump fails rather than being
            // parsed in part.
            ssize_t received = ::recv(fd_, buffer.data(), buffer.size(), MSG_TRUNC);
            if (received < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (static_cast<std::size_t>(received) > buffer.size()) return false;
            auto length = static_cast<std::uint32_t>(received);
            // A dump may span many datagrams; reading continues until NLMSG_DONE or NLMSG_ERROR
            // carrying this request's sequence number.
            for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
                 header = NLMSG_NEXT(header, length)) {
                if (header->nlmsg_seq != sequence_) continue;
                if (header->nlmsg_type == NLMSG_DONE) return true;
                if (header->nlmsg_type == NLMSG_ERROR) return false;
                visit(header);
            }
        }
    }

private:
    int fd_ = -1;
    std::uint32_t sequence_ = 0;
};

std::optional<std::vector<LinkEntry>> dumpLinks(NetlinkSocket& socket) {
    std::vector<LinkEntry> links;
    ifinfomsg request{};
    request.ifi_family = AF_UNSPEC;
    bool ok = socket.dump(RTM_GETLINK, &request, sizeof request, [&](nlmsghdr* header) {
        // Messages too short to hold ifinfomsg are skipped, not read.
        if (header->nlmsg_type != RTM_NEWLINK || header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
        auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(header));
        LinkEntry link;
        link.index = info->ifi_index;
        link.flags = info->ifi_flags;
        int length = static_cast<int>(IFLA_PAYLOAD(header));
        for (auto* attribute = IFLA_RTA(info); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type == IFLA_IFNAME) {
                const char* data = static_cast<const char*>(RTA_DATA(attribute));
                // strnlen is bounded by the attribute payload, so a name without a terminating NUL
                // cannot be read past its attribute.
                link.name.assign(data, strnlen(data, RTA_PAYLOAD(attribute)));
            }
        }
        // Classification reads sysfs, so each dump costs a few file checks per link on the monitor
        // thread.
        link.type = classify(link.name, link.flags, info->ifi_type);
        links.push_back(std::move(link));
    });
    if (!ok) return std::nullopt;
    return links;
}

std::optional<std::vector<RouteEntry>> dumpDefaultRoutes(NetlinkSocket& socket) {
    std::vector<RouteEntry> routes;
    rtmsg request{};
    request.rtm_family = AF_UNSPEC;
    bool ok = socket.dump(RTM_GETROUTE, &request, sizeof request, [&](nlmsghdr* header) {
        if (header->nlmsg_type != RTM_NEWROUTE || header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
        auto* route = static_cast<rtmsg*>(NLMSG_DATA(header));
        // A destination prefix length of zero marks a default route; only unicast IPv4 and IPv6
        // ones are kept.
        if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) return;
        if (route->rtm_family != AF_INET && route->rtm_family != AF_INET6) return;
        // rtm_table is only 8 bits wide, so an RTA_TABLE attribute, when present, overrides it.
        // The table test therefore waits until every attribute has been read.
        std::uint32_t table = route->rtm_table;
        // Routes without RTA_PRIORITY count as metric 0, the best possible.
        std::uint32_t metric = 0;
        std::vector<int> interfaces;
        int length = static_cast<int>(RTM_PAYLOAD(header));
        for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
            const std::size_t payload = RTA_PAYLOAD(attribute);
            switch (attribute->rta_type) {
            case RTA_TABLE:
                if (payload >= sizeof(std::uint32_t)) std::memcpy(&table, RTA_DATA(attribute), sizeof table);
                break;
            case RTA_PRIORITY:
                if (payload >= sizeof(std::uint32_t)) std::memcpy(&metric, RTA_DATA(attribute), sizeof metric);
                break;
            case RTA_OIF:
                if (payload >= sizeof(int)) {
                    int index = 0;
                    std::memcpy(&index, RTA_DATA(attribute), sizeof index);
                    interfaces.push_back(index);
                }
                break;
            case RTA_MULTIPATH: {
                auto* hop = static_cast<rtnexthop*>(RTA_DATA(attribute));
                auto remaining = static_cast<long>(payload);
                // Each next hop must hold at least a header and must fit in what remains,
                // otherwise the walk stops instead of reading past the attribute.
                while (remaining >= static_cast<long>(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) &&
                       static_cast<long>(hop->rtnh_len) <= remaining) {
                    interfaces.push_back(hop->rtnh_ifindex);
                    remaining -= RTNH_ALIGN(hop->rtnh_len);
                    hop = RTNH_NEXT(hop);
                }
                break;
            }
            default:
                break;
            }
        }
        if (table != RT_TABLE_MAIN) return;
        // A multipath route yields one entry per hop interface, all sharing the route's metric and
        // family.
        for (int index : interfaces) routes.push_back({index, metric, route->rtm_family});
    });
    if (!ok) return std::nullopt;
    return routes;
}

class RtnetlinkPathMonitor final : public PathMonitor {
public:
    ~RtnetlinkPathMonitor() override { cancel(); }

    void setUpdateHandler(UpdateHandler handler) override { shared_->handler = std::move(handler); }

    void start(QueuePtr queue) override {
        // A second start() while the thread runs is ignored, as is a null queue.
        if (thread_.joinable() || !queue) return;
        shared_->queue = std::move(queue);
        // Created here so they belong to the caller's network namespace.
        auto events = std::make_shared<NetlinkSocket>(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR |
                                                      RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE);
        // Dumps go over their own socket so their replies never mix with the notifications
        // arriving on the events socket.
        auto queries = std::make_shared<NetlinkSocket>(0);
        stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (!events->valid() || !queries->valid() || stopFd_ < 0) {
            platformLog(LogLevel::error, kTag, std::string("rtnetlink unavailable: ") + std::strerror(errno));
            // No source of changes: report the path as unknown-but-unusable once.
            post(NetworkPath{});
            return;
        }
        // The thread holds shared_ptrs to both sockets, which keeps them open for as long as run()
        // uses them.
        thread_ = std::thread([this, events, queries] { run(*events, *queries); });
    }

    void cancel() override {
        // The flag is set first so that both the loop and any update already queued stop before
        // the thread is woken.
        shared_->cancelled.store(true);
        if (thread_.joinable()) {
            std::uint64_t one = 1;
            (void)!::write(stopFd_, &one, sizeof one);
            thread_.join();
        }
        // Calling cancel() twice is harmless: the thread is no longer joinable and stopFd_ is
        // already -1.
        if (stopFd_ >= 0) {
            ::close(stopFd_);
            stopFd_ = -1;
        }
    }

private:
    struct Shared {
        UpdateHandler handler;
        QueuePtr queue;
        std::atomic<bool> cancelled{false};
    };

    void post(NetworkPath path) {
        // The lambda keeps its own reference to Shared, so it stays valid even if the monitor is
        // destroyed before the work runs.
        auto shared = shared_;
        if (!shared->queue) return;
        shared->queue->async([shared, path = std::move(path)] {
            if (shared->cancelled.load() || !shared->handler) return;
            shared->handler(path);
        });
    }

    void run(NetlinkSocket& events, NetlinkSocket& queries) {
        pthread_setname_np(pthread_self(), "tabloom.path");
        // Starts empty so the first successful evaluation is always posted, giving the handler its
        // initial path.
        std::optional<NetworkPath> last;
        std::vector<char> buffer(kBufferSize);
        // true at first to force the initial dump; it stays true after a failed dump.
        bool dirty = true;
        while (!shared_->cancelled.load()) {
            if (dirty) {
                auto links = dumpLinks(queries);
                // Routes are dumped only after the links succeed, since evaluate needs both.
                auto routes = links ? dumpDefaultRoutes(queries) : std::nullopt;
                if (links && routes) {
                    NetworkPath path = evaluate(*links, *routes);
                    if (!last || *last != path) {
                        last = path;
                        post(std::move(path));
                    }
                    dirty = false;
                } else {
                    platformLog(LogLevel::warning, kTag, "route dump failed; retrying on the next change");
                }
            }
            pollfd fds[2] = {{events.fd(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
            // While a dump is still owed, poll gives up after 1000 ms so the dump is retried even
            // without a new notification; otherwise it waits indefinitely.
            int ready = ::poll(fds, 2, dirty ? 1000 : -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                platformLog(LogLevel::error, kTag, std::string("poll failed: ") + std::strerror(errno));
                return;
            }
            // Any event on the stop eventfd ends the thread.
            if (fds[1].revents) return;
            if (fds[0].revents) {
                // Notifications only say that something moved; drain them and
                // look at the whole table again. An overrun (ENOBUFS) means the same.
                while (::recv(events.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0 || errno == ENOBUFS) {
                }
                dirty = true;
            }
        }
    }

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::thread thread_;
    int stopFd_ = -1;
};

}  // namespace

// The only implementation handed out here is the rtnetlink one.
std::shared_ptr<PathMonitor> PathMonitor::make() { return std::make_shared<RtnetlinkPathMonitor>(); }

}  // namespace tabloom::plat
