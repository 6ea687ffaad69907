#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/X9TokenStorage.h"

namespace tabloom {

// The account token under one account shared by every game platform. A
// token left under an older per-platform account moves here when first read.
// A stored token that X9Login::isUsableToken refuses counts as none.
class X9TokenStore {
public:
    // The stored platform decides which older account wins.
    X9TokenStore(std::shared_ptr<X9TokenStorage> tokenStorage, const std::string& legacyPlatform);

    std::optional<std::string> load();
    // Older accounts are emptied only once the shared save succeeded.
    bool save(const std::string& token);
    void clear();

    std::shared_ptr<X9TokenStorage> storage;
    std::vector<std::string> legacyAccounts;
    const std::string sharedAccount = "v2.shared";

private:
    std::optional<std::string> read(const std::string& account);
};

}  // namespace tabloom
