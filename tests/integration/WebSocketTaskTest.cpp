#include "platform/net/ConnectionCount.h"
#include "platform/net/WebSocketTask.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "integration/MisbehavingServer.h"
#include "standin/Server.h"
#include "support/RawWebSocketFrame.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace tabloom::plat {
// Lets gtest print an Error in a failed expectation as domain#code followed by its detail.
void PrintTo(const Error& error, std::ostream* out) { *out << error.domain << "#" << error.code << " " << error.detail; }
}  // namespace tabloom::plat

namespace tabloom {
namespace {

using namespace std::chrono_literals;
namespace WE = plat::WebSocketErrors;

// A server that records what it receives and obeys a few text commands:
// "echo <text>", "big <bytes>", "close <code> <reason>", "drop".
class ScriptedHandler final : public standin::WsHandler {
public:
    // One message as the server got it; binary tells a binary frame from a text one.
    struct Received {
        bool binary;
        Bytes data;
    };

    // Records the message and wakes waiters before acting on it, so waitForCount also sees a
    // message whose command closes or drops the connection. Only text messages are commands, and
    // each prefix is tested with rfind at position 0, a starts-with test. Example: "echo hi" sends
    // back "hi", the text after the five characters of "echo ".
    void message(standin::WsPeer& peer, bool binary, const Bytes& data) override {
        std::string text(data.begin(), data.end());
        {
            std::lock_guard lock(mutex);
            received.push_back({binary, data});
            changed.notify_all();
        }
        if (binary) return;
        if (text.rfind("echo ", 0) == 0) peer.sendText(text.substr(5));
        // "big 2048" is answered with one text message of 2048 'x' characters.
        if (text.rfind("big ", 0) == 0) peer.sendText(std::string(std::stoul(text.substr(4)), 'x'));
        if (text.rfind("close ", 0) == 0) {
            // For "close 4404 reason", the code runs from index 6 up to the next space and the
            // reason is everything after that space, so a reason may itself contain spaces.
            auto space = text.find(' ', 6);
            peer.close(std::stoi(text.substr(6, space - 6)), text.substr(space + 1));
        }
        // The failure test expects the client to report this as a lost connection.
        if (text == "drop") peer.drop();
    }
    // Called when the server side of the connection has ended; waitForEnd waits on the flag it
    // sets.
    void ended() override {
        std::lock_guard lock(mutex);
        isEnded = true;
        changed.notify_all();
    }

    // Waits up to 30 seconds for at least count messages; false means the time ran out.
    bool waitForCount(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return received.size() >= count; });
    }
    bool waitForEnd() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return isEnded; });
    }

    // Guards received and isEnded; the fixture's route also takes it to guard seenAuthorization.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Received> received;
    bool isEnded = false;
};

// What the client side heard, in order.
class Observed {
public:
    // The callbacks capture this, so the Observed must outlive any callback the task can still
    // deliver.
    plat::WebSocketCallbacks callbacks() {
        plat::WebSocketCallbacks c;
        // Stores the subprotocol the task reports, or an empty optional when none was chosen.
        c.opened = [this](std::optional<std::string> protocol) {
            note("opened", [&] { opened = std::move(protocol); });
        };
        // A missing reason is stored as an empty string, so closeReason does not tell no reason
        // from an empty one.
        c.closed = [this](int code, std::optional<Bytes> reason) {
            note("closed", [&] {
                closeCode = code;
                closeReason = reason ? std::string(reason->begin(), reason->end()) : "";
            });
        };
        // Keeps the error, if any, and the HTTP status when there is one; the refused-upgrade case
        // expects 403 here.
        c.completed = [this](std::optional<plat::Error> error, std::optional<int> status) {
            note("completed", [&] {
                completedError = std::move(error);
                httpStatus = status;
            });
        };
        return c;
    }
    // Each send completion is logged as name:ok or name:error, so a test can wait for one send's
    // outcome by its name.
    plat::WebSocketTask::SendCompletion sendCompletion(std::string name) {
        return [this, name](std::optional<plat::Error> error) {
            note(name + (error ? ":error" : ":ok"), [] {});
        };
    }
    plat::WebSocketTask::ReceiveCompletion receiveCompletion() {
        return [this](plat::WebSocketReceiveResult result) {
            note("received", [&] { receiveResults.push_back(std::move(result)); });
        };
    }
    // Clears the event list, receive results, error and status between cases of a loop that reuses
    // one Observed.
    void reset() {
        std::lock_guard lock(mutex_);
        order.clear();
        receiveResults.clear();
        completedError.reset();
        httpStatus.reset();
    }
    // True once event appears anywhere in order, not necessarily last; false after 30 seconds.
    bool waitFor(const std::string& event) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return std::find(order.begin(), order.end(), event) != order.end(); });
    }

    std::vector<std::string> order;
    // The outer optional says whether opened ran at all; the inner one holds the subprotocol it
    // reported.
    std::optional<std::optional<std::string>> opened;
    int closeCode = 0;
    std::string closeReason;
    std::optional<plat::Error> completedError;
    std::optional<int> httpStatus;
    std::vector<plat::WebSocketReceiveResult> receiveResults;

