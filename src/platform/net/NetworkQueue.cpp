// The network thread and the serial queues whose work runs on it.
#include "platform/net/NetworkQueue.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/base/Clock.h"
#include "platform/net/TcpConnection.h"

namespace tabloom::plat {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

thread_local bool onNetworkThread = false;

asio::io_context& context() {
    // Never destroyed: sockets may be released at any point until exit.
    static asio::io_context* context = [] {
        auto* io = new asio::io_context(1);
        std::thread([io] {
            pthread_setname_np(pthread_self(), "tabloom.tcp");
            onNetworkThread = true;
            auto guard = asio::make_work_guard(*io);
            io->run();
        }).detach();
        return io;
    }();
    return *context;
}

class NetworkQueue;
thread_local const NetworkQueue* currentNetworkQueue = nullptr;

// A serial queue whose work runs on the network thread. Socket results for
// its owner are handed over there directly, without waking another thread.
class NetworkQueue final : public Queue, public std::enable_shared_from_this<NetworkQueue> {
public:
    explicit NetworkQueue(std::string label) : label_(std::move(label)) {}
    ~NetworkQueue() override { alive_->store(false, std::memory_order_release); }

    const std::string& label() const override { return label_; }

    void async(Work work) override {
        asio::post(context(), [this, alive = alive_, work = std::move(work)] {
            if (alive->load(std::memory_order_acquire)) runHere(work);
        });
    }

    void sync(Work work) override {
        if (onNetworkThread) {
            runHere(work);  // the thread is serial: nothing else of this queue runs now
            return;
        }
        std::promise<void> done;
        auto finished = done.get_future();
        async([&] {
            work();
            done.set_value();
        });
        finished.wait();
    }

    WorkItemPtr asyncAfter(double seconds, Work work) override {
        auto item = std::make_shared<WorkItem>();
        auto timer = std::make_shared<asio::steady_timer>(context(), toDuration(seconds));
        timer->async_wait([this, timer, item, alive = alive_, work = std::move(work)](const error_code& ec) {
            if (!ec && alive->load(std::memory_order_acquire) && !item->isCancelled()) runHere(work);
        });
        return item;
    }

    WorkItemPtr repeating(double firstDelay, double interval, Work work) override {
        auto repeater = std::make_shared<Repeater>(this, alive_, std::move(work), toDuration(std::max(interval, 1e-3)));
        repeater->arm(std::chrono::steady_clock::now() + toDuration(firstDelay));
        return repeater->item;
    }

    bool isCurrent() const override { return currentNetworkQueue == this; }
    const Clock& clock() const override { return Clock::system(); }

    // Network thread only.
    void runHere(const Work& work) {
        const NetworkQueue* previous = currentNetworkQueue;
        currentNetworkQueue = this;
        work();
        currentNetworkQueue = previous;
    }

private:
    static std::chrono::steady_clock::duration toDuration(double seconds) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(std::max(seconds, 0.0)));
    }

    struct Repeater : std::enable_shared_from_this<Repeater> {
        Repeater(NetworkQueue* owner, std::shared_ptr<std::atomic<bool>> isAlive, Work repeated,
                 std::chrono::steady_clock::duration every)
            : queue(owner), alive(std::move(isAlive)), work(std::move(repeated)), interval(every),
              timer(context()) {}
        void arm(std::chrono::steady_clock::time_point at) {
            timer.expires_at(at);
            timer.async_wait([self = shared_from_this(), at](const error_code& ec) {
                if (ec || !self->alive->load(std::memory_order_acquire) || self->item->isCancelled()) return;
                // Re-arm first so the work can cancel its own timer.
                self->arm(std::max(at + self->interval, std::chrono::steady_clock::now()));
                self->queue->runHere(self->work);
            });
        }
        NetworkQueue* queue;
        std::shared_ptr<std::atomic<bool>> alive;
        Work work;
        std::chrono::steady_clock::duration interval;
        asio::steady_timer timer;
        WorkItemPtr item = std::make_shared<WorkItem>();
    };

    std::string label_;
    // Work still pending when the queue goes is dropped.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace

asio::io_context& networkContext() { return context(); }

void deliverOnQueue(const QueuePtr& queue, Queue::Work work) {
    if (auto* network = dynamic_cast<NetworkQueue*>(queue.get()))
        network->runHere(work);
    else
        queue->async(std::move(work));
}

QueuePtr makeNetworkQueue(std::string label) { return std::make_shared<NetworkQueue>(std::move(label)); }

}  // namespace tabloom::plat
