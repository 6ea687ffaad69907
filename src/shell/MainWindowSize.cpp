#include "shell/MainWindowSize.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/Clock.h"

namespace tabloom {
namespace {

QSize whole(Size size) { return {static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height))}; }

using Geometry = std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)>;

// A round trip: what the X server holds now, after every request sent before.
Geometry geometryOf(xcb_connection_t* connection, std::uint32_t window) {
    if (!connection) return {nullptr, &std::free};
    return {xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free};
}

std::uint32_t atomNamed(xcb_connection_t* connection, const char* name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
}

// The first `count` numbers of a CARDINAL property; none when it holds fewer.
std::vector<std::uint32_t> cardinals(xcb_connection_t* connection, std::uint32_t window, std::uint32_t atom,
                                     std::uint32_t count) {
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, atom, XCB_ATOM_CARDINAL, 0, count),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32 || reply->value_len < count) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + count};
}

// Whether sequence number `a` came before `b`; they wrap.
bool earlier(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

void watchStructure(xcb_connection_t* connection, std::uint32_t window, bool on) {
    const std::uint32_t mask[] = {on ? std::uint32_t{XCB_EVENT_MASK_STRUCTURE_NOTIFY} : std::uint32_t{XCB_EVENT_MASK_NO_EVENT}};
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, mask);
}

// Which of the display's screens `root` is the root of.
int screenNumber(xcb_connection_t* connection, std::uint32_t root) {
    int number = 0;
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem; xcb_screen_next(&screens), ++number)
        if (screens.data->root == root) return number;
    return 0;
}

}  // namespace

MainWindowSize::MainWindowSize(QWindow& window, const std::string& display) : QObject(&window), window_(window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    connection_ = x11 ? x11->connection() : nullptr;
    xWindow_ = connection_ ? static_cast<std::uint32_t>(window.winId()) : 0;
    const Geometry geometry = geometryOf(connection_, xWindow_);
    if (!geometry) {
        // Off X (the offscreen platform of tests and of the help) there is
        // no desktop to hold the window to: the least size alone applies.
        connection_ = nullptr;
        window.setMinimumSize(whole(MainWindowLimits::leastPoints));
        return;
    }
    root_ = geometry->root;
    given_ = {double(geometry->width), double(geometry->height)};
    answers_ = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(answers_) != 0) {
        xcb_disconnect(answers_);
        answers_ = nullptr;
    }
    workAreaAtom_ = atomNamed(connection_, "_NET_WORKAREA");
    frameExtentsAtom_ = atomNamed(connection_, "_NET_FRAME_EXTENTS");
    statesAtom_ = atomNamed(connection_, "_NET_WM_STATE");
    managerAtom_ = atomNamed(connection_, ("WM_S" + std::to_string(screenNumber(connection_, root_))).c_str());
    for (const std::string_view name : ManagerStates::sizing)
        sizingAtoms_.emplace_back(atomNamed(connection_, std::string(name).c_str()), std::string(name));
    readStates();
    watchDesktop();
    qGuiApp->installNativeEventFilter(this);
    lookAgain_.setSingleShot(true);
    lookAgain_.setTimerType(Qt::PreciseTimer);
    connect(&lookAgain_, &QTimer::timeout, this, &MainWindowSize::holdToLimits);
    connect(&window, &QWindow::screenChanged, this, &MainWindowSize::watchScreen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &MainWindowSize::applyLimits);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &MainWindowSize::applyLimits);
    watchScreen(window.screen());
}

MainWindowSize::~MainWindowSize() {
    if (answers_) xcb_disconnect(answers_);
}

QSize MainWindowSize::drawnSize(QSize points) const {
    if (!connection_) return points.expandedTo(whole(MainWindowLimits::leastPoints));
    return whole(states_.drawn({double(points.width()), double(points.height())}, limits_.least, limits_.largest,
                               desktop_));
}

// A round trip each: whether a window manager runs, and the states it keeps the window in.
bool MainWindowSize::managerRuns() const {
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, managerAtom_), nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

