// The problem report: the model's own refusals, then the uploader, whose
// answer is published on the main queue.
#include "session/AppModel.h"

namespace tabloom {

void AppModel::submitLogReport(const std::string& description, const std::optional<std::string>& day) {
    if (*logReportBusy) return;
    if (GameCatalog::mahjongPlatforms().contains(*platform)) {
        logReportMessage = "麻将暂不支持上报日志";
        logReportOK = false;
        return;
    }
    auto base = accountBase();
    if (!base) {
        logReportMessage = "登录服务地址未配置";
        logReportOK = false;
        return;
    }
    logReportBusy = true;
    logReportMessage = "";
    logReportOK = false;

    const std::string gameType = GameCatalog::ddzPlatforms().contains(*platform) ? "ddz" : "holdem";
    const std::uint64_t noted = authGeneration_;
    services_.submitLogReport(
        *base, credentials_->token(), loginPlatformName(), gameType, description, day, lastSessionID,
        [weak = weak_from_this(), mainQueue = queue(), noted](std::optional<std::string> error) {
            mainQueue->async([weak, error, noted] {
                auto self = weak.lock();
                if (!self) return;
                self->log_.log(error ? "日志上报 失败:" + *error : std::string("日志上报 成功"));
                // The account that sent it signed out: its outcome is not the next one's to see.
                if (self->authGeneration_ != noted) return;
                self->logReportBusy = false;
                self->logReportOK = !error;
                self->logReportMessage = error.value_or("已上报,感谢反馈");
            });
        });
}

}  // namespace tabloom
