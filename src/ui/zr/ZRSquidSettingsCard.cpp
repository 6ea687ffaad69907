/*
 * Models the Squid multiplier card and its two edit sheets. The card row is derived from the input
 * at each snapshot: platform "aa" shows the multiplier table and every other platform shows the
 * chain. "openSheet" seeds a ChainEditor or TableEditor from the session's values, and sheet
 * actions change only that copy. "done", or "clear" on the table, hands the result to the session
 * through ZRSquidActions and drops the copy. snapshot always writes the card's keys, but writes
 * each sheet's keys only while its editor exists.
 */
#include "ui/zr/ZRSquidSettingsCard.h"
#include "ui/common/LineBreaks.h"
#include "ui/default/PipGuideContent.h"

namespace tabloom {
namespace {

// Which ways a stepper may still go: "-" down, "+" up.
std::string steps(int value, int lowest, int highest) {
    // For example, steps(5, 1, 9) gives "-+", steps(1, 1, 9) gives "+", and equal bounds give "".
    return std::string(value > lowest ? "-" : "") + (value < highest ? "+" : "");
}

}  // namespace

ZRSquidRow zrSquidRow(const ZRSquidInput& input) {
    ZRSquidRow row;
    // Only "aa" takes the table branch; there the tone is warning when no table is set and success
    // when one is. The chain branch keeps the defaults: table false and tone success.
    if (input.platform == "aa") {
        const auto& table = input.aaSquid.multiplierTable;
        row.table = true;
        row.title = "翻倍倍率表";
        row.detail = "仅翻倍 · 持有条数 → 倍率";
        row.value = table ? AaSquidSettings::tableText(*table) : "未设置";
        row.tone = table ? ZRTone::success : ZRTone::warning;
    } else {
        const auto& chain = input.squidManual.multipliers;
        row.title = "翻倍倍率";
        // The node count comes from the chain's size, so three multipliers give "3 个节点".
        row.detail = "仅翻倍 · " + std::to_string(chain.size()) + " 个节点";
        row.value = SquidManualSettings::chainText(chain);
    }
    // The label joins title and value with a full-width comma, so a screen reader hears the row as
    // one phrase.
    row.accessibilityLabel = row.title + "，" + row.value + "，修改";
    return row;
}

std::string zrSquidBroadcastLine(const ZRSquidInput& input) {
    // Three cases: not broadcasting gives an empty line; broadcasting with a session ID says the
    // change reaches the server now; broadcasting without one says it goes with hello.
    if (!input.broadcasting) return "";
    if (input.sessionID) return "录屏中修改会立刻交给服务器，下一次开轮起生效；本手已锁定的参数不变。";
    return "连上云识别后随 hello 交给服务器。";
}

ZRStatusTag zrSquidNodeTag(const ChainEditor& chain, std::size_t node) {
    // at() throws std::out_of_range for a node past the end of the values.
    const auto& value = chain.values().at(node);
    // An unchosen node is neutral whatever its validity; a chosen one is error when invalid and
    // success otherwise.
    if (!value) return {"未选", ZRTone::neutral, "circle.dashed"};
    const std::string text = "×" + std::to_string(*value);
    if (chain.invalid(node)) return {text, ZRTone::error, "xmark"};
    return {text, ZRTone::success, "checkmark"};
}

ZROptionCase zrOptionCase(bool selected, bool nodeInvalid, bool enabled) {
    // Order matters here: a selected option always shows its selection, and invalid beats valid
    // whatever enabled says. Disabled applies only to unselected options.
    if (selected && nodeInvalid) return ZROptionCase::selectedInvalid;
    if (selected) return ZROptionCase::selected;
    if (!enabled) return ZROptionCase::disabled;
    return ZROptionCase::other;
}

std::string zrOptionCaseName(ZROptionCase look) {
    switch (look) {
    case ZROptionCase::selectedInvalid: return "selectedInvalid";
    case ZROptionCase::selected: return "selected";
    case ZROptionCase::disabled: return "disabled";
    case ZROptionCase::other: break;
    }
    // Reached only for a value outside the four cases, which then reads as "other".
    return "other";
}

ZRSquidSettingsCard::ZRSquidSettingsCard(ZRSquidInput input, ZRSquidActions actions)
    : input_(std::move(input)), actions_(std::move(actions)) {}

void ZRSquidSettingsCard::update(ZRSquidInput input) {
    input_ = std::move(input);
    notifyChanged();
}

void ZRSquidSettingsCard::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    if (action == "openSheet") {
        // Each opening starts from the session's values: abandoned edits are gone.
        if (zrSquidRow(input_).table)
            table_.emplace(input_.aaSquid.multiplierTable.value_or(TableEditor::Table{{2, 2}}), Punctuation::fullWidth());
        else
            chain_.emplace(input_.squidManual.multipliers, Punctuation::fullWidth());
    } else if (action == "closeSheet") {
        // Closing drops both copies without handing anything back.
        chain_.reset();
        table_.reset();
    } else if (chain_) {
        performChain(action, arguments);
    } else if (table_) {
        performTable(action, arguments);
    } else {
        // With no sheet open, unknown actions return here and raise no change notice.
        return;
    }
    // Every action that reaches this point raises a notice, even one the editor ignored for a
    // missing argument.
    notifyChanged();
}

