#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/AaSquidSettings.h"
#include "core/SquidManualSettings.h"
#include "ui/common/ChainEditor.h"
#include "ui/common/ModelWatch.h"
#include "ui/common/PageModel.h"
#include "ui/common/TableEditor.h"

namespace tabloom {

class AppModel;

// The Squid-mode card and its two sheets: the card shows the model's chain
// or table; a sheet edits a copy that only "完成" or clearing hands back.
class SquidCardPage final : public PageModel {
public:
    struct Commands {
        std::function<void(const SquidManualSettings&)> setSquidManual;
        std::function<void(const AaSquidSettings&)> setAaSquid;
    };

    SquidCardPage(std::shared_ptr<AppModel> model, Commands commands);

    ViewState snapshot() const override;
    // "openSheet", "closeSheet"; the chain sheet's "count" [n], "choose"
    // [node, option], "reset", "done"; the table sheet's "addRow",
    // "removeRow" [row], "stepCount" [row, delta], "stepMultiplier" [row,
    // delta], "done", "clear".
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

private:
    bool tableMode() const;
    void performChain(const std::string& action, const std::vector<ViewValue>& arguments);
    void performTable(const std::string& action, const std::vector<ViewValue>& arguments);
    void putCard(ViewState& state) const;
    void putChainSheet(ViewState& state) const;
    void putTableSheet(ViewState& state) const;

    std::shared_ptr<AppModel> model_;
    Commands commands_;
    std::optional<ChainEditor> chain_;
    std::optional<TableEditor> table_;
    ModelWatch watch_{[this] { notifyChanged(); }};
};

}  // namespace tabloom
