/*
 * Runs one streaming session against a gateway over a WebSocket, with all of its state touched
 * only inside work posted to queue_. startSession, endSession, updateSettings and submit only post
 * work. connect opens a socket, sends the hello and loops receive; the welcome moves the client to
 * streaming and starts the ping and stats timers. Each socket gets a new taskSerial_, and every
 * callback carries the serial it was made with, so anything arriving from a dropped socket is
 * ignored. Video samples pass flow-control checks in handle before they are framed and sent, and
 * losses go through a retry ladder unless the session turned fatal.
 */
#include "link/StreamUplink.h"

#include <algorithm>
#include <boost/url/ipv6_address.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <numeric>
#include <vector>

#include "core/TextUnits.h"
#include "link/ClientMessage.h"
#include "link/VideoMessage.h"
#include "platform/base/Clock.h"
#include "platform/net/Http.h"
#include "platform/net/UrlAuthority.h"

namespace tabloom {

using nlohmann::json;

namespace {

// Given to setMaximumMessageSize on each socket: 4 MiB for one downlink message.
constexpr std::size_t maximumDownlinkMessage = 4 * 1024 * 1024;
constexpr double requestTimeout = 10;
constexpr double handshakeTimeout = 10;
// Seconds, like the other delays here, that a closing socket gets to flush its goodbye before it
// is cancelled anyway.
constexpr double goodbyeGrace = 1.0;
// Standard WebSocket close codes: normal closure, going away, and policy violation. A server close
// with 1008 makes the session fatal.
constexpr int closeNormal = 1000;
constexpr int closeGoingAway = 1001;
constexpr int closePolicyViolation = 1008;
// Messages taken from the socket in one go at most.
constexpr std::size_t maximumReadBatch = 64;

const char* boolText(bool value) { return value ? "true" : "false"; }

// Kinds of lines the gateway (or the capture process, for the screen size) causes.
constexpr PeerLineKind binaryKind{"忽略下行二进制帧"};
constexpr PeerLineKind unreadableKind{"下行消息无法解析"};
constexpr PeerLineKind gatewayErrorKind{"网关错误"};
// The error that ends the session, never crowded out by the others.
constexpr PeerLineKind fatalErrorKind{"网关错误 fatal"};
constexpr PeerLineKind unknownKind{"忽略未知下行"};
constexpr PeerLineKind welcomeKind{"welcome"};
constexpr PeerLineKind otherSessionKind{"welcome 会话不一致"};
// Apart from the routine welcomes, so that they never crowd it out.
constexpr PeerLineKind newSessionKind{"续会话变新会话"};
constexpr PeerLineKind connectKind{"连接"};
constexpr PeerLineKind lostKind{"连接断开"};
constexpr PeerLineKind backlogKind{"上行积压"};
constexpr PeerLineKind screenKind{"扩展 buffer 尺寸"};

// Comma-joins the keys for a log line. For example, keys a and b give "a,b", and an empty map
// gives "".
std::string joinedSortedKeys(const GatewaySettings& settings) {
    // GatewaySettings is ordered by key already.
    std::string joined;
    for (const auto& [key, value] : settings) joined += (joined.empty() ? "" : ",") + key;
    return joined;
}

}  // namespace

// wss is always allowed. Plain ws is allowed only when plat::readsLikeCurl accepts the URL and its
// host address is loopback; otherwise connect refuses the URL and fails the session.
bool StreamUplink::mayCarryCredentials(boost::urls::url_view url) {
    if (url.scheme() == "wss") return true;
    return url.scheme() == "ws" && plat::readsLikeCurl(url) && plat::isLoopbackHost(url.host_address());
}

StreamUplink::StreamUplink(plat::QueueFactory& queues, std::shared_ptr<plat::WebSocketFactory> sockets,
                           DiagFile* diagFile)
    : queue_(queues.makeQueue("tabloom.uplink")),
      log_("uplink", diagFile),
      peerLog_(log_, [queue = queue_] { return queue->clock().uptime(); }),
      sockets_(std::move(sockets)),
      pingTimer_(queue_),
      statsTimer_(queue_) {}

// Cancels pending retry and handshake work and closes any socket as going away. No state event is
// emitted here.
StreamUplink::~StreamUplink() {
    for (auto* item : {&retryWork_, &handshakeWork_})
        if (*item) (*item)->cancel();
    if (task_) task_->cancel(closeGoingAway);
}

std::string StreamUplink::redactedURL(boost::urls::url_view url) {
    std::string text = url.has_scheme() ? std::string(url.scheme()) : "?";
    text += "://";
    text += url.has_authority() && !url.encoded_host().empty() ? std::string(url.encoded_host()) : "?";
    if (url.has_port()) text += ":" + std::string(url.port());
    text += std::string(url.encoded_path());
    return text;
}

std::string StreamUplink::describe(const plat::Error& error) { return error.domain + "#" + std::to_string(error.code); }

// Gives an empty string when there is no detail, so callers can append it unconditionally.
std::string StreamUplink::faultWords(const plat::Error& error) {
    return error.detail.empty() ? std::string() : "(" + DiagLog::excerpt(error.detail) + ")";
}

double StreamUplink::now() const { return queue_->clock().uptime(); }

void StreamUplink::post(std::function<void(StreamUplink&)> work) { hopper()(std::move(work)); }

// The returned hop holds only a weak pointer and a copy of the queue. Work posted after the client
// is gone is dropped instead of run.
StreamUplink::Hop StreamUplink::hopper() {
    // Callbacks of the socket layer never own the client, even for a moment:
    // the client's last owner must not be a socket thread.
    return [weak = weak_from_this(), queue = queue_](std::function<void(StreamUplink&)> work) {
        queue->async([weak, work = std::move(work)] {
            if (auto self = weak.lock()) work(*self);
        });
    };
}

// Emits nothing while no onEvent handler is set.
void StreamUplink::emit(UplinkEvent::Case event) {
    if (onEvent) onEvent(UplinkEvent{std::move(event)});
}

bool StreamUplink::streamingWithTask() const {
    return std::holds_alternative<UplinkState::streaming>(state_.value) && task_ != nullptr;
}

// MARK: session

std::string StreamUplink::startSession(HelloContext context) {
    // The id is made on the caller's thread and returned at once, before the posted work has
    // installed it.
    auto id = boost::uuids::to_string(boost::uuids::random_generator()());
    post([id, context = std::move(context)](StreamUplink& self) mutable {
        // A running session is closed first, and the server is told if possible, so its events
        // still name the old id.
        if (self.sessionID_) self.closeSession("新会话替换", true);
        auto url = self.redactedURL(context.streamURL);
        auto platform = context.platform;
        self.capture_ = context.capture;
        self.context_ = std::move(context);
        self.sessionID_ = id;
        self.welcomed_ = false;
        self.broadcastOnSent_ = false;
        self.fatal_ = false;
        self.screenWidth_ = 0;
        self.screenHeight_ = 0;
        self.screenSent_ = false;
        self.attempt_ = 0;
        self.stats_ = UplinkStats{};
        // Per-session counters and the send history start empty, while the flow policy waits for
        // the next welcome.
        self.flow_.sentHistory.clear();
        self.log_.log("会话开始 session=" + id + " 服务器=" + url + " 平台=" + platform);
        self.connect();
    });
    return id;
}

void StreamUplink::endSession(std::string reason, bool notifyServer) {
    post([reason = std::move(reason), notifyServer](StreamUplink& self) { self.closeSession(reason, notifyServer); });
}

void StreamUplink::closeSession(const std::string& reason, bool notifyServer) {
    // Does nothing without a session, so repeated ends are harmless.
    if (!sessionID_) return;
    auto closedID = *sessionID_;
    if (retryWork_) retryWork_->cancel();
    retryWork_.reset();

    // A goodbye is only possible on a live, welcomed socket; otherwise the socket is just
    // cancelled.
    bool goodbye = notifyServer && streamingWithTask();
    if (goodbye) {
        auto broadcastOff = ClientMessage::serialize(ClientMessage::broadcast(false));
        auto bye = ClientMessage::serialize(ClientMessage::bye());
        auto task = task_;
        // Detach first, so nothing of the old connection acts any more.
        stopConnectionTimers();
        // Bumping the serial turns every pending callback of the old socket stale, so its late
        // closes and completions cannot start a retry.
        ++taskSerial_;
        task_.reset();
        flow_.inflightBytes = 0;
        if (broadcastOff) task->send(plat::WebSocketOutgoing::text(*broadcastOff), nullptr);
        if (bye) {
            // The task stays alive through these captures after task_ is reset. It closes as soon
            // as the bye is sent, and goodbyeGrace below closes it if that completion never comes.
            task->send(plat::WebSocketOutgoing::text(*bye),
                       [task](std::optional<plat::Error>) { task->cancel(closeNormal); });
        }
        queue_->asyncAfter(goodbyeGrace, [task] { task->cancel(closeNormal); });
    } else {
        dropTask(closeGoingAway);
    }
    peerLog_.writeLeftOut();
    log_.log("会话结束 session=" + closedID + " 原因=" + reason + " 通知服务器=" + boolText(goodbye));
    context_.reset();
    sessionID_.reset();
    welcomed_ = false;
    fatal_ = false;
    attempt_ = 0;
    // sessionID_ is already gone; the event names the session that ended.
    setState(UplinkState{UplinkState::idle{}}, closedID);
}

void StreamUplink::connect() {
    // Does nothing after a fatal error or when there is no session, which also stops a queued
    // retry that fires late.
    if (!context_ || !sessionID_ || fatal_) return;
    retryWork_.reset();
    if (!mayCarryCredentials(context_->streamURL)) {
        log_.log(std::string("拒绝连接 服务器=") + redactedURL(context_->streamURL) + " 原因=" + cleartextRefusedReason);
        fatal_ = true;
        setState(UplinkState{UplinkState::failed{cleartextRefusedReason}});
        return;
    }
    // attempt_ counts attempts since the last welcome and picks the retry delay in connectionLost.
    ++attempt_;
    setState(UplinkState{UplinkState::connecting{attempt_}});

    plat::WebSocketRequest request;
    request.url = std::string(context_->streamURL.buffer());
    request.timeoutSeconds = requestTimeout;
    // The new serial is captured by each callback below, and each hop re-checks it before acting.
    int serial = ++taskSerial_;
    auto hop = hopper();
    plat::WebSocketCallbacks callbacks;
    callbacks.opened = [hop, serial](std::optional<std::string>) {
        hop([serial](StreamUplink& self) { self.socketDidOpen(serial); });
    };
    callbacks.closed = [hop, serial](int code, std::optional<Bytes> reason) {
        hop([serial, code, reason = std::move(reason)](StreamUplink& self) { self.socketDidClose(serial, code, reason); });
    };
    callbacks.completed = [hop, serial](std::optional<plat::Error> error, std::optional<int>) {
        hop([serial, error = std::move(error)](StreamUplink& self) { self.socketDidComplete(serial, error); });
    };
    auto task = sockets_->makeTask(request, std::move(callbacks));
    task->setMaximumMessageSize(maximumDownlinkMessage);
    task_ = task;
    flow_.startConnection();
    lastReceiveUptime_ = now();
    task->resume();

    // The hello asks to resume once this session has been welcomed, and it carries the settings
    // held in context_ plus any known screen size.
    auto hello = ClientMessage::hello(*context_, *sessionID_, screenWidth_, screenHeight_, capture_, welcomed_,
                                      context_->settings);
    // A size sent in the hello needs no separate screen message after the welcome.
    if (screenWidth_ > 0) screenSent_ = true;
    // These settings are already in the hello through context_->settings.
    settingsSinceHello_.clear();
    sendJSON(hello, serial);
    peerLog_.log(connectKind, "连接 第 " + std::to_string(attempt_) + " 次 resume=" + boolText(welcomed_) +
                                  " screen=" + std::to_string(screenWidth_) + "x" + std::to_string(screenHeight_));
    // Reading starts before the welcome arrives; the handshake timer limits how long the client
    // waits for it.
    receive(serial);
    armHandshakeTimeout(serial);
}

void StreamUplink::sendJSON(const json& object, int serial) {
    // Sends are dropped when they are meant for a socket that is no longer current, and a message
    // that fails to serialize is dropped silently.
    if (serial != taskSerial_ || !task_) return;
    auto text = ClientMessage::serialize(object);
    if (!text) return;
    // Only a failed send matters: it ends the connection it was meant for, and the stale-serial
    // guard in connectionLost ignores it if that socket is already gone.
    task_->send(plat::WebSocketOutgoing::text(std::move(*text)), [hop = hopper(), serial](std::optional<plat::Error> error) {
        if (!error) return;
        hop([serial, error = *error](StreamUplink& client) {
            client.connectionLost(serial, "发送失败:" + describe(error));
        });
    });
}

void StreamUplink::stopConnectionTimers() {
    if (handshakeWork_) handshakeWork_->cancel();
    handshakeWork_.reset();
    pingTimer_.cancel();
    statsTimer_.cancel();
}

// The serial is bumped before cancelling, so the close callback this cancel triggers is already
// stale. inflightBytes is zeroed because completions of that socket's sends will no longer count.
void StreamUplink::dropTask(int closeCode) {
    stopConnectionTimers();
    ++taskSerial_;
    if (task_) task_->cancel(closeCode);
    task_.reset();
    flow_.inflightBytes = 0;
}

void StreamUplink::setState(UplinkState newState, std::optional<std::string> forSession) {
    // Setting an equal state emits nothing. Leaving streaming clears boostHeadroom without a
    // boostHeadroom event.
    if (newState == state_) return;
    state_ = std::move(newState);
    if (!std::holds_alternative<UplinkState::streaming>(state_.value)) flow_.boostHeadroom = false;
    emit(UplinkEvent::state{state_, forSession ? forSession : sessionID_});
}

void StreamUplink::receive(int serial) {
    // When the gate holds, reading stops here, and the kept resume calls receive again later.
    if (serial != taskSerial_ || !task_ || !mayRead(serial)) return;
    // A message raises at most two events; those of a batch must fit in the
    // room the events' consumer has left.
    const std::size_t room = readGate ? readGate->room() : maximumReadBatch * 2;
    const std::size_t most = std::clamp<std::size_t>(room / 2, 1, maximumReadBatch);
    task_->receiveBatch(most, [hop = hopper(), serial](plat::WebSocketBatch batch) {
        hop([serial, batch = std::move(batch)](StreamUplink& client) {
            for (const auto& message : batch.messages) {
                // A message may end the connection; what came behind it counts no more.
                if (serial != client.taskSerial_) return;
                client.handleIncoming(message, serial);
            }
            // A receive error reported with the batch is only acted on after the messages that
            // came before it.
            if (serial != client.taskSerial_) return;
            if (batch.error) {
                client.connectionLost(serial, "接收失败:" + describe(*batch.error), faultWords(*batch.error));
                return;
            }
            // Each batch chains the next read, so only one receive is outstanding per socket.
            client.receive(serial);
        });
    });
}

void StreamUplink::handleIncoming(const plat::WebSocketIncoming& message, int serial) {
    // Any downlink message, binary ones included, counts as sign of life for the ping's silence
    // check.
    lastReceiveUptime_ = now();
    if (message.binary)
        peerLog_.log(binaryKind, "忽略下行二进制帧 " + std::to_string(message.data.size()) + " 字节");
    else
        handleText(message.text(), serial);
}

// While the consumer of the events is behind, the gateway's next message
// waits in the kernel; the silence meanwhile is ours, not the gateway's.
bool StreamUplink::mayRead(int serial) {
    // The resume is stored only while the gate is held. When it runs, it restarts the silence
    // clock, so time spent held never counts as gateway silence.
    readHeld_ = readGate && !readGate->admits([hop = hopper(), serial] {
        hop([serial](StreamUplink& client) {
            if (serial != client.taskSerial_) return;
            client.readHeld_ = false;
            client.lastReceiveUptime_ = client.now();
            client.receive(serial);
        });
    });
    return !readHeld_;
}

void StreamUplink::armHandshakeTimeout(int serial) {
    if (handshakeWork_) handshakeWork_->cancel();
    std::weak_ptr<StreamUplink> weak = weak_from_this();
    handshakeWork_ = queue_->asyncAfter(handshakeTimeout, [weak, serial] {
        auto self = weak.lock();
        if (!self || serial != self->taskSerial_) return;
        // Lost only if no welcome came; a welcome also cancels this work.
        if (!std::holds_alternative<UplinkState::streaming>(self->state_.value))
            self->connectionLost(serial, "握手超时");
    });
}

void StreamUplink::connectionLost(int serial, const std::string& reason, const std::string& words) {
    // Ignored for stale sockets and after the session closed, so one loss is handled once even
    // when send, receive and close callbacks all report it.
    if (serial != taskSerial_ || !sessionID_) return;
    peerLog_.log(lostKind, "连接断开:" + reason + words);
    dropTask(closeGoingAway);
    if (fatal_) {
        setState(UplinkState{UplinkState::failed{reason}});
        return;
    }
    // attempt_ is clamped to 1..6, giving index 0..5 into retryLadder. For example, the first
    // attempt uses index 0, and a ninth or later attempt uses index 5.
    auto index = static_cast<std::size_t>(std::clamp<std::int64_t>(attempt_, 1, 6) - 1);
    auto delay = retryLadder[index];
    setState(UplinkState{UplinkState::retrying{attempt_, delay, reason}});
    std::weak_ptr<StreamUplink> weak = weak_from_this();
    // The retry holds only a weak pointer; connect itself re-checks the session and fatal_.
    retryWork_ = queue_->asyncAfter(delay, [weak] {
        if (auto self = weak.lock()) self->connect();
    });
}

void StreamUplink::socketDidOpen(int serial) {
    if (serial != taskSerial_ || !task_) return;
    // An open socket only means handshaking; streaming waits for the welcome.
    if (!std::holds_alternative<UplinkState::streaming>(state_.value))
        setState(UplinkState{UplinkState::handshaking{}});
}

void StreamUplink::socketDidClose(int serial, int code, const std::optional<Bytes>& reason) {
    if (serial != taskSerial_ || !task_) return;
    if (code == closePolicyViolation) fatal_ = true;
    std::string text;
    if (reason) {
        // The close reason is logged only if it is valid UTF-8, otherwise it is left out.
        text.assign(reason->begin(), reason->end());
        if (!TextUnits::isValidUtf8(text)) text.clear();
    }
    connectionLost(serial, "服务器关闭 code=" + std::to_string(code) + " " + DiagLog::excerpt(text));
}

void StreamUplink::socketDidComplete(int serial, const std::optional<plat::Error>& error) {
    if (serial != taskSerial_ || !task_) return;
    connectionLost(serial, error ? describe(*error) : "连接结束", error ? faultWords(*error) : std::string());
}

// MARK: downlink

void StreamUplink::handleText(const std::string& text, int serial) {
    // The id is copied before dispatch, so events name the session the message arrived in.
    if (!sessionID_) return;
    auto id = *sessionID_;
    auto message = GatewayMessage::parse(text);
    if (!message) {
        peerLog_.log(unreadableKind, "下行消息无法解析(" + DiagLog::opening(text, 120) + ")");
        return;
    }
    std::visit(
        [&](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, GatewayMessage::welcome>) {
                handleWelcome(value.value, serial);
            } else if constexpr (std::is_same_v<Case, GatewayMessage::error>) {
                const auto& error = value.value;
                auto line = "网关错误 code=" + DiagLog::excerpt(error.code) + " fatal=" + boolText(error.fatal) + " " +
                            DiagLog::excerpt(error.message);
                // Fatal errors use their own line kind, so routine gateway errors cannot crowd
                // them out of the peer log.
                peerLog_.log(error.fatal ? fatalErrorKind : gatewayErrorKind, std::move(line));
                // Both fatal and non-fatal errors reach the consumer. A fatal one then ends the
                // socket with 1000 and fails the session without retry.
                emit(UplinkEvent::message{*message, id});
                if (error.fatal) {
                    fatal_ = true;
                    dropTask(closeNormal);
                    setState(UplinkState{
                        UplinkState::failed{error.message.empty() ? error.code : error.code + " " + error.message}});
                }
            } else if constexpr (std::is_same_v<Case, GatewayMessage::pong>) {
                // The round-trip time is updated only when flow_ can pair the pong with a ping it
                // sent.
                if (auto rtt = flow_.notePong(value.t, now())) stats_.rttMs = rtt;
            } else if constexpr (std::is_same_v<Case, GatewayMessage::unknown>) {
                peerLog_.log(unknownKind, "忽略未知下行 type=" + DiagLog::excerpt(value.type));
            } else if constexpr (std::is_same_v<Case, GatewayMessage::requestKeyframe>) {
                // A gateway request is forced past the keyframe-request rate limit, and video is
                // held until the next keyframe.
                flow_.dropUntilKeyframe = true;
                requestKeyframe("网关要求", true);
            } else {
                emit(UplinkEvent::message{*message, id});
            }
        },
        message->value);
}