void ZRSquidSettingsCard::performChain(const std::string& action, const std::vector<ViewValue>& arguments) {
    // Arguments are read by position as optional integers; an action whose needed argument is
    // missing changes nothing.
    const auto first = integerArgument(arguments, 0);
    const auto second = integerArgument(arguments, 1);
    if (action == "count" && first) {
        chain_->setCount(static_cast<int>(*first));
    } else if (action == "choose" && first && second && *first >= 0) {
        chain_->choose(static_cast<std::size_t>(*first), static_cast<int>(*second));
    } else if (action == "reset") {
        chain_->reset();
    } else if (action == "done") {
        const auto complete = chain_->complete();
        // An incomplete chain keeps the sheet open, and nothing is handed back.
        if (!complete) return;
        // The copy is dropped before the callback, so any refresh the callback triggers already
        // sees the sheet closed.
        chain_.reset();
        // Starts from the session's current settings, so only the multipliers change.
        SquidManualSettings settings = input_.squidManual;
        settings.multipliers = *complete;
        if (actions_.setSquidManual) actions_.setSquidManual(settings);
    }
}

void ZRSquidSettingsCard::performTable(const std::string& action, const std::vector<ViewValue>& arguments) {
    const auto row = integerArgument(arguments, 0);
    const auto delta = integerArgument(arguments, 1);
    // The sign check keeps the size_t casts below from wrapping a negative row.
    const bool rowGiven = row && *row >= 0;
    if (action == "addRow") {
        table_->add();
    } else if (action == "removeRow" && rowGiven) {
        table_->remove(static_cast<std::size_t>(*row));
    } else if (action == "stepCount" && rowGiven && delta) {
        table_->stepCount(static_cast<std::size_t>(*row), static_cast<int>(*delta));
    } else if (action == "stepMultiplier" && rowGiven && delta) {
        table_->stepMultiplier(static_cast<std::size_t>(*row), static_cast<int>(*delta));
    } else if (action == "done" || action == "clear") {
        // Clearing needs no valid table: it means "not set".
        if (action == "done" && !table_->valid()) return;
        AaSquidSettings settings = input_.aaSquid;
        // "done" stores the edited rows; "clear" stores nullopt, which the card row then shows as
        // not set.
        settings.multiplierTable = action == "done" ? std::optional(table_->rows()) : std::nullopt;
        table_.reset();
        if (actions_.setAaSquid) actions_.setAaSquid(settings);
    }
}

ViewState ZRSquidSettingsCard::snapshot() const {
    ViewState state;
    // The card's keys are always present; the sheet keys follow, each sheet's only while it is
    // open.
    putCard(state);
    putChainSheet(state);
    putTableSheet(state);
    return state;
}

void ZRSquidSettingsCard::putCard(ViewState& state) const {
    const ZRSquidRow row = zrSquidRow(input_);
    state["note"] = LineBreaks::sentence("只在鱿鱼局生效。是不是鱿鱼局由服务器从牌桌自动识别，普通局、暴击局不用管。经典模式不用填。");
    state["rowTitle"] = row.title;
    state["rowDetail"] = row.detail;
    // A table row's count, unit and multiplier stay on one line.
    const bool tableSet = row.table && row.tone == ZRTone::success;
    // Only a set table goes through brokenAtBlanks; the not-set text and the chain text pass
    // unchanged.
    state["rowValue"] = tableSet ? LineBreaks::brokenAtBlanks(row.value) : row.value;
    state["rowTone"] = zrToneName(row.tone);
    state["rowLabel"] = row.accessibilityLabel;
    state["broadcastLine"] = zrSquidBroadcastLine(input_);
    state["resetLabel"] =
        "恢复默认（" + SquidManualSettings::chainText(SquidManualSettings::defaults.multipliers) + "）";
}

