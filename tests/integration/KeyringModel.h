#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/secrets/Keychain.h"
#include "session/AppModel.h"
#include "session/KeychainX9TokenStorage.h"
#include "session/ModelFixture.h"
#include "session/X9Credentials.h"

namespace tabloom::test {

inline constexpr const char* tokenService = "com.quorvel.tabloom.test.model.wstoken";

inline plat::Bundle::Dictionary accountBuildFor(std::uint16_t port) {
    auto build = readyBuild();
    build["TabloomX9Endpoint"] = "ws://127.0.0.1:" + std::to_string(port) + "/ws";
    return build;
}

// A model on virtual time whose account client talks over the real HTTP
// transport to `port` and keeps its token in the keyring.
class KeyringModel {
public:
    KeyringModel(std::uint16_t port, std::shared_ptr<plat::Keychain> keyring)
        : fixture(accountBuildFor(port)), keyring_(std::move(keyring)) {
        // Tokens carry real expiry times: the model's wall clock is the real one.
        fixture.scheduler.manualClock().setWallMs(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        auto s = fixture.services();
        s.makeCredentials = [this](const std::string& id, const std::string& legacyPlatform) {
            credentials = std::make_shared<X9Credentials>(
                "", id, legacyPlatform, std::make_shared<KeychainX9TokenStorage>(tokenService, keyring_),
                X9Credentials::HTTPFactory{}, fixture.main);
            return credentials;
        };
        s.tokenNeedsRefresh = x9ShouldRefresh;
        fixture.model = AppModel::make(s);
    }

    AppModel& model() { return *fixture.model; }
    // Runs the main queue until `done` holds; answers come from real sockets.
    bool runUntil(const std::function<bool()>& done) {
        using namespace std::chrono_literals;
        auto limit = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < limit) {
            fixture.scheduler.runUntilIdle();
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    std::optional<std::string> storedToken() {
        auto item = keyring_->query(tokenService, "v2.shared");
        if (item.status != plat::KeychainStatus::success) return std::nullopt;
        return std::string(item.data.begin(), item.data.end());
    }

    ModelFixture fixture;
    std::shared_ptr<X9Credentials> credentials;

private:
    std::shared_ptr<plat::Keychain> keyring_;
};

}  // namespace tabloom::test
