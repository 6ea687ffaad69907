#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <fstream>

#include "overlay/PipSizeLimits.h"
#include "shell/OverlayPainter.h"
#include "support/WindowManagerView.h"

#include "window/WindowFixture.h"

namespace tabloom::test {
namespace {

QColor mean(const QImage& image, const QRect& area) {
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    if (n == 0) return {};
    return QColor(static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n));
}

// A colour of the overlay as the window shows it: over black, since the
// window has no transparency of its own.
QColor shown(const Color& c) {
    return QColor(static_cast<int>(std::lround(c.red * c.alpha * 255)), static_cast<int>(std::lround(c.green * c.alpha * 255)),
                  static_cast<int>(std::lround(c.blue * c.alpha * 255)));
}

::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 10) {
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

// A few pixels inside a rectangle of the content, so edges and text stay out.
QRect inside(const Rect& r, double fraction = 0.3) {
    const double dx = r.width * fraction, dy = r.height * fraction;
    return QRectF(r.x + dx, r.y + dy, std::max(1.0, r.width - 2 * dx), std::max(1.0, r.height - 2 * dy)).toRect();
}

// `origin`: where the window stood when the gesture began, so that a window
// moving under the pointer does not move the pointer too.
void sendMouse(QWindow& window, QEvent::Type type, QPoint local, Qt::MouseButtons buttons, QPoint origin) {
    QMouseEvent event(type, QPointF(local), QPointF(origin + local), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

void click(QWindow& window, QPoint at) {
    sendMouse(window, QEvent::MouseButtonPress, at, Qt::LeftButton, window.position());
    sendMouse(window, QEvent::MouseButtonRelease, at, Qt::NoButton, window.position());
}

// Local positions stay where the pointer went relative to the first origin.
void drag(QWindow& window, QPoint from, QPoint by) {
    const QPoint origin = window.position();
    sendMouse(window, QEvent::MouseButtonPress, from, Qt::LeftButton, origin);
    sendMouse(window, QEvent::MouseMove, from + by / 2, Qt::LeftButton, origin);
    sendMouse(window, QEvent::MouseMove, from + by, Qt::LeftButton, origin);
    sendMouse(window, QEvent::MouseButtonRelease, from + by, Qt::NoButton, origin);
}

HUDFrame frame(std::string text, PipState state, std::string platform) {
    HUDFrame f;
    f.text = std::move(text);
    f.state = state;
    f.platform = std::move(platform);
    f.source = HUDFrame::Source{HUDFrame::Source::server{3}};
    return f;
}

// Pineapple advice: three card rows beside `detail`.
HUDFrame stripRows(std::string headline, std::string detail) {
    HUDFrame f = frame("", PipState::advice, "ypk");
    f.headline = std::move(headline);
    f.rows = {"头: A♠ A♥", "中: K♦ Q♦ J♦ 10♦ 9♦", "尾: 2♣ 2♦ 2♥ 7♠ 7♣"};
    f.detail = std::move(detail);
    return f;
}

// The content as painted leaves the window's own controls to themselves:
// under the cross and the grip only the background shows.
void expectNoContentUnderControls(const OverlayViewState& content, FloatingWindow& window,
                                  const TextMeasurer& measurer) {
    QImage painted(window.size(), QImage::Format_RGB32);
    painted.fill(Qt::black);
    QPainter painter(&painted);
    paintOverlay(painter, content, measurer);
    painter.end();
    // A corner no content reaches: the right edge above the controls.
    const QColor background = painted.pixelColor(window.width() - 1, 0);
    for (const QRect& control : {window.closeRect(), window.gripRect()}) {
        int ink = 0;
        for (int y = control.top(); y <= control.bottom(); ++y)
            for (int x = control.left(); x <= control.right(); ++x)
                ink += !near(painted.pixelColor(x, y), background, 12);
        EXPECT_EQ(ink, 0) << "content under the control at " << control.x() << "," << control.y() << " "
                          << control.width() << "x" << control.height();
    }
}

class FloatingWindowTest : public WindowFixture {
protected:
    std::uint32_t windowId() { return static_cast<std::uint32_t>(window().winId()); }
    // Whether the window's size hints come to hold these limits.
    ::testing::AssertionResult hintsBecome(WholeSize least, WholeSize largest, WholeSize aspect) {
        std::optional<NormalHints> hints;
        if (Desktop::runUntil([&] {
                hints = normalHints(display(), windowId());
                return hints && hints->minimum == least && hints->maximum == largest && hints->minAspect == aspect &&
                       hints->maxAspect == aspect;
            }))
            return ::testing::AssertionSuccess();
        if (!hints) return ::testing::AssertionFailure() << "no size hints";
        return ::testing::AssertionFailure() << "least " << hints->minimum << ", largest " << hints->maximum
                                             << ", aspect " << hints->minAspect << " to " << hints->maxAspect;
    }
    static const std::string& display() { return Desktop::shared().xvfb.display(); }
    // The size on the X server, once the window has taken it too.
    std::optional<WholeSize> settledSize() {
        std::optional<WholeSize> size;
        Desktop::runUntil([&] {
            size = serverSize(display(), windowId());
            return size && QSize(size->width, size->height) == window().size();
        });
        return size;
    }
    // Resized to `size` and laid out for it, with the pointer over it.
    bool resizeHovered(QSize size) {
        window().resize(size);
        const bool laidOut = Desktop::runUntil([&] {
            return window().size() == size && content().bounds == Size{double(size.width()), double(size.height())};
        });
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(&window(), &enter);
        Desktop::settle(200);
        return laidOut;
    }
};

TEST_F(FloatingWindowTest, OpensAboveANormalWindowUndecoratedAndStaysThere) {
    const QColor magenta(255, 0, 255);
    PlainWindow plain(magenta);
    plain.setGeometry(600, 0, 680, 600);
    plain.show();
    plain.requestActivate();
    ASSERT_TRUE(Desktop::runUntil([&] { return plain.isExposed(); }));
    Desktop::settle(300);

    ASSERT_TRUE(open());
    EXPECT_EQ(activeChanges, std::vector<bool>{true});
    EXPECT_TRUE(plain.frameMargins().top() > 0) << "the window manager decorates ordinary windows";
    EXPECT_EQ(window().frameMargins(), QMargins()) << "the floating window has no decoration";
    EXPECT_TRUE(window().geometry().intersects(plain.geometry()));
    EXPECT_NE(QGuiApplication::focusWindow(), &window()) << "it never takes the keyboard";

    const QRect background = inside(Rect{0, 0, content().bounds.width, content().bounds.height}, 0.02)
                                 .intersected(QRect(0, 0, 12, 12));
    EXPECT_TRUE(near(mean(windowShot(), background), shown(content().rootBackground)));

    // The ordinary window comes forward; the floating one stays above it.
    plain.raise();
    plain.requestActivate();
    Desktop::settle(500);
    EXPECT_TRUE(near(mean(windowShot(), background), shown(content().rootBackground)));
    screen().save(QString::fromStdString((screenshotDir() / "above-normal-window.png").string()));
}

TEST_F(FloatingWindowTest, TheUserMovesResizesAndClosesIt) {
    ASSERT_TRUE(open());
    const QRect start = window().geometry();

    drag(window(), {100, 150}, {-300, 200});
    ASSERT_TRUE(Desktop::runUntil([&] { return window().position() == start.topLeft() + QPoint(-300, 200); }));
    Desktop::settle(200);
    EXPECT_TRUE(near(mean(screen(), QRect(start.topLeft() + QPoint(-300 + 4, 200 + 4), QSize(6, 6))),
                     shown(content().rootBackground)))
        << "drawn at its new place";

    const QPoint corner(window().width() - 4, window().height() - 4);
    drag(window(), corner, {-120, -10});
    ASSERT_TRUE(Desktop::runUntil([&] { return window().width() == 280; }));
    EXPECT_EQ(window().height(), 210) << "4:3 kept, whatever the vertical drag";
    ASSERT_TRUE(Desktop::runUntil([&] { return content().bounds == Size{280, 210}; }));
    EXPECT_EQ(hud->contentSize(), (Size{280, 210})) << "the new size reaches the controller";

    // The cross under the pointer closes it.
    const QRect cross = window().closeRect();
    click(window(), cross.center());
    ASSERT_TRUE(Desktop::runUntil([&] { return !hud->isActive(); }));
    EXPECT_EQ(activeChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(window().isVisible());

    // Opened again, it comes back where the user left it.
    hud->stop();
    Desktop::settle(1300);
    ASSERT_TRUE(open());
    EXPECT_EQ(window().geometry(), QRect(start.topLeft() + QPoint(-300, 200), QSize(280, 210)));
    auto stored = defaults->dictionary(QtPipPlatform::geometryKey(PipLayout::block));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->at("width").get<std::int64_t>(), 280);
}

TEST_F(FloatingWindowTest, EachLayoutKeepsItsOwnGeometry) {
    ASSERT_TRUE(open());
    drag(window(), {50, 50}, {-200, 0});
    const QRect block = window().geometry();
    hud->setLayout(PipLayout::ddz);
    ASSERT_TRUE(Desktop::runUntil([&] { return window().size() == QSize(128, 96); }));
    EXPECT_NE(window().geometry(), block);
    hud->setLayout(PipLayout::block);
    ASSERT_TRUE(Desktop::runUntil([&] { return window().geometry() == block; }));
}

struct Shot {
    std::string name;
    PipLayout layout;
    HUDFrame frame;
};

TEST_F(FloatingWindowTest, LayoutsShowTheirColoursWhereTheCorePlacedThem) {
    HUDFrame advice = frame("Raise 40", PipState::advice, "wpk");
    advice.detail = "翻牌 · 底池 120";
    advice.mode = "GTO";
    advice.main = "Raise 40";
    const HUDFrame strip = stripRows("头道 A♠ A♥ · 中道 K♦ Q♦ J♦", "摆牌建议");
    HUDFrame ddz = frame("出 对3", PipState::advice, "jj");
    ddz.mode = "农民";
    ddz.main = "出 对3";
    const std::vector<Shot> shots{{"block-advice", PipLayout::block, advice},
                                  {"strip-rows", PipLayout::strip, strip},
                                  {"ddz-advice", PipLayout::ddz, ddz}};

    ASSERT_TRUE(open());
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        hud->setLayout(shot.layout);
        hud->show(shot.frame);
        ASSERT_TRUE(Desktop::runUntil([&] {
            return window().size() == QSizeF(shot.layout.preferredContentSize().width,
                                             shot.layout.preferredContentSize().height)
                                          .toSize() &&
                   content().bounds == shot.layout.preferredContentSize();
        }));
        Desktop::settle(300);
        const QImage image = windowShot();
        image.save(QString::fromStdString((screenshotDir() / (shot.name + ".png")).string()));
        const OverlayViewState& s = content();
        switch (shot.layout) {
            case PipLayout::block:
                ASSERT_FALSE(s.advicePill.hidden);
                EXPECT_TRUE(near(mean(image, inside(s.dot.frame)), shown(s.dot.background))) << "state dot";
                // Left of the text, at mid height where the round end is widest.
                EXPECT_TRUE(near(mean(image, QRectF(s.advicePill.frame.x + 6, s.advicePill.frame.midY() - 2, 3, 4)
                                                 .toRect()),
                                 shown(s.advicePill.background)))
                    << "advice pill";
                break;
            case PipLayout::strip:
                ASSERT_FALSE(s.stripBar.hidden);
                EXPECT_TRUE(near(mean(image, inside(s.stripBar.frame)), shown(s.stripBar.background))) << "tint bar";
                break;
            case PipLayout::ddz:
                ASSERT_FALSE(s.ddzBody.hidden);
                EXPECT_TRUE(near(mean(image, QRectF(s.ddzBody.frame.x + 3, s.ddzBody.frame.y + 3, 3, 3).toRect()),
                                 shown(s.ddzBody.background)))
                    << "card";
                break;
        }
        EXPECT_TRUE(near(mean(image, QRect(1, image.height() - 3, 2, 2)), shown(s.rootBackground))) << "background";
    }
}

// Resident memory of this process, in MiB.
double residentMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

TEST_F(FloatingWindowTest, PinchedToItsLeastSizeTheBlockWindowIsMinimised) {
    defaults->set(std::string(PipGuide::guideDoneKey), false);
    std::vector<Size> reported;
    hud->onSizeChange = [&](Size size) { reported.push_back(size); };
    ASSERT_TRUE(open());
    hud->show(frame("等待开始录屏", PipState::idle, "wpk"));
    ASSERT_TRUE(Desktop::runUntil([&] { return content().hintShown; })) << "the guide shows at the opening size";

    // The user drags the corner far past where the window can follow.
    const QPoint corner(window().width() - 4, window().height() - 4);
    drag(window(), corner, {-1000, -1000});
    const QSize least = QSizeF(PipLayout(PipLayout::block).leastContentSize().width,
                               PipLayout(PipLayout::block).leastContentSize().height)
                            .toSize();
    ASSERT_TRUE(Desktop::runUntil([&] { return window().size() == least; })) << window().width();
    EXPECT_LT(least.width(), 170);
    ASSERT_TRUE(Desktop::runUntil([&] { return content().bounds == Size{128, 96}; }));
    EXPECT_FALSE(content().hintShown) << "the guide gives way to the frame";
    EXPECT_EQ(content().mainLabel.text(), "等待开始录屏");
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), (Size{128, 96}));
    EXPECT_TRUE(logged("悬浮窗实际尺寸 128×96 pt(最小档)"));
    Desktop::settle(200);
    windowShot().save(QString::fromStdString((screenshotDir() / "block-least-size.png").string()));

    // A main text that fits at no size ends its last whole line with "…".
    std::string longText;
    for (int i = 0; i < 30; ++i) longText += "一手好牌要慢慢打";
    hud->show(frame(longText, PipState::thinking, "wpk"));
    ASSERT_TRUE(Desktop::runUntil([&] { return content().mainLabel.numberOfLines > 0; }));
    const QStringList lines = labelLines(content().mainLabel, measurer);
    ASSERT_EQ(lines.size(), content().mainLabel.numberOfLines);
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << lines.back().toStdString();
    Desktop::settle(200);
    windowShot().save(QString::fromStdString((screenshotDir() / "block-long-text.png").string()));
    hud->show(frame("等待开始录屏", PipState::idle, "wpk"));

    // Widened again, the guide comes back while it is not finished.
    drag(window(), QPoint(window().width() - 4, window().height() - 4), {200, 0});
    ASSERT_TRUE(Desktop::runUntil([&] { return window().width() == 328 && content().hintShown; }));
}

