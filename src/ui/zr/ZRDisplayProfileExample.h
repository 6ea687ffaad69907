#pragma once

#include <string>
#include <vector>

#include "ui/common/PageModel.h"

namespace tabloom {

// One picture of the example sheet: a wrong (default) or a right table setting.
struct ZRExamplePicture {
    bool ok = false;
    std::string image;
    std::string label;
    bool operator==(const ZRExamplePicture&) const = default;
};

// The table display settings recognition needs, for a platform: AaPoker for
// "aa", the WePoker variant for every other key.
struct ZRDisplayProfileExample {
    std::string title;
    // The default settings, then the required ones.
    ZRExamplePicture left;
    ZRExamplePicture right;
    std::string instructions;
};
ZRDisplayProfileExample zrDisplayProfileExample(const std::string& platform);

// The requirement check-list of the game page's setup card.
struct ZRSetupChecklist {
    std::string introduction;
    // (title, detail) pairs.
    std::vector<std::pair<std::string, std::string>> requirements;
};
ZRSetupChecklist zrSetupChecklist(const std::string& platform);

// The example sheet's texts for the platform of argument "platform".
class ZRDisplayProfileExampleSheet final : public PageModel {
public:
    explicit ZRDisplayProfileExampleSheet(std::string platform) : platform_(std::move(platform)) {}
    ViewState snapshot() const override;
    void updateArguments(const ViewState& arguments) override {
        platform_ = textNamed(arguments, "platform");
        notifyChanged();
    }

private:
    std::string platform_;
};

}  // namespace tabloom
