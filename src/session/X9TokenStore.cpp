/*
 * Keeps the token under one shared account and moves older per-platform tokens into it on first
 * load; every read passes the stored token through X9Login::isUsableToken.
 */
#include "session/X9TokenStore.h"

#include "session/X9Login.h"

namespace tabloom {

X9TokenStore::X9TokenStore(std::shared_ptr<X9TokenStorage> tokenStorage, const std::string& legacyPlatform)
    : storage(std::move(tokenStorage)),
      legacyAccounts(legacyPlatform == "aa" ? std::vector<std::string>{"v1.aa", "v1.wpk", "v1"}
                                            : std::vector<std::string>{"v1.wpk", "v1", "v1.aa"}) {}

std::optional<std::string> X9TokenStore::read(const std::string& account) {
    auto token = storage->read(account);
    if (token && !X9Login::isUsableToken(*token)) return std::nullopt;
    return token;
}

std::optional<std::string> X9TokenStore::load() {
    // The shared account wins; otherwise only the first usable legacy token in order is moved.
    if (auto token = read(sharedAccount)) return token;
    for (const auto& account : legacyAccounts) {
        auto token = read(account);
        if (!token) continue;
        // A failed move leaves the old item to be tried again next time.
        if (!save(*token)) return std::nullopt;
        return token;
    }
    return std::nullopt;
}

bool X9TokenStore::save(const std::string& token) {
    if (!storage->save(token, sharedAccount)) return false;
    // Removing every legacy item after the save means a later load never migrates a stale token.
    for (const auto& account : legacyAccounts) storage->remove(account);
    return true;
}

void X9TokenStore::clear() {
    storage->remove(sharedAccount);
    for (const auto& account : legacyAccounts) storage->remove(account);
}

}  // namespace tabloom
