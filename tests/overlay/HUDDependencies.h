/*
 * Builds the dependency bundle a test's RemoteHUD controller runs on, moving in the shared handles
 * and pointing at the caller's measurer and diagnostics file.
 */
#pragma once

#include <memory>
#include <utility>

#include "overlay/RemoteHUD.h"

namespace tabloom::test {

// What a test's floating-window controller runs on; every test window wears the "mx" brand.
inline RemoteHUD::Dependencies hudDependencies(std::shared_ptr<PipPlatform> platform,
                                               std::shared_ptr<plat::AppLifecycle> lifecycle, plat::QueuePtr mainQueue,
                                               std::shared_ptr<const plat::Defaults> defaults,
                                               const TextMeasurer& measurer, DiagFile* diagFile) {
    RemoteHUD::Dependencies d;
    d.platform = std::move(platform);
    d.lifecycle = std::move(lifecycle);
    d.mainQueue = std::move(mainQueue);
    d.defaults = std::move(defaults);
    d.brand = "mx";
    // Only the address is stored, so the measurer must outlive the bundle and any controller built
    // from it.
    d.measurer = &measurer;
    d.diagFile = diagFile;
    return d;
}

}  // namespace tabloom::test
