// Small finishes of the screens, measured in the real window at a phone's
// widths and a wide one: the mahjong page's steps and guides keep their
// words whole and leave no character alone on a line, the day menus open at
// their trigger, the ZR example pictures match, the QV back control and
// sheet title sit where the eye expects, and the pineapple card's club is
// drawn. Each screen measured is also written under
// build/<preset>/ui-screenshots as finish-*.png for a person to look at.
#include <gtest/gtest.h>

#include <QDate>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRawFont>
#include <QTextOption>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/SkinnedApp.h"
#include "app/WrappedLines.h"
#include "session/AppModel.h"

// A namespace of its own: the helpers' names stay apart in a batched build.
namespace tabloom::screenfinish {
namespace {

using namespace std::chrono_literals;
using test::plainText;
using test::RunningApp;
using test::splitWords;
using test::TextLine;
using test::wrappedLines;
using test::waitFor;

// The narrowest window, a common phone, a large phone.
const std::vector<int> phoneWidths{320, 360, 430};
const int wideWidth = 900;

QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The bounds of the pixels in `area` drawn in `colour` (the strokes of a
// glyph; their anti-aliased edges left out alike on every side).
QRect inkIn(const QImage& image, const QRect& area, const QColor& colour) {
    QRect ink;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor seen = image.pixelColor(x, y);
            const int distance = std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) +
                                 std::abs(seen.blue() - colour.blue());
            if (distance < 90) ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

QImage drawnWindow(const RunningApp& app) {
    app.screenshot("finish-last.png");
    return app.window()->grabWindow();
}

// The natural width of each line of a Text as the window lays it out, from
// the item's own line-by-line layout signal.
class LaidOutLines {
public:
    explicit LaidOutLines(QQuickItem* text) {
        QQmlComponent component(qmlEngine(text));
        component.setData(R"(import QtQuick
Connections {
    property var widths: []
    function onLineLaidOut(line) {
        const kept = line.number === 0 ? [] : widths.slice(0, line.number)
        kept.push(line.implicitWidth)
        widths = kept
    }
})",
                          QUrl());
        // Its target set before it completes: a Connections without one warns.
        recorder_.reset(component.beginCreate(qmlContext(text)));
        if (!recorder_) return;
        recorder_->setProperty("target", QVariant::fromValue<QObject*>(text));
        component.completeCreate();
    }
    bool ready() const { return recorder_ != nullptr; }
    std::vector<qreal> widths() const {
        std::vector<qreal> result;
        for (const QVariant& width : recorder_->property("widths").toList()) result.push_back(width.toReal());
        return result;
    }

private:
    std::unique_ptr<QObject> recorder_;
};

// Lets the window lay out at `width` and settle.
void settleAt(const RunningApp& app, int width) {
    app.resizeTo(width);
    // Layouts settle over a few polishes after a resize.
    waitFor([] { return false; }, 150ms);
}

class ScreenFinish : public test::SkinnedAppTest {
protected:
    ScreenFinish() : SkinnedAppTest(R"(["wpk","aa","hh","jj","majsoul"])") {}

    // Checks every wrapping text of the page at each phone width: no line
    // starts where the line-break rule holds and no character stands alone
    // on a line. The lines of
    // the `named` texts are also taken from the window's own layout.
    static void expectWordsWhole(const RunningApp& app, const QStringList& named, const QString& shot) {
        std::vector<std::pair<QString, std::unique_ptr<LaidOutLines>>> recorders;
        for (const QString& name : named) {
            ASSERT_TRUE(app.waitForItem(name)) << name.toStdString();
            recorders.emplace_back(name, std::make_unique<LaidOutLines>(app.item(name)));
            ASSERT_TRUE(recorders.back().second->ready());
        }
        for (const int width : phoneWidths) {
            SCOPED_TRACE(width);
            settleAt(app, width);
            app.scrollTo(named.front());
            app.screenshot(QString("finish-%1-%2.png").arg(shot).arg(width));
            // The lines measured are the window's own.
            for (const auto& [name, recorder] : recorders) {
                SCOPED_TRACE(name.toStdString());
                const std::vector<TextLine> lines = wrappedLines(app.item(name));
                const std::vector<qreal> laidOut = recorder->widths();
                ASSERT_EQ(laidOut.size(), lines.size());
                for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_NEAR(laidOut[i], lines[i].width, 1) << i;
            }
            std::vector<const QQuickItem*> texts;
            wrappingTexts(app.window()->contentItem(), texts);
            for (const QQuickItem* text : texts) {
                const std::vector<TextLine> lines = wrappedLines(text);
                QStringList shown;
                for (const TextLine& line : lines) shown << line.text;
                EXPECT_EQ(text->property("lineCount").toInt(), static_cast<int>(lines.size()))
                    << shown.join(" | ").toStdString();
                const QStringList faults = splitWords(lines);
                EXPECT_TRUE(faults.isEmpty()) << faults.join("; ").toStdString() << " in "
                                              << shown.join(" | ").toStdString();
            }
        }
    }

