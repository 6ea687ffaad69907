/*
 * The factory keeps every task it makes, and the test plays the server by calling open, deliver,
 * closeFrame, end, answerPing and completeSend on a task. Those calls run the stored callbacks and
 * completions directly on the calling thread. What the client sends, receives or pings is only
 * queued, so nothing completes until the test answers it. The path monitor instead posts each
 * report to the queue given to start and drops reports once cancelled.
 */
#pragma once

// In-memory doubles of the WebSocket layer and the path monitor, driven by
// the test on its own thread; the client under test hops onto its queue as
// it does with the real ones.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/PathMonitor.h"
#include "platform/WebSocketTask.h"

namespace tabloom::test {

class FakeWebSocketTask final : public plat::WebSocketTask {
public:
    // One outgoing message as the client handed it over, with its completion held until the test
    // calls completeSend.
    struct Sent {
        plat::WebSocketOutgoing message;
        SendCompletion completion;
        bool completed = false;
        bool isText() const { return !message.binary; }
        // Joins all parts in order, so a message split over several buffers compares as one
        // string.
        std::string text() const {
            std::string out;
            for (const auto& part : message.parts) out.append(part->begin(), part->end());
            return out;
        }
    };

    // The request is kept so tests can read its headers through header().
    FakeWebSocketTask(plat::WebSocketRequest made, plat::WebSocketCallbacks given)
        : request(std::move(made)), callbacks(std::move(given)) {}

    void setMaximumMessageSize(std::size_t bytes) override { maximumMessageSize = bytes; }
    void resume() override { resumed = true; }
    void send(plat::WebSocketOutgoing message, SendCompletion completion) override {
        sent.push_back({std::move(message), std::move(completion)});
    }
    void receive(ReceiveCompletion completion) override { receivers.push_back(std::move(completion)); }
    void sendPing(SendCompletion pongReceiveHandler) override { pings.push_back(std::move(pongReceiveHandler)); }
    void cancel(int closeCode, Bytes) override { cancelCodes.push_back(closeCode); }

    // Server side.
    void open(std::optional<std::string> protocol = std::string("tabloom-ddz-v1")) { callbacks.opened(protocol); }
    // Arrives as a non-binary incoming message. Returns false, delivering nothing, when the client
    // has no receive outstanding.
    bool deliver(std::string text) { return deliverIncoming({false, Bytes(text.begin(), text.end())}); }
    bool deliverBinary(Bytes data) { return deliverIncoming({true, std::move(data)}); }
    // A close frame: the layer reports it, fails the receive, then completes.
    void closeFrame(int code, std::optional<Bytes> reason = std::nullopt) {
        // The close callback runs first, so the client has the code and reason before its pending
        // receive fails with notConnected and the task completes.
        callbacks.closed(code, reason);
        end(plat::WebSocketErrors::make(plat::WebSocketErrors::notConnected), std::nullopt);
    }
    // The task ends: pending receives fail with `error`, then the completion.
    void end(std::optional<plat::Error> error, std::optional<int> httpStatus) {
        // Pending receives are moved out before any is called, so a receive the client re-arms
        // inside its failure handler stays queued rather than failing in this pass. clear() gives
        // the moved-from vector a known empty state.
        auto pending = std::move(receivers);
        receivers.clear();
        // With no error given, the pending receives still fail, with cancelled, while completed
        // gets the empty error.
        auto failure = error.value_or(plat::WebSocketErrors::make(plat::WebSocketErrors::cancelled));
        for (auto& receiver : pending) receiver(failure);
        callbacks.completed(error, httpStatus);
    }
    // Answers the oldest queued ping, so the test must already have seen one sent.
    void answerPing(std::optional<plat::Error> error = std::nullopt) {
        auto handler = std::move(pings.front());
        pings.erase(pings.begin());
        handler(error);
    }
    void completeSend(std::size_t index, std::optional<plat::Error> error = std::nullopt) {
        // Marked before the completion runs, so completeAllSends never completes the same send
        // twice. An empty completion is allowed.
        sent[index].completed = true;
        if (sent[index].completion) sent[index].completion(error);
    }
    void completeAllSends() {
        // Uses an index and re-reads the size on each pass, so sends queued by a completion are
        // completed in the same call, even if the vector reallocates.
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (!sent[i].completed) completeSend(i);
        }
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : sent) {
            if (s.isText()) out.push_back(s.text());
        }
        return out;
    }
    std::vector<std::string> textTypes() const {
        std::vector<std::string> out;
        // Each text must be valid JSON or parse throws; a message without "type" yields "".
        for (const auto& text : texts()) out.push_back(nlohmann::json::parse(text).value("type", ""));
        return out;
    }
    // The pointers lead into `sent` and become invalid once a later send grows it.
    std::vector<const Sent*> binaries() const {
        std::vector<const Sent*> out;
        for (const auto& s : sent) {
            if (s.message.binary) out.push_back(&s);
        }
        return out;
    }
    // Returns the value of the first header with exactly that name, or "<absent>", so a missing
    // header differs from an empty one.
    std::string header(const std::string& name) const {
        for (const auto& [key, value] : request.headers) {
            if (key == name) return value;
        }
        return "<absent>";
    }

    plat::WebSocketRequest request;
    plat::WebSocketCallbacks callbacks;
    std::size_t maximumMessageSize = 0;
    bool resumed = false;
    std::vector<Sent> sent;
    std::vector<ReceiveCompletion> receivers;
    std::vector<SendCompletion> pings;
    std::vector<int> cancelCodes;

private:
    // Receives are answered first in, first out, one message each.
    bool deliverIncoming(plat::WebSocketIncoming message) {
        if (receivers.empty()) return false;
        auto receiver = std::move(receivers.front());
        receivers.erase(receivers.begin());
        receiver(std::move(message));
        return true;
    }
};

class FakeWebSocketFactory final : public plat::WebSocketFactory {
public:
    // Every task is kept in creation order so the test can reach the one the client made.
    plat::WebSocketTaskPtr makeTask(const plat::WebSocketRequest& request, plat::WebSocketCallbacks callbacks) override {
        auto task = std::make_shared<FakeWebSocketTask>(request, std::move(callbacks));
        tasks.push_back(task);
        return task;
    }
    std::vector<std::shared_ptr<FakeWebSocketTask>> tasks;
};

class FakePathMonitor final : public plat::PathMonitor {
public:
    void setUpdateHandler(UpdateHandler given) override { handler = std::move(given); }
    void start(plat::QueuePtr given) override { queue = std::move(given); }
    void cancel() override { cancelled = true; }
    // Reports made before start or after cancel are dropped. The posted lambda checks cancelled
    // again because cancel may come between posting and running, and it captures `this` raw, so
    // the monitor must outlive the queue's pending work.
    void report(const plat::NetworkPath& path) {
        if (cancelled || !queue) return;
        queue->async([this, path] {
            if (!cancelled) handler(path);
        });
    }

    UpdateHandler handler;
    plat::QueuePtr queue;
    bool cancelled = false;
};

}  // namespace tabloom::test