void StreamUplink::handleWelcome(const Welcome& welcome, int serial) {
    if (!sessionID_) return;
    auto id = *sessionID_;
    if (handshakeWork_) handshakeWork_->cancel();
    handshakeWork_.reset();
    bool wasWelcomed = welcomed_;
    welcomed_ = true;
    // Only a welcome after an earlier one in this session counts as a reconnect. Resetting
    // attempt_ below makes the next loss start the retry ladder again at index 0.
    if (wasWelcomed) stats_.reconnects += 1;
    attempt_ = 0;
    if (welcome.capture) capture_ = *welcome.capture;
    // Stats are sent only when the welcome carries an uplink policy; otherwise the defaults apply
    // and the stats timer stays off.
    if (welcome.uplink) {
        flow_.policy = *welcome.uplink;
        serverAcceptsStats_ = true;
    } else {
        flow_.policy = UplinkPolicy::defaults;
        serverAcceptsStats_ = false;
    }
    // Video restarts at a keyframe on every welcome, and the unsettled time is reset to now.
    flow_.dropUntilKeyframe = true;
    flow_.unsettledSince = now();
    flow_.boostHeadroom = false;
    // A differing session id from the gateway is only logged; the local id keeps naming events.
    if (!welcome.sessionID.empty() && welcome.sessionID != id)
        peerLog_.log(otherSessionKind, "⚠️ welcome.session_id=" + DiagLog::excerpt(welcome.sessionID) + " 与本地 " +
                                           id + " 不一致(按本地继续)");
    const auto& policy = flow_.policy;
    peerLog_.log(welcomeKind,
                "welcome resume=" + std::string(boolText(wasWelcomed)) + " server=" +
                    DiagLog::excerpt(welcome.serverVersion) + " capture=" + std::to_string(capture_.fps) + "fps/" +
                    std::to_string(capture_.bitrateKbps) + "kbps/key" + std::to_string(capture_.keyframeInterval) +
                    " uplink=预算" + std::to_string(policy.queueBudgetBytes) + "B/" + "排队" +
                    std::to_string(policy.maxQueueDelayMs) + "ms/关键帧请求" +
                    std::to_string(policy.keyframeRequestMinMs) + "ms/ping" + std::to_string(policy.pingIntervalMs) +
                    "ms" + "/stats" +
                    (serverAcceptsStats_ ? std::to_string(policy.statsIntervalMs) + "ms" : std::string("关")));
    setState(UplinkState{UplinkState::streaming{}}, id);
    startPing(serial);
    startStats(serial);
    emit(UplinkEvent::welcome{welcome, wasWelcomed, id});

    bool sendBroadcast = false;
    // Without a resumed flag, broadcast is turned on once per session. With resumed false, it is
    // sent again because the gateway started afresh. With resumed true, nothing is sent.
    if (!welcome.resumed) {
        sendBroadcast = !broadcastOnSent_;
    } else if (!*welcome.resumed) {
        if (wasWelcomed)
            peerLog_.log(newSessionKind, "⚠️ 请求续会话但网关开了新会话(网关重启或超过宽限期)gen=" +
                                             (welcome.gen ? std::to_string(*welcome.gen) : std::string("-")));
        sendBroadcast = true;
    }
    if (sendBroadcast) {
        broadcastOnSent_ = true;
        sendJSON(ClientMessage::broadcast(true), serial);
    }
    // Sends a screen size learned after the hello went out.
    if (screenWidth_ > 0 && !screenSent_) {
        screenSent_ = true;
        sendJSON(ClientMessage::screen(screenWidth_, screenHeight_), serial);
    }
    // Settings changed during the handshake follow the welcome here, as a single message.
    if (!settingsSinceHello_.empty()) {
        sendJSON(ClientMessage::settings(settingsSinceHello_), serial);
        log_.log("握手期间的手动设置已补发 " + joinedSortedKeys(settingsSinceHello_));
        settingsSinceHello_.clear();
    }
}

