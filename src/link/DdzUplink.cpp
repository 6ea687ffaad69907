/*
 * Runs one Dou Di Zhu gateway session over a WebSocket: it connects with a bearer token and
 * machine id, requires the subprotocol echo, sends hello with any stored session id, and on
 * welcome saves the resume point and starts streaming. Once the gateway reports capturing,
 * submitted video samples go out as binary messages. State changes, HUD updates and keyframe
 * requests go to the event handler. All state lives on queue_. Socket callbacks are posted back to
 * it and ignored unless their taskID or serial still matches the current task, so callbacks from a
 * replaced connection do nothing. Lost connections retry on a ladder of delays; fail stops
 * retrying until the next start.
 */
#include "link/DdzUplink.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "core/TextUnits.h"
#include "link/ShownText.h"
#include "link/StreamUplink.h"
#include "link/VideoMessage.h"
#include "platform/base/Clock.h"
#include "platform/net/HeaderField.h"

namespace tabloom {

// An empty tag that the constructor requires. make supplies it, so instances built there are owned
// by a shared_ptr, which the weak_from_this captures throughout depend on.
struct DdzUplink::Private {};

namespace {

// Also used as the request timeout, so the socket layer and armHandshakeTimeout give up after the
// same 45 s.
constexpr double kHandshakeTimeout = 45;
constexpr double kVideoStartTimeout = 15;
// A ping goes out every 5 s, but the connection counts as lost only after 30 s without any
// downlink while a ping is unanswered.
constexpr double kPingInterval = 5;
constexpr double kPingSilence = 30;
// Non-forced keyframe requests are at least this many seconds apart.
constexpr double kKeyframeSpacing = 0.5;
// How long the in-flight bytes may stay above budget before the connection is dropped.
constexpr double kBacklogLimit = 10;
constexpr double kPathSettle = 0.5;
// Caps the send history that statsSnapshot uses for the rate.
constexpr std::size_t kSentHistoryLimit = 600;
// submit drops once the count exceeds 23, so up to 24 samples can be waiting for the queue.
constexpr int kMaxPendingSamples = 23;

// The bearer token follows the general client's rule.
bool mayCarryToken(const std::string& url) {
    // A relative or unparsable URL yields false, which connect treats as fatal.
    auto parsed = boost::urls::parse_uri(url);
    return parsed && StreamUplink::mayCarryCredentials(*parsed);
}

// A session id's start as a line quotes it: the gateway chooses the id.
std::string first8(const std::string& text) { return DiagLog::opening(text, 8); }

// Kinds of lines the gateway causes.
constexpr PeerLineKind ddzConnectKind{"连接"};
constexpr PeerLineKind ddzClosedKind{"服务器关闭"};
constexpr PeerLineKind ddzLostKind{"连接断开"};
constexpr PeerLineKind ddzWelcomeKind{"welcome"};
constexpr PeerLineKind ddzVideoKind{"画面上传"};
constexpr PeerLineKind ddzSilenceKind{"心跳未回"};
constexpr PeerLineKind ddzStaleResumeKind{"续接点失效"};
// Each ends the session; their own kinds, so that nothing crowds them out.
constexpr PeerLineKind ddzBadDownlinkKind{"下行不合规"};
constexpr PeerLineKind ddzNoSubprotocolKind{"服务端未回显子协议"};

std::string describe(const plat::Error& error) { return StreamUplink::describe(error); }

std::string redactedURL(const std::string& url) {
    // An unparsable URL is redacted as an empty view, so the text never reaches the log.
    auto parsed = boost::urls::parse_uri_reference(url);
    return StreamUplink::redactedURL(parsed ? *parsed : boost::urls::url_view());
}

}  // namespace

std::shared_ptr<DdzUplink> DdzUplink::make(std::shared_ptr<DdzResumeStore> resumeStore, plat::QueueFactory& queues,
                                           std::shared_ptr<plat::WebSocketFactory> sockets,
                                           plat::PathMonitorFactory pathMonitors, DiagFile* diagFile) {
    // The one way to build a client, so that weak_from_this works in every callback.
    return std::make_shared<DdzUplink>(Private{}, std::move(resumeStore), queues, std::move(sockets),
                                       std::move(pathMonitors), diagFile);
}

DdzUplink::DdzUplink(const Private&, std::shared_ptr<DdzResumeStore> resumeStore, plat::QueueFactory& queues,
                     std::shared_ptr<plat::WebSocketFactory> sockets, plat::PathMonitorFactory pathMonitors,
                     DiagFile* diagFile)
    : sockets_(std::move(sockets)),
      pathMonitors_(std::move(pathMonitors)),
      queue_(queues.makeQueue("tabloom.ddz.uplink")),
      log_("ddz", diagFile),
      peerLog_(log_, [queue = queue_] { return queue->clock().uptime(); }),
      resumeStore_(std::move(resumeStore)) {}

DdzUplink::~DdzUplink() {
    // 1001 tells the gateway the client is going away; the path monitor is cancelled so it stops
    // posting updates.
    if (task_) task_->cancel(1001);
    if (pathMonitor_) pathMonitor_->cancel();
}

double DdzUplink::now() const { return queue_->clock().uptime(); }

void DdzUplink::setOnEvent(EventHandler handler, std::shared_ptr<ReadGate> readGate) {
    // Handler and gate are replaced together on the queue, where events are emitted and reads are
    // gated.
    queue_->sync([&] {
        onEvent_ = std::move(handler);
        readGate_ = std::move(readGate);
    });
}

std::string DdzUplink::start(const std::string& url, const std::string& token, const std::string& machineID) {
    // The id is generated on the caller's thread and returned at once, so the caller can match
    // later events by it before the queue has started the session.
    std::string localID = boost::uuids::to_string(boost::uuids::random_generator()());
    hop([localID, url, token, machineID](DdzUplink& self) { self.startOnQueue(localID, url, token, machineID); });
    return localID;
}

void DdzUplink::stop(const std::string& reason) {
    // keepResume is false here, so an explicit stop also removes the stored resume point for that
    // server.
    hop([reason](DdzUplink& self) { self.closeSession(reason, true, false); });
}

void DdzUplink::startOnQueue(const std::string& localID, const std::string& url, const std::string& token,
                             const std::string& machineID) {
    // A session being replaced notifies the gateway but keeps its resume point.
    if (localID_) closeSession("新会话替换", true, true);
    serverURL_ = url;
    token_ = token;
    machineID_ = machineID;
    localID_ = localID;

    // A stored point seeds the session id and the minimum generation sent with hello.
    // resumingStoredSession_ lets closeDecision tell a stale stored point apart from a live
    // session.
    auto point = resumeStore_->load(url);
    wire_ = DdzWireState{};
    if (point) {
        wire_.sessionID = point->sessionID;
        wire_.minimumGeneration = point->generation;
    }
    resumingStoredSession_ = point.has_value();
    fatal_ = false;
    attempt_ = 0;
    stats_ = UplinkStats{};
    sentHistory_.clear();

    log_.log("斗地主会话开始 local=" + localID + " 服务器=" + redactedURL(url) + " " +
             (point ? "续接 " + first8(point->sessionID) + " gen>" + std::to_string(point->generation)
                    : std::string("新会话")));
    startPathMonitor();
    connect();
}

// While streaming, sends video_stop and then bye on the old task and closes it with 1000 once the
// bye is handed off. Otherwise it drops the task with 1001. In both cases the timers, monitor and
// per-session fields are cleared, and an idle state is emitted with the closed id, since localID_
// is already reset by then.
void DdzUplink::closeSession(const std::string& reason, bool notifyServer, bool keepResume) {
    if (!localID_) return;
    if (retryWork_) retryWork_->cancel();
    retryWork_.reset();

    if (notifyServer && std::holds_alternative<UplinkState::streaming>(state_.value) && task_) {
        const std::string videoStop = nlohmann::json{{"type", "video_stop"}}.dump();
        const std::string bye = DdzWire::bye().dump();
        for (auto* work : {&handshakeWork_, &videoStartWork_, &pingTimer_}) {
            if (*work) (*work)->cancel();
            work->reset();
        }
        // Bumping the serial before the sends makes late receive, ping and timer callbacks of the
        // old task find a mismatch and do nothing.
        ++taskSerial_;
        auto old = std::move(task_);
        task_.reset();
        taskID_ = 0;
        inflightBytes_ = 0;
        capturing_ = false;
        old->send(plat::WebSocketOutgoing::text(videoStop), nullptr);
        auto queue = queue_;
        std::weak_ptr<plat::WebSocketTask> weakOld = old;
        // The completion holds the task weakly, while the 1 s fallback below holds it strongly, so
        // the task lives at least until that fallback fires.
        old->send(plat::WebSocketOutgoing::text(bye), [queue, weakOld](std::optional<plat::Error>) {
            queue->async([weakOld] {
                if (auto task = weakOld.lock()) task->cancel(1000);
            });
        });
        // A gateway that never takes the bye still gets its close.
        queue_->asyncAfter(1.0, [old] { old->cancel(1000); });
    } else {
        dropTask(1001);
    }
    stopPathMonitor();
    if (!keepResume && serverURL_) resumeStore_->clear(*serverURL_);
    const std::string closedID = *localID_;
    peerLog_.writeLeftOut();
    log_.log("斗地主会话结束 local=" + closedID + " 原因=" + reason);

    localID_.reset();
    serverURL_.reset();
    token_.clear();
    wire_ = DdzWireState{};
    resumingStoredSession_ = false;
    fatal_ = false;
    attempt_ = 0;
    // No event when the session was already idle, for example after start had failed early.
    if (!std::holds_alternative<UplinkState::idle>(state_.value)) {
        state_ = UplinkState{UplinkState::idle{}};
        emit(UplinkEvent{UplinkEvent::state{state_, closedID}});
    }
}

void DdzUplink::connect() {
    // A failed session stays down: only startOnQueue clears fatal_.
    if (!serverURL_ || !localID_ || fatal_) return;
    retryWork_.reset();
    // An explicit connect supersedes a pending reconnect caused by a network change.
    if (pathWork_) pathWork_->cancel();
    pathWork_.reset();

    if (!mayCarryToken(*serverURL_)) {
        // Refusing to send the token is fatal, not retried, because every attempt would be refused
        // the same way.
        fail(StreamUplink::cleartextRefusedReason);
        return;
    }

    plat::WebSocketRequest request;
    request.url = *serverURL_;
    request.timeoutSeconds = kHandshakeTimeout;
    request.headers.emplace_back("Authorization", "Bearer " + token_);
    request.headers.emplace_back("X-Tabloom-Machine-ID", machineID_);
    // The socket layer would refuse them on every attempt: a gateway would
    // not have taken such credentials either.
    for (const auto& [name, value] : request.headers) {
        if (plat::isSendableHeader(name, value)) continue;
        log_.log("凭证无法作为请求头发送 → 不连接");
        fail("账号或设备未获授权，请重新登录核对");
        return;
    }

    // attempt_ counts only attempts that actually go out. It returns to 0 on welcome, on a network
    // change and when the resume point is reset, so the retry ladder restarts from its first step.
    ++attempt_;
    setState(UplinkState{UplinkState::connecting{attempt_}});

    request.subprotocols = {subprotocol};

    // taskID routes the opened, closed and completed callbacks; taskSerial_ routes receives,
    // pings, sends and timers. Both change with every new task, so either check rejects callbacks
    // from an earlier connection.
    const std::uint64_t taskID = ++nextTaskID_;
    plat::WebSocketCallbacks callbacks;
    auto weak = weak_from_this();
    auto queue = queue_;
    callbacks.opened = [weak, queue, taskID](std::optional<std::string> protocol) {
        queue->async([weak, taskID, protocol] {
            if (auto self = weak.lock()) self->socketDidOpen(taskID, protocol);
        });
    };
    callbacks.closed = [weak, queue, taskID](int code, std::optional<Bytes> reason) {
        queue->async([weak, taskID, code, reason] {
            if (auto self = weak.lock()) self->socketDidClose(taskID, code, reason);
        });
    };
    callbacks.completed = [weak, queue, taskID](std::optional<plat::Error> error, std::optional<int> status) {
        queue->async([weak, taskID, error, status] {
            if (auto self = weak.lock()) self->socketDidComplete(taskID, error, status);
        });
    };
    auto task = sockets_->makeTask(request, std::move(callbacks));
    task->setMaximumMessageSize(maxDownlinkBytes);

    ++taskSerial_;
    task_ = task;
    taskID_ = taskID;
    // Per-connection state is reset, but wire_.sessionID and minimumGeneration are kept, so the
    // hello of a reconnect asks to resume the same session.
    wire_.connected = false;
    wire_.generation = 0;
    wire_.sequence = 0;
    inflightBytes_ = 0;
    videoSeq_ = 0;
    videoStartSent_ = false;
    capturing_ = false;
    waitingKeyframe_ = true;
    backlogSince_.reset();
    awaitingPong_ = false;

    task->resume();
    peerLog_.log(ddzConnectKind, "连接 第 " + std::to_string(attempt_) + " 次 续接=" +
             (wire_.sessionID.empty() ? std::string("否") : first8(wire_.sessionID)));
    // The first read and the handshake deadline are tied to this connection's serial.
    receive(task, taskSerial_);
    armHandshakeTimeout(taskSerial_);
}

// Ends only the socket and its timers. retryWork_, state_ and the session fields are left to the
// caller.
void DdzUplink::dropTask(int closeCode) {
    for (auto* work : {&handshakeWork_, &videoStartWork_, &pingTimer_}) {
        if (*work) (*work)->cancel();
        work->reset();
    }
    ++taskSerial_;
    if (task_) task_->cancel(closeCode);
    task_.reset();
    taskID_ = 0;
    inflightBytes_ = 0;
    capturing_ = false;
    backlogSince_.reset();
}

void DdzUplink::setState(UplinkState state) {
    // Equal states emit nothing, so repeated retries with identical values don't flood the
    // handler.
    if (state == state_) return;
    state_ = std::move(state);
    emit(UplinkEvent{UplinkEvent::state{state_, localID_}});
}

void DdzUplink::emit(UplinkEvent event) {
    if (onEvent_) onEvent_(event);
}

void DdzUplink::armHandshakeTimeout(std::int64_t serial) {
    if (handshakeWork_) handshakeWork_->cancel();
    handshakeWork_ = queue_->asyncAfter(kHandshakeTimeout, [weak = weak_from_this(), serial] {
        auto self = weak.lock();
        // The deadline applies only while the serial is unchanged and streaming has not been
        // reached. handleWelcome also cancels it.
        if (!self || serial != self->taskSerial_) return;
        if (std::holds_alternative<UplinkState::streaming>(self->state_.value)) return;
        self->connectionLost(serial, "握手超时");
    });
}

void DdzUplink::receive(const plat::WebSocketTaskPtr& task, std::int64_t serial) {
    // At most one read is outstanding; received issues the next one after handling a message.
    if (!mayRead(task, serial)) return;
    // The task is held weakly: its own pending receive must not keep it alive.
    std::weak_ptr<plat::WebSocketTask> weakTask = task;
    task->receive([weak = weak_from_this(), queue = queue_, weakTask, serial](plat::WebSocketReceiveResult result) {
        queue->async([weak, weakTask, serial, result = std::move(result)]() mutable {
            auto self = weak.lock();
            auto current = weakTask.lock();
            if (self && current) self->received(std::move(result), current, serial);
        });
    });
}

// While the consumer of the events is behind, the gateway's next message
// waits in the kernel; the silence meanwhile is ours, not the gateway's.
bool DdzUplink::mayRead(const plat::WebSocketTaskPtr& task, std::int64_t serial) {
    std::weak_ptr<plat::WebSocketTask> weakTask = task;
    // When the gate refuses, reading pauses with readHeld_ set and pingTick stops judging silence.
    // The admit callback restarts reading and resets lastInbound_, so time spent held never counts
    // as gateway silence.
    readHeld_ = readGate_ && !readGate_->admits([weak = weak_from_this(), queue = queue_, weakTask, serial] {
        queue->async([weak, weakTask, serial] {
            auto self = weak.lock();
            auto current = weakTask.lock();
            if (!self || !current || serial != self->taskSerial_) return;
            self->readHeld_ = false;
            self->lastInbound_ = self->now();
            self->receive(current, serial);
        });
    });
    return !readHeld_;
}

void DdzUplink::received(plat::WebSocketReceiveResult result, const plat::WebSocketTaskPtr& task,
                         std::int64_t serial) {
    // A result for an earlier connection is ignored, even an error.
    if (serial != taskSerial_) return;
    if (auto* error = std::get_if<plat::Error>(&result)) {
        // A connection that never opened (a refused upgrade with its HTTP
        // status) reaches socketDidComplete before the receive it cut short,
        // and a close frame reaches socketDidClose when it arrives; any other
        // end of an open connection fails the receive first.
        terminated(serial, "接收失败:" + describe(*error), std::nullopt, StreamUplink::faultWords(*error));
        return;
    }
    auto& message = std::get<plat::WebSocketIncoming>(result);
    lastInbound_ = now();
    // The protocol downlink is text only, so a binary frame ends the session as a protocol
    // mismatch.
    if (message.binary) {
        log_.log("下行二进制帧 " + std::to_string(message.data.size()) + " 字节 → 协议不符");
        fail("服务协议不匹配，已断开");
    } else {
        handleText(message.text(), serial);
    }
    // Handling may have failed or reconnected, which changes the serial, and then the old task is
    // not read again.
    if (serial == taskSerial_) receive(task, serial);
}

void DdzUplink::handleText(const std::string& text, std::int64_t serial) {
    // parse is given wire_; handleWelcome then takes the session id and generation to persist from
    // wire_, not from the welcome.
    auto result = DdzWire::parse(text, wire_);
    if (auto* error = std::get_if<DdzWireError>(&result)) {
        peerLog_.warning(ddzBadDownlinkKind, "下行不合规(" + error->reason + "):" + DiagLog::opening(text, 160));
        fail("服务协议不匹配，已断开");
        return;
    }
    auto& inbound = std::get<DdzInbound>(result);
    if (auto* welcome = std::get_if<DdzInbound::welcome>(&inbound.value)) {
        handleWelcome(welcome->value, serial);
    } else if (auto* update = std::get_if<DdzInbound::update>(&inbound.value)) {
        // The HUD is emitted before the video state, which may end the connection.
        if (update->value.hud) {
            emit(UplinkEvent{UplinkEvent::message{GatewayMessage{GatewayMessage::hud{*update->value.hud}}, *localID_}});
        }
        applyVideo(update->value.video, serial);
    }
}

// Completes the handshake: it stops the deadline and restarts the retry ladder, persists the
// resume point, then emits streaming, starts pinging, announces readiness with the capture
// settings and applies the video state. Failing to persist is fatal, so the client never streams a
// session it could not resume.
void DdzUplink::handleWelcome(const DdzWelcome& welcome, std::int64_t serial) {
    if (!localID_ || !serverURL_) return;
    if (handshakeWork_) handshakeWork_->cancel();
    handshakeWork_.reset();
    attempt_ = 0;
    resumingStoredSession_ = false;
    if (welcome.resumed) ++stats_.reconnects;
    // Nothing is saved for a welcome without a session id or with a generation below 1.
    if (!wire_.sessionID.empty() && wire_.minimumGeneration >= 1) {
        const DdzResumePoint point{wire_.sessionID, wire_.minimumGeneration};
        if (!resumeStore_->save(point, *serverURL_)) {
            // The text says what the user can check; the line says whose fault it was.
            log_.warning(point.isValid() ? "恢复点写入本机设置失败"
                                         : "welcome 会话 id 有 " + std::to_string(TextUnits::characterCount(point.sessionID)) +
                                               " 字符,超过可保存的 " + std::to_string(DdzResumePoint::kMaxSessionIDCharacters) +
                                               ",服务器下发的会话无法续接");
            fail("会话恢复信息无法安全保存，已断开；请检查本机存储");
            return;
        }
    }
    peerLog_.log(ddzWelcomeKind, "welcome 会话 " + first8(welcome.sessionID) + " gen=" + std::to_string(welcome.generation) +
                               " 续接=" + (welcome.resumed ? "true" : "false") +
                               " capture=" + std::to_string(welcome.capture.fps) + "fps/" +
                               std::to_string(welcome.capture.bitrateKbps) + "kbps/key" +
                               std::to_string(welcome.capture.keyframeInterval) + " video=" + welcome.video.status);
    setState(UplinkState{UplinkState::streaming{}});
    startPing(serial);
    emit(UplinkEvent{UplinkEvent::ddzReady{welcome.capture, welcome.generation, welcome.resumed, *localID_}});
    if (welcome.hud) emit(UplinkEvent{UplinkEvent::message{GatewayMessage{GatewayMessage::hud{*welcome.hud}}, *localID_}});
    applyVideo(welcome.video, serial);
}

void DdzUplink::applyVideo(const DdzVideoState& video, std::int64_t serial) {
    // In idle, video_start is sent once per connection with a 15 s deadline. Idle after capturing
    // means the upload stopped, and the connection counts as lost.
    if (video.status == "idle") {
        if (capturing_) {
            connectionLost(serial, "云端画面上传已中断");
        } else if (!videoStartSent_) {
            videoStartSent_ = true;
            sendJSON(DdzWire::videoStart(), serial);
            armVideoStartTimeout(serial);
            peerLog_.log(ddzVideoKind, "已请求开始画面上传(video_start)");
        }
    } else if (video.status == "capturing") {
        if (!capturing_) {
            // The first capturing report cancels the video_start deadline and emits needKeyframe
            // directly, which skips the spacing check, stamping the time so that spaced requests
            // count from here.
            capturing_ = true;
            if (videoStartWork_) videoStartWork_->cancel();
            videoStartWork_.reset();
            waitingKeyframe_ = true;
            peerLog_.log(ddzVideoKind, "云端开始接收画面");
            lastKeyframeRequestUptime_ = now();
            emit(UplinkEvent{UplinkEvent::needKeyframe{"开始上传"}});
        } else if (video.needKeyframe) {
            waitingKeyframe_ = true;
            requestKeyframe("网关要求", false);
        }
    } else {
        // Any status other than idle or capturing counts as a lost connection, with the gateway's
        // text made fit for display.
        connectionLost(serial, "云端识别中断:" + ShownText::line(video.text));
    }
}

void DdzUplink::startPing(std::int64_t serial) {
    if (pingTimer_) pingTimer_->cancel();
    awaitingPong_ = false;
    lastInbound_ = now();
    // The first tick comes 5 s after welcome, and lastInbound_ starts from now.
    pingTimer_ = queue_->repeating(kPingInterval, kPingInterval, [weak = weak_from_this(), serial] {
        if (auto self = weak.lock()) self->pingTick(serial);
    });
}

// One ping is outstanding at a time. Any downlink refreshes lastInbound_, not only the pong.
// Example with no downlink after welcome at t0: a ping goes out at t0+5, silence is logged at
// t0+10 through t0+25, and at t0+30 the silence reaches 30 s and the connection is lost.
void DdzUplink::pingTick(std::int64_t serial) {
    if (serial != taskSerial_ || !task_ || readHeld_) return;
    if (awaitingPong_) {
        const double silence = now() - lastInbound_;
        const auto seconds = std::to_string(static_cast<std::int64_t>(silence));
        if (silence >= kPingSilence) {
            connectionLost(serial, "心跳超时(" + seconds + " s 无下行)");
        } else {
            peerLog_.log(ddzSilenceKind, "心跳未回," + seconds + " s 无下行,继续等(在途 " +
                                          std::to_string(inflightBytes_ / 1024) + " KB)");
        }
        return;
    }
    awaitingPong_ = true;
    task_->sendPing([weak = weak_from_this(), queue = queue_, serial](std::optional<plat::Error> error) {
        queue->async([weak, serial, error] {
            auto self = weak.lock();
            if (!self || serial != self->taskSerial_) return;
            if (error) {
                self->connectionLost(serial, "心跳失败:" + describe(*error));
                return;
            }
            self->awaitingPong_ = false;
            self->lastInbound_ = self->now();
        });
    });
}

// Only send errors are reported back; a successful send changes nothing.
void DdzUplink::sendJSON(const nlohmann::json& object, std::int64_t serial) {
    if (serial != taskSerial_ || !task_) return;
    std::string text;
    try {
        text = object.dump();
    } catch (const nlohmann::json::exception&) {
        return;  // not UTF-8: nothing a gateway could read
    }
    task_->send(plat::WebSocketOutgoing::text(std::move(text)),
                [weak = weak_from_this(), queue = queue_, serial](std::optional<plat::Error> error) {
                    if (!error) return;
                    queue->async([weak, serial, error] {
                        if (auto self = weak.lock()) self->connectionLost(serial, "发送失败:" + describe(*error));
                    });
                });
}

void DdzUplink::armVideoStartTimeout(std::int64_t serial) {
    if (videoStartWork_) videoStartWork_->cancel();
    videoStartWork_ = queue_->asyncAfter(kVideoStartTimeout, [weak = weak_from_this(), serial] {
        auto self = weak.lock();
        // Reaching capturing, or any change of serial, disarms the deadline.
        if (!self || serial != self->taskSerial_ || self->capturing_) return;
        self->connectionLost(serial, "云端未开始接收画面");
    });
}

void DdzUplink::socketDidOpen(std::uint64_t taskID, const std::optional<std::string>& negotiatedProtocol) {
    if (taskID != taskID_ || !task_ || !localID_) return;
    // A missing echo, or a different one, is fatal: the gateway has not agreed to this protocol.
    if (negotiatedProtocol != std::string(subprotocol)) {
        const std::string echoed = negotiatedProtocol ? DiagLog::excerpt(*negotiatedProtocol) : "无";
        peerLog_.warning(ddzNoSubprotocolKind, "服务端未回显子协议(" + echoed + ")");
        fail("服务未确认斗地主账号协议，已断开");
        return;
    }
    setState(UplinkState{UplinkState::handshaking{}});
    // For a new session the hello carries an empty id.
    sendJSON(DdzWire::hello(wire_.sessionID), taskSerial_);
}

void DdzUplink::socketDidClose(std::uint64_t taskID, int code, const std::optional<Bytes>& reason) {
    if (taskID != taskID_ || !task_ || !localID_) return;
    std::string text;
    if (reason) {
        text.assign(reason->begin(), reason->end());
        // A reason that is not valid UTF-8 is dropped rather than passed on to the log or to
        // closeDecision.
        if (!TextUnits::isValidUtf8(text)) text.clear();
    }
    closed(code, text, taskSerial_);
}

void DdzUplink::closed(int code, const std::string& reason, std::int64_t serial) {
    peerLog_.log(ddzClosedKind, "服务器关闭 code=" + std::to_string(code) + " " + DiagLog::excerpt(reason));
    // closeDecision chooses one of three outcomes: retry on the ladder, discard the stale resume
    // point, or fail with the gateway's message.
    auto decision = DdzWire::closeDecision(code, reason, resumingStoredSession_);
    if (std::holds_alternative<DdzCloseDecision::retry>(decision.value)) {
        connectionLost(serial, "服务器关闭 code=" + std::to_string(code));
    } else if (std::holds_alternative<DdzCloseDecision::resetResume>(decision.value)) {
        if (!serverURL_) return;
        peerLog_.log(ddzStaleResumeKind, "本机续接点已失效 → 清掉,按新会话重连");
        // Storage and wire state are both cleared, and the reconnect happens at once with attempt
        // 0 as a brand-new session, skipping the ladder.
        resumeStore_->clear(*serverURL_);
        wire_ = DdzWireState{};
        resumingStoredSession_ = false;
        dropTask(1001);
        attempt_ = 0;
        connect();
    } else {
        fail(std::get<DdzCloseDecision::fatal>(decision.value).message);
    }
}

void DdzUplink::socketDidComplete(std::uint64_t taskID, const std::optional<plat::Error>& error,
                                  std::optional<int> httpStatus) {
    // Unlike the other socket callbacks, this does not need a live session; terminated checks that
    // itself.
    if (taskID != taskID_ || !task_) return;
    terminated(taskSerial_, error ? describe(*error) : std::string("连接结束"), httpStatus,
               error ? StreamUplink::faultWords(*error) : std::string());
}

// A close frame has been handled by socketDidClose before the completion
// arrives, so only the HTTP status of a refused upgrade is left to look at.
void DdzUplink::terminated(std::int64_t serial, const std::string& fallback, std::optional<int> httpStatus,
                           const std::string& words) {
    if (serial != taskSerial_ || !task_ || !localID_) return;
    // 400, 404 and 503 mean the service is unavailable or the version mismatches, and 401 and 403
    // mean no authorization. Both are fatal. Any other status or error is retried.
    if (httpStatus == 400 || httpStatus == 404 || httpStatus == 503) {
        log_.log("握手被拒 HTTP " + std::to_string(*httpStatus));
        fail("斗地主账号服务尚未开放或版本不匹配");
    } else if (httpStatus == 401 || httpStatus == 403) {
        log_.log("握手被拒 HTTP " + std::to_string(*httpStatus));
        fail("账号或设备未获授权，请重新登录核对");
    } else {
        connectionLost(serial, fallback, words);
    }
}

void DdzUplink::connectionLost(std::int64_t serial, const std::string& reason, const std::string& words) {
    if (serial != taskSerial_ || !localID_) return;
    peerLog_.log(ddzLostKind, "连接断开:" + reason + words);
    // The task is dropped even when fatal, so a failed session holds no socket.
    dropTask(1001);
    if (fatal_) {
        setState(UplinkState{UplinkState::failed{reason}});
        return;
    }
    // attempt_ is clamped to 1–6 and then made zero-based. Attempt 3 waits retryLadder[2], and
    // attempt 9 or any later one waits retryLadder[5].
    const auto step = std::min<std::int64_t>(std::max<std::int64_t>(attempt_, 1), 6) - 1;
    const double delay = DdzWire::retryLadder[static_cast<std::size_t>(step)];
    setState(UplinkState{UplinkState::retrying{attempt_, delay, reason}});
    // The closure holds only a weak reference, so a destroyed client never reconnects.
    retryWork_ = queue_->asyncAfter(delay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->connect();
    });
}

