#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/GatewayMessage.h"
#include "link/UplinkState.h"
#include "ui/zr/ZRTone.h"

namespace tabloom {

// A snapshot of the run, turned into the lobby's status tags.
struct ZRRunStatus {
    bool recording = false;
    bool pipActive = false;
    UplinkState uplink;
    bool bindingPending = false;
    bool bindingFailed = false;

    // A binding in flight or failed outranks every connection state.
    ZRStatusTag connectionTag() const;
    // Recording, connection, floating window.
    std::vector<ZRStatusTag> tags() const;
};

struct ZRBannerItem {
    ZRTone tone = ZRTone::neutral;
    // Empty: the tone's own symbol.
    std::string symbol;
    std::string title;
    std::string detail;
    bool operator==(const ZRBannerItem&) const = default;
};

// The warnings the run status shows, in order: missing server, gateway
// guidance, failed frame receiver.
std::vector<ZRBannerItem> zrStatusBanners(const std::string& serverBase, const std::optional<Guidance>& guidance,
                                          const std::string& receiverError);

// The instruction of the row with the visible broadcast picker.
std::string zrManualRowText(const std::string& displayName);

}  // namespace tabloom
