/*
 * Adds a fixed width-to-height proportion to the X window's WM_NORMAL_HINTS, beside the least and
 * largest size that Qt writes there. apply keeps the proportion, sets both sizes through QWindow
 * and adds the proportion when the native window exists. The native event filter, installed only
 * when there is an X connection, adds it again whenever that property on this window gets a new
 * value. addAspect reads the current hints and writes them back only if they lack the proportion,
 * so the notify caused by its own write stops there.
 */
#include "shell/WindowSizeHints.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tabloom {
namespace {

// WM_SIZE_HINTS as the X hints lay it out: 18 words, the aspect's four from
// the twelfth on.
constexpr std::size_t hintWords = 18;
constexpr std::size_t flagsWord = 0;
constexpr std::size_t aspectWord = 11;
// The PAspect bit in the hints' flags word.
constexpr std::uint32_t aspectFlag = 1 << 7;

// Rounds to the nearest pixel: 319.5 becomes 320.
QSize whole(Size size) { return {static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height))}; }

}  // namespace

WindowSizeHints::WindowSizeHints(QWindow& window) : window_(window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    connection_ = x11 ? x11->connection() : nullptr;
    if (connection_) qGuiApp->installNativeEventFilter(this);
}

void WindowSizeHints::apply(const PipSizeLimits& limits) {
    aspectWidth_ = limits.aspectWidth;
    aspectHeight_ = limits.aspectHeight;
    window_.setMinimumSize(whole(limits.least));
    window_.setMaximumSize(whole(limits.largest));
    // Without a native window the proportion is only stored, and the filter adds it once hints are
    // written for the window.
    if (window_.handle()) addAspect();
}

bool WindowSizeHints::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !window_.handle()) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Masking 0x7f drops the bit that marks an event sent by another client.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notify->window == window_.winId() && notify->atom == XCB_ATOM_WM_NORMAL_HINTS &&
        notify->state == XCB_PROPERTY_NEW_VALUE)
        addAspect();
    // Always false, so Qt still handles every event itself.
    return false;
}

// Keeps what Qt wrote and adds the proportion; hints that carry it already,
// such as the ones written here, are left alone.
void WindowSizeHints::addAspect() {
    // A zero or negative side means no proportion is added.
    if (!connection_ || aspectWidth_ <= 0 || aspectHeight_ <= 0) return;
    const auto window = static_cast<xcb_window_t>(window_.winId());
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NORMAL_HINTS,
                                                XCB_ATOM_WM_SIZE_HINTS, 0, hintWords),
                               nullptr),
        &std::free);
    if (!reply) return;  // the window is gone
    std::array<std::uint32_t, hintWords> hints{};
    // A missing property or one with another format leaves every word zero, and a shorter value
    // leaves the words after it zero, so only the flag and aspect are filled.
    if (reply->format == 32) {
        const auto length = std::min<std::size_t>(hintWords, xcb_get_property_value_length(reply.get()) / 4);
        std::memcpy(hints.data(), xcb_get_property_value(reply.get()), length * 4);
    }
    const std::array<std::uint32_t, 4> aspect{std::uint32_t(aspectWidth_), std::uint32_t(aspectHeight_),
                                              std::uint32_t(aspectWidth_), std::uint32_t(aspectHeight_)};
    // The write below raises another PropertyNotify, and this check ends the cycle there.
    if ((hints[flagsWord] & aspectFlag) && std::equal(aspect.begin(), aspect.end(), hints.begin() + aspectWord))
        return;
    hints[flagsWord] |= aspectFlag;
    std::copy(aspect.begin(), aspect.end(), hints.begin() + aspectWord);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        hintWords, hints.data());
    xcb_flush(connection_);
}

}  // namespace tabloom