private:
    // Applies the change and logs the event under the same lock, so a waiter that sees the event
    // also sees the data it changed.
    template <typename F>
    void note(const std::string& event, F&& change) {
        std::lock_guard lock(mutex_);
        change();
        order.push_back(event);
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
};

class WebSocketTaskTest : public testing::Test {
protected:
    std::uint16_t serve(standin::Server::Options options = {}) {
        server = std::make_unique<standin::Server>(options);
        server->addWebSocketRoute("/ws", [this](const standin::RequestInfo& request) {
            standin::WsAccept accept;
            if (request.header("authorization") == "Bearer refused") {
                accept.refuseStatus = 403;
                return accept;
            }
            {
                std::lock_guard lock(handler->mutex);
                seenAuthorization = request.header("authorization");
            }
            if (!request.header("sec-websocket-protocol").empty())
                accept.subprotocol = request.header("sec-websocket-protocol");
            accept.handler = handler;
            return accept;
        });
        return server->start();
    }
    // Forces the URL and a 30-second timeout onto the request, builds the task with the shared
    // Observed's callbacks and resumes it at once; a test's sends and receives issued after this
    // may come before the connection opens.
    plat::WebSocketTaskPtr connect(const std::string& url, plat::WebSocketRequest request = {}) {
        request.url = url;
        request.timeoutSeconds = 30;
        auto task = session->makeTask(request, observed.callbacks());
        task->resume();
        return task;
    }
    // Builds a URL on the loopback address; scheme is "ws" or "wss".
    std::string url(std::uint16_t port, const char* scheme = "ws") {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/ws";
    }

    // Shared with the server route, which hands it to each accepted connection.
    std::shared_ptr<ScriptedHandler> handler = std::make_shared<ScriptedHandler>();
    std::unique_ptr<standin::Server> server;
    std::unique_ptr<plat::WebSocketSession> session = std::make_unique<plat::WebSocketSession>();
    Observed observed;
    // Empty until an upgrade that is not refused reaches the route; written and read under
    // handler->mutex.
    std::string seenAuthorization;
};

