#pragma once

#include "ui/common/PageModel.h"

namespace tabloom {

// The default look of a build whose environment is not configured: display
// name, the notice and the version line. It reads no session state.
class NotConfiguredPage final : public PageModel {
public:
    ViewState snapshot() const override;
};

}  // namespace tabloom