void StreamUplink::updateSettings(GatewaySettings changes) {
    post([changes = std::move(changes)](StreamUplink& self) {
        // Changes always go into context_, so any later hello carries them.
        if (self.context_)
            for (const auto& [key, value] : changes) self.context_->settings[key] = value;
        if (!self.sessionID_ || self.fatal_) return;
        // welcomed_ stays true after the first welcome of the session, so later changes go
        // straight to the current socket; before that, they are queued for the welcome.
        if (self.welcomed_) {
            self.sendJSON(ClientMessage::settings(changes), self.taskSerial_);
            self.log_.log("手动设置已发 " + joinedSortedKeys(changes));
        } else {
            for (const auto& [key, value] : changes) self.settingsSinceHello_[key] = value;
        }
    });
}

// Only updates what the next hello carries; nothing is sent now.
void StreamUplink::syncHelloSettings(GatewaySettings changes) {
    post([changes = std::move(changes)](StreamUplink& self) {
        if (!self.context_) return;
        for (const auto& [key, value] : changes) self.context_->settings[key] = value;
    });
}

// MARK: video path and flow control

void StreamUplink::submit(LoopbackVideoSample sample) {
    {
        // pendingSamples_ counts samples posted but not yet handled; submit runs off the queue,
        // hence the lock.
        std::unique_lock lock(pendingLock_);
        // Once more than 23 are pending, the sample is dropped without being queued. The posted
        // work still counts it and marks video as waiting for a keyframe.
        if (pendingSamples_ > 23) {
            lock.unlock();
            post([](StreamUplink& self) {
                self.stats_.framesIn += 1;
                self.stats_.droppedBacklog += 1;
                self.flow_.dropUntilKeyframe = true;
                self.flow_.unsettledSince = self.now();
                self.refreshBoostHeadroom();
                self.requestKeyframe("上行队列积压", false);
            });
            return;
        }
        pendingSamples_ += 1;
    }
    post([sample = std::move(sample)](StreamUplink& self) {
        {
            std::lock_guard lock(self.pendingLock_);
            // Decremented before handling, so a slow send cannot hold back the count.
            self.pendingSamples_ -= 1;
        }
        self.handle(sample);
    });
}

