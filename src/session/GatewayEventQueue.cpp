#include "session/GatewayEventQueue.h"

#include "core/AdviceModelSetting.h"

namespace tabloom {
namespace {

using M = GatewayMessage;

// Whether the main thread's handler of `message` does nothing but assign the
// values it carries: no log line, no frame, no read of what it changes.
// HUD frames are not among them: the window logs each new frame it shows,
// and a frame's fate hangs on the generation the frames before it left.
bool onlyAssigns(const GatewayMessage& message) {
    if (const auto* model = std::get_if<M::adviceModel>(&message.value))
        return AdviceModelSetting::fromRawValue(model->active).has_value();
    return std::holds_alternative<M::advice>(message.value) || std::holds_alternative<M::gas>(message.value) ||
           std::holds_alternative<M::handCost>(message.value) || std::holds_alternative<M::guidance>(message.value) ||
           std::holds_alternative<M::error>(message.value);
}

}  // namespace

std::optional<std::string> GatewayEventQueue::mergeKey(const UplinkEvent& event) {
    const auto* message = std::get_if<UplinkEvent::message>(&event.value);
    if (!message || !onlyAssigns(message->value)) return std::nullopt;
    return std::to_string(message->value.value.index()) + ":" + message->sessionID;
}

bool GatewayEventQueue::push(UplinkEvent event) {
    std::optional<std::string> key = mergeKey(event);
    std::lock_guard lock(mutex_);
    const bool wasEmpty = pending_.empty();
    // Only the open run counts: the search stops at the last kept event.
    for (auto it = pending_.end(); key && it != pending_.begin();) {
        --it;
        if (!it->key) break;
        if (*it->key != *key) continue;
        // The newer one goes last, so it also follows whatever came between.
        pending_.erase(it);
        break;
    }
    pending_.push_back({std::move(event), std::move(key)});
    if (pending_.size() >= readLimit)
        gate_->hold();
    else
        gate_->setRoom(readLimit - pending_.size());
    return wasEmpty;
}

std::vector<UplinkEvent> GatewayEventQueue::take() {
    std::deque<Pending> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(pending_);
    }
    gate_->release();
    std::vector<UplinkEvent> events;
    events.reserve(taken.size());
    for (auto& pending : taken) events.push_back(std::move(pending.event));
    return events;
}

std::size_t GatewayEventQueue::size() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

}  // namespace tabloom
