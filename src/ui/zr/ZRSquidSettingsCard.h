#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/AaSquidSettings.h"
#include "core/SquidManualSettings.h"
#include "ui/common/ChainEditor.h"
#include "ui/common/PageModel.h"
#include "ui/common/TableEditor.h"
#include "ui/zr/ZRTone.h"

namespace tabloom {

struct ZRSquidInput {
    std::string platform;
    SquidManualSettings squidManual;
    AaSquidSettings aaSquid;
    bool broadcasting = false;
    std::optional<std::string> sessionID;
};

// What a saved sheet hands the session: the current settings with the
// edited chain or table in place.
struct ZRSquidActions {
    std::function<void(const SquidManualSettings&)> setSquidManual;
    std::function<void(const AaSquidSettings&)> setAaSquid;
};

// The card's one setting row: the chain on every platform but "aa", the table on "aa".
struct ZRSquidRow {
    bool table = false;
    std::string title;
    std::string detail;
    std::string value;
    ZRTone tone = ZRTone::success;
    std::string accessibilityLabel;
    bool operator==(const ZRSquidRow&) const = default;
};
ZRSquidRow zrSquidRow(const ZRSquidInput& input);
// When a change reaches the server; empty while not broadcasting.
std::string zrSquidBroadcastLine(const ZRSquidInput& input);

// A node's tag in the chain sheet.
ZRStatusTag zrSquidNodeTag(const ChainEditor& chain, std::size_t node);

// Which look a multiplier option of the chain sheet takes; the first that applies wins.
enum class ZROptionCase { selectedInvalid, selected, disabled, other };
ZROptionCase zrOptionCase(bool selected, bool nodeInvalid, bool enabled);
std::string zrOptionCaseName(ZROptionCase look);

// The game page's Squid-mode card of "wpk" and "aa" with its two sheets:
// the card shows the session's chain or table; a sheet edits a copy that
// only "完成" or clearing hands back.
class ZRSquidSettingsCard final : public PageModel {
public:
    ZRSquidSettingsCard(ZRSquidInput input, ZRSquidActions actions);

    void update(ZRSquidInput input);
    ViewState snapshot() const override;
    // "openSheet" (the row's sheet), "closeSheet"; the chain sheet's "count"
    // [n], "choose" [node, option], "reset", "done"; the table sheet's
    // "addRow", "removeRow" [row], "stepCount" [row, delta], "stepMultiplier"
    // [row, delta], "done", "clear".
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

private:
    void performChain(const std::string& action, const std::vector<ViewValue>& arguments);
    void performTable(const std::string& action, const std::vector<ViewValue>& arguments);
    void putCard(ViewState& state) const;
    void putChainSheet(ViewState& state) const;
    void putTableSheet(ViewState& state) const;

    ZRSquidInput input_;
    ZRSquidActions actions_;
    // A working copy exists exactly while its sheet is shown.
    std::optional<ChainEditor> chain_;
    std::optional<TableEditor> table_;
};

}  // namespace tabloom
