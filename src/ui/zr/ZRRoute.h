#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tabloom {

// One step of the ZR home screen's navigation path: a game's page, the
// account page or the problem-report page.
struct ZRRoute {
    // In declaration order; the position takes part in the hash.
    enum class Kind { game, account, feedback };

    Kind kind = Kind::account;
    // The catalog game id; empty for the other kinds.
    std::string gameID;

    static ZRRoute game(std::string id) { return {Kind::game, std::move(id)}; }
    static ZRRoute account() { return {Kind::account, ""}; }
    static ZRRoute feedback() { return {Kind::feedback, ""}; }

    bool operator==(const ZRRoute&) const = default;

    // The route as the views' route list carries it: "game:<id>", "account"
    // or "feedback"; fromKey reads it back and gives nothing for other text.
    std::string key() const;
    static std::optional<ZRRoute> fromKey(const std::string& key);

    // The view that shows the route's page.
    std::string viewName() const;
};

}  // namespace tabloom

template <>
struct std::hash<tabloom::ZRRoute> {
    std::size_t operator()(const tabloom::ZRRoute& route) const noexcept;
};
