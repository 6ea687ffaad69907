/*
 * Plays a scripted recognition gateway over WebSocket for tests. install registers an upgrade
 * route whose handler takes the next connection index, derives that connection's scenario and
 * gives the server a Connection, and it also registers a "/client/config" HTTP route. Each
 * Connection waits for the first hello and answers it with a welcome, after optional platform
 * overrides and an optional delay. It then schedules the scenario's steps and floods on the peer's
 * timers. Connections of one service share the recorder, the event sink and the set of session IDs
 * already welcomed, and that set decides the "resumed" flag.
 */
#include "standin/GatewayService.h"
#include "standin/ClientConfig.h"
#include "standin/DdzGateway.h"
#include "standin/Scenario.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "core/EventLog.h"
#include "core/TextUnits.h"
#include "link/VideoMessage.h"
#include "shared/LoopbackProtocol.h"

namespace tabloom::standin {

using nlohmann::json;

namespace {

std::FILE* openForAppend(const std::filesystem::path& path) {
    // Append mode keeps what earlier runs wrote to the same directory; a file that cannot be
    // opened aborts construction with runtime_error.
    auto* file = std::fopen(path.c_str(), "ab");
    if (!file) throw std::runtime_error("cannot open " + path.string());
    return file;
}

}  // namespace

GatewayRecorder::GatewayRecorder(const std::string& directory) {
    // Creates missing parent directories as well; an existing directory is reused as it is.
    std::filesystem::create_directories(directory);
    std::filesystem::path dir(directory);
    messages_ = openForAppend(dir / "messages.jsonl");
    tbv1_ = openForAppend(dir / "video.tbv1");
    h264_ = openForAppend(dir / "video.h264");
}

GatewayRecorder::~GatewayRecorder() {
    for (auto* file : {messages_, tbv1_, h264_})
        if (file) std::fclose(file);
}

void GatewayRecorder::text(const std::string& text) {
    // One recorder is shared by every connection of a service, so the lock keeps lines from
    // different connections whole; flushing each line lets a reader follow the file while the
    // gateway runs.
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), messages_);
    std::fputc('\n', messages_);
    std::fflush(messages_);
}

void GatewayRecorder::video(const Bytes& message) {
    std::lock_guard lock(mutex_);
    std::fwrite(message.data(), 1, message.size(), tbv1_);
    std::fflush(tbv1_);
    // Everything after the fixed header is appended raw, so the payloads of consecutive messages
    // form one stream; a message no longer than the header adds nothing to the .h264 file, while
    // the .tbv1 file still gets it whole.
    if (message.size() > VideoMessageHeader::size) {
        std::fwrite(message.data() + VideoMessageHeader::size, 1, message.size() - VideoMessageHeader::size, h264_);
        std::fflush(h264_);
    }
}

class GatewayService::Connection final : public WsHandler {
public:
    Connection(int index, json scenario, std::shared_ptr<GatewayRecorder> recorder, EventSink events,
               std::shared_ptr<std::set<std::string>> knownSessions)
        : index_(index), scenario_(std::move(scenario)), recorder_(std::move(recorder)), events_(std::move(events)),
          knownSessions_(std::move(knownSessions)) {}

    void opened(WsPeer&) override { emit("open " + std::to_string(index_)); }

    void message(WsPeer& peer, bool binary, const Bytes& data) override {
        if (binary) return video(peer, data);
        std::string text(data.begin(), data.end());
        if (recorder_) recorder_->text(text);
        // Parsing without exceptions yields a discarded value on bad JSON, which is not an object,
        // so such text is logged raw and otherwise ignored.
        auto message = json::parse(text, nullptr, false);
        // The demo prints these lines for every user: no token goes with them.
        emit("text " + (message.is_object() ? EventLog::redact(message).dump() : text));
        if (!message.is_object()) return;
        // A missing or non-string "type" becomes the empty string and matches neither branch.
        auto type = message.value("type", json()).is_string() ? message["type"].get<std::string>() : std::string();
        // Only the first hello is answered; later hellos on the same connection are only logged.
        if (type == "hello" && !helloSeen_) {
            helloSeen_ = true;
            hello(peer, message);
        } else if (type == "ping" && scenario_.value("answer_pings", true)) {
            peer.sendText(json{{"type", "pong"}, {"t", message.value("t", json(0))}}.dump());
        }
    }

    void ended() override { emit("end " + std::to_string(index_)); }

private:
    void video(WsPeer& peer, const Bytes& data) {
        if (recorder_) recorder_->video(data);
        // The sequence is the big-endian 32-bit value at byte 8; a message shorter than the header
        // reports 0.
        auto seq = data.size() >= VideoMessageHeader::size ? readBE32(data, 8) : 0;
        emit("video seq=" + std::to_string(seq) + " bytes=" + std::to_string(data.size()));
        // The pause takes effect at the peer's next read, so with read_delay_ms 250 each video
        // message is followed by a 0.25 s gap before the next one is read.
        if (auto delay = scenario_.value("read_delay_ms", 0); delay > 0) peer.holdReading(delay / 1000.0);
    }

