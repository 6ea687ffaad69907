#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/DiagLog.h"
#include "core/PeerLog.h"
#include "link/DdzResumeStore.h"
#include "link/DdzWire.h"
#include "link/ReadGate.h"
#include "link/UplinkEvent.h"
#include "link/UplinkState.h"
#include "link/UplinkStats.h"
#include "link/VideoUplink.h"
#include "platform/base/Error.h"
#include "platform/base/Queue.h"
#include "platform/net/PathMonitor.h"
#include "platform/net/WebSocketTask.h"

namespace tabloom {

// The WebSocket client of the Dou Di Zhu gateway: one session at a time,
// resumed across dropped connections and, through the resume store, across a
// new start. Everything runs on its queue "tabloom.ddz.uplink"; make it with
// make() so that callbacks can hold it weakly.
class DdzUplink final : public VideoUplink, public std::enable_shared_from_this<DdzUplink> {
public:
    using EventHandler = std::function<void(const UplinkEvent&)>;

    static constexpr const char* subprotocol = "tabloom-ddz-v1";
    static constexpr std::size_t maxDownlinkBytes = 1048576;
    static constexpr std::int64_t inflightBudgetBytes = 2097152;

    static std::shared_ptr<DdzUplink> make(std::shared_ptr<DdzResumeStore> resumeStore, plat::QueueFactory& queues,
                                           std::shared_ptr<plat::WebSocketFactory> sockets,
                                           plat::PathMonitorFactory pathMonitors, DiagFile* diagFile = nullptr);

    struct Private;  // keeps the constructor to make()
    DdzUplink(const Private&, std::shared_ptr<DdzResumeStore> resumeStore, plat::QueueFactory& queues,
              std::shared_ptr<plat::WebSocketFactory> sockets, plat::PathMonitorFactory pathMonitors,
              DiagFile* diagFile);
    ~DdzUplink() override;
    DdzUplink(const DdzUplink&) = delete;
    DdzUplink& operator=(const DdzUplink&) = delete;

    // Set before any session; events arrive on the client's queue, and
    // `readGate`, when given, is consulted before each read.
    void setOnEvent(EventHandler handler, std::shared_ptr<ReadGate> readGate = nullptr);

    // Returns the new session's id at once; the work runs on the queue.
    std::string start(const std::string& url, const std::string& token, const std::string& machineID);
    void stop(const std::string& reason);

    // VideoUplink
    void submit(LoopbackVideoSample sample) override;
    UplinkStats statsSnapshot() override;
    void noteStaleHUD() override;

    const plat::QueuePtr& queue() const { return queue_; }

private:
    double now() const;
    // A line the gateway's messages cause, within its kind's budget.
    void startOnQueue(const std::string& localID, const std::string& url, const std::string& token,
                      const std::string& machineID);
    void closeSession(const std::string& reason, bool notifyServer, bool keepResume);
    void connect();
    void dropTask(int closeCode);
    void setState(UplinkState state);
    void emit(UplinkEvent event);
    void armHandshakeTimeout(std::int64_t serial);
    void receive(const plat::WebSocketTaskPtr& task, std::int64_t serial);
    bool mayRead(const plat::WebSocketTaskPtr& task, std::int64_t serial);
    void received(plat::WebSocketReceiveResult result, const plat::WebSocketTaskPtr& task, std::int64_t serial);
    void handleText(const std::string& text, std::int64_t serial);
    void handleWelcome(const DdzWelcome& welcome, std::int64_t serial);
    void applyVideo(const DdzVideoState& video, std::int64_t serial);
    void startPing(std::int64_t serial);
    void pingTick(std::int64_t serial);
    void sendJSON(const nlohmann::json& object, std::int64_t serial);
    void armVideoStartTimeout(std::int64_t serial);
    void closed(int code, const std::string& reason, std::int64_t serial);
    void terminated(std::int64_t serial, const std::string& fallback, std::optional<int> httpStatus,
                    const std::string& words = {});
    // `words` go to the log line only; the state shows `reason`.
    void connectionLost(std::int64_t serial, const std::string& reason, const std::string& words = {});
    void fail(const std::string& message);
    void startPathMonitor();
    void stopPathMonitor();
    void pathChanged(const std::string& signature);
    void requestKeyframe(const std::string& reason, bool force);

    void socketDidOpen(std::uint64_t taskID, const std::optional<std::string>& negotiatedProtocol);
    void socketDidClose(std::uint64_t taskID, int code, const std::optional<Bytes>& reason);
    void socketDidComplete(std::uint64_t taskID, const std::optional<plat::Error>& error,
                           std::optional<int> httpStatus);

    void handle(const LoopbackVideoSample& sample);
    void sendCompleted(std::int64_t serial, std::int64_t size, bool keyframe, const std::optional<plat::Error>& error);

    // Runs `work` on the queue while the client lives.
    template <typename Work>
    void hop(Work work) {
        queue_->async([weak = weak_from_this(), work = std::move(work)]() mutable {
            if (auto self = weak.lock()) work(*self);
        });
    }

    EventHandler onEvent_;
    std::shared_ptr<ReadGate> readGate_;
    // The next read waits for the events' consumer to catch up.
    bool readHeld_ = false;
    // Declared before the queue: work still pending on the queue may hold
    // tasks, which must go before the factory that runs them.
    std::shared_ptr<plat::WebSocketFactory> sockets_;
    plat::PathMonitorFactory pathMonitors_;
    plat::QueuePtr queue_;
    DiagLog log_;
    // Lines the gateway's messages cause.
    PeerLog peerLog_;
    std::shared_ptr<DdzResumeStore> resumeStore_;

    std::optional<std::string> serverURL_;
    std::string token_;
    std::string machineID_;
    std::optional<std::string> localID_;
    DdzWireState wire_;
    bool resumingStoredSession_ = false;
    bool fatal_ = false;
    plat::WebSocketTaskPtr task_;
    // Identity of task_ for the socket callbacks; 0 without a task.
    std::uint64_t taskID_ = 0;
    std::uint64_t nextTaskID_ = 0;
    std::int64_t taskSerial_ = 0;
    std::int64_t attempt_ = 0;
    UplinkState state_;
    plat::WorkItemPtr retryWork_;
    plat::WorkItemPtr handshakeWork_;
    plat::WorkItemPtr videoStartWork_;
    plat::WorkItemPtr pingTimer_;
    bool awaitingPong_ = false;
    bool videoStartSent_ = false;
    bool capturing_ = false;
    bool waitingKeyframe_ = true;
    double lastKeyframeRequestUptime_ = 0;
    std::optional<double> backlogSince_;
    std::int64_t inflightBytes_ = 0;
    double lastInbound_ = 0;
    std::uint32_t videoSeq_ = 0;
    UplinkStats stats_;
    std::deque<std::pair<double, std::int64_t>> sentHistory_;
    std::mutex pendingLock_;
    int pendingSamples_ = 0;
    std::shared_ptr<plat::PathMonitor> pathMonitor_;
    std::optional<std::string> pathSignature_;
    plat::WorkItemPtr pathWork_;
};

}  // namespace tabloom