    static void wrappingTexts(const QQuickItem* item, std::vector<const QQuickItem*>& found) {
        if (!item->isVisible()) return;
        if (item->inherits("QQuickText") && item->property("wrapMode").toInt() != QTextOption::NoWrap)
            found.push_back(item);
        for (const QQuickItem* child : item->childItems()) wrappingTexts(child, found);
    }

    // Opens the day menu under the named trigger at each width and checks it
    // hangs from the trigger: its top just under it, its right edge on the
    // trigger's, inside the window.
    static void expectDayMenuUnderItsTrigger(const RunningApp& app, const QString& shot) {
        for (const int width : {320, wideWidth}) {
            SCOPED_TRACE(width);
            settleAt(app, width);
            ASSERT_TRUE(app.waitForItem("logDayMenuLabel")) << "no days listed";
            app.click("logDayMenuLabel");
            QObject* menu = app.window()->findChild<QObject*>("logDayMenu");
            ASSERT_NE(menu, nullptr);
            ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
            app.screenshot(QString("finish-%1-day-menu-%2.png").arg(shot).arg(width));
            const QRectF trigger = sceneRect(app.item("logDayMenuLabel"));
            const auto* frame = menu->property("background").value<QQuickItem*>();
            ASSERT_NE(frame, nullptr);
            const QRectF opened = sceneRect(frame);
            EXPECT_NEAR(opened.right(), trigger.right(), 1) << "trigger right " << trigger.right();
            // Under the trigger, or over it where the window has no room below.
            const bool roomBelow = trigger.bottom() + 6 + opened.height() <= app.window()->height();
            const qreal apart = roomBelow ? opened.top() - trigger.bottom() : trigger.top() - opened.bottom();
            EXPECT_GE(apart, 0) << (roomBelow ? "below" : "above") << ": trigger " << trigger.top() << "-"
                                << trigger.bottom() << ", menu " << opened.top() << "-" << opened.bottom();
            EXPECT_LE(apart, 10) << (roomBelow ? "below" : "above") << ": trigger " << trigger.top() << "-"
                                 << trigger.bottom() << ", menu " << opened.top() << "-" << opened.bottom();
            EXPECT_GE(opened.left(), 0);
            EXPECT_LT(opened.right(), app.window()->width() - 4) << "flush with the window's edge";
            QMetaObject::invokeMethod(menu, "close");
            ASSERT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
        }
    }

    // The glyph drawn for "suit.club.fill": a club in a face that has one, with ink.
    static void expectClubDrawn(const RunningApp& app, const QString& card, const QString& shot) {
        const QString club = QString(QChar(0x2663));
        QQuickItem* icon = nullptr;
        ASSERT_TRUE(waitFor([&] {
            icon = findText(app.window()->contentItem(), club);
            return icon && icon->width() > 0;
        })) << "no club drawn";
        const QFont font = icon->property("font").value<QFont>();
        EXPECT_NE(font.family(), "Material Icons");
        EXPECT_TRUE(QRawFont::fromFont(font).supportsCharacter(0x2663)) << font.family().toStdString();
        for (const int width : {320, wideWidth}) {
            SCOPED_TRACE(width);
            settleAt(app, width);
            icon = findText(app.window()->contentItem(), club);
            ASSERT_NE(icon, nullptr);
            app.scrollTo(card);
            app.screenshot(QString("finish-%1-club-%2.png").arg(shot).arg(width));
            const QImage image = app.window()->grabWindow();
            const QRect area = sceneRect(icon).toAlignedRect();
            const QRect ink = inkIn(image, area, icon->property("color").value<QColor>());
            // A club's leaves and stem fill much of its box.
            EXPECT_GE(ink.width(), area.width() / 2) << "ink " << ink.width() << " of " << area.width();
            EXPECT_GE(ink.height(), area.height() / 3) << "ink " << ink.height() << " of " << area.height();
            image.copy(area.adjusted(-8, -8, 60, 8)).scaled(area.width() * 8 + 544, area.height() * 8 + 128)
                .save(test::screenshotFolder() + QString("/finish-%1-club-%2-zoom.png").arg(shot).arg(width));
        }
    }

