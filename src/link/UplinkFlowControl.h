#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>

#include "link/CaptureSettings.h"
#include "link/UplinkPolicy.h"

namespace tabloom {

// The sending rules of the general gateway client as pure state: every
// decision takes "now" (uptime seconds) from the caller, so the rules are
// tested by tables without sockets or queues.
struct UplinkFlowControl {
    struct SentRecord {
        double uptime = 0;
        std::int64_t bytes = 0;
    };
    static constexpr std::size_t sentHistoryLimit = 600;
    static constexpr double sendRateWindow = 5.0;
    static constexpr double pingForgetAfter = 30.0;
    static constexpr double silenceLimit = 20.0;

    bool dropUntilKeyframe = true;
    double unsettledSince = 0;
    bool boostHeadroom = false;
    double lastKeyframeRequestUptime = 0;
    // "t" of each unanswered heartbeat (wall-clock ms) -> uptime it was sent.
    std::map<std::int64_t, double> outstandingPings;
    bool pongSeen = false;
    std::int64_t inflightBytes = 0;
    std::deque<SentRecord> sentHistory;
    UplinkPolicy policy = UplinkPolicy::defaults;

    // A new connection: nothing in flight, no heartbeat, waiting for a keyframe.
    void startConnection();

    // Age of the oldest unanswered heartbeat; 0 before the connection's first pong.
    double queueAge(double now) const;
    bool queueTooOld(double now) const { return queueAge(now) > policy.maxQueueDelayMs / 1000.0; }
    bool overBudget() const { return inflightBytes > policy.queueBudgetBytes; }

    // The target rate when it is set and not above the bitrate, else the bitrate.
    static std::int64_t effectiveRateKbps(const CaptureSettings& capture);
    // Saturates at the limits of the type.
    static std::int64_t oneSecondOfVideoBytes(const CaptureSettings& capture);

    // Spacing of keyframe requests: true (and the request time noted) when
    // one may go out now.
    bool takeKeyframeRequest(double now);

    // The headroom rule; returns the new value when it changed.
    std::optional<bool> refreshBoostHeadroom(bool streamingWithTask, const CaptureSettings& capture, double now);

    // Heartbeats: forgets those sent 30 s or more ago, then notes this one.
    void notePingSent(std::int64_t t, double now);
    // A pong: the round-trip time in ms when it answers an outstanding heartbeat.
    std::optional<std::int64_t> notePong(double t, double now);

    // A completed video send.
    void noteSent(std::int64_t bytes, double now);
    void noteSendCompleted(std::int64_t bytes) { inflightBytes = inflightBytes > bytes ? inflightBytes - bytes : 0; }
    // kbit/s over the last 5 s; forgets older entries.
    std::int64_t sendKbps(double now);
};

}  // namespace tabloom