    void hello(WsPeer& peer, const json& hello) {
        auto sessionID = hello.value("session_id", json("")).is_string() ? hello["session_id"].get<std::string>()
                                                                          : std::string();
        bool resume = hello.value("resume", false) == true;
        // The override is merged into this connection's own copy of the scenario before anything
        // else reads it, so it changes the welcome, the delays and the steps alike; e.g.
        // "platforms": {"ios": {"send_welcome": false}} with a hello naming "ios" suppresses the
        // welcome.
        if (const auto platform = hello.value("platform", json()); platform.is_string()) {
            const auto overrides = scenario_.value("platforms", json());
            if (overrides.is_object() && overrides.contains(platform.get<std::string>()))
                scenario_.merge_patch(overrides[platform.get<std::string>()]);
        }
        auto answer = [this, &peer, sessionID, resume] {
            if (scenario_.value("send_welcome", true)) {
                auto welcome = defaultWelcome();
                welcome["session_id"] = sessionID;
                // Resumed only when the client asks and this service has already welcomed the same
                // ID on any connection: the first hello with "abc" gets false, and a later resume
                // with "abc" gets true.
                welcome["resumed"] = resume && knownSessions_->count(sessionID) > 0;
                // The scenario's "welcome" is merged after the defaults and the session fields, so
                // it can override them or, with null, remove them; the type is then forced back to
                // "welcome".
                if (scenario_.contains("welcome")) welcome.merge_patch(scenario_["welcome"]);
                welcome["type"] = "welcome";
                // Inserting after the check keeps a fresh ID from counting as resumed on its own
                // first welcome.
                knownSessions_->insert(sessionID);
                peer.sendText(welcome.dump());
            }
            // Steps run even when no welcome is sent, timed from this point.
            runSteps(peer);
        };
        // E.g. welcome_delay_ms 1500 schedules the answer 1.5 s later; the peer's timer skips it
        // if the connection has closed by then.
        auto delay = scenario_.value("welcome_delay_ms", 0);
        if (delay > 0)
            peer.after(delay / 1000.0, answer);
        else
            answer();
    }

    void runSteps(WsPeer& peer) {
        if (!scenario_.contains("steps") || !scenario_["steps"].is_array()) return;
        // The whole list again, timed from this start, while the connection lives.
        if (auto every = scenario_.value("repeat_ms", 0); every > 0)
            peer.after(every / 1000.0, [this, &peer] { runSteps(peer); });
        for (const auto& step : scenario_["steps"]) {
            // All steps are scheduled at once, each relative to the round's start and not to the
            // previous step: after_ms 500 then 200 fire at 0.2 s and then 0.5 s.
            auto delay = step.value("after_ms", 0) / 1000.0;
            peer.after(delay, [&peer, step, events = events_] {
                if (step.contains("send")) {
                    // Noted just before the write, so that a listener can time the message's way;
                    // a huge message is noted by its start.
                    const std::string text = step["send"].dump();
                    // "times" repeats the same text, each copy with its own event; a value of 0 or
                    // less sends nothing.
                    for (int i = step.value("times", 1); i > 0; --i) {
                        if (events) events("send " + TextUnits::shortened(text, 1024));
                        peer.sendText(text);
                    }
                } else if (step.contains("close"))
                    peer.close(step["close"].get<int>(), step.value("reason", std::string()));
                else if (step.value("drop", false))
                    peer.drop();
                else if (step.contains("hold_reading_ms"))
                    peer.holdReading(step["hold_reading_ms"].get<int>() / 1000.0);
                else if (step.contains("flood"))
                    flood(peer, step["flood"], 0, std::chrono::steady_clock::now(), events);
            });
        }
    }

    static std::string floodMessage(const json& plan, std::uint64_t n) {
        json message = plan["send"];
        // Integer fields named here are raised by n, while string values are always scanned for
        // "{n}".
        const json numbered = plan.value("numbered", json::array({"gen"}));
        // Only top-level values are rewritten; nested objects and arrays go out as given.
        for (auto& [key, value] : message.items()) {
            if (value.is_string()) {
                std::string text = value.get<std::string>();
                // Each "{n}" is replaced in turn: "frame {n} of {n}" with n 7 becomes "frame 7 of
                // 7".
                for (auto at = text.find("{n}"); at != std::string::npos; at = text.find("{n}", at))
                    text.replace(at, 3, std::to_string(n));
                value = text;
            } else if (value.is_number_integer() && std::find(numbered.begin(), numbered.end(), key) != numbered.end()) {
                // With "gen": 10 in the template, message n=3 carries "gen": 13.
                value = value.get<std::int64_t>() + static_cast<std::int64_t>(n);
            }
        }
        return message.dump();
    }