// With `size`, also the window's size as the X server holds it. Every
// question is asked before any answer is read: one round trip.
std::uint32_t MainWindowSize::readStates(xcb_connection_t* on, bool size) {
    xcb_get_geometry_cookie_t geometry{};
    if (size) geometry = xcb_get_geometry(on, xWindow_);
    const auto states = xcb_get_property(on, 0, xWindow_, statesAtom_, XCB_ATOM_ATOM, 0, 64);
    const auto manager = xcb_get_selection_owner(on, managerAtom_);
    if (size) {
        if (const Geometry current{xcb_get_geometry_reply(on, geometry, nullptr), &std::free})
            given_ = {double(current->width), double(current->height)};
    }
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(on, states, nullptr), &std::free);
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(on, manager, nullptr), &std::free);
    managerSeen_ = owner && owner->owner != XCB_WINDOW_NONE;
    std::vector<std::string> names;
    if (reply && reply->format == 32) {
        const auto* atoms = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        for (int index = 0; index < xcb_get_property_value_length(reply.get()) / 4; ++index)
            for (const auto& [atom, name] : sizingAtoms_)
                if (atoms[index] == atom) names.push_back(name);
    }
    states_ = ManagerStates(!names.empty() && managerSeen_, names);
    return geometry.sequence;
}

// The largest size follows the desktop (the X screen's root window, which
// spans every monitor), and the pixels of a point the screen.
void MainWindowSize::watchScreen(QScreen* screen) {
    disconnect(screenArea_);
    applyLimits();
    if (screen) screenArea_ = connect(screen, &QScreen::virtualGeometryChanged, this, &MainWindowSize::applyLimits);
}

// The root window's own size changes also where no screen does (RandR
// leaving it at a new size with no output on): its ConfigureNotify tells.
// The toolkit's own selection on the root is kept.
void MainWindowSize::watchDesktop() {
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, root_), nullptr),
        &std::free);
    if (!attributes) return;
    const std::uint32_t wanted = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    if ((attributes->your_event_mask & wanted) == wanted) return;
    const std::uint32_t mask[] = {attributes->your_event_mask | wanted};
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, mask);
    xcb_flush(connection_);
}

bool MainWindowSize::isStateChange(const void* message) const {
    if ((static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    return notify->window == xWindow_ && notify->atom == statesAtom_;
}

// The root's size, the free area a window manager publishes, and the frame
// it put around the window.
bool MainWindowSize::changesRoom(const void* message) const {
    switch (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: return static_cast<const xcb_configure_notify_event_t*>(message)->window == root_;
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
            return (notify->window == root_ && notify->atom == workAreaAtom_) ||
                   (notify->window == xWindow_ && notify->atom == frameExtentsAtom_);
        }
        default: return false;
    }
}

// In pixels. The work area is the first desktop's, as the toolkit reads it.
Size MainWindowSize::room() {
    const Geometry desktop = geometryOf(connection_, root_);
    if (!desktop) return {};
    desktop_ = {desktop->width / window_.devicePixelRatio(), desktop->height / window_.devicePixelRatio()};
    std::optional<Rect> workArea;
    if (const auto area = cardinals(connection_, root_, workAreaAtom_, 4); !area.empty())
        workArea = Rect{double(area[0]), double(area[1]), double(area[2]), double(area[3])};
    MainWindowLimits::Frame frame;
    if (const auto extents = cardinals(connection_, xWindow_, frameExtentsAtom_, 4); !extents.empty())
        frame = {double(extents[0]), double(extents[1]), double(extents[2]), double(extents[3])};
    return MainWindowLimits::room({double(desktop->width), double(desktop->height)}, workArea, frame);
}

// The size hints as points, and, where no window manager runs, a size
// within them asked for at once: the X server takes it before anything
// else, so a window that starts larger than the screen is drawn at its size
// within the screen from its first frame. A window manager applies the hints
// itself; one that does not is answered as any size outside them is, and a
// size it gives with a state of its own (maximised, restored) is its own.
void MainWindowSize::applyLimits() {
    const Size pixels = room();
    if (pixels.width <= 0) return;  // the display is going; the end follows
    limits_ = MainWindowLimits::of(pixels, window_.devicePixelRatio());
    window_.setMinimumSize(whole(limits_.least));
    window_.setMaximumSize(whole(limits_.largest));
    const QSize bounded = window_.size().expandedTo(window_.minimumSize()).boundedTo(window_.maximumSize());
    if (bounded != window_.size() && !managerRuns()) window_.resize(bounded);
    if (const Geometry now = geometryOf(connection_, xWindow_)) given_ = {double(now->width), double(now->height)};
    holdToLimits();
    emit limitsChanged();
}

bool MainWindowSize::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (changesRoom(message)) applyLimits();
    if (isStateChange(message)) {
        readStates();
        holdToLimits();
        emit limitsChanged();
        return false;
    }
    if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) return false;
    const auto* notify = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
    if (notify->window != xWindow_) return false;
    given_ = {double(notify->width), double(notify->height)};
    holdToLimits();
    return false;
}

