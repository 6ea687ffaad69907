#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Queue.h"

namespace tabloom::plat {

enum class InterfaceType { other, wifi, cellular, wired, loopback };

struct NetworkInterface {
    InterfaceType type = InterfaceType::other;
    std::string name;
    bool operator==(const NetworkInterface&) const = default;
};

enum class PathStatus { satisfied, unsatisfied, requiresConnection };

// The network as the system routes it now: usable or not, and the interfaces
// traffic may take, the preferred one first.
struct NetworkPath {
    PathStatus status = PathStatus::unsatisfied;
    std::vector<NetworkInterface> availableInterfaces;
    bool operator==(const NetworkPath&) const = default;
};

// What the route netlink dumps say, reduced to what the path is made of.
struct LinkEntry {
    int index = 0;
    std::string name;
    unsigned flags = 0;  // IFF_*
    InterfaceType type = InterfaceType::other;
};
struct RouteEntry {
    int interfaceIndex = 0;
    std::uint32_t metric = 0;
    int family = 0;  // AF_INET or AF_INET6
};

// Watches the network path. The handler runs on the queue given to start():
// once with the path at start, then at every change of the path. After
// cancel() it is not called again.
class PathMonitor {
public:
    using UpdateHandler = std::function<void(const NetworkPath&)>;

    virtual ~PathMonitor() = default;
    // Set before start().
    virtual void setUpdateHandler(UpdateHandler handler) = 0;
    virtual void start(QueuePtr queue) = 0;
    virtual void cancel() = 0;

    // The monitor over rtnetlink. Its sockets belong to the network namespace
    // of the thread that calls start().
    static std::shared_ptr<PathMonitor> make();

    // The path from the up-and-running links and the main table's default
    // routes: satisfied when a default route leaves through a running link;
    // the interfaces carrying default routes come first, best metric first,
    // then the other running links that are not loopback.
    static NetworkPath evaluate(const std::vector<LinkEntry>& links, const std::vector<RouteEntry>& defaultRoutes);
};

using PathMonitorFactory = std::function<std::shared_ptr<PathMonitor>()>;

}  // namespace tabloom::plat
