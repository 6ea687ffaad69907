/*
 * Assembles the hello for a stream session: a device descriptor built from DeviceInfo and AppInfo,
 * plus the current platform, token, machine ID, capture settings, and the manual and model
 * settings as reduced by helloSettings for that platform.
 */
#include "core/AppInfo.h"
#include "platform/desktop/DeviceInfo.h"
#include "session/AppModel.h"
#include "session/HelloSettings.h"

namespace tabloom {

DeviceDescriptor AppModel::deviceDescriptor(const plat::DeviceInfo& device) {
    // The system field joins name and version with one space.
    return {device.machine(), device.systemName() + " " + device.systemVersion(), device.name(), AppInfo::version(),
            AppInfo::build()};
}

HelloContext AppModel::helloContext(boost::urls::url_view streamURL, const std::string& token) const {
    HelloContext context;
    context.streamURL = streamURL;
    context.platform = *platform;
    context.wsToken = token;
    context.machineID = credentials_->machineID();
    context.device = deviceDescriptor(*services_.device);
    context.capture = *capture;
    context.settings = helloSettings(*platform, {*squidManual, *aaSquid, *selectedAdviceModel, *pineappleSettings});
    return context;
}

}  // namespace tabloom