// Three sends, one of them binary and built from two shared buffers, are queued before opening;
// the expected order shows each completion comes in send order, after opened and before the echoed
// reply is received.
TEST_F(WebSocketTaskTest, SendsInOrderWithACompletionEachAndGathersBuffers) {
    auto port = serve();
    plat::WebSocketRequest request;
    request.headers = {{"Authorization", "Bearer abc"}};
    request.subprotocols = {"tabloom-ddz-v1"};
    auto task = connect(url(port), request);
    // Queued before the connection opens; they go out in order once it does.
    task->send(plat::WebSocketOutgoing::text("one"), observed.sendCompletion("one"));
    auto payload = std::make_shared<const Bytes>(Bytes{5, 6, 7, 8, 9});
    task->send(plat::WebSocketOutgoing::data({std::make_shared<const Bytes>(Bytes{1, 2, 3}), payload}),
               observed.sendCompletion("two"));
    task->send(plat::WebSocketOutgoing::text("echo hi"), observed.sendCompletion("three"));
    task->receive(observed.receiveCompletion());

    // The echo answers the third message, which the handler recorded before replying, so once it
    // is received the server has all three.
    ASSERT_TRUE(observed.waitFor("received"));
    ASSERT_TRUE(handler->waitForCount(3));
    EXPECT_EQ(observed.order, (std::vector<std::string>{"opened", "one:ok", "two:ok", "three:ok", "received"}));
    // The server echoed the requested subprotocol back, and opened reported it.
    EXPECT_EQ(*observed.opened, std::optional<std::string>("tabloom-ddz-v1"));
    {
        std::lock_guard lock(handler->mutex);
        EXPECT_EQ(seenAuthorization, "Bearer abc");
    }
    ASSERT_EQ(handler->received.size(), 3u);
    EXPECT_FALSE(handler->received[0].binary);
    EXPECT_TRUE(handler->received[1].binary);
    // The two buffers of 3 and 5 bytes travel as a single 8-byte binary message.
    EXPECT_EQ(handler->received[1].data, (Bytes{1, 2, 3, 5, 6, 7, 8, 9})) << "one message, not two";
    auto& answer = std::get<plat::WebSocketIncoming>(observed.receiveResults.at(0));
    EXPECT_FALSE(answer.binary);
    EXPECT_EQ(answer.text(), "hi");

    // A control ping: its handler runs with the pong (pongs are read by a pending receive).
    task->receive(observed.receiveCompletion());
    // Completes once the pong arrives, which needs the receive issued just above to be reading.
    task->sendPing(observed.sendCompletion("pong"));
    ASSERT_TRUE(observed.waitFor("pong:ok"));

    // Our own cancel ends the task with the cancelled error, the server sees the end, and a send
    // after that completes with an error.
    task->cancel(1000);
    ASSERT_TRUE(observed.waitFor("completed"));
    EXPECT_EQ(observed.completedError, WE::make(WE::cancelled));
    EXPECT_TRUE(handler->waitForEnd());
    task->send(plat::WebSocketOutgoing::text("late"), observed.sendCompletion("late"));
    EXPECT_TRUE(observed.waitFor("late:error"));
}

// The program's end waits for this count to reach none: a connection counts
// from resume() until its close is answered or it ended otherwise.
TEST_F(WebSocketTaskTest, AConnectionCountsAsLiveUntilItHasEnded) {
    // The counter is process-wide, so other tasks may already count; before is the baseline.
    auto& live = plat::ConnectionCount::webSockets();
    const std::size_t before = live.count();
    auto port = serve();
    auto task = connect(url(port));
    task->receive(observed.receiveCompletion());
    ASSERT_TRUE(observed.waitFor("opened"));
    EXPECT_EQ(live.count(), before + 1);
    std::atomic<bool> none = false;
    // The callback only sets a flag; the value whenNone returns is kept for the rest of the test.
    const auto waiting = live.whenNone([&] { none = true; });
    task->send(plat::WebSocketOutgoing::text("bye"), nullptr);
    task->cancel(1000);
    ASSERT_TRUE(observed.waitFor("completed"));
    EXPECT_EQ(live.count(), before);
    // The flag can only be expected here when no other connection was counted before the test.
    if (before == 0) {
        EXPECT_TRUE(none) << "told before the owner heard of the end";
    }
    EXPECT_TRUE(handler->waitForEnd());

    Observed cutShort;
    // The braced request lists URL, headers, subprotocols and timeout in seconds. Cancelling right
    // after resume hits the task while it is still connecting, and it must not stay counted.
    auto never = session->makeTask({url(port), {}, {}, 30}, cutShort.callbacks());
    never->resume();
    never->cancel(1000);
    ASSERT_TRUE(cutShort.waitFor("completed"));
    EXPECT_EQ(live.count(), before) << "cancelled while connecting";
}

