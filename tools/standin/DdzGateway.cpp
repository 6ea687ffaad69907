/*
 * Serves the Dou Di Zhu WebSocket route: accept() vets each upgrade with that connection's
 * scenario and, if it passes, hands the peer to a Connection that shares one Sessions record with
 * every other connection. The first text message must be a hello. A good hello gets a welcome
 * whose envelope carries a per-connection sequence and the session id and generation. After the
 * welcome, HUD updates and scripted steps run on peer timers. Each notable event is reported as
 * one text line to the optional event sink.
 */
#include "standin/DdzGateway.h"
#include "standin/Scenario.h"

#include <sstream>

#include "shared/LoopbackProtocol.h"

namespace tabloom::standin {

using nlohmann::json;

namespace {

// Echoed unless the scenario overrides it; asksForDdz needs it among the protocols the client
// offers.
constexpr const char* kSubprotocol = "tabloom-ddz-v1";

// Splits the header on commas, trims spaces and tabs and compares each item exactly, so " chat ,
// tabloom-ddz-v1" matches on its second item; blank items are skipped.
bool requested(const std::string& header, const std::string& protocol) {
    std::stringstream list(header);
    std::string item;
    while (std::getline(list, item, ',')) {
        auto begin = item.find_first_not_of(" \t");
        auto end = item.find_last_not_of(" \t");
        if (begin != std::string::npos && item.substr(begin, end - begin + 1) == protocol) return true;
    }
    return false;
}

// A null "token" stands for a gateway that leaves the check to the account
// service: any bearer token that is not blank passes.
bool acceptsToken(const json& scenario, const std::string& authorization) {
    const std::string bearer = "Bearer ";
    if (scenario.contains("token") && scenario["token"].is_null())
        return authorization.rfind(bearer, 0) == 0 &&
               authorization.find_first_not_of(" \t", bearer.size()) != std::string::npos;
    // With no "token" key, only the exact header "Bearer standin-token" passes.
    return authorization == bearer + scenario.value("token", std::string("standin-token"));
}

// Every field must match exactly; "sessionId" must be a string but may be empty, which asks for a
// new session.
bool isHello(const json& message) {
    auto is = [&](const char* key, const json& value) { return message.contains(key) && message[key] == value; };
    return is("type", "hello") && is("schema", 3) && is("game", "ddz") && is("mode", "manual") &&
           is("platformName", "kvto") && is("gameApp", "jj") && is("video", true) && message.contains("sessionId") &&
           message["sessionId"].is_string();
}

}  // namespace

class DdzGateway::Connection final : public WsHandler {
public:
    Connection(int index, json scenario, EventSink events, std::shared_ptr<Sessions> sessions)
        : index_(index), scenario_(std::move(scenario)), events_(std::move(events)), sessions_(std::move(sessions)) {}

    void opened(WsPeer&) override { emit("ddz open " + std::to_string(index_)); }

    void message(WsPeer& peer, bool binary, const Bytes& data) override {
        // Binary frames are only logged: the sequence is read big-endian at offset 8 when the
        // frame holds at least 12 bytes, else 0, and nothing is answered.
        if (binary) {
            std::uint32_t seq = 0;
            if (data.size() >= 12) seq = readBE32(data, 8);
            emit("ddz video seq=" + std::to_string(seq) + " bytes=" + std::to_string(data.size()));
            return;
        }
        // Parsing without exceptions turns bad JSON into a discarded value, so its type is empty
        // and logs as "?".
        auto message = json::parse(data.begin(), data.end(), nullptr, false);
        std::string type = message.is_object() && message.value("type", json()).is_string()
                               ? message["type"].get<std::string>()
                               : std::string();
        emit("ddz text " + (type.empty() ? std::string("?") : type));
        // Until a hello succeeds, every text message is treated as one; any other message after it
        // is logged and otherwise ignored.
        if (sessionID_.empty()) {
            hello(peer, message);
        } else if (type == "video_start") {
            if (scenario_.value("start_capturing", true)) startCapturing(peer);
        } else if (type == "video_stop") {
            capturing_ = false;
        } else if (type == "bye") {
            peer.close(1000, "bye");
        }
    }

