#pragma once

#include <QPointer>
#include <QRect>
#include <memory>
#include <optional>

#include "overlay/PipPlatform.h"
#include "shell/FloatingWindow.h"

namespace tabloom {

namespace plat {
class Defaults;
}

// The floating window on the desktop. Its geometry is kept per layout in the
// settings store. Wayland compositors do not let a client keep a window
// above the others: there a start fails with a message saying so.
class QtPipPlatform final : public PipPlatform {
public:
    static constexpr const char* errorDomain = "tabloom.pip";
    enum ErrorCode { cannotStayOnTop = 1 };

    QtPipPlatform(std::shared_ptr<plat::Defaults> defaults, const TextMeasurer& measurer);
    ~QtPipPlatform() override;

    bool isSupported() const override { return true; }
    void bind(std::shared_ptr<PipSourceView> source, OverlayViewState& content) override;
    void unbind() override;
    bool isBound() const override { return static_cast<bool>(window_); }
    void setDelegate(std::weak_ptr<PipDelegate> delegate) override { delegate_ = std::move(delegate); }
    void setAutoStart(bool autoStart) override { autoStart_ = autoStart; }
    bool isActive() const override;
    bool isPossible() const override { return true; }
    plat::ObserverToken observePossible(std::function<void(bool)> observer) override;
    void start() override;
    void stop() override;
    void contentChanged() override;

    // The window while bound, for the shell's tests.
    FloatingWindow* window() const { return window_.get(); }
    // The stored geometry of a layout, or where it opens the first time,
    // fitted to the screen.
    QRect placement(PipLayout layout) const;
    static std::string geometryKey(PipLayout layout);
    // Whether the window system keeps a window above others on request.
    static bool keepsWindowsAbove();

private:
    std::optional<QRect> storedGeometry(PipLayout layout) const;
    static QRect onScreen(PipLayout layout, QRect geometry);
    void remember(PipLayout layout, QRect geometry);
    template <typename F>
    void tell(F call);

    std::shared_ptr<plat::Defaults> defaults_;
    const TextMeasurer& measurer_;
    std::unique_ptr<FloatingWindow> window_;
    std::weak_ptr<PipDelegate> delegate_;
    bool autoStart_ = false;
    bool shown_ = false;
};

}  // namespace tabloom