// The server closes with code 4404 and a UTF-8 reason; the client reports closed, then fails the
// pending receive with notConnected, then completes without an error.
TEST_F(WebSocketTaskTest, ServerCloseIsReportedBeforeTheEnd) {
    auto port = serve();
    auto task = connect(url(port));
    task->receive(observed.receiveCompletion());
    // The reason after the code must come back unchanged in closeReason.
    task->send(plat::WebSocketOutgoing::text("close 4404 会话不存在"), nullptr);
    ASSERT_TRUE(observed.waitFor("completed"));
    EXPECT_EQ(observed.order, (std::vector<std::string>{"opened", "closed", "received", "completed"}));
    EXPECT_EQ(observed.closeCode, 4404);
    EXPECT_EQ(observed.closeReason, "会话不存在");
    EXPECT_EQ(std::get<plat::Error>(observed.receiveResults.at(0)), WE::make(WE::notConnected));
    EXPECT_FALSE(observed.completedError) << "a clean close ends without an error";
}

// Each case starts from a fresh server, handler and Observed, so events of an earlier case cannot
// mix in.
TEST_F(WebSocketTaskTest, FailuresCarryStableCodes) {
    struct Case {
        const char* name;
        const char* command;  // sent after opening; nullptr: refused before
        std::size_t maximum;
        WE::Code code;
        std::optional<int> status;
    };
    // Cases: 2048 'x' characters against a 1024-byte maximum; drop against 1 << 20, that is
    // 1048576 bytes; and no command, where "Bearer refused" makes serve()'s route answer 403.
    for (auto c : {Case{"message too large", "big 2048", 1024, WE::messageTooLarge, std::nullopt},
                   Case{"dropped connection", "drop", 1 << 20, WE::connectionLost, std::nullopt},
                   Case{"refused upgrade", nullptr, 1 << 20, WE::upgradeRefused, 403}}) {
        server.reset();
        handler = std::make_shared<ScriptedHandler>();
        observed.reset();
        auto port = serve();
        plat::WebSocketRequest request;
        // Only the refused case sends this header.
        if (!c.command) request.headers = {{"Authorization", "Bearer refused"}};
        auto task = connect(url(port), request);
        // Set before the client sends anything, so it already applies to the server's reply to
        // "big 2048".
        task->setMaximumMessageSize(c.maximum);
        task->receive(observed.receiveCompletion());
        if (c.command) task->send(plat::WebSocketOutgoing::text(c.command), nullptr);
        // A refused upgrade fails the receive after its completion.
        ASSERT_TRUE(observed.waitFor("completed") && observed.waitFor("received")) << c.name;
        ASSERT_TRUE(observed.completedError) << c.name;
        EXPECT_EQ(observed.completedError->domain, "tabloom.websocket") << c.name;
        EXPECT_EQ(observed.completedError->code, c.code) << c.name << ": " << observed.completedError->detail;
        EXPECT_EQ(observed.httpStatus, c.status) << c.name;
        // The pending receive fails with the same code as the completion.
        EXPECT_EQ(std::get<plat::Error>(observed.receiveResults.at(0)).code, c.code) << c.name;
        // opened is heard only when the upgrade succeeded.
        EXPECT_EQ(std::count(observed.order.begin(), observed.order.end(), "opened"), c.command ? 1 : 0) << c.name;
        // On an open connection the receive hears the cause first; a refused
        // upgrade ends by its completion, which carries the status.
        auto expectedOrder = c.command ? std::vector<std::string>{"opened", "received", "completed"}
                                       : std::vector<std::string>{"completed", "received"};
        EXPECT_EQ(observed.order, expectedOrder) << c.name;
    }
}

