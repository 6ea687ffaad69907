// Header only: its users link the session library, the support library does not.
#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/SerialQueue.h"
#include "platform/secrets/Keychain.h"
#include "session/KeychainX9TokenStorage.h"
#include "session/X9Credentials.h"
#include "shared/BuildEnvironment.h"
#include "support/AppBundle.h"
#include "support/ScopedBundle.h"
#include "support/StandinProcess.h"

namespace tabloom::test {

// Signs in at the account stand-in at `base` as the program would (the code
// 246810) and leaves the token where the program, finding no keyring, looks
// for it under `dataHome`. False when a step failed or took over 30 s.
inline bool signInAtStandin(const std::string& base, const std::filesystem::path& dataHome) {
    const ScopedBundle build({{"TabloomEnvironment", std::string("development")}, {"TabloomBrand", std::string("zr")}});
    auto keychain = std::make_shared<plat::FileKeychain>(dataHome / "tabloom" / "keychain" / "items.json");
    auto queue = plat::SerialQueue::make("test.main");
    auto credentials = std::make_shared<X9Credentials>(
        "", "machine-1", "wpk",
        std::make_shared<KeychainX9TokenStorage>(BuildEnvironment::keychainService("wstoken"), keychain),
        X9Credentials::HTTPFactory{}, queue);
    const auto call = [&](auto start) {
        auto promise = std::make_shared<std::promise<std::optional<X9LoginError>>>();
        auto future = promise->get_future();
        queue->async([&, promise] { start([promise](std::optional<X9LoginError> error) { promise->set_value(error); }); });
        return future.wait_for(std::chrono::seconds(30)) == std::future_status::ready && !future.get().has_value();
    };
    const bool signedIn = call([&](auto done) { credentials->sendCode(base, "player@example.com", done); }) &&
                          call([&](auto done) { credentials->login(base, "player@example.com", "246810", done); });
    queue->sync([] {});
    return signedIn;
}

// The stand-in account service and gateway with their scenarios, the account
// signed in under `home`/data and the application's bundle written under
// `home`/bundle for `brand`: the real program started with arguments() (and
// the home's environment) starts signed in.
struct SignedInStandins {
    SignedInStandins(const std::filesystem::path& home, const std::string& brand,
                     const std::string& accountScenario = R"({"verify_code":"246810"})",
                     const std::string& gatewayScenario = "{}")
        : account({"--service", "account", "--port", "0", "--scenario-json", accountScenario}),
          gateway({"--service", "gateway", "--port", "0", "--scenario-json", gatewayScenario}) {
        ready = account.port != 0 && gateway.port != 0 && signInAtStandin("http://" + accountBase(), home / "data");
        writeAppBundle(home / "bundle", {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", brand}});
    }

    std::string accountBase() const { return "127.0.0.1:" + std::to_string(account.port); }
    std::vector<std::string> arguments() const {
        return {"--server-url", "ws://127.0.0.1:" + std::to_string(gateway.port), "--x9-endpoint",
                "ws://" + accountBase() + "/ws"};
    }

    StandinProcess account;
    StandinProcess gateway;
    bool ready = false;
};

}  // namespace tabloom::test
