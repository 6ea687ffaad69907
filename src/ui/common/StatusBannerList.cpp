#include "ui/common/StatusBannerList.h"

#include "ui/common/LineBreaks.h"

namespace tabloom {

std::vector<StatusBanner> statusBanners(const std::string& serverBase, const std::optional<Guidance>& guidance,
                                        const std::string& receiverError) {
    std::vector<StatusBanner> banners;
    // Only an empty base is missing: blanks count as configured.
    if (serverBase.empty())
        banners.push_back({"server.rack", "amber", "安装包未配置云识别服务器", "请安装最新版本后再开始录屏。"});
    if (guidance) banners.push_back({"exclamationmark.triangle.fill", "amber", guidance->title, guidance->detail});
    if (!receiverError.empty())
        banners.push_back({"xmark.octagon.fill", "bad", "收帧服务异常", receiverError + "。请完全退出本 App 后重开。"});
    // Details, the gateway's too, wrap under their titles: drawn with no character alone on a line.
    for (StatusBanner& banner : banners) banner.detail = LineBreaks::sentence(banner.detail);
    return banners;
}

void putBanners(ViewState& state, const std::string& prefix, const std::vector<StatusBanner>& banners) {
    std::vector<std::string> symbols, tones, titles, details;
    for (const auto& banner : banners) {
        symbols.push_back(banner.symbol);
        tones.push_back(banner.tone);
        titles.push_back(banner.title);
        details.push_back(banner.detail);
    }
    state[prefix + "Symbols"] = symbols;
    state[prefix + "Tones"] = tones;
    state[prefix + "Titles"] = titles;
    state[prefix + "Details"] = details;
}

}  // namespace tabloom
