#include "session/GatewayEventQueue.h"

namespace tabloom {

std::optional<std::string> GatewayEventQueue::mergeKey(const UplinkEvent& event) {
    const auto* message = std::get_if<UplinkEvent::message>(&event.value);
    if (!message) return std::nullopt;
    return std::to_string(message->value.value.index()) + ":" + message->sessionID;
}

const HUDEvent* GatewayEventQueue::hudOf(const UplinkEvent& event) {
    const auto* message = std::get_if<UplinkEvent::message>(&event.value);
    if (!message) return nullptr;
    const auto* hud = std::get_if<GatewayMessage::hud>(&message->value.value);
    return hud ? &hud->value : nullptr;
}

bool GatewayEventQueue::push(UplinkEvent event) {
    std::optional<std::string> key = mergeKey(event);
    std::lock_guard lock(mutex_);
    const bool wasEmpty = pending_.empty();
    int staleBehind = 0;
    // Only the open run counts: the search stops at the last unmerged event.
    for (auto it = pending_.end(); key && it != pending_.begin();) {
        --it;
        if (!it->key) break;
        if (*it->key != *key) continue;
        const HUDEvent* waiting = hudOf(it->entry.event);
        if (waiting && hudOf(event)->gen < waiting->gen) {
            ++it->entry.staleBehind;
            return false;
        }
        // The newer one goes last, so it also follows whatever came between.
        staleBehind = it->entry.staleBehind;
        pending_.erase(it);
        break;
    }
    pending_.push_back({{std::move(event), staleBehind}, std::move(key)});
    return wasEmpty;
}

std::vector<GatewayEventQueue::Entry> GatewayEventQueue::take() {
    std::deque<Pending> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(pending_);
    }
    std::vector<Entry> entries;
    entries.reserve(taken.size());
    for (auto& pending : taken) entries.push_back(std::move(pending.entry));
    return entries;
}

std::size_t GatewayEventQueue::size() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

}  // namespace tabloom
