/*
 * Keeps the run-status input it is given and turns it into parallel lists for the view. There is
 * one entry per run tag, and one per banner from zrStatusBanners; index i of each list belongs to
 * the same item. update swaps in new input and raises a change notice so the view takes a fresh
 * snapshot. The broadcast row page reads only the build's display name.
 */
#include "ui/zr/ZRRunStatusPage.h"

#include "shared/BuildEnvironment.h"

namespace tabloom {

ZRRunStatusPage::ZRRunStatusPage(ZRRunStatusInput input) : input_(std::move(input)) {}

void ZRRunStatusPage::update(ZRRunStatusInput input) {
    input_ = std::move(input);
    notifyChanged();
}

// The text, tone and symbol of each tag go into separate lists of equal length, so the view must
// pair them by index; the banners work the same way.
ViewState ZRRunStatusPage::snapshot() const {
    std::vector<std::string> tagTexts, tagTones, tagSymbols;
    for (const ZRStatusTag& tag : input_.run.tags()) {
        tagTexts.push_back(tag.text);
        tagTones.push_back(zrToneName(tag.tone));
        tagSymbols.push_back(tag.symbol);
    }
    std::vector<std::string> tones, symbols, titles, details;
    // The banners are recomputed at each snapshot from the server base, the guidance and the
    // receiver error; none of them are cached.
    for (const ZRBannerItem& banner : zrStatusBanners(input_.serverBase, input_.guidance, input_.receiverError)) {
        tones.push_back(zrToneName(banner.tone));
        symbols.push_back(banner.symbol);
        titles.push_back(banner.title);
        details.push_back(banner.detail);
    }
    return {{"tagTexts", tagTexts},       {"tagTones", tagTones},         {"tagSymbols", tagSymbols},
            {"bannerTones", tones},       {"bannerSymbols", symbols},     {"bannerTitles", titles},
            {"bannerDetails", details}};
}

ViewState ZRBroadcastManualRowPage::snapshot() const {
    // The display name is read from the build environment each time a snapshot is taken.
    return {{"instruction", zrManualRowText(BuildEnvironment::string("CFBundleDisplayName"))}};
}

}  // namespace tabloom