// At every layout's least size the grip is whole, free of the cross, and
// drawn before the pointer comes over the window.
TEST_F(FloatingWindowTest, AtTheLeastSizeTheGripResizesAndTheCrossStaysApart) {
    ASSERT_TRUE(open());
    for (const PipLayout layout : {PipLayout::strip, PipLayout::block, PipLayout::ddz}) {
        SCOPED_TRACE(static_cast<int>(layout));
        hud->setLayout(layout);
        const QSize least = QSizeF(layout.leastContentSize().width, layout.leastContentSize().height).toSize();
        window().resize(least);
        ASSERT_TRUE(Desktop::runUntil([&] { return window().size() == least; })) << window().width();
        const QRect grip = window().gripRect();
        EXPECT_EQ(grip.bottomRight(), QPoint(least.width() - 1, least.height() - 1));
        EXPECT_FALSE(grip.intersects(window().closeRect()))
            << "grip " << grip.x() << "," << grip.y() << " cross " << window().closeRect().x() << ","
            << window().closeRect().y();
        // Once the window has painted at its new size, however long a busy machine takes.
        QImage shot;
        int marks = 0;
        const bool drawn = Desktop::runUntil([&] {
            shot = windowShot();
            marks = 0;
            for (int y = grip.top(); y <= grip.bottom(); ++y)
                for (int x = grip.left(); x <= grip.right(); ++x) marks += qGray(shot.pixel(x, y)) > 110;
            return marks >= 8;
        });
        EXPECT_TRUE(drawn) << "the grip is not drawn: " << marks << " marks";
        if (layout == PipLayout::strip)
            shot.save(QString::fromStdString((screenshotDir() / "strip-least-size.png").string()));

        // A click anywhere on the grip leaves the window open; a drag from it resizes.
        for (const QPoint at : {grip.topLeft(), grip.center(), grip.topRight(), grip.bottomLeft()}) click(window(), at);
        Desktop::settle(100);
        ASSERT_TRUE(hud->isActive()) << "a click at the grip closed the window";
        drag(window(), grip.center(), {60, 0});
        ASSERT_TRUE(Desktop::runUntil([&] { return window().width() == least.width() + 60; })) << window().width();
    }
}