// The peer sends a close frame but keeps TCP open; the client must report the close without
// waiting for TCP to end. Cases: a code with a UTF-8 reason; no code at all, reported as 1005; and
// code 4400 with a reason that is not UTF-8, which still reaches closeReason byte for byte.
TEST_F(WebSocketTaskTest, ACloseFrameIsReportedWhileThePeerKeepsTheConnection) {
    struct Case {
        std::optional<int> sentCode;
        int reportedCode;
        std::string reason;
    };
    // A reason that is not UTF-8 is refused on the wire, but its code still counts.
    for (const auto& c : {Case{4409, 4409, "另一页面接管"}, Case{std::nullopt, 1005, ""}, Case{4400, 4400, "\xff\xfe"}}) {
        observed.reset();
        test::MisbehavingServer misbehaving({test::MisbehavingServer::Misbehaviour::closeKeepingTcp, c.sentCode, c.reason});
        auto task = connect(misbehaving.url("/ws"));
        task->receive(observed.receiveCompletion());
        task->send(plat::WebSocketOutgoing::text("hello"), nullptr);
        ASSERT_TRUE(observed.waitFor("closed")) << c.reportedCode;
        EXPECT_EQ(observed.closeCode, c.reportedCode);
        EXPECT_EQ(observed.closeReason, c.reason);
        // After the peer's close, a send completes with an error.
        task->send(plat::WebSocketOutgoing::text("late"), observed.sendCompletion("late"));
        ASSERT_TRUE(observed.waitFor("late:error"));

        // Cancelling after the peer's close still ends cleanly: completedError stays empty, the
        // pending receive fails with notConnected, and the client closes its TCP side.
        task->cancel(1000);
        ASSERT_TRUE(observed.waitFor("completed"));
        EXPECT_FALSE(observed.completedError) << "the peer closed: a clean end";
        EXPECT_EQ(std::get<plat::Error>(observed.receiveResults.at(0)), WE::make(WE::notConnected));
        EXPECT_TRUE(misbehaving.waitForClientToDropTcp().has_value());
    }
}

// The close grace of the task and a margin for a loaded machine.
constexpr auto closeGraceWithMargin = 2s + 3s;

// Answered with our close frame, a fault fails the task at once, even though
// the peer never answers the close nor drops TCP. The error says which fault
// in words, for the log line of the lost connection.
TEST_F(WebSocketTaskTest, APeersFaultFailsTheTaskAtOnceWithoutAnswer) {
    using Frame = test::RawWebSocketFrame;
    // 4 << 20 is 4194304 bytes; halfAndMore is 2097153 bytes, so two fragments carrying it sum to
    // 4194306, two bytes over the maximum, while each fragment alone stays under it.
    const std::size_t maximum = 4 << 20;
    const std::string halfAndMore(maximum / 2 + 1, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        WE::Code code;
        std::string words;
    };
    // Each case holds the raw bytes the server writes after the handshake, the error code expected
    // and the exact detail text the task must give.
    const Case cases[] = {
        {"text that is not UTF-8", Frame{0x1, "ok \xff\xfe"}.bytes(), WE::protocolError, "文本消息不是有效的 UTF-8"},
        {"a message over the maximum in fragments",
         Frame{0x1, halfAndMore, false}.bytes() + Frame{0x0, halfAndMore}.bytes(), WE::messageTooLarge,
         "消息超过大小上限"},
        {"RSV1 without an extension", Frame{0x1, "x", true, true}.bytes(), WE::protocolError,
         "帧的保留位(RSV1–RSV3)未经协商却已置位"},
        {"a reserved opcode", Frame{0x3, ""}.bytes(), WE::protocolError, "保留的操作码"},
        {"a close reason that is not UTF-8 without its code", Frame{0x8, "\xff"}.bytes(), WE::protocolError,
         "关闭帧的长度无效"},
        {"a continuation without a start", Frame{0x0, "x"}.bytes(), WE::protocolError, "没有开头的续帧"},
        {"a new message inside a fragmented one", Frame{0x1, "a", false}.bytes() + Frame{0x1, "b"}.bytes(),
         WE::protocolError, "上一条消息未完又来了新的数据帧"},
        {"a fragmented ping", Frame{0x9, "", false}.bytes(), WE::protocolError, "控制帧被分片"},
        {"a ping over 125 bytes", Frame{0x9, std::string(126, 'p')}.bytes(), WE::protocolError, "控制帧超过 125 字节"},
        {"a masked frame from the server", std::string("\x81\x81\0\0\0\0x", 7), WE::protocolError,
         "服务器发来的帧带掩码"},
        {"a length in the long form that fits the short", std::string("\x81\x7e\0\x02ok", 6), WE::protocolError,
         "帧长度的写法不合规"},
    };
    // Each case gets a new server and a reset Observed, and the task's maximum is set so that only
    // the fragmented case goes over it.
    for (const auto& c : cases) {
        observed.reset();
        test::MisbehavingServer misbehaving({test::MisbehavingServer::Misbehaviour::rawKeepingTcp, {}, {}, 0, c.bytes});
        auto task = connect(misbehaving.url("/ws"));
        task->setMaximumMessageSize(maximum);
        task->receive(observed.receiveCompletion());
        task->send(plat::WebSocketOutgoing::text("hello"), nullptr);
        ASSERT_TRUE(observed.waitFor("completed")) << c.name;
        // Time from the server's write of its bytes, as waitForMisbehaviour reports it, to now; a
        // task that waited for an answer to its close would take the grace instead.
        const auto failedAfter = std::chrono::steady_clock::now() - misbehaving.waitForMisbehaviour().value();
        ASSERT_TRUE(observed.completedError) << c.name;
        EXPECT_EQ(observed.completedError->code, c.code) << c.name << ": " << observed.completedError->detail;
        EXPECT_EQ(observed.completedError->detail, c.words) << c.name;
        EXPECT_EQ(observed.order, (std::vector<std::string>{"opened", "received", "completed"})) << c.name;
        EXPECT_LT(failedAfter, 1500ms) << c.name << ": at once, not after a grace";
        // The client must drop TCP on its own within the grace plus margin, since the peer never
        // does.
        auto dropped = misbehaving.waitForClientToDropTcp();
        ASSERT_TRUE(dropped) << c.name;
        EXPECT_LT(*dropped, closeGraceWithMargin) << c.name;
    }
}