void StreamUplink::handle(const LoopbackVideoSample& sample) {
    auto current = now();
    stats_.framesIn += 1;
    stats_.lastSeq = sample.header.seq;
    stats_.lastPtsMs = sample.ptsMs;
    noteScreen(sample.width, sample.height);
    // Samples still update stats and screen size when nothing can be sent.
    if (!streamingWithTask()) {
        stats_.droppedNotStreaming += 1;
        refreshBoostHeadroom();
        return;
    }
    bool keyframe = (sample.header.flags & VideoSampleHeader::keyframeFlag) != 0;
    // A queue that is too old drops even keyframes; the budget check below lets keyframes through.
    if (flow_.queueTooOld(current)) {
        stats_.droppedDelay += 1;
        backlogDrop(current);
        return;
    }
    if (flow_.overBudget() && !keyframe) {
        stats_.droppedBacklog += 1;
        backlogDrop(current);
        return;
    }
    // While waiting, only a keyframe clears the wait. Each frame skipped restarts the unsettled
    // time and asks for a keyframe, within the rate limit.
    if (flow_.dropUntilKeyframe) {
        if (!keyframe) {
            stats_.droppedWaitingKeyframe += 1;
            flow_.unsettledSince = current;
            requestKeyframe("等关键帧", false);
            refreshBoostHeadroom();
            return;
        }
        flow_.dropUntilKeyframe = false;
    }
    auto message = VideoMessage::frame(sample, sample.header.seq);
    // A frame that cannot be framed is dropped, and video waits for the next keyframe.
    if (!message) {
        stats_.droppedInvalid += 1;
        flow_.dropUntilKeyframe = true;
        flow_.unsettledSince = current;
        requestKeyframe("包超限", false);
        refreshBoostHeadroom();
        return;
    }
    auto length = static_cast<std::int64_t>(message->size());
    // Counted as in flight before sending; noteSendCompleted takes it back off.
    flow_.inflightBytes += length;
    auto header = message->header.encoded();
    auto headerBytes = std::make_shared<const Bytes>(header.begin(), header.end());
    int serial = taskSerial_;
    // The encoded header and the shared payload go out as one binary message, and the payload
    // bytes are not copied.
    task_->send(plat::WebSocketOutgoing::data({std::move(headerBytes), message->payload}),
                [hop = hopper(), serial, length, keyframe](std::optional<plat::Error> error) {
                    hop([serial, length, keyframe, error = std::move(error)](StreamUplink& client) {
                        client.videoSendCompleted(serial, length, keyframe, error);
                    });
                });
    refreshBoostHeadroom();
}