// From the strip's least size to a large one, the content as painted leaves
// the grip and the cross the pointer brings up to themselves: a text that
// no longer fits is cut before them. The grip grows with the window.
TEST_F(FloatingWindowTest, TheStripsTextStaysClearOfItsControlsAtEverySize) {
    const HUDFrame strip = stripRows("摆牌", "范特西概率 44%");
    HUDFrame message = frame("", PipState::thinking, "ypk");
    message.headline = "思考中，请稍候";
    message.detail = "范特西概率 44%";
    ASSERT_TRUE(open());
    hud->setLayout(PipLayout::strip);
    for (const HUDFrame& drawn : {strip, message}) {
        hud->show(drawn);
        for (const QSize size : {QSize(240, 20), QSize(300, 25), QSize(420, 35), QSize(1140, 95)}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " " + drawn.headline);
            ASSERT_TRUE(resizeHovered(size)) << window().width();
            windowShot().save(QString::fromStdString(
                (screenshotDir() / ("strip-controls-" + std::string(drawn.rows.empty() ? "message-" : "rows-") +
                                    std::to_string(size.width()) + ".png"))
                    .string()));

            expectNoContentUnderControls(content(), window(), measurer);
            if (size.width() > 420) {
                EXPECT_GT(window().gripRect().width(), 16) << "the grip grows with the window";
            }
        }
    }
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&window(), &leave);
}

