#pragma once

#include <memory>

#include "platform/files/Bundle.h"

namespace tabloom::test {

// Makes `values` the main bundle for the life of the object.
class ScopedBundle {
public:
    explicit ScopedBundle(plat::Bundle::Dictionary values) {
        plat::Bundle::setMain(std::make_shared<const plat::Bundle>(std::move(values)));
    }
    ~ScopedBundle() { plat::Bundle::setMain(nullptr); }
    ScopedBundle(const ScopedBundle&) = delete;
    ScopedBundle& operator=(const ScopedBundle&) = delete;
};

}  // namespace tabloom::test
