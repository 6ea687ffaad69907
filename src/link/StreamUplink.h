#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/url/url_view.hpp>

#include "core/DiagLog.h"
#include "core/PeerLog.h"
#include "link/CaptureSettings.h"
#include "link/GatewayMessage.h"
#include "link/HelloContext.h"
#include "link/ReadGate.h"
#include "link/UplinkEvent.h"
#include "link/UplinkFlowControl.h"
#include "link/UplinkState.h"
#include "link/UplinkStats.h"
#include "link/VideoUplink.h"
#include "platform/base/Error.h"
#include "platform/base/Queue.h"
#include "platform/base/RestartableTimer.h"
#include "platform/net/WebSocketTask.h"

namespace tabloom {

// The WebSocket client of the recognition gateway: one session at a time,
// hello and welcome, downlink dispatch, reconnection with a backoff ladder,
// and the flow control of the video towards the gateway. All state lives on
// the queue "tabloom.uplink"; make it with std::make_shared.
class StreamUplink final : public VideoUplink, public std::enable_shared_from_this<StreamUplink> {
public:
    static constexpr std::array<double, 6> retryLadder{0.5, 1, 2, 4, 8, 10};
    static constexpr const char* cleartextRefusedReason = "服务器地址未加密，已拒绝发送登录凭证";

    // `diagFile`: where its lines go; nullptr: DiagFile::shared().
    StreamUplink(plat::QueueFactory& queues, std::shared_ptr<plat::WebSocketFactory> sockets,
                 DiagFile* diagFile = nullptr);
    ~StreamUplink() override;

    // Set once at start-up; called on the client's queue.
    std::function<void(const UplinkEvent&)> onEvent;
    // Set once at start-up, beside onEvent: consulted before each read.
    std::shared_ptr<ReadGate> readGate;

    // Returns the new session's id at once; the work runs on the client's queue.
    std::string startSession(HelloContext context);
    void endSession(std::string reason, bool notifyServer);
    void updateSettings(GatewaySettings changes);
    // Changes that only later hellos carry; nothing is sent.
    void syncHelloSettings(GatewaySettings changes);

    void submit(LoopbackVideoSample sample) override;
    UplinkStats statsSnapshot() override;
    void noteStaleHUD() override;

    // For logs: scheme, host, port and path only; never user, password, query or fragment.
    static std::string redactedURL(boost::urls::url_view url);
    // "domain#code".
    static std::string describe(const plat::Error& error);
    // For the log line of a lost connection: which fault, in words, as
    // "(words)"; empty when the error has none.
    static std::string faultWords(const plat::Error& error);
    // The account token travels only over TLS, or to a host on this machine.
    static bool mayCarryCredentials(boost::urls::url_view url);

private:
    void closeSession(const std::string& reason, bool notifyServer);
    void connect();
    void sendJSON(const nlohmann::json& object, int serial);
    void dropTask(int closeCode);
    void stopConnectionTimers();
    void setState(UplinkState newState, std::optional<std::string> forSession = std::nullopt);
    void receive(int serial);
    bool mayRead(int serial);
    void armHandshakeTimeout(int serial);
    // `words` go to the log line only; the state shows `reason`.
    void connectionLost(int serial, const std::string& reason, const std::string& words = {});
    void handleIncoming(const plat::WebSocketIncoming& message, int serial);
    void handleText(const std::string& text, int serial);
    void handleWelcome(const Welcome& welcome, int serial);
    void socketDidOpen(int serial);
    void socketDidClose(int serial, int code, const std::optional<Bytes>& reason);
    void socketDidComplete(int serial, const std::optional<plat::Error>& error);

    void handle(const LoopbackVideoSample& sample);
    void backlogDrop(double now);
    void requestKeyframe(const std::string& reason, bool force);
    void refreshBoostHeadroom();
    void startPing(int serial);
    void startStats(int serial);
    void noteScreen(std::int64_t width, std::int64_t height);
    void videoSendCompleted(int serial, std::int64_t bytes, bool keyframe, const std::optional<plat::Error>& error);

    void emit(UplinkEvent::Case event);
    bool streamingWithTask() const;
    double now() const;
    // Runs work on the queue while the client lives; from any thread.
    using Hop = std::function<void(std::function<void(StreamUplink&)>)>;
    void post(std::function<void(StreamUplink&)> work);
    Hop hopper();

    plat::QueuePtr queue_;
    DiagLog log_;
    // Lines the gateway's messages or the capture process cause.
    PeerLog peerLog_;
    std::shared_ptr<plat::WebSocketFactory> sockets_;

    std::optional<HelloContext> context_;
    std::optional<std::string> sessionID_;
    bool welcomed_ = false;
    GatewaySettings settingsSinceHello_;
    bool broadcastOnSent_ = false;
    bool fatal_ = false;
    CaptureSettings capture_ = CaptureSettings::defaults;
    std::int64_t screenWidth_ = 0;
    std::int64_t screenHeight_ = 0;
    bool screenSent_ = false;
    plat::WebSocketTaskPtr task_;
    int taskSerial_ = 0;
    std::int64_t attempt_ = 0;
    UplinkState state_;
    plat::WorkItemPtr retryWork_;
    plat::WorkItemPtr handshakeWork_;
    plat::RestartableTimer pingTimer_;
    double lastReceiveUptime_ = 0;
    // The next read waits for the events' consumer to catch up.
    bool readHeld_ = false;
    UplinkFlowControl flow_;
    bool serverAcceptsStats_ = false;
    plat::RestartableTimer statsTimer_;
    UplinkStats stats_;

    std::mutex pendingLock_;
    int pendingSamples_ = 0;
};

}  // namespace tabloom
