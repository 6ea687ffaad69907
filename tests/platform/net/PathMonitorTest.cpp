/*
 * Checks how PathMonitor turns links and default routes into a network path. It first uses the
 * pure evaluate function on fixed tables, then live kernel updates inside a private network
 * namespace. PathRecorder queues each update from the handler and hands them to the test one at a
 * time, in arrival order. The live route test needs iproute2 and namespace rights and skips
 * without them; the last test checks that cancel stops updates still waiting to run.
 */
#include "platform/net/PathMonitor.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "platform/base/SerialQueue.h"

namespace tabloom::plat {
namespace {

// A link counts as running only with both flags set; eth1 below has only IFF_UP.
constexpr unsigned kRunning = IFF_UP | IFF_RUNNING;

TEST(PathMonitorEvaluate, PathFromLinksAndDefaultRoutes) {
    // Each entry holds an index, name, flags and type; routes refer to a link by this index.
    const std::vector<LinkEntry> links = {
        {1, "lo", kRunning | IFF_LOOPBACK, InterfaceType::loopback},
        {2, "eth0", kRunning, InterfaceType::wired},
        {3, "wlan0", kRunning, InterfaceType::wifi},
        {4, "eth1", IFF_UP, InterfaceType::wired},  // cable out: not running
        {5, "wwan0", kRunning, InterfaceType::cellular},
    };
    struct Case {
        const char* name;
        std::vector<RouteEntry> routes;
        PathStatus status;
        std::vector<std::string> order;
    };
    // Routes are index, metric and family. The path is satisfied only when a default route goes
    // over a known running link. Links carrying routes come first, lower metric first and IPv4
    // before IPv6 at equal metric, each listed once. The other running links follow in link order,
    // leaving out eth1, and lo appears only when it carries a route. For example, metrics 600 on
    // eth0 and 100 on wlan0 give wlan0, eth0, then wwan0.
    const std::vector<Case> cases = {
        {"no default route", {}, PathStatus::unsatisfied, {"eth0", "wlan0", "wwan0"}},
        {"route over a link that is not running", {{4, 0, AF_INET}}, PathStatus::unsatisfied, {"eth0", "wlan0", "wwan0"}},
        {"route over an unknown link", {{42, 0, AF_INET}}, PathStatus::unsatisfied, {"eth0", "wlan0", "wwan0"}},
        {"best metric first", {{2, 600, AF_INET}, {3, 100, AF_INET}}, PathStatus::satisfied, {"wlan0", "eth0", "wwan0"}},
        {"IPv4 before IPv6 at equal metric", {{5, 0, AF_INET6}, {3, 0, AF_INET}}, PathStatus::satisfied,
         {"wlan0", "wwan0", "eth0"}},
        {"one link with two routes listed once", {{3, 0, AF_INET}, {3, 1024, AF_INET6}}, PathStatus::satisfied,
         {"wlan0", "eth0", "wwan0"}},
        {"loopback listed only when it carries the route", {{1, 0, AF_INET}}, PathStatus::satisfied,
         {"lo", "eth0", "wlan0", "wwan0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkPath path = PathMonitor::evaluate(links, c.routes);
        EXPECT_EQ(path.status, c.status);
        std::vector<std::string> names;
        for (const auto& interface : path.availableInterfaces) names.push_back(interface.name);
        EXPECT_EQ(names, c.order);
    }
    // Each listed interface keeps the link's type together with its name.
    NetworkPath wifi = PathMonitor::evaluate(links, {{3, 0, AF_INET}});
    EXPECT_EQ(wifi.availableInterfaces.front(), (NetworkInterface{InterfaceType::wifi, "wlan0"}));
}

class PathRecorder {
public:
    void add(const NetworkPath& path) {
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
        changed_.notify_all();
    }
    // The next update, waiting for it on the real event with a long safety limit.
    std::optional<NetworkPath> next() {
        std::unique_lock lock(mutex_);
        // Returns nullopt when no update came within 20 seconds; otherwise removes and returns the
        // oldest one.
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !paths_.empty(); })) return std::nullopt;
        NetworkPath path = paths_.front();
        paths_.pop_front();
        return path;
    }

    std::size_t size() {
        std::lock_guard lock(mutex_);
        return paths_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<NetworkPath> paths_;
};

// Runs a shell command with its output discarded and reports whether it exited with status 0.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Everything happens in a private network namespace on one thread, so the
// routes of the machine are never touched.
TEST(PathMonitorRtnetlink, ReportsRouteChangesInAPrivateNamespace) {
    if (!run("ip -V")) GTEST_SKIP() << "iproute2 missing";
    std::string skip;
    std::string failure;
    // unshare applies to the calling thread, so the namespace, queue and monitor all live on this
    // worker while the test thread keeps the machine's network. Skip reasons and failures are
    // passed back in strings and acted on after join.
    std::thread worker([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            skip = "cannot make a network namespace";
            return;
        }
        auto queue = SerialQueue::make("test.path");
        PathRecorder recorder;
        auto monitor = PathMonitor::make();
        // Each update must arrive on the queue given to start.
        monitor->setUpdateHandler([&](const NetworkPath& path) {
            EXPECT_TRUE(queue->isCurrent());
            recorder.add(path);
        });
        monitor->start(queue);

        // Takes the next update and compares it; a missing update is added to failure instead of
        // stopping the worker.
        auto expect = [&](PathStatus status, std::vector<NetworkInterface> interfaces, const char* step) {
            auto path = recorder.next();
            if (!path) {
                failure += std::string("no update after ") + step + "; ";
                return;
            }
            EXPECT_EQ(path->status, status) << step;
            EXPECT_EQ(path->availableInterfaces, interfaces) << step;
        };
        // A fresh namespace has only a loopback link that is down, so the first update is
        // unsatisfied with no interfaces.
        expect(PathStatus::unsatisfied, {}, "start");
        // Neither of these changes the path: no update may come of them.
        if (!run("ip link set lo up") || !run("ip addr add 10.77.0.1/32 dev lo")) failure += "ip failed; ";
        if (!run("ip route add default dev lo")) failure += "ip route add failed; ";
        // The next update must be the route's, showing the two earlier commands sent none; lo is
        // listed because it carries the default route.
        expect(PathStatus::satisfied, {{InterfaceType::loopback, "lo"}}, "default route over lo");
        if (!run("ip route del default dev lo")) failure += "ip route del failed; ";
        expect(PathStatus::unsatisfied, {}, "route removed");

        // Cancel, then drain the queue, so no handler still runs when recorder and queue go out of
        // scope.
        monitor->cancel();
        queue->sync([] {});
    });
    worker.join();
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(failure, "");
}

TEST(PathMonitorRtnetlink, NoUpdateAfterCancel) {
    auto queue = SerialQueue::make("test.path");
    PathRecorder recorder;
    auto monitor = PathMonitor::make();
    monitor->setUpdateHandler([&](const NetworkPath& path) { recorder.add(path); });
    // The queue is held busy so that the first update, if already posted,
    // can only run after cancel().
    std::promise<void> release;
    auto released = release.get_future().share();
    queue->async([released] { released.wait(); });
    monitor->start(queue);
    monitor->cancel();
    release.set_value();
    queue->sync([] {});
    // Nothing was delivered, not even the first update.
    EXPECT_EQ(recorder.size(), 0u);
}

}  // namespace
}  // namespace tabloom::plat