// Every layout, at its least, preferred and largest size, hovered: the
// block's row and main box, the Dou Di Zhu title and card, and the strip's
// text end before the cross and the grip, or are cut before them.
TEST_F(FloatingWindowTest, EveryLayoutsContentStaysClearOfItsControls) {
    HUDFrame texas = frame("顶对 · 胜率 81%", PipState::thinking, "wpk");
    texas.detail = "顶对 · 胜率 81%";
    texas.mode = "锦标赛";
    HUDFrame pill = frame("Raise 2.5BB", PipState::advice, "wpk");
    pill.detail = "顶对 · 胜率 81%";
    HUDFrame mahjong = frame("", PipState::advice, "majsoul");
    mahjong.headline = "打 9筒 · 向听 1 · 进张 2万 5万 8万（12 张） · 防守 · 现物 3条";
    mahjong.detail = "东一局 · 南家";
    const HUDFrame ddz = frame("出 3♠3♥3♦ 带 7♣ · 剩牌 12 张", PipState::advice, "jj");
    struct Case {
        const char* name;
        PipLayout layout;
        HUDFrame shown;
    };
    const std::vector<Case> cases = {{"block", PipLayout::block, texas},
                                     {"pill", PipLayout::block, pill},
                                     {"mahjong", PipLayout::block, mahjong},
                                     {"ddz", PipLayout::ddz, ddz},
                                     {"strip", PipLayout::strip, stripRows("摆牌", "范特西概率 44%")}};
    ASSERT_TRUE(open());
    for (const Case& c : cases) {
        hud->setLayout(c.layout);
        hud->show(c.shown);
        const Size least = c.layout.leastContentSize();
        const Size preferred = c.layout.preferredContentSize();
        const QSize largest = FloatingWindow::fitted(c.layout, static_cast<int>(4 * preferred.width), window().screen());
        // Also the widths the screens are looked at in, as far as the layout goes.
        const QSize narrow = FloatingWindow::fitted(c.layout, 320, window().screen());
        const QSize wide = FloatingWindow::fitted(c.layout, 900, window().screen());
        for (const QSize size : {QSize(int(least.width), int(least.height)),
                                 QSize(int(preferred.width), int(preferred.height)), largest, narrow, wide}) {
            const std::string at = std::string(c.name) + "-" + std::to_string(size.width());
            SCOPED_TRACE(at);
            ASSERT_TRUE(resizeHovered(size)) << window().width();
            windowShot().save(QString::fromStdString((screenshotDir() / ("controls-" + at + ".png")).string()));
            expectNoContentUnderControls(content(), window(), measurer);
        }
    }
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&window(), &leave);
}

