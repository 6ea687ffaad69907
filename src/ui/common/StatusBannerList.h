#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/GatewayMessage.h"
#include "ui/common/PageModel.h"

namespace tabloom {

// One warning banner: a symbol, a tone ("amber" or "bad", each skin maps it
// onto its own colours), a title and a detail that may be empty.
struct StatusBanner {
    std::string symbol;
    std::string tone;
    std::string title;
    std::string detail;
    bool operator==(const StatusBanner&) const = default;
};

// The banners in their fixed order: no server, the gateway's guidance, the
// frame receiver's failure. Nothing wrong gives no banner at all.
std::vector<StatusBanner> statusBanners(const std::string& serverBase, const std::optional<Guidance>& guidance,
                                        const std::string& receiverError);

// Puts the banners into a snapshot as parallel lists under `prefix`
// ("Symbols", "Tones", "Titles", "Details" appended).
void putBanners(ViewState& state, const std::string& prefix, const std::vector<StatusBanner>& banners);

}  // namespace tabloom
