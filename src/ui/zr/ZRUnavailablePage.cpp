#include "ui/zr/ZRUnavailablePage.h"

#include "core/AppInfo.h"
#include "shared/BuildEnvironment.h"
#include "ui/common/LineBreaks.h"
#include "ui/common/NotConfiguredNotice.h"

namespace tabloom {

ViewState ZRUnavailablePage::snapshot() const {
    // Full-width parentheses and no "v": the ZR skin's own spelling.
    return {{"displayName", BuildEnvironment::string("CFBundleDisplayName")},
            {"message", LineBreaks::sentence(notConfiguredNotice, {"登录"})},
            {"versionLine", "版本 " + AppInfo::version() + "（" + AppInfo::build() + "）"}};
}

}  // namespace tabloom