void DdzUplink::fail(const std::string& message) {
    if (!localID_) return;
    // The message may quote a close reason of the gateway's.
    log_.warning(DiagLog::fitted("斗地主连接失败:" + message, PeerLog::maxLineBytes));
    // Set first, so that connectionLost and connect triggered from here don't schedule a retry.
    fatal_ = true;
    if (retryWork_) retryWork_->cancel();
    retryWork_.reset();
    // bye is sent only to a streaming gateway; the task is then closed with 1000 as a normal
    // close.
    if (task_ && std::holds_alternative<UplinkState::streaming>(state_.value)) {
        sendJSON(DdzWire::bye(), taskSerial_);
        task_->cancel(1000);
    }
    dropTask(1000);
    setState(UplinkState{UplinkState::failed{message}});
}

void DdzUplink::startPathMonitor() {
    stopPathMonitor();
    if (!pathMonitors_) return;
    pathMonitor_ = pathMonitors_();
    if (!pathMonitor_) return;
    // The signature is computed on the monitor's side and only the string is handed to hop, so the
    // path object is not kept.
    pathMonitor_->setUpdateHandler([weak = weak_from_this()](const plat::NetworkPath& path) {
        std::string signature = DdzWire::pathSignature(path);
        if (auto self = weak.lock()) {
            self->hop([signature](DdzUplink& client) { client.pathChanged(signature); });
        }
    });
    pathMonitor_->start(queue_);
}

