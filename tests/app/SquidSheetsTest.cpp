// The Squid sheets of both skins in the real window: each opened from its
// card, closed by each of its buttons and by Escape, and the window resized
// three times after the close, with no crash and no QML warning.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "app/SkinnedApp.h"
#include "core/AaSquidSettings.h"
#include "session/AppModel.h"

namespace tabloom {
namespace {

using test::RunningApp;
using test::waitFor;

const QString escape = "Escape";
// The main window's least width.
const int narrowest = 320;

struct SheetSkin {
    std::string brand;
    const test::SignInScreen& signIn;
    QString gameTile, gamePage, platformRow, squidRow, cancel, done;
};

class SquidSheets : public test::SkinnedAppTest, public ::testing::WithParamInterface<const char*> {
protected:
    static SheetSkin skin(const std::string& brand) {
        if (brand == "zr")
            return {"zr", test::zrSignIn(), "zrGame_holdem", "zrGamePageView", "zrPlatformRow_", "zrSquidRow",
                    "zrSheetCancel", "zrSheetSave"};
        return {"", test::defaultSignIn(), "gameTile_holdem", "gamePageView", "platformRow_", "squidRow",
                "sheetCancel", "sheetDone"};
    }
};

TEST_P(SquidSheets, SurviveAResizeAfterEachWayOfClosing) {
    const SheetSkin s = skin(GetParam());
    ASSERT_NO_FATAL_FAILURE(useBrand(s.brand));
    RunningApp app;
    ASSERT_NO_FATAL_FAILURE(enterGame(app, s.signIn, s.gameTile, s.gamePage));

    // "wpk" edits the chain, "aa" the table.
    for (const std::string platform : {"wpk", "aa"}) {
        SCOPED_TRACE(platform);
        const QString row = s.platformRow + QString::fromStdString(platform);
        ASSERT_TRUE(app.waitForItem(row));
        app.click(row);
        const bool switched = waitFor([&] { return *app.model()->platform == platform; });
        if (!switched) app.screenshot("squid-switch-failed.png");
        ASSERT_TRUE(switched);
        for (const QString& way : {s.done, s.cancel, escape}) {
            SCOPED_TRACE(way.toStdString());
            ASSERT_TRUE(app.waitForItem(s.squidRow));
            app.click(s.squidRow);
            ASSERT_TRUE(app.waitForItem(s.done)) << "the sheet did not open";
            const QString shot = QString::fromStdString((s.brand.empty() ? "default" : s.brand) + "-squid-sheet-" + platform);
            if (way == s.done) {
                app.screenshot(shot + ".png");
                app.resizeTo(narrowest);
                app.screenshot(shot + "-narrow.png");
                app.resizeTo(430);
            }
            if (way == escape)
                QTest::keyClick(app.window(), Qt::Key_Escape);
            else
                app.click(way);
            ASSERT_TRUE(waitFor([&] { return app.item(s.done) == nullptr && app.item(s.cancel) == nullptr; }))
                << "the sheet stayed open";
            for (const int width : {narrowest, 600, 430}) app.resizeTo(width);
            ASSERT_TRUE(app.waitForItem(s.squidRow)) << "the card is gone after the resize";
        }
    }
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

// Where `item` is drawn in the window; a text to the end of its last glyph.
QRectF boxOf(const QQuickItem* item) {
    const qreal width = item->inherits("QQuickText") ? item->property("contentWidth").toReal() : item->width();
    return QRectF(item->mapToScene(QPointF(0, 0)), QSizeF(width, item->height()));
}

// A stepper's label, "−" and "+", in the order they are drawn.
std::vector<const QQuickItem*> stepperParts(const QQuickItem* stepper) {
    std::vector<const QQuickItem*> parts;
    for (const QQuickItem* child : stepper->childItems())
        if (child->inherits("QQuickText") || child->inherits("QQuickRectangle")) parts.push_back(child);
    return parts;
}

// The faults of one row of the table as drawn: a label closer to its "−"
// than the stepper's spacing, steppers or the delete button closer than
// the row's spacing, anything outside the row.
void expectRowSpaced(const RunningApp& app, int row) {
    SCOPED_TRACE(row);
    const QQuickItem* count = app.item(QString("squidTableCount_%1").arg(row));
    const QQuickItem* multiplier = app.item(QString("squidTableMultiplier_%1").arg(row));
    const QQuickItem* remove = app.item(QString("squidTableRemove_%1").arg(row));
    ASSERT_TRUE(count && multiplier && remove);
    const QQuickItem* grid = count->parentItem();
    const qreal across = grid->property("columnSpacing").toReal(), down = grid->property("rowSpacing").toReal();
    std::vector<QRectF> steppers;
    for (const QQuickItem* stepper : {count, multiplier}) {
        const std::vector<const QQuickItem*> parts = stepperParts(stepper);
        ASSERT_EQ(parts.size(), 3u);
        const QRectF label = boxOf(parts[0]), minus = boxOf(parts[1]);
        EXPECT_GE(minus.left() - label.right(), stepper->property("spacing").toReal() - 0.5)
            << parts[0]->property("text").toString().toStdString() << " runs into its −";
        steppers.push_back(label.united(boxOf(parts[2])));
    }
    if (steppers[1].top() < steppers[0].bottom())
        EXPECT_GE(steppers[1].left() - steppers[0].right(), across - 0.5) << "the steppers side by side";
    else
        EXPECT_GE(steppers[1].top() - steppers[0].bottom(), down - 0.5) << "the steppers one above the other";
    const QRectF del = boxOf(remove);
    EXPECT_GE(del.left() - std::max(steppers[0].right(), steppers[1].right()), across - 0.5) << "the delete button";
    const QRectF inside = boxOf(grid);
    EXPECT_GE(std::min(steppers[0].left(), steppers[1].left()), inside.left() - 0.5);
    EXPECT_LE(del.right(), inside.right() + 0.5) << "the row leaves its box";
}

class SquidTableRows : public test::SkinnedAppTest {};

// Long counts and multipliers in the default skin's table keep their
// spacing at the window's least width and a wide one; a step on a row
// moves none of its buttons.
TEST_F(SquidTableRows, KeepTheirSpacingAtTheLeastWidth) {
    ASSERT_NO_FATAL_FAILURE(useBrand(""));
    RunningApp app;
    ASSERT_NO_FATAL_FAILURE(enterGame(app, test::defaultSignIn(), "gameTile_holdem", "gamePageView"));
    app.model()->aaSquid = AaSquidSettings{std::vector<std::vector<int>>{{4, 2}, {9, 20}, {15, 999}}};
    ASSERT_TRUE(app.waitForItem("platformRow_aa"));
    app.click("platformRow_aa");
    ASSERT_TRUE(waitFor([&] { return *app.model()->platform == "aa"; }));
    ASSERT_TRUE(app.waitForItem("squidRow"));
    app.click("squidRow");
    ASSERT_TRUE(app.waitForItem("squidTableRemove_2")) << "the sheet did not open with its rows";
    for (const int width : {narrowest, 900}) {
        SCOPED_TRACE(width);
        app.resizeTo(width);
        // Layouts settle over a few polishes after a resize.
        waitFor([] { return false; }, std::chrono::milliseconds(150));
        const auto buttonAt = [&](const QString& name) { return boxOf(app.item(name)).topLeft(); };
        const QPointF down = buttonAt("squidTableCount_1Down"), times = buttonAt("squidTableMultiplier_1Down");
        app.click("squidTableCount_1Up");
        ASSERT_TRUE(waitFor([&] {
            const QQuickItem* count = app.item("squidTableCount_1");
            return count && count->property("label").toString() == "持有 10 条";
        })) << "the step did not reach the row";
        waitFor([] { return false; }, std::chrono::milliseconds(150));
        EXPECT_EQ(buttonAt("squidTableCount_1Down"), down) << "a step moved the count's buttons";
        EXPECT_EQ(buttonAt("squidTableMultiplier_1Down"), times) << "a step moved the multiplier's buttons";
        app.screenshot(QString("default-squid-table-rows-%1.png").arg(width));
        for (int row = 0; row < 3; ++row) ASSERT_NO_FATAL_FAILURE(expectRowSpaced(app, row));
        app.click("squidTableCount_1Down");
        ASSERT_TRUE(waitFor([&] {
            const QQuickItem* count = app.item("squidTableCount_1");
            return count && count->property("label").toString() == "持有 9 条";
        }));
    }
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

INSTANTIATE_TEST_SUITE_P(BothSkins, SquidSheets, ::testing::Values("", "zr"),
                         [](const auto& p) { return std::string(*p.param ? p.param : "default"); });

}  // namespace
}  // namespace tabloom