// The demo's info rows, on the real window at the sizes a user picks to read
// it from afar (as far as the screen holds them): whole, not cut a digit short.
TEST_F(FloatingWindowTest, TheInfoRowIsWholeAtTheSizesChosenToReadItFromAfar) {
    ASSERT_TRUE(open());
    int checked = 0;
    const std::string details[] = {"对手全下 · 胜率 22%", "翻牌 K♦ 7♣ 2♠ · 底池 7BB"};
    for (std::size_t index = 0; index < std::size(details); ++index) {
        const std::string& detail = details[index];
        HUDFrame shown = frame("Fold", PipState::advice, "wpk");
        shown.detail = detail;
        hud->show(shown);
        for (const int width : {600, 800, 1000, 1400}) {
            const QSize size = FloatingWindow::fitted(PipLayout::block, width, window().screen());
            if (size.width() != width) continue;
            SCOPED_TRACE(detail + " at " + std::to_string(width));
            ASSERT_TRUE(resizeHovered(size)) << window().width();
            ASSERT_TRUE(Desktop::runUntil([&] { return content().infoLabel.text() == detail; }));
            EXPECT_EQ(labelLines(content().infoLabel, measurer).join("|").toStdString(), detail);
            windowShot().save(QString::fromStdString(
                (screenshotDir() / ("info-row-" + std::to_string(width) + "-" + std::to_string(index) + ".png"))
                    .string()));
            ++checked;
        }
    }
    EXPECT_GE(checked, 4) << "600 and 800 fit every test screen";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&window(), &leave);
}

