#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "standin/Server.h"

namespace tabloom::standin {

// Writes what the gateway received: text messages as lines
// (messages.jsonl), whole binary messages (video.tbv1) and their access
// units as one Annex-B stream (video.h264). Flushed per message.
class GatewayRecorder {
public:
    explicit GatewayRecorder(const std::string& directory);
    ~GatewayRecorder();
    GatewayRecorder(const GatewayRecorder&) = delete;
    GatewayRecorder& operator=(const GatewayRecorder&) = delete;

    void text(const std::string& text);
    void video(const Bytes& message);

private:
    std::mutex mutex_;
    std::FILE* messages_ = nullptr;
    std::FILE* tbv1_ = nullptr;
    std::FILE* h264_ = nullptr;
};

// The recognition gateway's side of "/ws/stream", driven by a scenario (a
// JSON object; every key is optional):
//   "welcome":        object merged into the default welcome (null removes a key)
//   "send_welcome":   false = never welcome (handshake time-out)
//   "welcome_delay_ms"
//   "answer_pings":   false = no pongs
//   "read_delay_ms":  pause after each binary message (builds a backlog)
//   "refuse_upgrade": an HTTP status to answer the upgrade with
//   "steps":          [{"after_ms": n, "send": {...}} | {"after_ms": n, "close": code, "reason": "..."}
//                      | {"after_ms": n, "drop": true} | {"after_ms": n, "hold_reading_ms": m}
//                      | {"after_ms": n, "flood": {"send": {...}, "count": c, "per_second": r,
//                                                  "numbered": ["gen"], "then_send": {...},
//                                                  "then_close": code}}]
//                     timed from the answer to the hello; a flood sends c messages, the
//                     n-th (from 1) with "{n}" in its string values replaced by n and its
//                     integer fields named in "numbered" (default "gen") raised by n, r a
//                     second, or with r 0 as fast as the client reads them; the event
//                     "flood sent c" follows the last, then the message and the close
//                     when given
//   "repeat_ms":      the steps play again this long after each start
//   "connections":    array of objects merged over the above for the 1st, 2nd, ... connection
//   "platforms":      {"<platform>": object merged over the above when the hello names it}
//   "open_platforms": the list "/client/config" answers (default: every server platform)
//   "ddz":            a Dou Di Zhu gateway scenario (DdzGateway.h); upgrades that ask for
//                     its subprotocol on the same path go to it, as on the real host
class DdzGateway;

class GatewayService {
public:
    using EventSink = std::function<void(const std::string& line)>;

    GatewayService(nlohmann::json scenario, std::shared_ptr<GatewayRecorder> recorder, EventSink events);
    ~GatewayService();

    static nlohmann::json defaultWelcome();
    // The scenario in force for the connection with this index (from 0).
    nlohmann::json scenarioFor(int connection) const;
    // The WebSocket route at `path` and "/client/config".
    void install(Server& server, const std::string& path = "/ws/stream");

private:
    class Connection;

    nlohmann::json scenario_;
    std::shared_ptr<GatewayRecorder> recorder_;
    EventSink events_;
    int connections_ = 0;  // server thread only
    std::shared_ptr<std::set<std::string>> knownSessions_;
    std::unique_ptr<DdzGateway> ddz_;
};

}  // namespace tabloom::standin
