#pragma once

#include <QImage>
#include <QObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSGRendererInterface>
#include <QSize>
#include <memory>

class QQuickRenderControl;
class QQuickWindow;
class QWindow;

namespace tabloom {

// A Qt Quick scene drawn off the screen, on the calling thread, into a
// texture whose size only `draw` sets, and read back as an image. No X
// window holds its pixels, so no other program's resize can size a buffer
// of it, and what a frame shows is what was drawn at the size asked for.
class OffscreenScene final : public QObject {
    Q_OBJECT
public:
    // The scene takes the cursor, focus and pixel ratio of `shownIn`.
    explicit OffscreenScene(QWindow& shownIn);
    ~OffscreenScene() override;

    // Where the scene's items live; it is never shown itself.
    QQuickWindow& window() { return *window_; }
    // False where the scene cannot be drawn at all.
    bool isReady() const { return ready_; }

    // The scene laid out at `points` and drawn at `pixelRatio`.
    QImage draw(QSize points, qreal pixelRatio);

signals:
    // The scene has something new to show.
    void changed();

private:
    class Control;

    bool openGLWorks();
    bool start(QSGRendererInterface::GraphicsApi api);
    void drawFrame();
    QImage drawInSoftware(QSize pixels, qreal pixelRatio);
    void resizeTarget(QSize pixels, qreal pixelRatio);
    void releaseTarget();

    QWindow& shownIn_;
    std::unique_ptr<Control> control_;
    std::unique_ptr<QQuickWindow> window_;
    QOpenGLContext context_;
    QOffscreenSurface surface_;
    bool ready_ = false;
    bool software_ = false;
    QImage softwareTarget_;
    unsigned texture_ = 0;
    unsigned framebuffer_ = 0;
    QSize pixels_;
    qreal pixelRatio_ = 0;
};

}  // namespace tabloom