void ZRSquidSettingsCard::putChainSheet(ViewState& state) const {
    state["showMultiplierSheet"] = chain_.has_value();
    if (!chain_) return;
    const int count = chain_->count();
    std::vector<std::string> countLabels;
    for (int n = 1; n <= ChainEditor::maxNodes; ++n)
        countLabels.push_back(std::to_string(n) + " 个节点" + (n == count ? "，已选" : ""));
    std::vector<std::string> titles, tagTexts, tagTones, tagSymbols, notes, optionCases, optionLabels;
    for (std::size_t i = 0; i < chain_->values().size(); ++i) {
        const std::string number = std::to_string(i + 1);
        const ZRStatusTag tag = zrSquidNodeTag(*chain_, i);
        titles.push_back("第 " + number + " 个节点");
        tagTexts.push_back(tag.text);
        tagTones.push_back(zrToneName(tag.tone));
        tagSymbols.push_back(tag.symbol);
        notes.push_back(chain_->hint(i));
        // Options are stored node by node, so node i and option m sit at index i × (highestOption
        // − lowestOption + 1) + (m − lowestOption).
        for (int m = ChainEditor::lowestOption; m <= ChainEditor::highestOption; ++m) {
            // An unchosen node's empty optional never equals m, so none of its options reads as
            // selected.
            const bool selected = chain_->values()[i] == m;
            optionCases.push_back(zrOptionCaseName(zrOptionCase(selected, chain_->invalid(i), chain_->optionEnabled(i, m))));
            optionLabels.push_back("第 " + number + " 个节点 " + std::to_string(m) + " 倍" + (selected ? "，已选" : ""));
        }
    }
    // Worked out once and used for the save flag, the summary tone and the summary title.
    const bool complete = chain_->complete().has_value();
    // Widened to std::int64_t for the view state.
    state["nodeCount"] = static_cast<std::int64_t>(count);
    state["countLabels"] = countLabels;
    state["nodeTitles"] = titles;
    state["nodeTagTexts"] = tagTexts;
    state["nodeTagTones"] = tagTones;
    state["nodeTagSymbols"] = tagSymbols;
    state["nodeNotes"] = notes;
    // Seven per node, multipliers 2 to 8.
    state["optionCases"] = optionCases;
    state["optionLabels"] = optionLabels;
    state["chainCanSave"] = complete;
    state["chainSummaryTone"] = zrToneName(complete ? ZRTone::success : ZRTone::error);
    state["chainSummaryTitle"] = std::string(complete ? "当前设置" : "还不能保存");
    // The editor's text fills the summary whether or not the chain can be saved.
    state["chainSummaryDetail"] = chain_->text();
}

void ZRSquidSettingsCard::putTableSheet(ViewState& state) const {
    state["showAaTableSheet"] = table_.has_value();
    if (!table_) return;
    std::vector<std::string> titles, countLabels, multiplierLabels, countSteps, multiplierSteps, deleteLabels;
    const auto& rows = table_->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        // A row with fewer than two entries shows the lowest bound in place of each missing value.
        const int count = rows[i].size() > 0 ? rows[i][0] : TableEditor::lowestCount;
        const int multiplier = rows[i].size() > 1 ? rows[i][1] : TableEditor::lowestMultiplier;
        titles.push_back("第 " + number + " 行");
        countLabels.push_back("持有 " + std::to_string(count) + " 条");
        multiplierLabels.push_back("倍率 ×" + std::to_string(multiplier));
        // At highestCount only "-" is left; at lowestCount only "+".
        countSteps.push_back(steps(count, TableEditor::lowestCount, TableEditor::highestCount));
        multiplierSteps.push_back(steps(multiplier, TableEditor::lowestMultiplier, TableEditor::highestMultiplier));
        deleteLabels.push_back("删除第 " + number + " 行");
    }
    const bool valid = table_->valid();
    state["rowTitles"] = titles;
    state["rowCountLabels"] = countLabels;
    state["rowMultiplierLabels"] = multiplierLabels;
    state["rowCountSteps"] = countSteps;
    state["rowMultiplierSteps"] = multiplierSteps;
    state["rowDeleteLabels"] = deleteLabels;
    state["canDeleteRow"] = table_->canDelete();
    state["canAddRow"] = table_->canAdd();
    state["tableCanSave"] = valid;
    state["tableNote"] = drawnStepText("没设置倍率表时，翻倍鱿鱼手服务器不发建议，悬浮窗会提示设置。");
    state["tableSummaryTone"] = zrToneName(valid ? ZRTone::success : ZRTone::error);
    state["tableSummaryTitle"] = std::string(valid ? "当前设置" : "还不能保存");
    state["tableSummaryDetail"] =
        valid ? LineBreaks::brokenAtBlanks(AaSquidSettings::tableText(rows)) : std::string("持有条数要从小到大，倍率不能变小");
}

}  // namespace tabloom