void DdzUplink::stopPathMonitor() {
    if (pathWork_) pathWork_->cancel();
    pathWork_.reset();
    if (pathMonitor_) pathMonitor_->cancel();
    pathMonitor_.reset();
    pathSignature_.reset();
}

// The first signature is only recorded. A change to one starting with "satisfied" reconnects at
// once after 0.5 s, provided the path is still the same then. Changes to other paths only cancel a
// pending reconnect, and normal retries continue.
void DdzUplink::pathChanged(const std::string& signature) {
    if (!localID_) return;
    auto previous = std::exchange(pathSignature_, signature);
    if (!previous || *previous == signature) return;
    log_.log("网络切换 " + *previous + " → " + signature);
    if (pathWork_) pathWork_->cancel();
    pathWork_.reset();
    if (signature.rfind("satisfied", 0) != 0 || fatal_) return;
    pathWork_ = queue_->asyncAfter(kPathSettle, [weak = weak_from_this(), signature] {
        auto self = weak.lock();
        if (!self || !self->localID_ || self->fatal_ || self->pathSignature_ != signature) return;
        self->pathWork_.reset();
        self->log_.log("网络已切换,立即重连");
        if (self->retryWork_) self->retryWork_->cancel();
        self->retryWork_.reset();
        // The working connection is dropped as well, and attempt 0 makes any later retry start
        // from the ladder's first step.
        self->dropTask(1001);
        self->attempt_ = 0;
        self->connect();
    });
}

