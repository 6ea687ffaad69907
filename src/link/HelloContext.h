#pragma once

#include <map>
#include <string>

#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>

#include "link/CaptureSettings.h"
#include "link/DeviceDescriptor.h"

namespace tabloom {

// Flat gateway settings keys ("advice_model", "early_action", ...) and their JSON values.
using GatewaySettings = std::map<std::string, nlohmann::json>;

// What the session controller hands the general gateway client to open a session.
struct HelloContext {
    boost::urls::url streamURL;
    std::string platform;
    // Travels only inside the hello's credentials.
    std::string wsToken;
    std::string machineID;
    DeviceDescriptor device;
    CaptureSettings capture;
    GatewaySettings settings;
};

}  // namespace tabloom
