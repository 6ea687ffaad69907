#pragma once

#include "ui/common/PageModel.h"

namespace tabloom {

// The ZR skin's screen of a build whose environment is not configured.
class ZRUnavailablePage final : public PageModel {
public:
    ViewState snapshot() const override;
};

}  // namespace tabloom
