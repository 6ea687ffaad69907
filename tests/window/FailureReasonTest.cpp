// Why a capture ended, in the floating window: every reason the program can
// give, whole, in every layout from its least size to its largest, set with
// the program's own measurer and read back as the painter draws it.
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "overlay/OverlayViewState.h"
#include "overlay/PipSizeLimits.h"
#include "session/CaptureReason.h"
#include "shell/OverlayPainter.h"
#include "ui/common/LineBreaks.h"
#include "window/WindowFixture.h"

namespace tabloom::test {
namespace {

using FailureReasonTest = OverlayStateFixture;

// A line break between two letters or digits cuts a word.
bool cutsAWord(const QStringList& lines) {
    static const QRegularExpression wordEnd("[A-Za-z0-9_]$");
    static const QRegularExpression wordStart("^[A-Za-z0-9_]");
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (wordEnd.match(lines[i]).hasMatch() && wordStart.match(lines[i + 1]).hasMatch()) return true;
    return false;
}

TEST_F(FailureReasonTest, EveryReasonIsWholeInEveryLayoutAtEverySize) {
    std::vector<std::string> reasons = CaptureReason::everyWording();
    ASSERT_GT(reasons.size(), 20u);
    std::vector<std::string> faults;
    int checked = 0;
    // Drawn as the painter draws it: whole, no ellipsis, no line starting
    // where the pages' line-break rule holds the break (inside a word).
    const auto check = [&](const LabelState& label, const std::string& whole, const std::string& where) {
        const QStringList lines = labelLines(label, measurer);
        std::string shown;
        std::set<std::size_t> starts;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QString line = lines[i];
            line.remove(QChar(0x2028));
            if (i > 0) starts.insert(shown.size());
            shown += LineBreaks::plain(line.toStdString());
        }
        std::string wanted = whole;
        std::erase(wanted, '\n');
        bool broken = cutsAWord(lines);
        for (const std::size_t held : LineBreaks::heldBreaks(wanted)) broken = broken || starts.count(held);
        ++checked;
        if (label.hidden || shown != wanted || broken)
            faults.push_back(where + ": \"" + lines.join("|").toStdString() + "\" in " +
                             std::to_string(label.frame.width) + "x" + std::to_string(label.frame.height));
    };
    for (const PipLayout layout : {PipLayout::block, PipLayout::strip, PipLayout::ddz}) {
        const PipSizeLimits limits = PipSizeLimits::of(layout, {1e9, 1e9});
        std::vector<double> widths;
        for (double width = limits.least.width; width < limits.largest.width; width += 40) widths.push_back(width);
        widths.push_back(limits.largest.width);
        for (const double width : widths) {
            const Size bounds = limits.fitted(width);
            for (const std::string title : {"录屏未能开始", "录屏已中断"}) {
                for (const std::string& reason : reasons) {
                    HUDFrame frame;
                    frame.text = title;
                    frame.state = PipState::out;
                    frame.detail = reason;
                    frame.platform = "wpk";
                    show(frame, layout, bounds);
                    const std::string at = " at " + std::to_string(static_cast<int>(bounds.width));
                    switch (layout) {
                        case PipLayout::block:
                            check(state.infoLabel, title, "block title" + at);
                            check(state.mainLabel, reason, "block " + reason + at);
                            break;
                        case PipLayout::strip:
                            check(state.stripMessageLabel, title + "  " + reason, "strip " + reason + at);
                            break;
                        case PipLayout::ddz:
                            check(state.ddzTitleLabel, title, "ddz title" + at);
                            check(state.ddzMainLabel, reason, "ddz " + reason + at);
                            break;
                    }
                }
            }
        }
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(faults.size(), 12); ++i) ADD_FAILURE() << faults[i];
    EXPECT_EQ(faults.size(), 0u) << "of " << checked;

    // The longest reason as the window paints it, at its least size and at
    // the widths the screens are looked at in, for a person to look at.
    const std::string longest = *std::max_element(reasons.begin(), reasons.end(), [](const auto& a, const auto& b) {
        return QString::fromStdString(a).size() < QString::fromStdString(b).size();
    });
    HUDFrame frame;
    frame.text = "录屏未能开始";
    frame.state = PipState::out;
    frame.detail = longest;
    frame.platform = "wpk";
    const std::filesystem::path shots = std::filesystem::path(TABLOOM_BINARY_DIR) / "ui-screenshots";
    std::filesystem::create_directories(shots);
    for (const auto& [layout, name] : {std::pair{PipLayout::block, "block"}, {PipLayout::strip, "strip"}, {PipLayout::ddz, "ddz"}}) {
        const PipSizeLimits limits = PipSizeLimits::of(layout, {1e9, 1e9});
        for (const double width : {limits.least.width, 320.0, 900.0}) {
            const Size bounds = limits.fitted(width);
            show(frame, layout, bounds);
            QImage image(static_cast<int>(bounds.width), static_cast<int>(bounds.height), QImage::Format_RGB32);
            image.fill(Qt::black);
            QPainter painter(&image);
            paintOverlay(painter, state, measurer);
            painter.end();
            image.save(QString::fromStdString(
                (shots / ("floating-failure-" + std::string(name) + "-" + std::to_string(int(bounds.width)) + ".png")).string()));
        }
    }
}

}  // namespace
}  // namespace tabloom::test