// Messages that arrived together come in one batch, up to the number asked
// for; a control frame ends a batch, so the peer's ping, pong or close is
// seen in its place, and a fault behind messages comes with them.
TEST_F(WebSocketTaskTest, ABurstComesInBatchesThatStopAtControlFramesAndFaults) {
    using Frame = test::RawWebSocketFrame;
    // Seven frames written at once: text a, binary b, text c, a ping, text d, text e, then text
    // that is not UTF-8, which faults the connection.
    const std::string burst = Frame{0x1, "a"}.bytes() + Frame{0x2, "b"}.bytes() + Frame{0x1, "c"}.bytes() +
                              Frame{0x9, ""}.bytes() + Frame{0x1, "d"}.bytes() + Frame{0x1, "e"}.bytes() +
                              Frame{0x1, "bad \xff"}.bytes();
    test::MisbehavingServer misbehaving({test::MisbehavingServer::Misbehaviour::rawKeepingTcp, {}, {}, 0, burst});
    auto task = connect(misbehaving.url("/ws"));
    task->send(plat::WebSocketOutgoing::text("hello"), nullptr);
    // Once the server has written the burst, all of it may already be readable when the first
    // batch is asked for.
    ASSERT_TRUE(misbehaving.waitForMisbehaviour());

    // Each batch asked for once the one before it came, as a client reads on.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> batches;
    std::optional<plat::Error> failure;
    // Asks for at most most messages; the callback joins the batch's texts, marking each binary
    // one with B, and asks again with the same limit until a batch carries an error.
    std::function<void(std::size_t)> receive = [&](std::size_t most) {
        task->receiveBatch(most, [&, most](plat::WebSocketBatch result) {
            std::lock_guard lock(mutex);
            std::string batch;
            for (const auto& message : result.messages) batch += message.text() + (message.binary ? "B" : "");
            if (!batch.empty()) batches.push_back(batch);
            if (result.error)
                failure = result.error;
            else
                receive(most);
            changed.notify_all();
        });
    };
    // With a limit of 2, a batch string is at most three characters, as "abB" for a text a and a
    // binary b.
    receive(2);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return failure.has_value(); }));
    // How the burst splits depends on what a read finds; on loopback it is
    // usually "ab" "c" "de" (the bytes were written at once).
    std::string all;
    for (const auto& batch : batches) {
        all += batch;
        EXPECT_LE(batch.size(), 3u) << batch << ": two messages at most";
        EXPECT_FALSE(batch.find('c') != std::string::npos && batch.find('d') != std::string::npos)
            << "the ping lies between c and d";
    }
    // Every message before the fault arrives, in order, with b marked binary.
    EXPECT_EQ(all, "abBcde");
    EXPECT_EQ(failure->code, WE::protocolError) << failure->detail;
    lock.unlock();
    ASSERT_TRUE(observed.waitFor("completed"));
    EXPECT_EQ(observed.completedError->code, WE::protocolError);
}

