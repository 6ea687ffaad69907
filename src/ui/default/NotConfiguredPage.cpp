/*
 * Builds a fixed three-key view state from build values only: the display name, the not-configured
 * notice with its line breaks, and a version line that adds the build number in parentheses.
 */
#include "ui/default/NotConfiguredPage.h"

#include "core/AppInfo.h"
#include "shared/BuildEnvironment.h"
#include "ui/common/LineBreaks.h"
#include "ui/common/NotConfiguredNotice.h"

namespace tabloom {

ViewState NotConfiguredPage::snapshot() const {
    return {{"displayName", BuildEnvironment::string("CFBundleDisplayName")},
            {"message", LineBreaks::sentence(notConfiguredNotice, {"登录"})},
            {"versionLine", "版本 v" + AppInfo::version() + "(" + AppInfo::build() + ")"}};
}

}  // namespace tabloom