    void ended() override { emit("ddz end " + std::to_string(index_)); }

private:
    void hello(WsPeer& peer, const json& message) {
        if (!message.is_object() || !isHello(message)) {
            peer.close(4400, "unsupported manual handshake");
            return;
        }
        // Checked before the session lookup, so no session is created or resumed; the code
        // defaults to 4500 and the reason to empty.
        if (scenario_.contains("close_on_hello")) {
            const auto& close = scenario_["close_on_hello"];
            peer.close(close.value("code", 4500), close.value("reason", std::string()));
            return;
        }
        std::string asked = message["sessionId"].get<std::string>();
        bool resumed = false;
        // The created count is shared by all connections, giving "ddz-session-1", "ddz-session-2"
        // and so on; a fixed "session_id" restarts that id at generation 1 each time.
        if (asked.empty()) {
            ++sessions_->created;
            sessionID_ = scenario_.value("session_id", "ddz-session-" + std::to_string(sessions_->created));
            generation_ = 1;
        } else {
            auto known = sessions_->generations.find(asked);
            if (known == sessions_->generations.end()) {
                peer.close(4404, "session not found");
                return;
            }
            sessionID_ = asked;
            // Resuming a session stored at generation 2 gives 3; the store is updated below, so
            // the next resume gives 4.
            generation_ = known->second + 1;
            resumed = true;
        }
        sessions_->generations[sessionID_] = generation_;
        emit("ddz hello session=" + (asked.empty() ? std::string("-") : asked));

        json welcome = envelope("ddz_manual_welcome");
        welcome["capabilities"] = {{"video", true}, {"autoRecognize", true}};
        welcome["gameApp"] = "jj";
        welcome["resumed"] = resumed;
        welcome["capture"] = scenario_.value("capture", json{{"fps", 8}, {"bitrate_kbps", 4000}});
        std::string status = scenario_.value("welcome_video", std::string("idle"));
        // Only a welcome status of exactly "capturing" starts HUD updates at once, and it makes a
        // later "video_start" a no-op.
        capturing_ = status == "capturing";
        welcome["video"] = {{"status", status}, {"needKeyframe", false}};
        peer.sendText(welcome.dump());
        emit("ddz welcome session=" + sessionID_ + " gen=" + std::to_string(generation_) +
             " resumed=" + (resumed ? "true" : "false"));
        if (capturing_) scheduleHud(peer);
        // Steps are timed from the welcome, not from the upgrade.
        runSteps(peer);
    }

    void startCapturing(WsPeer& peer) {
        // A repeated "video_start" sends no second update and starts no second HUD timer chain.
        if (capturing_) return;
        capturing_ = true;
        json update = envelope("ddz_update");
        update["video"] = {{"status", "capturing"}, {"needKeyframe", true}};
        peer.sendText(update.dump());
        emit("ddz capturing");
        scheduleHud(peer);
    }

    void scheduleHud(WsPeer& peer) {
        int every = scenario_.value("hud_every_ms", 0);
        // A zero or negative interval means no HUD updates; the timer takes seconds, so 250 ms
        // becomes 0.25.
        if (every <= 0) return;
        peer.after(every / 1000.0, [this, &peer] {
            // The chain reschedules itself only while capturing, so "video_stop" ends it at the
            // next tick and a later "video_start" begins a new chain.
            if (!capturing_) return;
            json update = envelope("ddz_update");
            update["video"] = {{"status", "capturing"}, {"needKeyframe", false}};
            update["hud"] = nextHud();
            // The patch is applied after "gen" is set, so it can replace or, with null, remove it.
            if (scenario_.contains("hud_patch")) update["hud"].merge_patch(scenario_["hud_patch"]);
            peer.sendText(update.dump());
            scheduleHud(peer);
        });
    }

    // The scenario's HUD texts in turn, else a hand counter.
    json nextHud() {
        ++hands_;
        json hud = {{"text", "第 " + std::to_string(hands_) + " 手"}, {"state", "play"}};
        if (const auto list = scenario_.value("hud", json()); list.is_array() && !list.empty()) {
            // With three HUD entries, update 4 uses the first again; an entry that is not an
            // object leaves the counter text.
            const auto& pick = list[static_cast<std::size_t>(hands_ - 1) % list.size()];
            if (pick.is_object()) hud = pick;
        }
        // Set on every HUD, overriding any "gen" in the scenario's entry.
        hud["gen"] = generation_;
        return hud;
    }

