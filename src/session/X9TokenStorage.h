#pragma once

#include <optional>
#include <string>

namespace tabloom {

// Per-account token storage.
class X9TokenStorage {
public:
    virtual ~X9TokenStorage() = default;
    // Nothing when no item holds a non-empty token.
    virtual std::optional<std::string> read(const std::string& account) = 0;
    // Whether the token is now stored under the account.
    virtual bool save(const std::string& token, const std::string& account) = 0;
    // Fire and forget.
    virtual void remove(const std::string& account) = 0;
    // After a save that failed: what stands in the way, for the user, when
    // trying again cannot mend it; nothing otherwise.
    virtual std::optional<std::string> saveObstacle() const { return std::nullopt; }
};

}  // namespace tabloom