void DdzUplink::requestKeyframe(const std::string& reason, bool force) {
    const double t = now();
    // Example: a request at 10.0 is emitted, one at 10.3 is dropped, and one at 10.5 is emitted.
    // force skips the check.
    if (!force && t - lastKeyframeRequestUptime_ < kKeyframeSpacing) return;
    lastKeyframeRequestUptime_ = t;
    emit(UplinkEvent{UplinkEvent::needKeyframe{reason}});
}

// ---- video path ----

void DdzUplink::submit(LoopbackVideoSample sample) {
    {
        std::unique_lock lock(pendingLock_);
        if (pendingSamples_ > kMaxPendingSamples) {
            lock.unlock();
            // A sample dropped here is still counted in framesIn and droppedBacklog, and the next
            // frame sent must be a keyframe.
            hop([](DdzUplink& self) {
                ++self.stats_.framesIn;
                ++self.stats_.droppedBacklog;
                self.waitingKeyframe_ = true;
                self.requestKeyframe("上行队列积压", false);
            });
            return;
        }
        ++pendingSamples_;
    }
    hop([sample = std::move(sample)](DdzUplink& self) {
        {
            std::lock_guard lock(self.pendingLock_);
            --self.pendingSamples_;
        }
        self.handle(sample);
    });
}

