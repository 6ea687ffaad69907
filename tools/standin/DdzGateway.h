#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "standin/Server.h"

namespace tabloom::standin {

// The Dou Di Zhu gateway's side of its WebSocket route. It echoes the
// subprotocol "tabloom-ddz-v1", checks the bearer token and the machine-id
// header, keeps sessions across connections (a hello naming a known session
// resumes it with the next generation, an unknown one is closed with 4404),
// answers "video_start" with "capturing" and sends HUD updates.
//
// Scenario (a JSON object; every key is optional):
//   "token":           the accepted bearer token (default "standin-token"); null accepts
//                      any bearer token that is not blank
//   "refuse_upgrade":  an HTTP status to answer the upgrade with
//   "subprotocol":     the protocol to echo instead; null echoes none
//   "close_on_hello":  {"code": n, "reason": "..."} instead of a welcome
//   "session_id":      the id of a new session (default "ddz-session-" and a count)
//   "welcome_video":   the video status of the welcome (default "idle")
//   "start_capturing": false = never answer "video_start"
//   "capture":         the welcome's capture object
//   "hud_every_ms":    a HUD update this often while capturing (default 0: none)
//   "hud":             the HUD objects those updates carry in turn, without "gen"
//                      (default: a hand counter)
//   "steps":           [{"after_ms": n, "close": code, "reason": "..."} | {"after_ms": n, "drop": true}
//                       | {"after_ms": n, "send": {...}}], timed from the welcome
//   "connections":     objects merged over the above for the 1st, 2nd, ... connection
class DdzGateway {
public:
    using EventSink = std::function<void(const std::string& line)>;

    DdzGateway(nlohmann::json scenario, EventSink events);
    void install(Server& server, const std::string& path = "/ws/stream");
    // What the route makes of an upgrade request.
    WsAccept accept(const RequestInfo& request);
    // Whether the upgrade request asks for this gateway's subprotocol.
    static bool asksForDdz(const RequestInfo& request);

    nlohmann::json scenarioFor(int connection) const;

private:
    class Connection;
    struct Sessions {
        std::map<std::string, std::int64_t> generations;
        int created = 0;
    };

    nlohmann::json scenario_;
    EventSink events_;
    int connections_ = 0;  // server thread only
    std::shared_ptr<Sessions> sessions_;  // server thread only
};

}  // namespace tabloom::standin
