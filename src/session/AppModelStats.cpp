/*
 * Runs the once-a-second stats tick. Each tick first settles any held open-platform set, then
 * copies the active uplink's stats, the loopback receiver's counters and the extension's heartbeat
 * from the app-group defaults. sessionIsDdz_ picks the active uplink.
 */
#include "link/DdzUplink.h"
#include "link/StreamUplink.h"
#include "platform/base/Clock.h"
#include "platform/files/Defaults.h"
#include "session/AppModel.h"

namespace tabloom {

VideoUplink& AppModel::activeUplink() const {
    if (sessionIsDdz_) return *ddzUplink;
    return *uplink;
}

void AppModel::refreshStats() {
    settleOpenPlatforms();
    // Assigned every tick, changed or not: observers hear from the model once a second.
    uplinkStats = activeUplink().statsSnapshot();
    loopback = receiver->countersSnapshot();
    extensionHeartbeat = readExtensionHeartbeat(services_.appGroupDefaults(), services_.clock->wallMs());
}

std::optional<ExtensionHeartbeat> AppModel::readExtensionHeartbeat(const std::shared_ptr<plat::Defaults>& appGroup,
                                                                   std::int64_t nowWallMs) {
    // Without an app-group suite there is no heartbeat to read.
    if (!appGroup) return std::nullopt;
    return ExtensionHeartbeat::read(appGroup->object(ExtensionHeartbeat::recordKey), nowWallMs);
}

}  // namespace tabloom