void DdzUplink::handle(const LoopbackVideoSample& sample) {
    ++stats_.framesIn;
    stats_.lastSeq = sample.header.seq;
    stats_.lastPtsMs = sample.ptsMs;
    // Samples that arrive before the gateway is capturing, or while no task exists, are counted
    // and discarded.
    if (!std::holds_alternative<UplinkState::streaming>(state_.value) || !capturing_ || !task_) {
        ++stats_.droppedNotStreaming;
        return;
    }
    ++videoSeq_;  // wraps at 2^32; a sample dropped below leaves a gap

    // Example: in-flight bytes go over budget at t=100 and stay there. Samples are dropped with
    // keyframe requests until one at t≥110 ends the connection. One sample arriving under budget
    // resets the clock.
    if (inflightBytes_ > inflightBudgetBytes) {
        const double t = now();
        if (!backlogSince_) backlogSince_ = t;
        if (t - *backlogSince_ >= kBacklogLimit) {
            connectionLost(taskSerial_, "上行积压超过 " + std::to_string(static_cast<int>(kBacklogLimit)) + " s");
            return;
        }
        ++stats_.droppedBacklog;
        waitingKeyframe_ = true;
        requestKeyframe("上行积压", false);
        return;
    }
    backlogSince_.reset();

    // After any drop, frames are discarded until one has both the keyframe and parameter-sets
    // flags, so the decoder can restart from it.
    if (waitingKeyframe_) {
        const std::uint32_t needed = VideoSampleHeader::keyframeFlag | VideoSampleHeader::parameterSetsFlag;
        if ((sample.header.flags & needed) != needed) {
            ++stats_.droppedWaitingKeyframe;
            requestKeyframe("等关键帧", false);
            return;
        }
        waitingKeyframe_ = false;
    }

    auto message = VideoMessage::frame(sample, videoSeq_);
    // A sample that VideoMessage can't frame is dropped, and a keyframe is requested to restart.
    if (!message) {
        ++stats_.droppedInvalid;
        waitingKeyframe_ = true;
        requestKeyframe("包超限", false);
        return;
    }

    const auto size = static_cast<std::int64_t>(message->size());
    const bool keyframe = (sample.header.flags & VideoSampleHeader::keyframeFlag) != 0;
    // Counted as in flight before the send; sendCompleted subtracts the same size, which keeps the
    // backlog check above in step.
    inflightBytes_ += size;
    auto head = message->header.encoded();
    auto headBytes = std::make_shared<const Bytes>(head.begin(), head.end());
    task_->send(plat::WebSocketOutgoing::data({std::move(headBytes), message->payload}),
                [weak = weak_from_this(), queue = queue_, serial = taskSerial_, size,
                 keyframe](std::optional<plat::Error> error) {
                    queue->async([weak, serial, size, keyframe, error] {
                        if (auto self = weak.lock()) self->sendCompleted(serial, size, keyframe, error);
                    });
                });
}

