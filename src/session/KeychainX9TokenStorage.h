#pragma once

#include <memory>
#include <string>

#include "platform/secrets/Keychain.h"
#include "session/X9TokenStorage.h"

namespace tabloom {

// Tokens as keychain items of one service, one item per account.
class KeychainX9TokenStorage final : public X9TokenStorage {
public:
    explicit KeychainX9TokenStorage(std::string keychainService,
                                    std::shared_ptr<plat::Keychain> keychain = plat::Keychain::system());

    std::optional<std::string> read(const std::string& account) override;
    // Updates the item, or adds it when there is none.
    bool save(const std::string& token, const std::string& account) override;
    void remove(const std::string& account) override;
    std::optional<std::string> saveObstacle() const override;

    const std::string service;

private:
    std::shared_ptr<plat::Keychain> keychain_;
};

}  // namespace tabloom