// The silent server keeps TCP open and never answers our close frame; the task still completes as
// cancelled and drops TCP within the grace plus margin.
TEST_F(WebSocketTaskTest, OurCloseEndsTheTaskWithinTheGraceWhenThePeerNeverAnswers) {
    test::MisbehavingServer silent({test::MisbehavingServer::Misbehaviour::rawKeepingTcp});
    auto task = connect(silent.url("/ws"));
    task->receive(observed.receiveCompletion());
    task->send(plat::WebSocketOutgoing::text("hello"), nullptr);
    ASSERT_TRUE(silent.waitForMisbehaviour());  // the server has read the message
    task->cancel(1000);
    ASSERT_TRUE(observed.waitFor("completed"));
    EXPECT_EQ(observed.completedError, WE::make(WE::cancelled));
    auto dropped = silent.waitForClientToDropTcp();
    ASSERT_TRUE(dropped);
    EXPECT_LT(*dropped, closeGraceWithMargin);
}

TEST_F(WebSocketTaskTest, RefusedConnectionAndBadURL) {
    auto port = serve();
    server.reset();  // nothing listens there any more
    // The returned task is not kept; the test only checks its completion, which reports
    // cannotConnect.
    connect(url(port));
    ASSERT_TRUE(observed.waitFor("completed"));
    EXPECT_EQ(observed.completedError, WE::make(WE::cannotConnect));

    // Boost.URL would read the host of the second as 127.0.0.1.
    for (const char* bad : {"http://127.0.0.1/ws", "ws://127.0.0.1.evil.test:43641/ws"}) {
        Observed other;
        auto task = session->makeTask({bad, {}, {}, 5}, other.callbacks());
        task->resume();
        ASSERT_TRUE(other.waitFor("completed")) << bad;
        EXPECT_EQ(other.completedError, WE::make(WE::badURL)) << bad;
    }
}

// Each row puts a line break, a NUL, an oversized value or a bad name into the handshake. The task
// must complete with badURL and fail its pending receive, and seenAuthorization stays empty, so no
// request reached the route.
TEST_F(WebSocketTaskTest, HeaderFieldsThatCannotTravelEndTheTaskBeforeAnyByteIsSent) {
    auto port = serve();
    struct Row {
        std::string name;
        std::vector<std::pair<std::string, std::string>> headers;
        std::vector<std::string> subprotocols;
    };
    // The NUL row gives its length, 10, so the string keeps the NUL and the byte after it; the
    // long row's value is 7 + 100000 characters.
    const Row rows[] = {
        {"injected line", {{"Authorization", "Bearer a\r\nX-Evil: 1"}}, {}},
        {"lone line feed", {{"X-Tabloom-Machine-ID", "m\nX-Evil: 1"}}, {}},
        {"NUL", {{"Authorization", std::string("Bearer a\0b", 10)}}, {}},
        // Beast throws on a header field of this size.
        {"100 KB value", {{"Authorization", "Bearer " + std::string(100000, 't')}}, {}},
        {"name with a line break", {{"X-A\r\nX-Evil", "1"}}, {}},
        {"subprotocol", {}, {"p\r\nX-Evil: 1"}},
    };
    for (const auto& row : rows) {
        Observed refused;
        auto task = session->makeTask({url(port), row.headers, row.subprotocols, 5}, refused.callbacks());
        task->resume();
        task->receive(refused.receiveCompletion());
        ASSERT_TRUE(refused.waitFor("completed")) << row.name;
        EXPECT_EQ(refused.completedError, WE::make(WE::badURL)) << row.name;
        ASSERT_TRUE(refused.waitFor("received")) << row.name;
    }
    // Read under the same lock the route writes it with.
    std::lock_guard lock(handler->mutex);
    EXPECT_EQ(seenAuthorization, "");
}