void StreamUplink::backlogDrop(double current) {
    flow_.unsettledSince = current;
    auto age = flow_.queueAge(current);
    // The backlog line is written only when waiting for a keyframe begins, so a run of drops logs
    // once.
    if (!flow_.dropUntilKeyframe) {
        flow_.dropUntilKeyframe = true;
        peerLog_.log(backlogKind, "上行积压(在途 " + std::to_string(flow_.inflightBytes) + " 字节 / 预算 " +
                                      std::to_string(flow_.policy.queueBudgetBytes) + ",排队 " +
                                      std::to_string(static_cast<std::int64_t>(age * 1000)) + " ms" + " / 上限 " +
                                      std::to_string(flow_.policy.maxQueueDelayMs) + " ms) → 丢到下一个关键帧");
    }
    // The reason names queue age when that is what is exceeded, and backlog otherwise.
    requestKeyframe(flow_.queueTooOld(current) ? "排队超时" : "上行积压", false);
    refreshBoostHeadroom();
}

void StreamUplink::videoSendCompleted(int serial, std::int64_t bytes, bool keyframe,
                                      const std::optional<plat::Error>& error) {
    // Stale sends are skipped; dropTask already zeroed inflightBytes for that socket.
    if (serial != taskSerial_) return;
    // In-flight bytes are released before the error check, so a failed send also frees its budget.
    flow_.noteSendCompleted(bytes);
    if (error) {
        connectionLost(serial, "发送失败:" + describe(*error));
        return;
    }
    stats_.framesSent += 1;
    stats_.bytesSent += bytes;
    if (keyframe) stats_.keyframesSent += 1;
    flow_.noteSent(bytes, now());
}

