#pragma once

#include <optional>
#include <string>

#include "link/GatewayMessage.h"
#include "ui/common/PageModel.h"
#include "ui/zr/ZRRunStatus.h"

namespace tabloom {

// What the run-status tags and banners read of the session.
struct ZRRunStatusInput {
    ZRRunStatus run;
    std::string serverBase;
    std::optional<Guidance> guidance;
    std::string receiverError;
};

// The lobby's and game page's run status: the three tags and the warning
// banners, as parallel lists.
class ZRRunStatusPage final : public PageModel {
public:
    explicit ZRRunStatusPage(ZRRunStatusInput input);

    void update(ZRRunStatusInput input);
    ViewState snapshot() const override;

private:
    ZRRunStatusInput input_;
};

// The instruction beside the visible broadcast picker.
class ZRBroadcastManualRowPage final : public PageModel {
public:
    ViewState snapshot() const override;
};

}  // namespace tabloom
