// What one frame of the main window costs on a virtual X server, from a
// change of its page to the frame on the screen, for a page like the
// sign-in page (a card, texts, a gradient button, a drop shadow), at
// 430x860 and at the 1280x800 desktop:
//   BM_OnScreenScene: the page in a Qt Quick window of its own, drawn on
//     the main thread straight into the X window (how the main window drew
//     before it drew off the screen);
//   BM_MainWindow: the page drawn off the screen at a size the program sets,
//     read back and shown through the window's own buffer (MainWindow).
// The counter frame_ms is the mean time per frame.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdlib>
#include <functional>
#include <memory>

#include "WindowedSession.h"
#include "shell/MainWindow.h"

namespace {

using namespace tabloom;

const char* const page = R"(
import QtQuick
import Qt5Compat.GraphicalEffects
Rectangle {
    anchors.fill: parent
    color: "#0b0a09"
    property int count: 0
    Rectangle {
        id: card
        x: 22; y: 36; width: parent.width - 44; height: 500
        radius: 24
        color: "#1c1a17"
        layer.enabled: true
        layer.effect: DropShadow { radius: 16; samples: 33; color: "#80000000"; verticalOffset: 6 }
        Column {
            anchors.centerIn: parent
            spacing: 14
            Text { text: "Tabloom"; font.pixelSize: 28; font.weight: Font.Black; color: "white" }
            Text { text: "使用算力平台邮箱验证码登录 " + count; font.pixelSize: 15; color: "#b0a890" }
            Rectangle {
                width: 340; height: 50; radius: 12
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#8a7a5a" }
                    GradientStop { position: 1; color: "#4a3f30" }
                }
                Text { anchors.centerIn: parent; text: "登录"; font.pixelSize: 18; color: "#2a2218" }
            }
        }
    }
}
)";

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents);
    return done();
}

std::unique_ptr<QQuickItem> makePage(QQmlEngine& engine, QQuickItem* parent) {
    QQmlComponent component(&engine);
    component.setData(page, QUrl("qrc:/bench/Page.qml"));
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
    if (item) item->setParentItem(parent);
    return item;
}

// Changes the page and waits until `shown` counts one more frame on the screen.
void measureFrames(benchmark::State& state, QQuickItem& content, const int& shown) {
    int count = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        const int before = shown;
        content.setProperty("count", ++count);
        if (!waitFor([&] { return shown > before; })) {
            state.SkipWithError("no frame");
            return;
        }
    }
    state.counters["frame_ms"] = benchmark::Counter(double(timer.nsecsElapsed()) / 1e6 / double(count));
}

benchkit::XvfbApp& application() {
    static benchkit::XvfbApp x("bench_main_window_frame");
    return x;
}

// Shows `window` with the page in `root` and measures its frames, counted by `shown`.
template <class Window, class Signal>
void measureWindow(benchmark::State& state, Window& window, QQuickItem* root, Signal shownSignal) {
    QQmlEngine engine;
    window.resize(int(state.range(0)), int(state.range(1)));
    const auto content = makePage(engine, root);
    if (!content) return state.SkipWithError("page did not load");
    int shown = 0;
    QObject::connect(&window, shownSignal, [&] { ++shown; });
    window.show();
    if (!waitFor([&] { return shown > 0; })) return state.SkipWithError("never drawn");
    measureFrames(state, *content, shown);
}

void BM_OnScreenScene(benchmark::State& state) {
    if (!application().app) return state.SkipWithError("no Xvfb");
    // As the program drew before: on the main thread, straight into the window.
    ::setenv("QSG_RENDER_LOOP", "basic", 1);
    QQuickWindow window;
    measureWindow(state, window, window.contentItem(), &QQuickWindow::frameSwapped);
}

void BM_MainWindow(benchmark::State& state) {
    if (!application().app) return state.SkipWithError("no Xvfb");
    MainWindow window("");
    measureWindow(state, window, window.contentItem(), &MainWindow::frameShown);
}

}  // namespace

BENCHMARK(BM_OnScreenScene)->Args({430, 800})->Args({1280, 800})->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_MainWindow)->Args({430, 800})->Args({1280, 800})->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_MAIN();