    // Keeps a short write queue, so that the pace is the client's (or the asked rate).
    static void flood(WsPeer& peer, const json& plan, std::uint64_t sent, std::chrono::steady_clock::time_point start,
                      const EventSink& events) {
        // A count of 0 sends nothing and reports "flood sent 0" at once.
        const auto count = plan.value("count", std::uint64_t{0});
        const auto perSecond = plan.value("per_second", 0.0);
        std::uint64_t due = count;
        if (perSecond > 0) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Paced by the time elapsed since the step fired: at 10 per second and 0.35 s in, 3 +
            // 1 = 4 messages are due, and the +1 sends the first one immediately.
            due = std::min(count, static_cast<std::uint64_t>(elapsed * perSecond) + 1);
        }
        while (sent < due && peer.queuedWrites() < 64) peer.sendText(floodMessage(plan, ++sent));
        if (sent < count)
            return peer.after(0.001, [&peer, plan, sent, start, events] { flood(peer, plan, sent, start, events); });
        // Reached only when all count messages are queued; the follow-up message and the close
        // queue behind them.
        if (events) events("flood sent " + std::to_string(count));
        if (plan.contains("then_send")) peer.sendText(plan["then_send"].dump());
        if (plan.contains("then_close")) peer.close(plan["then_close"].get<int>(), "");
    }

    void emit(const std::string& line) {
        if (events_) events_(line);
    }

    int index_;
    json scenario_;
    std::shared_ptr<GatewayRecorder> recorder_;
    EventSink events_;
    std::shared_ptr<std::set<std::string>> knownSessions_;
    bool helloSeen_ = false;
};

// A non-object scenario is replaced by an empty one, so later value() and contains() calls work
// and every default applies.
GatewayService::GatewayService(json scenario, std::shared_ptr<GatewayRecorder> recorder, EventSink events)
    : scenario_(scenario.is_object() ? std::move(scenario) : json::object()), recorder_(std::move(recorder)),
      events_(std::move(events)), knownSessions_(std::make_shared<std::set<std::string>>()) {
    if (scenario_.contains("ddz") && scenario_["ddz"].is_object())
        ddz_ = std::make_unique<DdzGateway>(scenario_["ddz"], events_);
}

GatewayService::~GatewayService() = default;

json GatewayService::defaultWelcome() {
    return json{
        {"type", "welcome"},
        {"server", {{"version", "standin/1"}, {"pipeline_fingerprint", {{"pipeline", "standin"}, {"rev", 1}}}}},
        {"capture", {{"fps", 8}, {"bitrate_kbps", 4000}, {"keyframe_interval", 16}}},
        {"uplink",
         {{"queue_budget_bytes", 2097152},
          {"max_queue_delay_ms", 1500},
          {"keyframe_request_min_ms", 250},
          {"ping_interval_ms", 2000},
          {"stats_interval_ms", 5000}}},
        {"request_keyframe", true},
    };
}

json GatewayService::scenarioFor(int connection) const { return scenarioForConnection(scenario_, connection); }

void GatewayService::install(Server& server, const std::string& path) {
    server.addWebSocketRoute(path, [this](const RequestInfo& request) {
        // Upgrades taken by the DdzGateway do not use a connection index, so "connections" entries
        // count only this gateway's connections.
        if (ddz_ && DdzGateway::asksForDdz(request)) return ddz_->accept(request);
        // Refused upgrades still take an index, so with a refusal in entry 0 the next upgrade
        // plays entry 1.
        auto index = connections_++;
        auto scenario = scenarioFor(index);
        WsAccept accept;
        if (auto status = scenario.value("refuse_upgrade", 0); status != 0) {
            if (events_) events_("refused " + std::to_string(index) + " " + std::to_string(status));
            accept.refuseStatus = status;
            return accept;
        }
        accept.handler = std::make_shared<Connection>(index, std::move(scenario), recorder_, events_, knownSessions_);
        return accept;
    });
    // The platform list is computed once, from the top-level scenario, so per-connection overrides
    // do not change it.
    server.addHttpRoute("/client/config", [platforms = openPlatformsOf(scenario_)](const RequestInfo& request) {
        if (request.method != "GET") return HttpReply{405, "text/plain", "method not allowed\n", {}};
        return HttpReply{200, "application/json", clientConfig(platforms).dump(), {}};
    });
}

}  // namespace tabloom::standin