// An exception from the owner's opened callback ends that task with protocolError and the
// exception's text as detail; since opened is replaced, no opened event is logged. A second task
// on the same session then echoes as usual.
TEST_F(WebSocketTaskTest, AThrowOnTheLayersThreadEndsOnlyItsTaskWithItsText) {
    auto port = serve();
    auto callbacks = observed.callbacks();
    callbacks.opened = [](std::optional<std::string>) { throw std::runtime_error("owner failed"); };
    auto task = session->makeTask({url(port), {}, {}, 30}, std::move(callbacks));
    task->resume();
    ASSERT_TRUE(observed.waitFor("completed"));
    ASSERT_TRUE(observed.completedError);
    EXPECT_EQ(observed.completedError->code, WE::protocolError);
    EXPECT_EQ(observed.completedError->detail, "owner failed");

    // The layer's thread still serves other tasks.
    Observed other;
    auto next = session->makeTask({url(port), {}, {}, 30}, other.callbacks());
    next->resume();
    next->send(plat::WebSocketOutgoing::text("echo still here"), other.sendCompletion("send"));
    next->receive(other.receiveCompletion());
    ASSERT_TRUE(other.waitFor("received"));
    ASSERT_EQ(other.receiveResults.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<plat::WebSocketIncoming>(other.receiveResults[0]));
    EXPECT_EQ(std::get<plat::WebSocketIncoming>(other.receiveResults[0]).text(), "still here");
}

// Three TLS cases: a certificate from a trusted test authority, the same certificate with no extra
// authority trusted, and a certificate for other.test, which does not match 127.0.0.1.
TEST_F(WebSocketTaskTest, SecureConnectionsVerifyTheServer) {
    test::TempDir directory;
    auto trusted = test::TestCertificates::make(directory.path());
    std::filesystem::create_directories(directory.path() / "other");
    // A second authority and certificate in a subdirectory, issued for the name other.test.
    auto wrongName = test::TestCertificates::make(directory.path() / "other", "DNS:other.test");

    struct Case {
        const char* name;
        const test::TestCertificates& served;
        bool trustTestAuthority;
        std::optional<WE::Code> failure;
    };
    for (const auto& c : {Case{"test root trusted", trusted, true, std::nullopt},
                          Case{"unknown authority", trusted, false, WE::certificateUntrusted},
                          Case{"name mismatch", wrongName, true, WE::certificateUntrusted}}) {
        session.reset();  // no callback of an earlier case can arrive after this
        server.reset();
        handler = std::make_shared<ScriptedHandler>();
        observed.reset();
        plat::WebSocketSession::Configuration configuration;
        // Both authorities are trusted, so the name-mismatch case fails on the name, not on the
        // issuer.
        if (c.trustTestAuthority) configuration.extraRootCertificatesPEM = {trusted.authorityPEM, wrongName.authorityPEM};
        session = std::make_unique<plat::WebSocketSession>(configuration);
        standin::Server::Options options;
        options.certificateFile = c.served.serverCertificateFile;
        options.privateKeyFile = c.served.serverKeyFile;
        auto port = serve(options);
        auto task = connect(url(port, "wss"));
        task->receive(observed.receiveCompletion());
        task->send(plat::WebSocketOutgoing::text("echo secure"), nullptr);
        // On success the echo comes back over TLS, then the task is cancelled before the next case
        // resets the session.
        if (!c.failure) {
            ASSERT_TRUE(observed.waitFor("received")) << c.name;
            EXPECT_EQ(std::get<plat::WebSocketIncoming>(observed.receiveResults.at(0)).text(), "secure");
            task->cancel(1000);
            continue;
        }
        ASSERT_TRUE(observed.waitFor("completed")) << c.name;
        EXPECT_EQ(observed.completedError, WE::make(*c.failure)) << c.name << ": " << observed.completedError->detail;
        std::lock_guard lock(handler->mutex);
        // A failed verification ends the task before any message reaches the server.
        EXPECT_TRUE(handler->received.empty());
    }
}

}  // namespace
}  // namespace tabloom
