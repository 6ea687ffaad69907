/*
 * Shows the Squid card from the model's stored chain or multiplier table, and runs one of two
 * editing sheets: platform "aa" edits a table, every other platform edits a chain. Opening a sheet
 * copies the model's value into an optional editor, and later actions go to whichever editor is
 * present. Only a completed "done" or the table's "clear" hands a result to the injected commands
 * and closes the sheet. snapshot assembles the card fields and, when a sheet is open, that sheet's
 * fields, so the view sees both at once. Each handled action ends in notifyChanged, and model
 * changes reach the view through the watch.
 */
#include "ui/default/SquidCardPage.h"

#include "session/AppModel.h"
#include "ui/common/LineBreaks.h"
#include "ui/default/PipGuideContent.h"

namespace tabloom {
namespace {

// Both labels are reused for the widest-label fields, so a row's text and the reserved layout
// width come from one format.
std::string countLabel(int count) { return "持有 " + std::to_string(count) + " 条"; }
std::string multiplierLabel(int multiplier) { return "×" + std::to_string(multiplier); }

}  // namespace

SquidCardPage::SquidCardPage(std::shared_ptr<AppModel> model, Commands commands)
    : model_(std::move(model)), commands_(std::move(commands)) {
    watch_.watch(model_->platform, model_->squidManual, model_->aaSquid, model_->broadcasting, model_->sessionID);
}

bool SquidCardPage::tableMode() const { return *model_->platform == "aa"; }

void SquidCardPage::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    if (action == "openSheet") {
        // A stored table is copied into the editor, and with none stored it starts from a default
        // built from {2, 2}; emplace replaces an editor of the same kind that is already open.
        if (tableMode())
            table_.emplace(model_->aaSquid->multiplierTable.value_or(TableEditor::Table{{2, 2}}), Punctuation::ascii());
        else
            chain_.emplace(model_->squidManual->multipliers, Punctuation::ascii());
    } else if (action == "closeSheet") {
        // Closing drops both editors without handing anything back, so unsaved edits are
        // discarded.
        chain_.reset();
        table_.reset();
    } else if (chain_) {
        performChain(action, arguments);
    } else if (table_) {
        performTable(action, arguments);
    } else {
        return;
    }
    notifyChanged();
}

void SquidCardPage::performChain(const std::string& action, const std::vector<ViewValue>& arguments) {
    // An action whose needed argument yields no integer matches no branch, and perform still
    // redraws afterwards.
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
        // An incomplete chain keeps the sheet open so the user can finish it.
        if (!complete) return;
        // The editor is closed before the command runs, so a redraw triggered during the command
        // already sees the sheet gone.
        chain_.reset();
        if (commands_.setSquidManual) commands_.setSquidManual(SquidManualSettings{*complete});
    }
}

void SquidCardPage::performTable(const std::string& action, const std::vector<ViewValue>& arguments) {
    const auto row = integerArgument(arguments, 0);
    const auto delta = integerArgument(arguments, 1);
    // Row actions need a non-negative row, since the index is cast to size_t; addRow, done and
    // clear take no arguments.
    const bool rowGiven = row && *row >= 0;
    if (action == "addRow") {
        table_->add();
    } else if (action == "removeRow" && rowGiven) {
        table_->remove(static_cast<std::size_t>(*row));
    } else if (action == "stepCount" && rowGiven && delta) {
        table_->stepCount(static_cast<std::size_t>(*row), static_cast<int>(*delta));
    } else if (action == "stepMultiplier" && rowGiven && delta) {
        table_->stepMultiplier(static_cast<std::size_t>(*row), static_cast<int>(*delta));
    } else if (action == "done") {
        // An invalid table keeps the sheet open; the rows are copied out before reset destroys the
        // editor that holds them.
        if (!table_->valid()) return;
        const auto rows = table_->rows();
        table_.reset();
        if (commands_.setAaSquid) commands_.setAaSquid(AaSquidSettings{rows});
    } else if (action == "clear") {
        table_.reset();
        // Clearing stores an empty table, which the card then shows as not set.
        if (commands_.setAaSquid) commands_.setAaSquid(AaSquidSettings{std::nullopt});
    }
}

ViewState SquidCardPage::snapshot() const {
    ViewState state;
    putCard(state);
    putChainSheet(state);
    putTableSheet(state);
    return state;
}