TEST_F(FloatingWindowTest, AStoredSizeIsHeldToTheResizeLimitsAndTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        PipLayout layout;
        QRect stored;
        QSize expected;
    } cases[] = {
        // The largest whole sizes in proportion that the screen holds.
        {PipLayout::strip, {0, 0, 30000, 30000}, {available.width() / 12 * 12, available.width() / 12}},
        {PipLayout::block, {-40000, 90000, 30000, 30000}, {available.height() / 3 * 4, available.height() / 3 * 3}},
        {PipLayout::ddz, {100, 100, 20, 20}, {64, 48}},
    };
    const double before = residentMiB();
    for (const Case& c : cases) {
        SCOPED_TRACE(QtPipPlatform::geometryKey(c.layout));
        defaults->set(QtPipPlatform::geometryKey(c.layout),
                      plat::Defaults::Dictionary{{"x", c.stored.x()},
                                                 {"y", c.stored.y()},
                                                 {"width", c.stored.width()},
                                                 {"height", c.stored.height()}});
        hud->setLayout(c.layout);
        if (!hud->isActive()) {
            ASSERT_TRUE(open());
        }
        ASSERT_TRUE(Desktop::runUntil([&] { return window().size() == c.expected; })) << window().width() << "x"
                                                                                     << window().height();
        EXPECT_TRUE(available.contains(window().geometry())) << "on the screen, where the user can reach it";
        Desktop::settle(200);
    }
    // A screen-sized window costs a few MiB of pixels; 30000 x 30000 cost gigabytes.
    EXPECT_LT(residentMiB() - before, 100) << "before " << before << " MiB";
    screen().save(QString::fromStdString((screenshotDir() / "stored-size-clamped.png").string()));
}

