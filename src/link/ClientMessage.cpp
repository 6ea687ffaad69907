/*
 * Builds each uplink message as a nlohmann::json object with a "type" field. serialize turns a
 * message into wire text and refuses non-objects and dump failures.
 */
#include "link/ClientMessage.h"

namespace tabloom::ClientMessage {

using nlohmann::json;

const json& bye() {
    // A function-local static, built on the first call and shared by every later one.
    static const json message = {{"type", "bye"}};
    return message;
}

json settings(const GatewaySettings& changed) {
    json message = json::object();
    message["type"] = "settings";
    // Each changed key becomes a top-level field beside type rather than being nested.
    for (const auto& [key, value] : changed) message[key] = value;
    return message;
}

json hello(const HelloContext& context, const std::string& sessionID, std::int64_t screenWidth,
           std::int64_t screenHeight, const CaptureSettings& capture, bool resume, const GatewaySettings& settings) {
    const DeviceDescriptor& device = context.device;
    json message = {
        {"type", "hello"},
        {"schema", 1},
        {"session_id", sessionID},
        {"device",
         {{"model", device.model},
          {"os", device.os},
          {"name", device.name},
          {"app_version", device.appVersion},
          {"build", device.build}}},
        {"platform", context.platform},
        {"credentials", {{"ws_token", context.wsToken}, {"machine_id", context.machineID}}},
        {"screen", {{"width", screenWidth}, {"height", screenHeight}}},
        {"capture", {{"fps", capture.fps}, {"bitrate_kbps", capture.bitrateKbps}, {"codec", "h264"}}},
        {"resume", resume},
    };
    // Unlike settings(), the hello nests the changed fields under a single settings key.
    if (!settings.empty()) message["settings"] = json(settings);
    return message;
}

json broadcast(bool on) { return {{"type", "broadcast"}, {"on", on}}; }

json screen(std::int64_t width, std::int64_t height) {
    return {{"type", "screen"}, {"width", width}, {"height", height}};
}

json ping(std::int64_t wallMs) { return {{"type", "ping"}, {"t", wallMs}}; }

// rttMs is optional; with no measurement the field is sent as JSON null rather than left out.
json stats(const UplinkStats& s, std::int64_t queueBytes) {
    return {
        {"type", "stats"},
        {"frames_in", s.framesIn},
        {"sent", s.framesSent},
        {"dropped_budget", s.droppedBacklog},
        {"dropped_wait_key", s.droppedWaitingKeyframe},
        {"dropped_delay", s.droppedDelay},
        {"queue_bytes", queueBytes},
        {"keyframes", s.keyframesSent},
        {"reconnects", s.reconnects},
        {"ping_rtt_ms", s.rttMs ? json(*s.rttMs) : json(nullptr)},
    };
}

std::optional<std::string> serialize(const json& message) {
    // Arrays and scalars are refused before dumping.
    if (!message.is_object()) return std::nullopt;
    try {
        // The default object type is a std::map, so every object's keys come out sorted.
        return message.dump();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace tabloom::ClientMessage
