#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/common/ModelWatch.h"
#include "ui/common/PageModel.h"

namespace tabloom {

class AppModel;
class BroadcastStarter;
class OverlayController;

// The QV session page: pineapple settings, the floating window, the session's
// status and error lines, the problem report and the record bar. It keeps
// only the report draft and its day; everything else is the model's or the
// starter's.
class QVSessionPage final : public PageModel {
public:
    struct Dependencies {
        std::shared_ptr<AppModel> model;
        std::shared_ptr<BroadcastStarter> starter;
        // The floating window; its own state decides the toggle.
        std::shared_ptr<OverlayController> overlay;
        // The days holding a diagnostics log, newest first.
        std::function<std::vector<std::string>()> logDays;
        // The last failed device binding's hint; empty when none.
        std::function<std::string()> bindingError;
    };

    explicit QVSessionPage(Dependencies dependencies);

    ViewState snapshot() const override;
    // "setEarlyAction" [bool], "setOpSpeed" [index], "setAiLevel" [index],
    // "togglePip", "record", "setReport" [text], "chooseDay" [day],
    // "submitReport".
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

    const std::string& report() const { return report_; }
    const std::optional<std::string>& reportDay() const { return reportDay_; }

private:
    bool recordEnabled() const;
    bool submitEnabled() const;
    void setEarlyAction(const std::vector<ViewValue>& arguments);
    void setOpSpeed(const std::vector<ViewValue>& arguments);
    void setAiLevel(const std::vector<ViewValue>& arguments);
    void toggleOverlay();
    void reloadLogDays();
    void reportBusyChanged();
    void putSettings(ViewState& state) const;
    void putSessionLines(ViewState& state) const;
    void putReport(ViewState& state) const;

    Dependencies deps_;
    std::string report_;
    std::optional<std::string> reportDay_;
    std::vector<std::string> logDays_;
    bool lastReportBusy_ = false;
    ModelWatch watch_{[this] { notifyChanged(); }};
    ModelWatch reportBusy_{[this] { reportBusyChanged(); }};
};

}  // namespace tabloom