// The limits each layout gives the window manager, on this 1280x800 screen
// with no panels: the least and the largest size and the proportion, from
// the start, after a change of layout and after Qt wrote the hints anew
// (it does on every move and resize).
TEST_F(FloatingWindowTest, EachLayoutsLimitsReachTheWindowManager) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1280, 800));
    HUDFrame mahjong = frame("", PipState::advice, "majsoul");
    mahjong.headline = "打 9筒 · 向听 1";
    struct Case {
        const char* name;
        PipLayout layout;
        HUDFrame shown;
        WholeSize least, largest, aspect;
    };
    const std::vector<Case> cases = {
        {"block", PipLayout::block, frame("Raise 40", PipState::advice, "wpk"), {128, 96}, {1064, 798}, {4, 3}},
        {"strip", PipLayout::strip, stripRows("摆牌", "范特西概率 44%"), {240, 20}, {1272, 106}, {12, 1}},
        {"ddz", PipLayout::ddz, frame("出 对3", PipState::advice, "jj"), {64, 48}, {512, 384}, {4, 3}},
        {"mahjong", PipLayout::block, mahjong, {128, 96}, {1064, 798}, {4, 3}},
        {"block again", PipLayout::block, frame("Fold", PipState::advice, "wpk"), {128, 96}, {1064, 798}, {4, 3}},
    };
    ASSERT_TRUE(open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hud->setLayout(c.layout);
        hud->show(c.shown);
        EXPECT_TRUE(hintsBecome(c.least, c.largest, c.aspect));
        // Qt writes the hints anew on a resize and a move; the proportion stays.
        const QSize fitted = window().constrained(window().width() + 40);
        window().resize(fitted);
        window().setPosition(window().position() - QPoint(10, 0));
        ASSERT_TRUE(Desktop::runUntil([&] { return window().size() == fitted; }));
        Desktop::settle(100);
        EXPECT_TRUE(hintsBecome(c.least, c.largest, c.aspect)) << "after Qt's own write";
    }
    // Closed and opened again, when Qt writes them once more.
    hud->stop();
    Desktop::settle(300);
    ASSERT_TRUE(open());
    EXPECT_TRUE(hintsBecome({128, 96}, {1064, 798}, {4, 3})) << "opened again";
}

// A panel that takes the top 100 pixels leaves a 1280x700 area: the largest
// size follows it, and comes back when the panel goes.
TEST_F(FloatingWindowTest, TheLargestSizeFollowsTheScreensFreeArea) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(hintsBecome({128, 96}, {1064, 798}, {4, 3}));
    {
        PlainWindow panel(QColor(40, 40, 40));
        panel.setFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        panel.setGeometry(0, 0, 1280, 100);
        panel.show();
        ASSERT_TRUE(Desktop::runUntil([&] { return panel.isExposed(); }));
        ASSERT_TRUE(reserveTop(display(), static_cast<std::uint32_t>(panel.winId()), 100));
        ASSERT_TRUE(Desktop::runUntil(
            [&] { return QGuiApplication::primaryScreen()->availableGeometry() == QRect(0, 100, 1280, 700); }));
        EXPECT_TRUE(hintsBecome({128, 96}, {932, 699}, {4, 3}));
        ASSERT_TRUE(askWindowManagerToResize(display(), windowId(), {2000, 1500}));
        std::optional<WholeSize> size;
        EXPECT_TRUE(Desktop::runUntil([&] { return (size = settledSize()) && *size == WholeSize{932, 699}; })) << size;
    }
    EXPECT_TRUE(hintsBecome({128, 96}, {1064, 798}, {4, 3})) << "the panel gone";
}

