/*
 * Runs the TCP connection, the listener and the network queue over real loopback sockets, and
 * checks state changes, data transfer, cancellation and the thread that results arrive on.
 * Recorder collects lines from callbacks on any thread under a mutex and lets the test block until
 * a wanted line appears, for up to 20 seconds. Fixture starts a listener on a system-chosen port
 * whose handler keeps the accepted server end. Work on that end is done inside queue->sync so it
 * runs on the serial queue that owns it. Two tests need a second user account and skip without
 * one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/SerialQueue.h"
#include "platform/log/SystemLog.h"
#include "platform/net/NetworkQueue.h"
#include "platform/net/TcpConnection.h"
#include "platform/net/TcpListener.h"
#include "support/ForeignUser.h"

namespace tabloom::plat {
namespace {

using namespace std::chrono_literals;

// Things that happened, in order, with a wait for the next one.
class Recorder {
public:
    // Lines are appended under the lock, and waiters are woken only after it is released.
    void add(std::string line) {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        }
        changed_.notify_all();
    }
    // Waits (with a generous safety limit) until some line satisfies `match`.
    bool waitFor(const std::function<bool(const std::string&)>& match) {
        std::unique_lock lock(mutex_);
        // The predicate scans every line recorded so far, so a line that arrived before the wait
        // began also matches; false means 20 seconds passed with no match.
        return changed_.wait_for(lock, 20s, [&] {
            for (const auto& line : lines_)
                if (match(line)) return true;
            return false;
        });
    }
    bool waitFor(const std::string& line) {
        return waitFor([&](const std::string& l) { return l == line; });
    }
    // Returns a copy, so callers can inspect the lines without holding the lock.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

using RecorderPtr = std::shared_ptr<Recorder>;

// Handlers own what they record into: events may arrive after a test's scope ends.
std::function<void(TcpState, std::error_code)> recordStates(const RecorderPtr& recorder, std::string prefix) {
    // A line is the prefix plus the state name, with the error's message appended only when there
    // is an error, as in "client waiting " followed by that message.
    return [recorder, prefix](TcpState state, std::error_code error) {
        std::string line = prefix + std::string(toString(state));
        if (error) line += " " + error.message();
        recorder->add(line);
    };
}

// Wraps text in an immutable shared byte buffer, the form that send takes for each part.
SharedBytes shared(std::string_view text) { return std::make_shared<const Bytes>(text.begin(), text.end()); }

// Reads into a buffer the completion owns; records "<prefix>read <text>" or the end.
void readOnce(const TcpConnectionPtr& connection, const RecorderPtr& recorder, std::string prefix, std::size_t max) {
    // The completion captures the buffer, so it stays alive until the receive finishes.
    auto buffer = std::make_shared<Bytes>(max);
    connection->receive(*buffer, [buffer, recorder, prefix](std::size_t n, bool complete, std::error_code error) {
        // An error wins over the end flag; otherwise only the first n bytes the read reported are
        // recorded.
        if (error)
            recorder->add(prefix + "read error");
        else if (complete)
            recorder->add(prefix + "read end");
        else
            recorder->add(prefix + "read " + std::string(buffer->begin(), buffer->begin() + static_cast<long>(n)));
    });
}

struct Fixture {
    RecorderPtr recorder = std::make_shared<Recorder>();
    QueuePtr queue = SerialQueue::make("test.tcp");
    // Port 0 lets the system pick a free port, which port() reports afterwards.
    TcpListenerPtr listener = makeLoopbackListener(0);
    TcpConnectionPtr server;

    Fixture() {
        listener->setStateHandler(recordStates(recorder, "listener "));
        // Runs on the queue the listener was started on; only the most recently accepted
        // connection is kept in server.
        listener->setNewConnectionHandler([this](TcpConnectionPtr connection) {
            server = connection;
            connection->setStateHandler(recordStates(recorder, "server "));
            connection->start(queue);
            recorder->add("accepted");
        });
        listener->start(queue);
    }
    // Waits until the listener reports cancelled, then cancels the server end on the queue, which
    // is where server is written.
    ~Fixture() {
        listener->cancel();
        EXPECT_TRUE(recorder->waitFor("listener cancelled"));
        queue->sync([this] {
            if (server) server->cancel();
        });
    }
};

TEST(LoopbackTcp, ConnectExchangeAndFinish) {
    Fixture f;
    ASSERT_NE(f.listener->port(), 0);
    ASSERT_TRUE(f.recorder->waitFor("listener ready"));

    auto client = makeLoopbackConnection(f.listener->port());
    client->setStateHandler(recordStates(f.recorder, "client "));
    // A receive made before the connection is ready waits for it.
    readOnce(client, f.recorder, "client ", 64);
    client->start(f.queue);
    ASSERT_TRUE(f.recorder->waitFor("client ready"));
    ASSERT_TRUE(f.recorder->waitFor("server ready"));
    // state() is read on the queue, where the connection's state changes happen.
    f.queue->sync([&] { EXPECT_EQ(client->state(), TcpState::ready); });

    // Parts of one send arrive back to back; sends keep their order.
    f.queue->sync([&] {
        // The null part is skipped: "he" and "llo" arrive as the single read "hello".
        f.server->send({shared("he"), nullptr, shared("llo")}, [&](std::error_code e) {
            f.recorder->add(e ? "sent error" : "sent 1");
        });
    });
    ASSERT_TRUE(f.recorder->waitFor("sent 1"));
    ASSERT_TRUE(f.recorder->waitFor("client read hello"));

    // A read never takes more than asked for.
    client->send({shared("abcdef")}, nullptr);
    // The client sent six bytes with no completion handler; server reads of at most 4 and then 64
    // bytes see "abcd" and then "ef".
    f.queue->sync([&] { readOnce(f.server, f.recorder, "server ", 4); });
    ASSERT_TRUE(f.recorder->waitFor("server read abcd"));
    f.queue->sync([&] { readOnce(f.server, f.recorder, "server ", 64); });
    ASSERT_TRUE(f.recorder->waitFor("server read ef"));

    // Cancelling one end: it reports cancelled, the other sees the stream end.
    f.queue->sync([&] { readOnce(f.server, f.recorder, "server ", 64); });
    // A server read is already pending, so the client's cancel shows up there as the end of the
    // stream.
    client->cancel();
    ASSERT_TRUE(f.recorder->waitFor("client cancelled"));
    ASSERT_TRUE(f.recorder->waitFor("server read end"));
    f.queue->sync([&] { EXPECT_EQ(client->state(), TcpState::cancelled); });

    // Work on a cancelled connection completes with an error, on the queue.
    readOnce(client, f.recorder, "late ", 8);
    // A receive after cancel still gets its completion, with an error, and the state handler
    // reports cancelled exactly once.
    ASSERT_TRUE(f.recorder->waitFor("late read error"));
    auto lines = f.recorder->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "client cancelled"), 1);
}

TEST(LoopbackTcp, NobodyListeningMeansWaiting) {
    std::uint16_t port;
    {
        // Listening on port 0 and then cancelling yields a port that should have no listener.
        auto probe = makeLoopbackListener(0);
        port = probe->port();
        probe->cancel();
    }
    auto queue = SerialQueue::make("test.tcp");
    // The probe's port is released once its cancel has run on the I/O thread.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // If the port is still taken, the client becomes ready; that attempt is cancelled and
        // another one tried, up to 50 times.
        auto client = makeLoopbackConnection(port);
        auto states = std::make_shared<Recorder>();
        client->setStateHandler(recordStates(states, ""));
        client->start(queue);
        // Stops at the first line starting with "waiting", or at "ready".
        ASSERT_TRUE(states->waitFor([](const std::string& l) { return l.rfind("waiting", 0) == 0 || l == "ready"; }));
        // The snapshot is taken before cancel, so it must hold only preparing and waiting with a
        // refused error: with no listener the connection waits instead of failing.
        auto lines = states->lines();
        client->cancel();
        ASSERT_TRUE(states->waitFor("cancelled"));
        if (std::find(lines.begin(), lines.end(), "ready") != lines.end()) continue;
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "preparing", "waiting " + std::make_error_code(std::errc::connection_refused).message()}));
        return;
    }
    FAIL() << "the port stayed taken";
}

TEST(LoopbackTcp, SecondListenerOnATakenPortThrows) {
    auto first = makeLoopbackListener(0);
    // Asking for a port that a live listener holds makes makeLoopbackListener itself throw
    // std::system_error.
    EXPECT_THROW(makeLoopbackListener(first->port()), std::system_error);
    first->cancel();
}

class LogCapture {
public:
    // Sends every platform log line to the recorder as "tag: message"; the destructor removes the
    // sink, because the sink refers to this object.
    LogCapture() {
        setPlatformLogSink([this](LogLevel, std::string_view tag, std::string_view message) {
            recorder->add(std::string(tag) + ": " + std::string(message));
        });
    }
    ~LogCapture() { setPlatformLogSink(nullptr); }
    RecorderPtr recorder = std::make_shared<Recorder>();
};

TEST(LoopbackTcp, ListenerClosesConnectionsOfAnotherUser) {
    std::string why;
    if (!test::ForeignUser::available(why)) GTEST_SKIP() << why;
    LogCapture log;
    Fixture f;
    ASSERT_TRUE(f.recorder->waitFor("listener ready"));

    // The helper connects as the other user and returns 0 when the listener closed that
    // connection.
    EXPECT_EQ(test::ForeignUser::connectAndAwaitClose(f.listener->port()), 0) << "closed by the listener";
    // The log must say that the listener closed a connection and must name the other user's uid.
    ASSERT_TRUE(log.recorder->waitFor([](const std::string& line) {
        return line.find("loopback: closed a connection") == 0 && line.find("uid 65534") != std::string::npos;
    }));
    // Draining the queue first means any new-connection handler for that connection would already
    // have recorded "accepted".
    f.queue->sync([] {});
    auto lines = f.recorder->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "accepted"), 0);

    // The listener goes on accepting this user's connections.
    auto client = makeLoopbackConnection(f.listener->port());
    client->setStateHandler(recordStates(f.recorder, "client "));
    client->start(f.queue);
    ASSERT_TRUE(f.recorder->waitFor("server ready"));
    client->cancel();
}

TEST(LoopbackTcp, ClientRefusesAListenerOfAnotherUser) {
    std::string why;
    if (!test::ForeignUser::available(why)) GTEST_SKIP() << why;
    LogCapture log;
    // A listener owned by the other user; the client must end in failed with permission denied,
    // log that it refused the listener, and never report ready.
    test::ForeignListener foreign;
    ASSERT_NE(foreign.port(), 0);
    auto recorder = std::make_shared<Recorder>();
    auto queue = SerialQueue::make("test.tcp");
    auto client = makeLoopbackConnection(foreign.port());
    client->setStateHandler(recordStates(recorder, ""));
    client->start(queue);
    ASSERT_TRUE(recorder->waitFor("failed " + std::make_error_code(std::errc::permission_denied).message()));
    EXPECT_TRUE(log.recorder->waitFor([](const std::string& line) {
        return line.find("loopback: refused the listener") == 0;
    }));
    auto lines = recorder->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ready"), 0);
}

TEST(NetworkQueue, SerialDelayedAndCancellable) {
    QueuePtr queue = makeNetworkQueue("test.network");
    std::vector<int> order;
    // Fifty tasks are posted; the sync below runs after them on the same serial queue, so once it
    // returns all 50 have run in posting order.
    for (int i = 0; i < 50; ++i) queue->async([&order, i] { order.push_back(i); });
    bool current = false;
    // isCurrent is true only inside work running on the queue, and false on the test thread.
    queue->sync([&] { current = queue->isCurrent(); });
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue->isCurrent());
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);

    // Hold the queue so the cancel lands before the timer can fire, however
    // slow the machine, and until the repeating timer's handle is stored.
    std::promise<void> release;
    // Blocks the queue until release is set; the future is shared so the copied lambda can wait on
    // it.
    queue->async([gate = release.get_future().share()] { gate.wait(); });
    std::atomic<bool> cancelledRan{false};
    std::promise<void> later;
    // It is cancelled while the queue is held, so its 1 ms delay can pass but the work must not
    // run.
    WorkItemPtr cancelled = queue->asyncAfter(0.001, [&] { cancelledRan = true; });
    cancelled->cancel();
    // Waiting for this 2 ms item shows the queue has got past the time the cancelled item was due.
    queue->asyncAfter(0.002, [&] { later.set_value(); });
    std::promise<void> ticked;
    std::atomic<int> ticks{0};
    WorkItemPtr timer;
    // Starts at once and repeats every 1 ms; on the third tick it cancels itself through timer,
    // which is assigned before the gate opens.
    timer = queue->repeating(0, 0.001, [&] {
        if (++ticks == 3) {
            timer->cancel();
            ticked.set_value();
        }
    });
    release.set_value();
    later.get_future().wait();
    EXPECT_FALSE(cancelledRan);
    ticked.get_future().wait();
    // Draining the queue after the third tick means no tick was still pending, so the count stays
    // at 3.
    queue->sync([] {});
    EXPECT_EQ(ticks, 3);
}

TEST(NetworkQueue, SocketResultsRunOnIt) {
    QueuePtr queue = makeNetworkQueue("test.network");
    auto listener = makeLoopbackListener(0);
    auto states = std::make_shared<Recorder>();
    // The server end is cancelled as soon as it is accepted; the client must still report ready
    // first.
    listener->setNewConnectionHandler([](TcpConnectionPtr connection) { connection->cancel(); });
    listener->start(queue);
    auto client = makeLoopbackConnection(listener->port());
    // Records, for each state, whether the handler ran on the queue given to start.
    client->setStateHandler([states, queue](TcpState state, std::error_code) {
        states->add(std::string(toString(state)) + (queue->isCurrent() ? " on queue" : " elsewhere"));
    });
    client->start(queue);
    EXPECT_TRUE(states->waitFor("ready on queue"));
    client->cancel();
    EXPECT_TRUE(states->waitFor("cancelled on queue"));
    listener->cancel();
}

}  // namespace
}  // namespace tabloom::plat
