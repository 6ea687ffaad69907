#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/WebSocketTask.h"

namespace tabloom::test {

// An in-memory WebSocket for client logic tests: it records what the client
// sends and lets the test play the server. Everything the client would hear
// from the network is delivered synchronously when the test calls for it.
class FakeWebSocketTask final : public plat::WebSocketTask {
public:
    struct Sent {
        plat::WebSocketOutgoing message;
        SendCompletion completion;
        bool completed = false;
    };

    FakeWebSocketTask(plat::WebSocketRequest madeFor, plat::WebSocketCallbacks toCall)
        : request(std::move(madeFor)), callbacks(std::move(toCall)) {}

    void setMaximumMessageSize(std::size_t bytes) override { maximumMessageSize = bytes; }
    void resume() override { resumed = true; }
    void send(plat::WebSocketOutgoing message, SendCompletion completion) override {
        sent.push_back({std::move(message), std::move(completion)});
    }
    void receive(ReceiveCompletion completion) override {
        receivers.push_back(std::move(completion));
        batchReceivers.emplace_back();
    }
    // Waits as one receive does; deliverBatch() hands it several messages.
    void receiveBatch(std::size_t most, BatchCompletion completion) override {
        receivers.push_back(
            [completion](plat::WebSocketReceiveResult result) { completion(batchOf(std::move(result))); });
        batchReceivers.push_back({most, std::move(completion)});
    }
    void sendPing(SendCompletion handler) override { pings.push_back(std::move(handler)); }
    // As the real task: sends still waiting fail once the task is cancelled.
    void cancel(int closeCode, Bytes) override {
        if (cancelCode) return;
        cancelCode = closeCode;
        completeSends(plat::WebSocketErrors::make(plat::WebSocketErrors::cancelled));
    }

    // Server side.
    void open(std::optional<std::string> protocol = std::nullopt) {
        if (callbacks.opened) callbacks.opened(std::move(protocol));
    }
    // False when the client has no receive waiting.
    bool deliver(plat::WebSocketIncoming message) {
        if (receivers.empty()) return false;
        auto receiver = std::move(receivers.front());
        receivers.pop_front();
        batchReceivers.pop_front();
        receiver(std::move(message));
        return true;
    }
    // False when the client has no batch receive waiting, or asked for fewer.
    bool deliverBatch(std::vector<plat::WebSocketIncoming> messages, std::optional<plat::Error> error = std::nullopt) {
        if (batchReceivers.empty() || !batchReceivers.front().completion ||
            messages.size() > batchReceivers.front().most)
            return false;
        auto receiver = std::move(batchReceivers.front());
        batchReceivers.pop_front();
        receivers.pop_front();
        receiver.completion({std::move(messages), std::move(error)});
        return true;
    }
    bool deliverText(const std::string& text) {
        return deliver(plat::WebSocketIncoming{false, Bytes(text.begin(), text.end())});
    }
    void failReceive(plat::Error error) {
        if (receivers.empty()) return;
        auto receiver = std::move(receivers.front());
        receivers.pop_front();
        batchReceivers.pop_front();
        receiver(std::move(error));
    }
    void closeFromServer(int code, std::optional<Bytes> reason) {
        if (callbacks.closed) callbacks.closed(code, std::move(reason));
    }
    void complete(std::optional<plat::Error> error, std::optional<int> httpStatus = std::nullopt) {
        if (callbacks.completed) callbacks.completed(std::move(error), httpStatus);
    }
    // Completes every send not yet completed, in order.
    void completeSends(std::optional<plat::Error> error = std::nullopt) {
        for (std::size_t i = 0; i < sent.size(); ++i) completeSend(i, error);
    }
    void completeSend(std::size_t index, std::optional<plat::Error> error = std::nullopt) {
        auto& entry = sent.at(index);
        if (entry.completed) return;
        entry.completed = true;
        auto completion = std::move(entry.completion);
        entry.completion = nullptr;
        if (completion) completion(error);
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const auto& entry : sent)
            if (!entry.message.binary) {
                std::string text;
                for (const auto& part : entry.message.parts) text.append(part->begin(), part->end());
                result.push_back(text);
            }
        return result;
    }
    std::vector<const Sent*> binaries() const {
        std::vector<const Sent*> result;
        for (const auto& entry : sent)
            if (entry.message.binary) result.push_back(&entry);
        return result;
    }

    plat::WebSocketRequest request;
    plat::WebSocketCallbacks callbacks;
    std::size_t maximumMessageSize = 0;
    bool resumed = false;
    std::optional<int> cancelCode;
    std::vector<Sent> sent;
    std::deque<ReceiveCompletion> receivers;
    // Beside each receiver: how many messages a batch may hold (none: a plain receive).
    struct BatchReceiver {
        std::size_t most = 0;
        BatchCompletion completion;
    };
    std::deque<BatchReceiver> batchReceivers;
    std::vector<SendCompletion> pings;
};

class FakeWebSocketFactory final : public plat::WebSocketFactory {
public:
    plat::WebSocketTaskPtr makeTask(const plat::WebSocketRequest& request, plat::WebSocketCallbacks callbacks) override {
        auto task = std::make_shared<FakeWebSocketTask>(request, std::move(callbacks));
        tasks.push_back(task);
        return task;
    }

    std::vector<std::shared_ptr<FakeWebSocketTask>> tasks;
};

}  // namespace tabloom::test