void StreamUplink::requestKeyframe(const std::string& reason, bool force) {
    // A forced request only stamps the time; unforced ones go through takeKeyframeRequest's rate
    // limit.
    if (force) {
        flow_.lastKeyframeRequestUptime = now();
    } else if (!flow_.takeKeyframeRequest(now())) {
        return;
    }
    emit(UplinkEvent::needKeyframe{reason});
}

void StreamUplink::refreshBoostHeadroom() {
    // Emits only when flow_ reports that headroom changed.
    if (auto changed = flow_.refreshBoostHeadroom(streamingWithTask(), capture_, now()))
        emit(UplinkEvent::boostHeadroom{*changed});
}

void StreamUplink::startPing(int serial) {
    // For example, a pingIntervalMs of 5000 gives a 5 s interval.
    auto interval = flow_.policy.pingIntervalMs / 1000.0;
    std::weak_ptr<StreamUplink> weak = weak_from_this();
    pingTimer_.start(interval, [weak, serial] {
        auto self = weak.lock();
        // No ping and no silence check while reading is held, because that silence is the client's
        // own.
        if (!self || serial != self->taskSerial_ || self->readHeld_) return;
        auto current = self->now();
        auto silence = current - self->lastReceiveUptime_;
        if (silence > UplinkFlowControl::silenceLimit) {
            self->connectionLost(serial,
                                 "心跳超时(" + std::to_string(static_cast<std::int64_t>(silence)) + " s 无下行)");
            return;
        }
        // The wall-clock stamp is sent in the ping and noted in flow_, so a matching pong can
        // yield the round-trip time.
        auto t = self->queue_->clock().wallMs();
        self->flow_.notePingSent(t, current);
        self->sendJSON(ClientMessage::ping(t), serial);
    });
}

