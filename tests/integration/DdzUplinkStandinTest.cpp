// The Dou Di Zhu client against the stand-in gateway over real sockets.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "core/DiagFile.h"
#include "link/DdzUplink.h"
#include "platform/net/PathMonitor.h"
#include "standin/DdzGateway.h"
#include "standin/Server.h"
#include "support/LogWait.h"
#include "support/LoopbackListener.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using nlohmann::json;
using S = UplinkState;

// Serializes every change to the fixture's shared `lines` and `events` vectors and wakes waiters.
// Callbacks from the uplink and gateway threads go through add, and waitFor evaluates its
// condition under the same mutex, so conditions may read those vectors without further locking;
// mutex() is for code that reads them directly.
class Recorder {
public:
    // The change runs under the lock and the notify follows it, so a waiter re-checks its
    // condition only after the change is complete.
    void add(std::function<void()> change) {
        std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }
    // Waits on real events, with a long safety limit.
    bool waitFor(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex_);
        // Returns true as soon as the condition holds, and false if it still fails after 30
        // seconds.
        return changed_.wait_for(lock, std::chrono::seconds(30), condition);
    }
    std::mutex& mutex() { return mutex_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Accepts every connection on loopback and keeps the raw bytes it reads,
// answering nothing.
class RawProbe {
public:
    // listener_ is declared before thread_, and so are stop_ and mutex_, so all of them exist
    // before run() starts on the new thread.
    RawProbe() : listener_(test::listenOnLoopback()), thread_([this] { run(); }) {}
    // run() sees stop_ within one 20 ms poll timeout and closes the accepted sockets; the listener
    // is closed only after the join, so the thread never polls a closed descriptor.
    ~RawProbe() {
        stop_ = true;
        thread_.join();
        ::close(listener_.fd);
    }
    // Same URL shape as serve() builds, so the uplink treats the probe as it would the gateway.
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(listener_.port) + "/ws/stream"; }
    std::string received() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    // Checks every 5 ms for up to 30 seconds; each check copies the bytes under the lock.
    bool waitFor(const std::string& text) {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limit) {
            if (received().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    // fds[0] is the listener and later entries are accepted clients. Clients are read before new
    // ones are accepted, and a new entry's revents is 0 until the next poll.
    void run() {
        std::vector<pollfd> fds{{listener_.fd, POLLIN, 0}};
        while (!stop_) {
            // A timeout or poll error goes straight back to checking stop_.
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char buffer[4096];
                ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    std::lock_guard lock(mutex_);
                    bytes_.append(buffer, static_cast<std::size_t>(n));
                } else {
                    // On end of stream or error the socket stops asking for input but stays open
                    // until run() ends.
                    fds[i].events = 0;
                }
            }
            if (fds[0].revents & POLLIN) {
                int client = ::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) fds.push_back({client, POLLIN, 0});
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) ::close(fds[i].fd);
    }

    test::LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string bytes_;
    std::thread thread_;
};

class DdzStandinTest : public ::testing::Test {
protected:
    // Replaces any previous server and gateway. Every line the gateway reports goes into `lines`
    // through the recorder, and the port returned by start() goes into the URL.
    void serve(json scenario) {
        server = std::make_unique<standin::Server>(standin::Server::Options{});
        gateway = std::make_unique<standin::DdzGateway>(std::move(scenario), [this](const std::string& line) {
            recorder.add([&] { lines.push_back(line); });
        });
        gateway->install(*server);
        url = "ws://127.0.0.1:" + std::to_string(server->start()) + "/ws/stream";
    }

    void SetUp() override {
        uplink = DdzUplink::make(store, plat::QueueFactory::system(), std::make_shared<plat::WebSocketSession>(),
                                 [] { return plat::PathMonitor::make(); }, &diag);
        uplink->setOnEvent([this](const UplinkEvent& event) { recorder.add([&] { events.push_back(event); }); });
    }
    // stop() is followed by an empty sync on the uplink's queue before the server stops, so queued
    // work ends while the server and members still exist.
    void TearDown() override {
        uplink->stop("test over");
        uplink->queue()->sync([] {});
        if (server) server->stop();
    }

