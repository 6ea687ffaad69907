/*
 * Builds the JSON texts a Dou Di Zhu gateway sends, for the uplink tests. envelope makes the
 * fields every message shares, including a snapshot that carries the session and generation.
 * welcomeText and updateText add the fields of their own message type and dump the result to a
 * string.
 */
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// Texts a Dou Di Zhu gateway sends, for the tests that play one.
namespace tabloom::test {

inline nlohmann::json envelope(const std::string& type, const std::string& session, std::int64_t generation,
                               std::int64_t sequence) {
    return {{"schema", 3},
            {"game", "ddz"},
            {"mode", "manual"},
            {"platformName", "kvto"},
            {"type", type},
            {"sequence", sequence},
            {"snapshot", {{"schema", 1}, {"game", "ddz"}, {"sessionId", session}, {"generation", generation}}}};
}

inline std::string welcomeText(const std::string& session, std::int64_t generation, bool resumed,
                               const std::string& video = "idle") {
    // A welcome always has sequence 1; updates take theirs from the caller.
    nlohmann::json m = envelope("ddz_manual_welcome", session, generation, 1);
    m["capabilities"] = {{"video", true}, {"autoRecognize", true}};
    m["gameApp"] = "jj";
    m["resumed"] = resumed;
    m["capture"] = {{"fps", 12}, {"bitrate_kbps", 3000}};
    m["video"] = {{"status", video}, {"needKeyframe", false}};
    return m.dump();
}

inline std::string updateText(const std::string& session, std::int64_t generation, std::int64_t sequence,
                              const std::string& video, bool needKeyframe = false, nlohmann::json hud = nullptr) {
    nlohmann::json m = envelope("ddz_update", session, generation, sequence);
    // The video text is always set, so an error status carries a reason the uplink can report.
    m["video"] = {{"status", video}, {"needKeyframe", needKeyframe}, {"text", "worker down"}};
    // A hud is added only when the caller passes one.
    if (!hud.is_null()) m["hud"] = hud;
    return m.dump();
}

}  // namespace tabloom::test