// A size outside the limits is answered with a request for the nearest one
// within them when it is due; the window looks at its size again then,
// whether or not anything was heard meanwhile. In pixels, past the
// toolkit: the size it believes the window has may be one it asked for and
// never got.
void MainWindowSize::holdToLimits() {
    const double now = plat::Clock::system().uptime();
    auto decision = answer_.given(states_.answer(limits_.correction(given_)), now);
    // The answer goes to the size the X server holds now, in the state the
    // window manager keeps it in now: the events seen so far may lag behind
    // requests that replaced the size they name, and an answer to one of
    // those would land after them.
    if (decision.ask) {
        const std::uint32_t looked = look();
        decision.ask = states_.answer(limits_.correction(given_));
        if (decision.ask) {
            ask(*decision.ask, looked);
        } else {
            unwatch();
            decision = answer_.given(std::nullopt, now);
        }
    }
    if (decision.ask) emit limitsChanged();
    if (decision.lookAgainAt) {
        lookAgain_.start(static_cast<int>(std::ceil((*decision.lookAgainAt - now) * 1000)));
    } else {
        lookAgain_.stop();
    }
}

// What an earlier answer left unread: nothing of this answer.
void MainWindowSize::dropEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(answers_)) std::free(event);
}

std::uint32_t MainWindowSize::look() {
    if (!answers_) return readStates(connection_, true);
    dropEvents();
    watchStructure(answers_, xWindow_, true);
    return readStates(answers_, true);
}

// A look that no answer follows.
void MainWindowSize::unwatch() {
    if (!answers_) return;
    watchStructure(answers_, xWindow_, false);
    xcb_flush(answers_);
}

// Another program's resize may land after the look and before the answer,
// which then undoes it. The answers' connection heard every size the window
// took meanwhile, in order, each marked with the last of its own requests
// the X server had carried out: one that came after the look and before the
// answer, where nothing came after the answer but the answer itself, is
// given back at once (within the limits), as the answer to it would have
// been; that goes the same way. No window manager ran: one orders the
// requests itself.
void MainWindowSize::ask(Size size, std::uint32_t lookedAt) {
    xcb_connection_t* line = answers_ ? answers_ : connection_;
    const std::uint32_t values[] = {static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
    const auto asked = xcb_configure_window(line, xWindow_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    if (!answers_) {
        xcb_flush(line);
        return;
    }
    watchStructure(answers_, xWindow_, false);
    // A round trip: every size the window took up to here has been heard.
    std::free(xcb_get_input_focus_reply(answers_, xcb_get_input_focus(answers_), nullptr));
    std::optional<Size> between;
    std::optional<Size> after;
    while (xcb_generic_event_t* event = xcb_poll_for_event(answers_)) {
        const auto* notify = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY && notify->window == xWindow_ &&
            !earlier(event->full_sequence, lookedAt))
            (earlier(event->full_sequence, asked.sequence) ? between : after) =
                Size{double(notify->width), double(notify->height)};
        std::free(event);
    }
    if (!between || managerSeen_ || after != size) return;
    const Size wanted = limits_.correction(*between).value_or(*between);
    if (wanted == size) return;
    // After what the event loop holds: a storm of resizes costs no more than one at a time.
    QMetaObject::invokeMethod(this, [this, wanted, size] { giveBack(wanted, size); }, Qt::QueuedConnection);
}

void MainWindowSize::giveBack(Size wanted, Size answered) {
    const std::uint32_t looked = look();
    // A newer size: the window holds to the limits as for any.
    if (given_ != answered || managerSeen_) {
        unwatch();
        return;
    }
    ask(wanted, looked);
    emit limitsChanged();
}

}  // namespace tabloom