    // Reads `lines` without locking; callers hold the recorder's mutex, either inside waitFor or
    // explicitly.
    bool sawLine(const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool waitLine(const std::string& line) {
        return recorder.waitFor([&] { return sawLine(line); });
    }
    // Matches any recorded state event, including ones from an earlier start unless `events` was
    // cleared first.
    bool waitState(const S& state) {
        return recorder.waitFor([&] {
            return std::any_of(events.begin(), events.end(), [&](const UplinkEvent& e) {
                auto* s = std::get_if<UplinkEvent::state>(&e.value);
                return s && s->value == state;
            });
        });
    }
    // Takes the lock itself; waitCount's condition already runs under waitFor's lock.
    int count(const std::function<bool(const UplinkEvent&)>& match) {
        std::lock_guard lock(recorder.mutex());
        return static_cast<int>(std::count_if(events.begin(), events.end(), match));
    }
    bool waitCount(const std::function<bool(const UplinkEvent&)>& match, int n) {
        return recorder.waitFor(
            [&] { return std::count_if(events.begin(), events.end(), match) >= n; });
    }
    static bool isReady(const UplinkEvent& e) { return std::holds_alternative<UplinkEvent::ddzReady>(e.value); }
    // A capture start is recognised only by this exact needKeyframe reason text.
    static bool isCaptureStart(const UplinkEvent& e) {
        auto* k = std::get_if<UplinkEvent::needKeyframe>(&e.value);
        return k && k->reason == "开始上传";
    }

    static LoopbackVideoSample keyframe() {
        LoopbackVideoSample s;
        s.width = 720;
        s.height = 1280;
        s.ptsMs = 40;
        s.header = {900, 1, 3};
        // The payload begins with the Annex B start code 00 00 00 01.
        s.annexB = std::make_shared<const Bytes>(Bytes{0, 0, 0, 1, 0x67, 1, 2, 3});
        return s;
    }

    // The day log's live file as it is now.
    std::string dayLog() {
        // Flushes before reading, so the file holds what has already been logged.
        diag.flush(test::logWait);
        std::ifstream file(diag.url(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    test::TempDir dir;
    // The uplink writes to a log of the test's own, never the user's.
    DiagFile diag{dir.path() / "logs"};
    // Resume points live in standard.json inside the temporary folder, so nothing outlives the
    // test.
    std::shared_ptr<DdzResumeStore> store =
        std::make_shared<DdzResumeStore>(std::make_shared<plat::Defaults>(dir.path() / "standard.json"));
    Recorder recorder;
    std::vector<std::string> lines;
    std::vector<UplinkEvent> events;
    std::unique_ptr<standin::Server> server;
    std::unique_ptr<standin::DdzGateway> gateway;
    std::shared_ptr<DdzUplink> uplink;
    std::string url;
};

TEST_F(DdzStandinTest, StreamsAndResumesAfterTheStandinDropsTheConnection) {
    // A single connection entry drops 300 ms after it starts, with HUD updates every 100 ms. The
    // gateway should then report welcome gen 1, drop 0 and welcome gen 2 resumed.
    serve({{"hud_every_ms", 100}, {"connections", json::array({{{"steps", {{{"after_ms", 300}, {"drop", true}}}}}})}});
    uplink->start(url, "standin-token", "machine-1");
    ASSERT_TRUE(waitLine("ddz welcome session=ddz-session-1 gen=1 resumed=false"));
    ASSERT_TRUE(waitLine("ddz drop 0"));
    ASSERT_TRUE(waitLine("ddz welcome session=ddz-session-1 gen=2 resumed=true"));
    ASSERT_TRUE(waitCount(isReady, 2));
    // The single drop must produce exactly one retrying state.
    EXPECT_EQ(count([](const UplinkEvent& e) {
                  auto* s = std::get_if<UplinkEvent::state>(&e.value);
                  return s && std::holds_alternative<S::retrying>(s->value.value);
              }),
              1);
    {
        // Held while `events` and `lines` are read directly.
        std::lock_guard lock(recorder.mutex());
        std::vector<bool> resumed;
        for (const auto& e : events) {
            if (auto* ready = std::get_if<UplinkEvent::ddzReady>(&e.value)) resumed.push_back(ready->resumed);
        }
        EXPECT_EQ(resumed, (std::vector<bool>{false, true}));
        EXPECT_TRUE(sawLine("ddz hello session=ddz-session-1"));
    }
    // After the resume, the store holds session 1 at generation 2.
    EXPECT_EQ(store->load(url), (DdzResumePoint{"ddz-session-1", 2}));

    // Video and HUD updates on the resumed connection.
    ASSERT_TRUE(waitCount(isCaptureStart, 2));
    // Submitted only after a second capture start, which comes on the resumed connection.
    uplink->submit(keyframe());
    ASSERT_TRUE(waitLine("ddz video seq=1 bytes=44"));
    // waitCount accepts two or more message events.
    ASSERT_TRUE(waitCount([](const UplinkEvent& e) { return std::holds_alternative<UplinkEvent::message>(e.value); },
                          2));
    auto stats = uplink->statsSnapshot();
    EXPECT_EQ(stats.reconnects, 1);

    // A user stop sends bye and video_stop, and after the queue sync the stored point is gone.
    uplink->stop("user");
    ASSERT_TRUE(waitLine("ddz text bye"));
    EXPECT_TRUE(waitLine("ddz text video_stop"));
    uplink->queue()->sync([] {});
    EXPECT_FALSE(store->load(url));
}

TEST_F(DdzStandinTest, ANewStartResumesTheStoredSessionAndAnUnknownOneStartsAfresh) {
    serve(json::object());
    uplink->start(url, "standin-token", "machine-1");
    ASSERT_TRUE(waitLine("ddz welcome session=ddz-session-1 gen=1 resumed=false"));
    ASSERT_TRUE(waitCount(isReady, 1));
    // A start while a session is live resumes it: same session id, next generation.
    uplink->start(url, "standin-token", "machine-1");  // replaces the session, keeps its point
    ASSERT_TRUE(waitLine("ddz welcome session=ddz-session-1 gen=2 resumed=true"));
    ASSERT_TRUE(waitCount(isReady, 2));

    // A point the gateway no longer knows: closed with 4404, then a new session.
    uplink->stop("user");
    uplink->queue()->sync([] {});
    // The saved point replaces the real one, so the next start resumes a session the gateway never
    // issued; it ends with session 2 at generation 1 stored.
    ASSERT_TRUE(store->save({"ghost", 7}, url));
    uplink->start(url, "standin-token", "machine-1");
    ASSERT_TRUE(waitLine("ddz welcome session=ddz-session-2 gen=1 resumed=false"));
    ASSERT_TRUE(waitCount(isReady, 3));
    EXPECT_EQ(store->load(url), (DdzResumePoint{"ddz-session-2", 1}));
}

TEST_F(DdzStandinTest, RefusalsEndTheSessionForGood) {
    struct Case {
        json scenario;
        std::string token;
        std::string failure;
    };
    // Each case is a wrong token, an upgrade refused with 404 or 503 (both with one text), a
    // missing subprotocol, or a close with 4409 on hello; each must end in a failed state with its
    // text.
    const std::vector<Case> cases = {
        {json::object(), "wrong-token", "账号或设备未获授权，请重新登录核对"},
        {{{"refuse_upgrade", 404}}, "standin-token", "斗地主账号服务尚未开放或版本不匹配"},
        {{{"refuse_upgrade", 503}}, "standin-token", "斗地主账号服务尚未开放或版本不匹配"},
        {{{"subprotocol", nullptr}}, "standin-token", "服务未确认斗地主账号协议，已断开"},
        {{{"close_on_hello", {{"code", 4409}}}}, "standin-token", "连接已被另一页面接管"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario.dump() + " " + c.token);
        // The previous case's server is stopped before serve() replaces it.
        if (server) server->stop();
        serve(c.scenario);
        uplink->start(url, c.token, "machine-1");
        EXPECT_TRUE(waitState(S{S::failed{c.failure}}));
        uplink->stop("next");
        uplink->queue()->sync([] {});
    }
}

TEST_F(DdzStandinTest, AWelcomeWhoseSessionCannotBeKeptSaysWhoseFaultItIs) {
    // One character over the limit the store can keep.
    const std::string tooLong(DdzResumePoint::kMaxSessionIDCharacters + 1, 's');
    serve({{"session_id", tooLong}});
    uplink->start(url, "standin-token", "machine-1");
    // The user sees the text they always saw; the log says the server sent it.
    EXPECT_TRUE(waitState(S{S::failed{"会话恢复信息无法安全保存，已断开；请检查本机存储"}}));
    // The logged cause names 129 and 128, so it matches only while kMaxSessionIDCharacters is 128.
    const std::string cause = "welcome 会话 id 有 129 字符,超过可保存的 128,服务器下发的会话无法续接";
    // The log line may be written after the state event, so the day log is polled every 10 ms for
    // up to 30 seconds, then checked with its warning tag.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dayLog().find(cause) == std::string::npos && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(dayLog().find("[ddz/WRN] " + cause), std::string::npos);
    EXPECT_EQ(store->load(url), std::nullopt);
    EXPECT_EQ(count(isReady), 0);
}

TEST_F(DdzStandinTest, ATokenNoHeaderCanCarryNeverReachesTheWireNorEndsTheProcess) {
    // The probe never answers, so anything it receives was sent by the uplink.
    RawProbe probe;
    // U+0085 (next line) and U+009B (control sequence introducer) are C1 controls.
    const std::string tokens[] = {std::string(100000, 't'), "t\r\nX-Injected: 1", "t\nX-Injected: 1", "t\u0085X-Injected",
                                  "t\u009b2J"};
    for (const auto& token : tokens) {
        SCOPED_TRACE(token.size());
        {
            std::lock_guard lock(recorder.mutex());
            // Cleared so waitState sees only this start's failure.
            events.clear();
        }
        uplink->start(probe.url(), token, "machine-1");
        // Ends as a refused sign-in would, without connecting.
        EXPECT_TRUE(waitState(S{S::failed{"账号或设备未获授权，请重新登录核对"}}));
        uplink->stop("next");
        uplink->queue()->sync([] {});
    }
    // Not one byte from any of the five tokens reached the socket.
    EXPECT_EQ(probe.received(), "");

    // The probe does record what a sendable token sends.
    uplink->start(probe.url(), "good-token", "machine-1");
    // A blank line ends the request headers, and the probe never answers, so the request is all
    // the data there is.
    ASSERT_TRUE(probe.waitFor("\r\n\r\n"));
    const std::string request = probe.received();
    EXPECT_NE(request.find("Authorization: Bearer good-token\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("X-Injected"), std::string::npos);
}

}  // namespace
}  // namespace tabloom
