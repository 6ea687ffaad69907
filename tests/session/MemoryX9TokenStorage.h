/*
 * Keeps one token per account in an in-memory map for tests; a missing or empty entry reads as no
 * token, and remove on an unknown account does nothing.
 */
#pragma once

#include <map>
#include <string>

#include "session/X9TokenStorage.h"

namespace tabloom::test {

// Tokens in a map; `refuseSaves` makes every save fail.
class MemoryX9TokenStorage final : public X9TokenStorage {
public:
    std::optional<std::string> read(const std::string& account) override {
        auto it = items.find(account);
        if (it == items.end() || it->second.empty()) return std::nullopt;
        return it->second;
    }
    bool save(const std::string& token, const std::string& account) override {
        // A refused save leaves the earlier token in place.
        if (refuseSaves) return false;
        items[account] = token;
        return true;
    }
    void remove(const std::string& account) override { items.erase(account); }

    std::map<std::string, std::string> items;
    bool refuseSaves = false;
};

}  // namespace tabloom::test
