#pragma once

#include <cstdint>
#include <string>

namespace tabloom {

// A failure of the account service, as the sign-in screens show it.
struct X9LoginError {
    enum class Case {
        // A business code outside the known table; `code` holds it.
        otherBusiness,
        codeNotRegistered,
        codeTooFrequent,
        codeSendFailed,
        verifyCodeWrong,
        machineAlreadyBound,
        // Saving the token in the keychain failed.
        credentialStore,
        // No usable reply.
        transport,
    };

    Case kind = Case::transport;
    std::int64_t code = 0;
    // What stands in the way, said after the hint, when trying again cannot
    // mend it (a link where the keychain's folder should be).
    std::string obstacle;

    static X9LoginError otherBusiness(std::int64_t code) { return {Case::otherBusiness, code, {}}; }
    static X9LoginError of(Case kind) { return {kind, 0, {}}; }
    static X9LoginError credentialStoreBlocked(std::string obstacle) {
        return {Case::credentialStore, 0, std::move(obstacle)};
    }

    // The text under the sign-in form; the screens match some by wording.
    std::string hint() const;

    bool operator==(const X9LoginError&) const = default;
};

}  // namespace tabloom