// Openbox's own resize, as the user does it (Alt and a right-button drag),
// as a pager asks for it (_NET_MOVERESIZE_WINDOW) and as another program
// asks for it (a ConfigureRequest): below the least size, off the
// proportion and past the largest size, for every layout. The X server's
// view of the window afterwards is within the limits.
TEST_F(FloatingWindowTest, TheWindowManagersResizeKeepsEachLayoutsLimits) {
    ASSERT_TRUE(open());
    enum Way { altDrag, pager, configure };
    const char* wayNames[] = {"alt-drag", "pager", "configure"};
    const std::string layoutNames[] = {"block", "strip", "ddz"};
    // Below the least size, off the proportion (wider, not higher), and past
    // the largest size, which the screen does not hold.
    const WholeSize attempts[] = {{60, 30}, {500, 100}, {2000, 1500}};
    for (const PipLayout layout : {PipLayout::block, PipLayout::strip, PipLayout::ddz}) {
        hud->setLayout(layout);
        const QRect area = window().screen()->availableGeometry();
        const PipSizeLimits limits = PipSizeLimits::of(layout, {double(area.width()), double(area.height())});
        const QSize preferred = QSizeF(layout.preferredContentSize().width, layout.preferredContentSize().height).toSize();
        for (const Way way : {altDrag, pager, configure}) {
            for (const WholeSize attempt : attempts) {
                const std::string at = layoutNames[layout] + " " + wayNames[way] + " to " +
                                       std::to_string(attempt.width) + "x" + std::to_string(attempt.height);
                SCOPED_TRACE(at);
                window().setGeometry(QRect(QPoint(0, 0), preferred));
                ASSERT_TRUE(Desktop::runUntil([&] {
                    const auto size = serverSize(display(), windowId());
                    return window().geometry() == QRect(QPoint(0, 0), preferred) && size &&
                           QSize(size->width, size->height) == preferred;
                }));
                // Qt wrote the hints anew with that geometry: let the proportion be added back.
                Desktop::settle(100);
                switch (way) {
                    case altDrag: {
                        // From inside the lower right corner, by what the size would change.
                        const QPoint from(preferred.width() - 3, preferred.height() - 3);
                        ASSERT_TRUE(altRightDrag(display(), from.x(), from.y(),
                                                 from.x() + attempt.width - preferred.width(),
                                                 from.y() + attempt.height - preferred.height()));
                        break;
                    }
                    case pager: ASSERT_TRUE(askWindowManagerToResize(display(), windowId(), attempt)); break;
                    case configure: ASSERT_TRUE(requestConfigure(display(), windowId(), attempt)); break;
                }
                // Each attempt changes the size, within the limits or not.
                EXPECT_TRUE(Desktop::runUntil([&] {
                    const auto size = serverSize(display(), windowId());
                    return size && QSize(size->width, size->height) != preferred &&
                           QSize(size->width, size->height) == window().size();
                })) << "the window manager left the window as it was";
                // Where the window manager adjusted it again, it shows by now.
                Desktop::settle(150);
                const auto size = settledSize();
                ASSERT_TRUE(size);
                if (way == altDrag) {
                    screen().save(QString::fromStdString(
                        (screenshotDir() / ("wm-resize-" + layoutNames[layout] + "-to-" +
                                            std::to_string(attempt.width) + ".png"))
                            .string()));
                }
                EXPECT_GE(size->width, limits.least.width) << *size;
                EXPECT_GE(size->height, limits.least.height) << *size;
                EXPECT_LE(size->width, limits.largest.width) << *size;
                EXPECT_LE(size->height, limits.largest.height) << *size;
                EXPECT_LE(std::abs(size->height - size->width / layout.aspect()), 1.0)
                    << *size << " off the proportion";
                if (attempt.width == 60) {
                    EXPECT_EQ(*size, (WholeSize{int(limits.least.width), int(limits.least.height)}));
                }
                if (attempt.width == 2000) {
                    EXPECT_EQ(*size, (WholeSize{int(limits.largest.width), int(limits.largest.height)}));
                }
            }
        }
    }
}

}  // namespace
}  // namespace tabloom::test
