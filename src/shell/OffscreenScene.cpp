#include "shell/OffscreenScene.h"

#include <QOpenGLFunctions>
#include <QQuickGraphicsDevice>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWindow>
#include <cmath>

#include "core/AppSettings.h"
#include "shell/OffscreenQuickWindow.h"
#include "shell/SceneBackend.h"
#include "shell/Terminal.h"

namespace tabloom {

// The window the scene is shown in: the cursor the scene's items ask for
// is set there, and the scene counts as focused while it is.
class OffscreenScene::Control final : public QQuickRenderControl {
public:
    explicit Control(QWindow& shownIn) : shownIn_(shownIn) {}
    QWindow* renderWindow(QPoint* offset) override {
        if (offset) *offset = {};
        return &shownIn_;
    }

private:
    QWindow& shownIn_;
};

OffscreenScene::OffscreenScene(QWindow& shownIn) : shownIn_(shownIn) {
    // Without OpenGL (Qt's offscreen platform, a display without GLX) or
    // where the user asks for Qt Quick's software backend, the scene is
    // drawn in software, as Qt Quick would draw it there: its shader effects
    // left out. Qt Quick takes the one or the other for the whole process.
    const SceneBackend backend = chooseSceneBackend(AppSettings::processEnvironment, [this] { return openGLWorks(); });
    if (!backend.note.empty()) Terminal::say(backend.note + "\n");
    ready_ = start(backend.drawing == SceneBackend::Drawing::openGL ? QSGRendererInterface::OpenGL
                                                                    : QSGRendererInterface::Software);
}

bool OffscreenScene::openGLWorks() {
    context_.setFormat(QSurfaceFormat::defaultFormat());
    if (context_.create()) {
        surface_.setFormat(context_.format());
        surface_.create();
    }
    const bool works = surface_.isValid() && context_.makeCurrent(&surface_);
    if (works) context_.doneCurrent();
    return works;
}

bool OffscreenScene::start(QSGRendererInterface::GraphicsApi api) {
    software_ = api == QSGRendererInterface::Software;
    QQuickWindow::setGraphicsApi(api);
    // Qt Quick would otherwise take the adaptation the environment names,
    // even one that cannot draw into the scene's target.
    if (!software_) QQuickWindow::setSceneGraphBackend("rhi");
    control_ = std::make_unique<Control>(shownIn_);
    window_ = std::make_unique<OffscreenQuickWindow>(control_.get());
    connect(control_.get(), &QQuickRenderControl::renderRequested, this, &OffscreenScene::changed);
    connect(control_.get(), &QQuickRenderControl::sceneChanged, this, &OffscreenScene::changed);
    if (software_) return true;
    window_->setGraphicsDevice(QQuickGraphicsDevice::fromOpenGLContext(&context_));
    return control_->initialize();
}

OffscreenScene::~OffscreenScene() {
    if (!software_ && context_.makeCurrent(&surface_)) releaseTarget();
    // The scene graph goes with the control, before the window and the context.
    control_.reset();
    window_.reset();
}

void OffscreenScene::drawFrame() {
    control_->polishItems();
    control_->beginFrame();
    control_->sync();
    control_->render();
    control_->endFrame();
}

QImage OffscreenScene::drawInSoftware(QSize pixels, qreal pixelRatio) {
    if (softwareTarget_.size() != pixels || softwareTarget_.devicePixelRatio() != pixelRatio) {
        softwareTarget_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        softwareTarget_.setDevicePixelRatio(pixelRatio);
        window_->setRenderTarget(QQuickRenderTarget::fromPaintDevice(&softwareTarget_));
    }
    drawFrame();
    return softwareTarget_.copy();
}

void OffscreenScene::releaseTarget() {
    QOpenGLFunctions* gl = context_.functions();
    if (framebuffer_) gl->glDeleteFramebuffers(1, &framebuffer_);
    if (texture_) gl->glDeleteTextures(1, &texture_);
    framebuffer_ = texture_ = 0;
    pixels_ = {};
}

// Made anew only when the size changes: every other frame reuses it.
void OffscreenScene::resizeTarget(QSize pixels, qreal pixelRatio) {
    if (pixels == pixels_ && pixelRatio == pixelRatio_ && texture_) return;
    releaseTarget();
    QOpenGLFunctions* gl = context_.functions();
    gl->glGenTextures(1, &texture_);
    gl->glBindTexture(GL_TEXTURE_2D, texture_);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pixels.width(), pixels.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glGenFramebuffers(1, &framebuffer_);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    pixels_ = pixels;
    pixelRatio_ = pixelRatio;
    // Drawn the OpenGL way up (a mirrored target clips at mirrored places
    // in this Qt), and turned over once read back.
    QQuickRenderTarget target = QQuickRenderTarget::fromOpenGLTexture(texture_, pixels);
    target.setDevicePixelRatio(pixelRatio);
    window_->setRenderTarget(target);
}

QImage OffscreenScene::draw(QSize points, qreal pixelRatio) {
    if (!ready_ || points.isEmpty()) return {};
    const QSize pixels(static_cast<int>(std::ceil(points.width() * pixelRatio)),
                       static_cast<int>(std::ceil(points.height() * pixelRatio)));
    // The window is never shown, so nothing else sizes its root item.
    if (window_->size() != points) window_->resize(points);
    window_->contentItem()->setSize(points);
    if (software_) return drawInSoftware(pixels, pixelRatio);
    if (!context_.makeCurrent(&surface_)) return {};
    resizeTarget(pixels, pixelRatio);
    drawFrame();

    QImage frame(pixels, QImage::Format_ARGB32_Premultiplied);
    if (frame.isNull() || !context_.makeCurrent(&surface_)) return {};
    QOpenGLFunctions* gl = context_.functions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // BGRA is the byte order of a premultiplied ARGB32 image on this machine.
    gl->glReadPixels(0, 0, pixels.width(), pixels.height(), GL_BGRA, GL_UNSIGNED_BYTE, frame.bits());
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    frame.mirror();
    frame.setDevicePixelRatio(pixelRatio);
    return frame;
}

}  // namespace tabloom
