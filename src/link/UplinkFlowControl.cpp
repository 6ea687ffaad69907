/*
 * Implements the flow-control rules as plain state updates: each call takes the caller's uptime in
 * seconds, so results depend only on the fields and the arguments. startConnection resets the
 * per-connection part. Heartbeats go in through notePingSent and come out through notePong, which
 * feeds queueAge. Completed sends feed sentHistory for sendKbps. refreshBoostHeadroom combines
 * these with the capture settings into one boolean and reports only its changes.
 */
#include "link/UplinkFlowControl.h"

#include <algorithm>
#include <limits>

#include "link/JsonValue.h"

namespace tabloom {

// Per-connection state only: sentHistory, unsettledSince and lastKeyframeRequestUptime carry over
// from the previous connection, and clearing pongSeen makes queueAge read 0 until this
// connection's first pong.
void UplinkFlowControl::startConnection() {
    inflightBytes = 0;
    dropUntilKeyframe = true;
    outstandingPings.clear();
    pongSeen = false;
}

double UplinkFlowControl::queueAge(double now) const {
    // The map is keyed by t, not by send time, so the oldest send uptime is searched for instead
    // of being taken from begin().
    if (!pongSeen || outstandingPings.empty()) return 0;
    double oldest = outstandingPings.begin()->second;
    for (const auto& [t, sentAt] : outstandingPings) oldest = std::min(oldest, sentAt);
    return now - oldest;
}

std::int64_t UplinkFlowControl::effectiveRateKbps(const CaptureSettings& capture) {
    // Example: targetKbps 1500 with bitrateKbps 2000 gives 1500; a target below 1, or 2500, gives
    // 2000.
    auto target = static_cast<std::int64_t>(capture.rate.targetKbps);
    return target >= 1 && target <= capture.bitrateKbps ? target : capture.bitrateKbps;
}

std::int64_t UplinkFlowControl::oneSecondOfVideoBytes(const CaptureSettings& capture) {
    // kbit/s × 1000 / 8 is exactly × 125. The bitrate is the gateway's own
    // number, unbounded: saturate instead of overflowing.
    auto rate = effectiveRateKbps(capture);
    std::int64_t bytes = 0;
    // Example: 2000 kbps gives 250,000 bytes.
    if (__builtin_mul_overflow(rate, std::int64_t{125}, &bytes))
        return rate > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return bytes;
}

bool UplinkFlowControl::takeKeyframeRequest(double now) {
    // With the default 250 ms spacing, a request granted at uptime 10.0 blocks others until 10.25.
    // Because lastKeyframeRequestUptime starts at 0, requests before uptime 0.25 are refused too.
    if (now - lastKeyframeRequestUptime < policy.keyframeRequestMinMs / 1000.0) return false;
    lastKeyframeRequestUptime = now;
    return true;
}

std::optional<bool> UplinkFlowControl::refreshBoostHeadroom(bool streamingWithTask, const CaptureSettings& capture,
                                                           double now) {
    // All five must hold: streaming with a task, no keyframe awaited, burstQuietMs elapsed since
    // unsettledSince, at most one second of video in flight, and the oldest heartbeat no older
    // than a third of maxQueueDelayMs (500 ms by default).
    bool headroom = streamingWithTask && !dropUntilKeyframe &&
                    (now - unsettledSince) * 1000 >= static_cast<double>(capture.burstQuietMs) &&
                    inflightBytes <= oneSecondOfVideoBytes(capture) &&
                    queueAge(now) * 1000 <= policy.maxQueueDelayMs / 3.0;
    // An unchanged value returns nullopt, so the caller sees transitions only.
    if (headroom == boostHeadroom) return std::nullopt;
    boostHeadroom = headroom;
    return headroom;
}

void UplinkFlowControl::notePingSent(std::int64_t t, double now) {
    // A heartbeat reusing an outstanding t overwrites the earlier send time.
    std::erase_if(outstandingPings, [now](const auto& entry) { return now - entry.second >= pingForgetAfter; });
    outstandingPings[t] = now;
}

std::optional<std::int64_t> UplinkFlowControl::notePong(double t, double now) {
    // When truncatedInt64 gives no key, or no heartbeat has that t, the pong is ignored and
    // pongSeen stays as it was.
    auto key = JsonValue::truncatedInt64(t);
    if (!key) return std::nullopt;
    auto it = outstandingPings.find(*key);
    if (it == outstandingPings.end()) return std::nullopt;
    auto sentAt = it->second;
    outstandingPings.erase(it);
    pongSeen = true;
    // Heartbeats sent at or before the answered one are retired too, so a late pong for them finds
    // nothing. Example: pings sent at 1.0, 3.0 and 5.0, then a pong for the 3.0 one, leave only
    // 5.0.
    std::erase_if(outstandingPings, [sentAt](const auto& entry) { return entry.second <= sentAt; });
    // Example: sent at 4.0 and answered at 4.12 gives 120 ms.
    return JsonValue::truncatedInt64((now - sentAt) * 1000);
}

void UplinkFlowControl::noteSent(std::int64_t bytes, double now) {
    // The 600-record cap drops the oldest first and is separate from the 5 s window that sendKbps
    // prunes by.
    sentHistory.push_back({now, bytes});
    while (sentHistory.size() > sentHistoryLimit) sentHistory.pop_front();
}

std::int64_t UplinkFlowControl::sendKbps(double now) {
    std::erase_if(sentHistory, [now](const SentRecord& record) { return now - record.uptime > sendRateWindow; });
    std::int64_t total = 0;
    for (const auto& record : sentHistory) total += record.bytes;
    // Bytes × 8 / 1000 gives kbit, and / 5 averages over sendRateWindow; 1,250,000 bytes in the
    // window gives 2000. Each integer division truncates.
    return total * 8 / 1000 / 5;
}

}  // namespace tabloom
