#pragma once

#include <memory>

#include "platform/net/PathMonitor.h"

namespace tabloom::test {

// A path monitor the test reports paths through; updates run on the queue
// given to start(), as with the real one.
class FakePathMonitor final : public plat::PathMonitor {
public:
    void setUpdateHandler(UpdateHandler given) override { handler = std::move(given); }
    void start(plat::QueuePtr given) override { queue = std::move(given); }
    void cancel() override { cancelled = true; }
    void report(const plat::NetworkPath& path) {
        if (cancelled || !queue) return;
        queue->async([this, path] {
            if (!cancelled) handler(path);
        });
    }

    UpdateHandler handler;
    plat::QueuePtr queue;
    bool cancelled = false;
};

}  // namespace tabloom::test
