/*
 * Reads build settings from the main bundle, treating absent keys as empty strings, and derives
 * the brand, the settings scope and keychain service names from them.
 */
#include "shared/BuildEnvironment.h"

#include "platform/files/Bundle.h"

namespace tabloom::BuildEnvironment {

std::string string(const std::string& key) { return plat::Bundle::main()->string(key).value_or(""); }

bool isReady() { return string("TabloomEnvironmentReady") == "YES"; }

std::string environment() { return string("TabloomEnvironment"); }

std::string brand() {
    std::string value = string("TabloomBrand");
    return value.empty() ? "mx" : value;
}

std::string settingsScope() {
    std::string currentBrand = brand();
    // The default brand adds nothing: "production" with "mx" gives "production", and with "qv"
    // gives "production-qv".
    return currentBrand == "mx" ? environment() : environment() + "-" + currentBrand;
}

std::string keychainService(const std::string& word) {
    const std::string env = environment();
    const std::string currentBrand = brand();
    // The checks run in order, so the qv brand in either environment takes the settings-scope form
    // before the plainer ones; any other environment falls through to the last prefix.
    if ((env == "tabloom-test" || env == "production") && currentBrand == "qv")
        return "com.quorvel.tabloom." + settingsScope() + "." + word;
    if (env == "tabloom-test") return "com.quorvel.tabloom.tabloomtest." + word;
    if (env == "production" && currentBrand == "zr") return "com.quorvel.tabloom.production-zr." + word;
    if (env == "production") return "com.quorvel.tabloom.production." + word;
    return "nx.varrel.qadi." + word;
}

std::string supportMarkdown() {
    return "如需人工处理可前往 [" + string("TabloomSupportHost") + "](" + string("TabloomSupportURL") +
           ") 在线客服随时为您服务";
}

}  // namespace tabloom::BuildEnvironment