void SquidCardPage::putCard(ViewState& state) const {
    const auto& chain = model_->squidManual->multipliers;
    const auto& table = model_->aaSquid->multiplierTable;
    state["tableMode"] = tableMode();
    state["note"] = LineBreaks::sentence("只在鱿鱼局生效。是不是鱿鱼局由服务器从牌桌自动识别,普通局、暴击局不用管。经典模式不用填。");
    // The same text feeds both the visible table line and its spoken label.
    const std::string tableText = table ? AaSquidSettings::tableText(*table) : std::string("未设置");
    // A row's count, unit and multiplier stay on one line.
    state["tableText"] = LineBreaks::brokenAtBlanks(tableText);
    state["tableSet"] = table.has_value();
    state["tableAccessible"] = "翻倍倍率表," + tableText + ",修改";
    std::vector<std::string> chainItems;
    for (int value : chain) chainItems.push_back("×" + std::to_string(value));
    state["chainItems"] = chainItems;
    // The caption counts the stored nodes; for example, three multipliers give "3 个节点".
    state["chainCaption"] = "仅翻倍 · " + std::to_string(chain.size()) + " 个节点";
    state["chainAccessible"] = "翻倍倍率," + SquidManualSettings::chainText(chain) + ",修改";
    state["showStatus"] = *model_->broadcasting;
    // The text depends on whether a session ID exists, while whether it shows follows broadcasting
    // alone.
    state["status"] = model_->sessionID->has_value()
                          ? std::string("录屏中修改会立刻交给服务器,下一次开轮起生效;本手已锁定的参数不变。")
                          : std::string("连上云识别后随 hello 交给服务器。");
    state["resetLabel"] = "恢复默认(" + SquidManualSettings::chainText(SquidManualSettings::defaults.multipliers) + ")";
}

void SquidCardPage::putChainSheet(ViewState& state) const {
    state["chainSheet"] = chain_.has_value();
    if (!chain_) return;
    std::vector<std::string> headers, tones, hints, floors, chosen;
    for (std::size_t i = 0; i < chain_->values().size(); ++i) {
        const auto& value = chain_->values()[i];
        headers.push_back(value ? "×" + std::to_string(*value) : std::string("未选"));
        // A node the editor flags is marked bad even if chosen; otherwise it is ok when chosen and
        // dim while still empty.
        tones.push_back(chain_->invalid(i) ? "bad" : value ? "ok" : "dim");
        hints.push_back(chain_->hint(i));
        floors.push_back(std::to_string(chain_->floor(i)));
        // Unchosen nodes send an empty string, so every per-node list keeps the same length and
        // indexing.
        chosen.push_back(value ? std::to_string(*value) : std::string());
    }
    state["nodeHeaders"] = headers;
    state["nodeTones"] = tones;
    state["nodeHints"] = hints;
    state["nodeFloors"] = floors;
    state["nodeChosen"] = chosen;
    state["nodeCount"] = static_cast<std::int64_t>(chain_->count());
    state["chainComplete"] = chain_->complete().has_value();
    state["chainText"] = chain_->text();
}

void SquidCardPage::putTableSheet(ViewState& state) const {
    state["tableSheet"] = table_.has_value();
    if (!table_) return;
    std::vector<std::string> counts, multipliers;
    for (const auto& row : table_->rows()) {
        // A row shorter than two values gets an empty label in that column rather than being
        // skipped, keeping both lists aligned with the row indices that removeRow and the step
        // actions use.
        counts.push_back(row.size() > 0 ? countLabel(row[0]) : "");
        multipliers.push_back(row.size() > 1 ? multiplierLabel(row[1]) : "");
    }
    state["rowCountLabels"] = counts;
    state["rowMultiplierLabels"] = multipliers;
    // What the rows are laid out for, so that a step never moves their buttons.
    state["widestCountLabel"] = countLabel(TableEditor::highestCount);
    state["widestMultiplierLabel"] = multiplierLabel(TableEditor::highestMultiplier);
    state["tableValid"] = table_->valid();
    state["tableStatus"] = table_->status();
    state["tableNote"] = drawnStepText("没设置倍率表时,翻倍鱿鱼手服务器不发建议,悬浮窗会提示设置。");
    state["canAddRow"] = table_->canAdd();
    state["canDeleteRow"] = table_->canDelete();
}

}  // namespace tabloom
