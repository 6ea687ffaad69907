/*
 * Converts routes to and from the string keys the views carry, names each route's view, and hashes
 * routes so they can be keys of unordered containers. key and fromKey round-trip: game "abc"
 * becomes "game:abc" and reads back as game("abc").
 */
#include "ui/zr/ZRRoute.h"

namespace tabloom {
namespace {

constexpr std::string_view gamePrefix = "game:";

}  // namespace

std::string ZRRoute::key() const {
    switch (kind) {
        case Kind::game: return std::string(gamePrefix) + gameID;
        case Kind::account: return "account";
        case Kind::feedback: return "feedback";
    }
    return "";
}

std::optional<ZRRoute> ZRRoute::fromKey(const std::string& key) {
    if (key == "account") return account();
    if (key == "feedback") return feedback();
    // A bare "game:" gives nothing, so fromKey never produces a game with an empty id. Everything
    // after the prefix is the id, colons included.
    if (key.starts_with(gamePrefix) && key.size() > gamePrefix.size()) return game(key.substr(gamePrefix.size()));
    return std::nullopt;
}

std::string ZRRoute::viewName() const {
    switch (kind) {
        case Kind::game: return "ZRGamePageView";
        case Kind::account: return "ZRAccountView";
        case Kind::feedback: return "ZRFeedbackView";
    }
    return "";
}

}  // namespace tabloom

std::size_t std::hash<tabloom::ZRRoute>::operator()(const tabloom::ZRRoute& route) const noexcept {
    // The seed starts at the kind's position. Only games mix in the id's hash, so account and
    // feedback hash to their position alone.
    std::size_t seed = static_cast<std::size_t>(route.kind);
    if (route.kind == tabloom::ZRRoute::Kind::game)
        seed ^= std::hash<std::string>{}(route.gameID) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