void DdzUplink::sendCompleted(std::int64_t serial, std::int64_t size, bool keyframe,
                              const std::optional<plat::Error>& error) {
    if (serial != taskSerial_) return;
    // Clamped at 0 for safety. A completion for an earlier serial never reaches this line, because
    // connect resets inflightBytes_ to 0.
    inflightBytes_ = std::max<std::int64_t>(0, inflightBytes_ - size);
    if (error) {
        connectionLost(serial, "发送失败:" + describe(*error));
        return;
    }
    ++stats_.framesSent;
    stats_.bytesSent += size;
    if (keyframe) ++stats_.keyframesSent;
    // Each entry is an uptime and a byte count; pruning here keeps at most 600 entries, and
    // statsSnapshot prunes by age.
    sentHistory_.emplace_back(now(), size);
    while (sentHistory_.size() > kSentHistoryLimit) sentHistory_.pop_front();
}

UplinkStats DdzUplink::statsSnapshot() {
    UplinkStats snapshot;
    queue_->sync([&] {
        snapshot = stats_;
        snapshot.inflightBytes = inflightBytes_;
        const double t = now();
        // Keeps only the last 5 s. Example: 625000 bytes gives 625000·8/1000/5 = 1000 kbps.
        // Integer division truncates.
        std::erase_if(sentHistory_, [t](const auto& entry) { return t - entry.first > 5; });
        std::int64_t bytes = 0;
        for (const auto& entry : sentHistory_) bytes += entry.second;
        snapshot.sendKbps = bytes * 8 / 1000 / 5;
    });
    return snapshot;
}

void DdzUplink::noteStaleHUD() {
    // Only counted; the HUD itself is not touched here.
    hop([](DdzUplink& self) { ++self.stats_.staleHUD; });
}

}  // namespace tabloom