    void runSteps(WsPeer& peer) {
        if (!scenario_.contains("steps") || !scenario_["steps"].is_array()) return;
        // Each step is timed from the welcome independently of the others; within a step, "close"
        // wins over "drop", and "drop" over "send".
        for (const auto& step : scenario_["steps"]) {
            peer.after(step.value("after_ms", 0) / 1000.0, [this, &peer, step] {
                if (step.contains("close")) {
                    emit("ddz close " + std::to_string(step["close"].get<int>()));
                    peer.close(step["close"].get<int>(), step.value("reason", std::string()));
                } else if (step.value("drop", false)) {
                    emit("ddz drop " + std::to_string(index_));
                    peer.drop();
                } else if (step.contains("send")) {
                    // The object is sent verbatim, without an envelope or sequence number.
                    peer.sendText(step["send"].dump());
                }
            });
        }
    }

    json envelope(const char* type) {
        // The sequence is pre-incremented, so the welcome is 1 unless an earlier update took that
        // number.
        return json{{"schema", 3},
                    {"game", "ddz"},
                    {"mode", "manual"},
                    {"platformName", "kvto"},
                    {"type", type},
                    {"sequence", ++sequence_},
                    {"snapshot", {{"schema", 1}, {"game", "ddz"}, {"sessionId", sessionID_}, {"generation", generation_}}}};
    }

    void emit(const std::string& line) {
        if (events_) events_(line);
    }

    int index_;
    json scenario_;
    EventSink events_;
    std::shared_ptr<Sessions> sessions_;
    std::string sessionID_;
    std::int64_t generation_ = 0;
    std::int64_t sequence_ = 0;
    bool capturing_ = false;
    int hands_ = 0;
};

DdzGateway::DdzGateway(json scenario, EventSink events)
    : scenario_(scenario.is_object() ? std::move(scenario) : json::object()),
      events_(std::move(events)),
      sessions_(std::make_shared<Sessions>()) {}

json DdzGateway::scenarioFor(int connection) const { return scenarioForConnection(scenario_, connection); }

bool DdzGateway::asksForDdz(const RequestInfo& request) {
    return requested(request.header("sec-websocket-protocol"), kSubprotocol);
}

WsAccept DdzGateway::accept(const RequestInfo& request) {
    // The zero-based index is taken before any check, so refused upgrades still use up a
    // per-connection scenario.
    const int index = connections_++;
    auto scenario = scenarioFor(index);
    WsAccept accept;
    auto refuse = [&](int status) {
        if (events_) events_("ddz refused " + std::to_string(index) + " " + std::to_string(status));
        accept.refuseStatus = status;
        return accept;
    };
    // The first failing check decides the status: with both a wrong token and no machine id, the
    // answer is 401.
    if (int status = scenario.value("refuse_upgrade", 0); status != 0) return refuse(status);
    if (!asksForDdz(request)) return refuse(400);
    if (!acceptsToken(scenario, request.header("authorization"))) return refuse(401);
    if (request.header("x-tabloom-machine-id").empty()) return refuse(403);

    // Absent means the default, a string means that protocol, and null or any other value means
    // none is echoed.
    if (!scenario.contains("subprotocol")) {
        accept.subprotocol = kSubprotocol;
    } else if (scenario["subprotocol"].is_string()) {
        accept.subprotocol = scenario["subprotocol"].get<std::string>();
    }
    // The shared Sessions record is what lets a later connection resume a session begun on an
    // earlier one.
    accept.handler = std::make_shared<Connection>(index, std::move(scenario), events_, sessions_);
    return accept;
}

void DdzGateway::install(Server& server, const std::string& path) {
    // The route calls back into this gateway, so the gateway has to stay alive while the server
    // can take upgrades.
    server.addWebSocketRoute(path, [this](const RequestInfo& request) { return accept(request); });
}

}  // namespace tabloom::standin
