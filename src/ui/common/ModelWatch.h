#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/base/ObserverToken.h"
#include "session/Published.h"

namespace tabloom {

// The published values a page reads: any change of one calls `onChange`.
// Dropping the watch stops every observation.
class ModelWatch {
public:
    explicit ModelWatch(std::function<void()> onChange) : onChange_(std::move(onChange)) {}
    ModelWatch(const ModelWatch&) = delete;
    ModelWatch& operator=(const ModelWatch&) = delete;

    template <class... Values>
    void watch(Values&... values) {
        (tokens_.push_back(values.observe([this](const auto&) { onChange_(); })), ...);
    }

private:
    std::function<void()> onChange_;
    std::vector<plat::ObserverToken> tokens_;
};

}  // namespace tabloom