    static QQuickItem* findText(QQuickItem* item, const QString& text) {
        if (!item->isVisible()) return nullptr;
        if (item->inherits("QQuickText") && plainText(item->property("text").toString()) == text) return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = findText(child, text)) return found;
        return nullptr;
    }
};

TEST_F(ScreenFinish, DefaultMahjongStepLinesKeepTheirWordsWhole) {
    ASSERT_NO_FATAL_FAILURE(useBrand(""));
    RunningApp app;
    ASSERT_NO_FATAL_FAILURE(enterGame(app, test::defaultSignIn(), "gameTile_mahjong", "gamePageView"));
    expectWordsWhole(app, {"stepDetail2", "majsoulStatus"}, "default-mahjong-steps");
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

TEST_F(ScreenFinish, ZRMahjongStepLinesKeepTheirWordsWhole) {
    ASSERT_NO_FATAL_FAILURE(useBrand("zr"));
    RunningApp app(nullptr, "zr");
    ASSERT_NO_FATAL_FAILURE(enterGame(app, test::zrSignIn(), "zrGame_mahjong", "zrGamePageView"));
    expectWordsWhole(app, {"zrStepHint2"}, "zr-mahjong-steps");
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

TEST_F(ScreenFinish, DefaultDayMenuHangsFromItsTrigger) {
    keepEarlierLogs();
    ASSERT_NO_FATAL_FAILURE(useBrand(""));
    RunningApp app;
    ASSERT_TRUE(app.isActive());
    ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, "player@example.com"));
    expectDayMenuUnderItsTrigger(app, "default");
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

TEST_F(ScreenFinish, ZRDayMenuHangsFromItsTrigger) {
    keepEarlierLogs();
    ASSERT_NO_FATAL_FAILURE(useBrand("zr"));
    RunningApp app(nullptr, "zr");
    ASSERT_NO_FATAL_FAILURE(enterZRReport(app));
    expectDayMenuUnderItsTrigger(app, "zr");
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

TEST_F(ScreenFinish, QVDayMenuHangsFromItsTrigger) {
    keepEarlierLogs();
    ASSERT_NO_FATAL_FAILURE(useBrand("qv"));
    RunningApp app(nullptr, "qv");
    ASSERT_TRUE(app.isActive());
    ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, "player@example.com", test::qvSignIn()));
    ASSERT_TRUE(waitFor([&] { return app.model()->openPlatforms->contains("hh"); }));
    app.click("qvHeroEnter");
    ASSERT_TRUE(app.waitForItem("qvSessionView"));
    expectDayMenuUnderItsTrigger(app, "qv");
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

TEST_F(ScreenFinish, ZRExamplePicturesShareTheirSizeAndTop) {
    ASSERT_NO_FATAL_FAILURE(useBrand("zr"));
    RunningApp app(nullptr, "zr");
    ASSERT_NO_FATAL_FAILURE(enterGame(app, test::zrSignIn(), "zrGame_holdem", "zrGamePageView"));
    app.click("zrShowExample");
    ASSERT_TRUE(app.waitForItem("zrDisplayProfileExampleSheet"));
    std::vector<int> widths = phoneWidths;
    widths.push_back(wideWidth);
    for (const int width : widths) {
        SCOPED_TRACE(width);
        settleAt(app, width);
        app.screenshot(QString("finish-zr-example-pictures-%1.png").arg(width));
        QRectF painted[2];
        int side = 0;
        for (const QString name : {"zrExamplePicture_default", "zrExamplePicture_required"}) {
            const QQuickItem* picture = app.item(name);
            ASSERT_NE(picture, nullptr) << name.toStdString();
            ASSERT_TRUE(waitFor([&] { return picture->property("status").toInt() == 1; })) << "not loaded";
            // A picture fitted into its box is drawn in the box's middle.
            const QSizeF size(picture->property("paintedWidth").toReal(), picture->property("paintedHeight").toReal());
            const QRectF box = sceneRect(picture);
            painted[side++] = QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
        }
        // A tag too wide for its column wraps between words.
        const QQuickItem* tag = findText(app.window()->contentItem(), "默认（识别失败）");
        ASSERT_NE(tag, nullptr);
        const std::vector<TextLine> lines = wrappedLines(tag);
        EXPECT_EQ(tag->property("lineCount").toInt(), static_cast<int>(lines.size()));
        const QStringList faults = splitWords(lines);
        EXPECT_TRUE(faults.isEmpty()) << faults.join("; ").toStdString();
        const QRectF& left = painted[0];
        const QRectF& right = painted[1];
        EXPECT_GT(left.width(), 100);
        EXPECT_NEAR(left.width(), right.width(), 0.5);
        EXPECT_NEAR(left.height(), right.height(), 0.5);
        EXPECT_NEAR(left.top(), right.top(), 0.5) << "tops apart";
        // The gap between them is the sheet's column spacing.
        EXPECT_NEAR(right.left() - left.right(), 12, 1);
    }
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

TEST_F(ScreenFinish, QVBackSitsOnTheTitleLineAndTheAccountTitleIsCentred) {
    ASSERT_NO_FATAL_FAILURE(useBrand("qv"));
    RunningApp app(nullptr, "qv");
    ASSERT_TRUE(app.isActive());
    ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, "player@example.com", test::qvSignIn()));
    ASSERT_TRUE(app.waitForItem("qvHomeView"));

    // The account sheet's title in the middle of the sheet, whatever its sides hold.
    app.click("qvNavigationTrailing");
    QObject* sheet = app.window()->findChild<QObject*>("qvAccountSheet");
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->property("opened").toBool(); }));
    for (const int width : {320, wideWidth}) {
        SCOPED_TRACE(width);
        settleAt(app, width);
        const QImage image = drawnWindow(app);
        image.save(test::screenshotFolder() + QString("/finish-qv-account-sheet-%1.png").arg(width));
        const QQuickItem* title = app.item("sheetTitle");
        ASSERT_NE(title, nullptr);
        const QRect ink = inkIn(image, sceneRect(title).toAlignedRect(), title->property("color").value<QColor>());
        ASSERT_FALSE(ink.isEmpty());
        const QRectF frame = sceneRect(sheet->property("background").value<QQuickItem*>());
        EXPECT_NEAR(QRectF(ink).center().x(), frame.center().x(), 1.5);
    }
    QMetaObject::invokeMethod(sheet, "close");
    ASSERT_TRUE(waitFor([&] { return !sheet->property("visible").toBool(); }));

    // The back chevron centred on the title's line, its label on the title's baseline.
    ASSERT_TRUE(waitFor([&] { return app.model()->openPlatforms->contains("hh"); }));
    app.click("qvHeroEnter");
    ASSERT_TRUE(app.waitForItem("qvSessionView"));
    for (const int width : {320, wideWidth}) {
        SCOPED_TRACE(width);
        settleAt(app, width);
        const QImage image = drawnWindow(app);
        image.save(test::screenshotFolder() + QString("/finish-qv-back-%1.png").arg(width));
        const QQuickItem* title = app.item("qvNavigationTitle");
        const QQuickItem* chevron = app.item("qvNavigationChevron");
        const QQuickItem* label = app.item("qvNavigationBackLabel");
        ASSERT_TRUE(title && chevron && label);
        const QRect titleInk = inkIn(image, sceneRect(title).toAlignedRect(), title->property("color").value<QColor>());
        const QRect chevronInk =
            inkIn(image, sceneRect(chevron).toAlignedRect(), chevron->property("color").value<QColor>());
        ASSERT_FALSE(titleInk.isEmpty());
        ASSERT_FALSE(chevronInk.isEmpty());
        EXPECT_NEAR(QRectF(chevronInk).center().y(), QRectF(titleInk).center().y(), 1.5)
            << "chevron rows " << chevronInk.top() << "-" << chevronInk.bottom() << ", title rows " << titleInk.top()
            << "-" << titleInk.bottom();
        EXPECT_NEAR(label->mapToScene(QPointF(0, label->property("baselineOffset").toReal())).y(),
                    title->mapToScene(QPointF(0, title->property("baselineOffset").toReal())).y(), 0.5);
        image.copy(sceneRect(chevron).toAlignedRect().adjusted(-4, -8, 180, 8)).scaled(800, 200, Qt::KeepAspectRatio)
            .save(test::screenshotFolder() + QString("/finish-qv-back-%1-zoom.png").arg(width));
    }
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

TEST_F(ScreenFinish, DefaultPineappleSettingsShowAClub) {
    ASSERT_NO_FATAL_FAILURE(useBrand(""));
    RunningApp app;
    ASSERT_NO_FATAL_FAILURE(enterGame(app, test::defaultSignIn(), "gameTile_pineapple", "gamePageView"));
    expectClubDrawn(app, "pineappleSettingsCard", "default");
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

TEST_F(ScreenFinish, ZRPineappleSettingsShowAClub) {
    ASSERT_NO_FATAL_FAILURE(useBrand("zr"));
    RunningApp app(nullptr, "zr");
    ASSERT_NO_FATAL_FAILURE(enterGame(app, test::zrSignIn(), "zrGame_pineapple", "zrGamePageView"));
    expectClubDrawn(app, "zrPineappleCard", "zr");
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

}  // namespace
}  // namespace tabloom::screenfinish
