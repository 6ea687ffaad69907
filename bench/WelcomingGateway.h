// A stand-in gateway shared by the benchmarks that write to the client
// themselves; a header because every bench/*.cpp is its own program.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "standin/GatewayService.h"
#include "standin/Server.h"

namespace tabloom::benchkit {

// Welcomes the hello and keeps the peer for the benchmark to write to.
class WelcomingGateway : public standin::WsHandler {
public:
    void message(standin::WsPeer& peer, bool binary, const Bytes& data) override {
        if (binary) return;
        auto hello = nlohmann::json::parse(std::string(data.begin(), data.end()), nullptr, false);
        if (!hello.is_object() || hello.value("type", "") != "hello") return;
        auto welcome = standin::GatewayService::defaultWelcome();
        welcome["session_id"] = hello.value("session_id", "");
        peer.sendText(welcome.dump());
        peer_.store(&peer);
    }
    void ended() override { peer_.store(nullptr); }
    std::atomic<standin::WsPeer*> peer_{nullptr};
};

// Serves `gateway` on the client's stream path; returns the port.
inline std::uint16_t serveGateway(standin::Server& server, std::shared_ptr<standin::WsHandler> gateway) {
    server.addWebSocketRoute("/ws/stream", [gateway](const standin::RequestInfo&) {
        standin::WsAccept accept;
        accept.handler = gateway;
        return accept;
    });
    return server.start();
}

}  // namespace tabloom::benchkit