void StreamUplink::startStats(int serial) {
    // Without a server-provided policy, stats stay off, and a timer left from an earlier welcome
    // is cancelled.
    if (!serverAcceptsStats_) {
        statsTimer_.cancel();
        return;
    }
    auto interval = flow_.policy.statsIntervalMs / 1000.0;
    std::weak_ptr<StreamUplink> weak = weak_from_this();
    statsTimer_.start(interval, [weak, serial] {
        auto self = weak.lock();
        if (!self || serial != self->taskSerial_) return;
        if (!std::holds_alternative<UplinkState::streaming>(self->state_.value)) return;
        self->sendJSON(ClientMessage::stats(self->stats_, self->flow_.inflightBytes), serial);
    });
}

void StreamUplink::noteScreen(std::int64_t width, std::int64_t height) {
    // Sizes below 1 and unchanged sizes are ignored.
    if (width < 1 || height < 1 || (width == screenWidth_ && height == screenHeight_)) return;
    screenWidth_ = width;
    screenHeight_ = height;
    screenSent_ = false;
    peerLog_.log(screenKind, "扩展 buffer 尺寸 " + std::to_string(width) + "x" + std::to_string(height));
    // A new size is sent at once while streaming; otherwise screenSent_ stays false, so the hello
    // or the welcome sends it.
    if (std::holds_alternative<UplinkState::streaming>(state_.value)) {
        screenSent_ = true;
        sendJSON(ClientMessage::screen(width, height), taskSerial_);
    }
}

UplinkStats StreamUplink::statsSnapshot() {
    UplinkStats copy;
    // The copy is made inside queue_->sync, so stats_ and flow_ are read on the client's queue,
    // not on the caller's thread.
    queue_->sync([this, &copy] {
        copy = stats_;
        copy.inflightBytes = flow_.inflightBytes;
        copy.sendKbps = flow_.sendKbps(now());
    });
    return copy;
}

void StreamUplink::noteStaleHUD() {
    post([](StreamUplink& self) { self.stats_.staleHUD += 1; });
}

}  // namespace tabloom
