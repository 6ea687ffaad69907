/*
 * Opens a ScreenCast portal session over the session bus and hands back the PipeWire descriptor
 * that carries its frames. open() first reads the portal's properties, then runs CreateSession,
 * SelectSources and Start in that order, since the later steps need the session path the first one
 * returns. Each of these answers through a Request object's Response signal, which Bus::request
 * waits for on a private main context that a SIGTERM/SIGINT signalfd or the portal's name
 * vanishing can also wake. OpenPipeWireRemote then yields the descriptor. The destructor closes
 * the descriptor and the portal session, and busGone() probes the bus directly.
 */
#include "platform/capture/PortalSession.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <string_view>

#include "platform/log/SystemLog.h"

namespace tabloom::plat {
namespace {

// Request objects live under portalPath as /request/<sender>/<token>, which request() relies on to
// subscribe before it calls.
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* screenCast = "org.freedesktop.portal.ScreenCast";

// Bits of AvailableSourceTypes and AvailableCursorModes.
constexpr std::uint32_t monitorSource = 1;
// windowSource and embeddedCursor share the value 2 but belong to different masks: source types
// and cursor modes.
constexpr std::uint32_t windowSource = 2;
constexpr std::uint32_t embeddedCursor = 2;
// persist_mode: kept until the user revokes it.
constexpr std::uint32_t persistUntilRevoked = 2;
// Request response codes.
constexpr std::uint32_t responseCancelled = 1;

// What a call answers after the session is shared: bounded, so an end never waits long.
constexpr int closeTimeoutMs = 1000;
// How long the bus may take to show it is still there.
constexpr int busCheckTimeoutMs = 500;

// Owns the GError a failing GIO call fills in and frees it at scope end. remoteName() is the D-Bus
// error name sent by the other side, and is empty for local errors or no error.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() { g_clear_error(&error); }
    std::string remoteName() const {
        char* name = error ? g_dbus_error_get_remote_error(error) : nullptr;
        std::string result = name ? name : "";
        g_free(name);
        return result;
    }
    std::string message() const { return error ? error->message : ""; }
};

// Drops one reference at scope end. It only holds values returned with full ownership: call
// replies, child values and lookups.
struct VariantHolder {
    GVariant* value = nullptr;
    ~VariantHolder() {
        if (value) g_variant_unref(value);
    }
};

// A portal that is not there, or never answers.
bool portalMissing(const ErrorHolder& failure) {
    // Counts as missing: no owner for the name, a failed activation (any name with the Spawn.
    // prefix, matched by rfind at 0), no reply or a timeout, and a local timeout or closed
    // connection. Any other error reads as the portal refusing.
    const std::string name = failure.remoteName();
    return name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
           name.rfind("org.freedesktop.DBus.Error.Spawn.", 0) == 0 || name == "org.freedesktop.DBus.Error.NoReply" ||
           name == "org.freedesktop.DBus.Error.TimedOut" ||
           g_error_matches(failure.error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
           g_error_matches(failure.error, G_IO_ERROR, G_IO_ERROR_CLOSED);
}

}  // namespace

// The session bus, and a main context of this thread's own on which the
// portal's answers (Response signals) arrive while a step waits for them.
struct PortalSession::Bus {
    GDBusConnection* connection = nullptr;
    GMainContext* context = nullptr;
    // The unique name with ':' stripped and '.' turned into '_', the form used in request paths;
    // ":1.42" becomes "1_42".
    std::string senderPart;
    // signalfd for SIGTERM and SIGINT; it stays -1 when signalfd fails, and then only answers or
    // the portal leaving end a wait.
    int stopSignals = -1;
    // Set by the name watch's vanished callback.
    bool portalGone = false;
    unsigned nameWatch = 0;
    unsigned nextToken = 0;

    ~Bus() {
        if (nameWatch) g_bus_unwatch_name(nameWatch);
        if (stopSignals >= 0) ::close(stopSignals);
        if (connection) g_object_unref(connection);
        if (context) g_main_context_unref(context);
    }

    // With pid 4242 this gives "tabloom4242_1", "tabloom4242_2", and so on, unique for each
    // request on this Bus.
    std::string token() { return "tabloom" + std::to_string(getpid()) + "_" + std::to_string(++nextToken); }

    // Synchronous call to the portal. A timeout of -1 uses GDBus's default, and a floating
    // `parameters` is consumed. Returns nullptr with `failure` set on error.
    GVariant* call(const char* path, const char* interface, const char* method, GVariant* parameters,
                   const GVariantType* reply, ErrorHolder& failure, int timeoutMs = -1) {
        return g_dbus_connection_call_sync(connection, portalName, path, interface, method, parameters, reply,
                                           G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &failure.error);
    }

    struct Answer {
        // Starts at 2, not 0 (success), so an Answer the signal never filled is not read as
        // success.
        std::uint32_t response = 2;
        VariantHolder results;
    };
    enum class Wait { answered, stopped, portalGone, failed };

    // Calls a portal method that answers through a Request object's Response
    // signal and waits for that signal. `session` and `parentWindow` lead the
    // parameters where the method takes them; `options` ends them and gets
    // the handle token.
    Wait request(const char* method, const char* session, const char* parentWindow, GVariantBuilder* options,
                 Answer& answer, ErrorHolder& failure) {
        const std::string handleToken = token();
        g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(handleToken.c_str()));
        // For sender "1_42" and token "tabloom4242_3":
        // /org/freedesktop/portal/desktop/request/1_42/tabloom4242_3.
        const std::string requestPath = std::string(portalPath) + "/request/" + senderPart + "/" + handleToken;
        // Lives on this frame; the subscription is removed before return on every path, so the
        // callback never outlives it.
        struct Received {
            bool done = false;
            Answer* answer;
        } received{false, &answer};
        auto subscribe = [&](const char* path) {
            return g_dbus_connection_signal_subscribe(
                connection, portalName, "org.freedesktop.portal.Request", "Response", path, nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE,
                [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                   gpointer data) {
                    auto* got = static_cast<Received*>(data);
                    // The first well-formed Response wins; later or malformed ones are ignored.
                    if (got->done || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
                    GVariant* results = nullptr;
                    // The @a{sv} part comes back as a new reference, now owned by answer.results.
                    g_variant_get(parameters, "(u@a{sv})", &got->answer->response, &results);
                    got->answer->results.value = results;
                    got->done = true;
                },
                &received, nullptr);
        };
        // Subscribed before the call, so an answer that comes at once is not missed.
        unsigned subscription = subscribe(requestPath.c_str());
        // Ends the builder; `options` must not be used again.
        GVariant* built = g_variant_builder_end(options);
        // The shape follows the method: CreateSession takes only options, Start takes session,
        // parent window and options, and SelectSources takes session and options.
        GVariant* parameters = !session        ? g_variant_new("(@a{sv})", built)
                               : parentWindow ? g_variant_new("(os@a{sv})", session, parentWindow, built)
                                              : g_variant_new("(o@a{sv})", session, built);
        VariantHolder handle{call(portalPath, screenCast, method, parameters, G_VARIANT_TYPE("(o)"), failure)};
        Wait outcome = Wait::failed;
        if (handle.value) {
            // A portal older than request tokens names its own request object.
            const char* named = nullptr;
            g_variant_get(handle.value, "(&o)", &named);
            // Resubscribes only when the portal names another path and nothing has arrived yet.
            if (named && requestPath != named && !received.done) {
                g_dbus_connection_signal_unsubscribe(connection, subscription);
                subscription = subscribe(named);
            }
            while (!received.done && !portalGone && !stopRequested()) g_main_context_iteration(context, TRUE);
            // An answer wins over a vanished portal, and that over a stop.
            outcome = received.done ? Wait::answered : portalGone ? Wait::portalGone : Wait::stopped;
        }
        g_dbus_connection_signal_unsubscribe(connection, subscription);
        return outcome;
    }

    bool stopRequested() const {
        pollfd waiting{stopSignals, POLLIN, 0};
        // Zero-timeout poll. The signal is never read from the fd, so it stays pending and every
        // later check still sees it.
        return stopSignals >= 0 && ::poll(&waiting, 1, 0) == 1;
    }
};

std::unique_ptr<PortalSession> PortalSession::open(const std::optional<std::string>& restoreToken,
                                                   std::string& error) {
    // The constructor is private, hence new rather than make_unique.
    std::unique_ptr<PortalSession> session(new PortalSession());
    session->bus_ = std::make_unique<Bus>();
    Bus& bus = *session->bus_;

    ErrorHolder failure;
    // GDBus hands out the process's shared session connection, so the exit-on-close setting below
    // holds for every user of it.
    bus.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure.error);
    if (!bus.connection) {
        error = "no session bus to reach the desktop portal (" + failure.message() + ")";
        return nullptr;
    }
    // A bus that goes away would otherwise raise SIGTERM, which reads as the
    // application's own stop; the stream says how it ends instead.
    g_dbus_connection_set_exit_on_close(bus.connection, FALSE);
    // For example ":1.42" becomes "1_42" through the two steps below.
    std::string sender = g_dbus_connection_get_unique_name(bus.connection);
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    bus.senderPart = sender;

    // One GetAll on the ScreenCast interface both proves the portal answers and yields its
    // version, source types and cursor modes.
    VariantHolder properties{bus.call(portalPath, "org.freedesktop.DBus.Properties", "GetAll",
                                      g_variant_new("(s)", screenCast), G_VARIANT_TYPE("(a{sv})"), failure)};
    if (!properties.value) {
        error = portalMissing(failure) ? "no desktop portal answers on the session bus"
                                       : "the desktop portal offers no screen capture (ScreenCast)";
        platformLog(LogLevel::info, "portal", "ScreenCast properties: " + failure.message());
        return nullptr;
    }
    VariantHolder all{g_variant_get_child_value(properties.value, 0)};
    std::uint32_t version = 0;
    std::uint32_t sourceTypes = 0;
    std::uint32_t cursorModes = 0;
    // Keys the portal does not report leave their value at 0.
    g_variant_lookup(all.value, "version", "u", &version);
    g_variant_lookup(all.value, "AvailableSourceTypes", "u", &sourceTypes);
    g_variant_lookup(all.value, "AvailableCursorModes", "u", &cursorModes);
    // Version 0 means no version property was reported.
    if (version == 0) {
        error = "the desktop portal offers no screen capture (ScreenCast)";
        return nullptr;
    }

    // Made thread-default so the request waits below iterate only their own sources; PopContext
    // restores the previous default on every return.
    bus.context = g_main_context_new();
    g_main_context_push_thread_default(bus.context);
    struct PopContext {
        GMainContext* context;
        ~PopContext() { g_main_context_pop_thread_default(context); }
    } pop{bus.context};

    // The lifecycle signals are blocked in every thread: waiting for the
    // chooser must still end on them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // signalfd only receives signals that are blocked, which is why they must be blocked in every
    // thread.
    bus.stopSignals = ::signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC);
    bus.nameWatch = g_bus_watch_name_on_connection(
        bus.connection, portalName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const char*, gpointer data) { static_cast<Bus*>(data)->portalGone = true; }, &bus,
        nullptr);
    // A stop signal wakes the wait as any source would.
    GSource* stopSource = nullptr;
    if (bus.stopSignals >= 0) {
        // The callback only wakes the iteration and removes itself after one firing; later waits
        // see the still-pending signal through stopRequested().
        stopSource = g_unix_fd_source_new(bus.stopSignals, G_IO_IN);
        g_source_set_callback(stopSource, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(stopSource, bus.context);
    }
    // Declared after `pop`, so it is destroyed first and the source is detached while the context
    // is still current.
    struct DropSource {
        GSource* source;
        ~DropSource() {
            if (source) {
                g_source_destroy(source);
                g_source_unref(source);
            }
        }
    } dropStop{stopSource};

    // Says why a step got no answer; false when it was answered with success.
    auto unanswered = [&](Bus::Wait wait, const Bus::Answer& answer, const ErrorHolder& callFailure,
                          const char* step) {
        // Wait outcomes other than answered fail at once; an answered step fails unless its
        // response is 0.
        switch (wait) {
            case Bus::Wait::stopped:
                error = "the recording was stopped before a screen was chosen";
                return true;
            case Bus::Wait::portalGone:
                error = "the desktop portal went away while a screen was being chosen";
                return true;
            case Bus::Wait::failed:
                error = portalMissing(callFailure) ? "no desktop portal answers on the session bus"
                                                   : std::string("the desktop portal refused screen sharing (") +
                                                         step + ": " + callFailure.message() + ")";
                return true;
            case Bus::Wait::answered:
                break;
        }
        if (answer.response == 0) return false;
        // Response 1 is cancellation; anything else nonzero (such as 2) is reported as a refusal
        // naming the step.
        error = answer.response == responseCancelled ? "the screen-sharing choice was cancelled"
                                                     : std::string("the desktop portal refused screen sharing (") +
                                                           step + ")";
        return true;
    };

    {
        const std::string sessionToken = bus.token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        // session_handle_token names the session object the portal creates.
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(sessionToken.c_str()));
        Bus::Answer answer;
        ErrorHolder callFailure;
        const auto wait = bus.request("CreateSession", nullptr, nullptr, &options, answer, callFailure);
        if (unanswered(wait, answer, callFailure, "CreateSession")) return nullptr;
        // "&s" borrows from answer.results, so the handle is copied into sessionPath_ before
        // `answer` goes out of scope.
        const char* handle = nullptr;
        if (!g_variant_lookup(answer.results.value, "session_handle", "&s", &handle) ||
            !g_variant_is_object_path(handle)) {
            error = "the desktop portal made no screen-sharing session";
            return nullptr;
        }
        session->sessionPath_ = handle;
    }

    // A kept token the portal no longer honours makes it ask again; one it
    // refuses outright is dropped and the choice asked for without it.
    for (const bool withToken : {true, false}) {
        // The first pass, with the token, runs only when a token was given; the second never adds
        // one.
        if (withToken && !restoreToken) continue;
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        // Offered types 7 give 3 (monitor and window); types 4 alone give 0, which falls back to
        // monitors.
        std::uint32_t types = sourceTypes & (monitorSource | windowSource);
        g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(types ? types : monitorSource));
        g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
        // Cursor modes exist from version 2 on; persist_mode and restore_token exist from version
        // 4 on.
        if (version >= 2 && (cursorModes & embeddedCursor))
            g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(embeddedCursor));
        if (version >= 4) {
            g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(persistUntilRevoked));
            if (withToken)
                g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(restoreToken->c_str()));
        }
        Bus::Answer answer;
        ErrorHolder callFailure;
        const auto wait = bus.request("SelectSources", session->sessionPath_.c_str(), nullptr, &options, answer,
                                      callFailure);
        // Only a call refused outright retries without the token. A cancel, a nonzero response or
        // a missing portal ends open() through unanswered.
        if (withToken && wait == Bus::Wait::failed && !portalMissing(callFailure)) {
            platformLog(LogLevel::info, "portal", "the kept screen choice was refused: " + callFailure.message());
            continue;
        }
        if (unanswered(wait, answer, callFailure, "SelectSources")) return nullptr;
        // Reached only on success, so the token-free pass is skipped.
        break;
    }

    {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        Bus::Answer answer;
        ErrorHolder callFailure;
        // No parent window: the capture process has none of its own.
        const auto wait = bus.request("Start", session->sessionPath_.c_str(), "", &options, answer, callFailure);
        if (unanswered(wait, answer, callFailure, "Start")) return nullptr;
        // lookup_value returns a new reference, held by streamsHolder.
        GVariant* streams = g_variant_lookup_value(answer.results.value, "streams", G_VARIANT_TYPE("a(ua{sv})"));
        VariantHolder streamsHolder{streams};
        if (!streams || g_variant_n_children(streams) == 0) {
            error = "the desktop portal shared no screen";
            return nullptr;
        }
        // Only the first stream is used, matching "multiple" set to FALSE.
        VariantHolder first{g_variant_get_child_value(streams, 0)};
        GVariant* streamProperties = nullptr;
        g_variant_get(first.value, "(u@a{sv})", &session->nodeId_, &streamProperties);
        VariantHolder propertiesHolder{streamProperties};
        std::int32_t width = 0;
        std::int32_t height = 0;
        // A missing size leaves 0x0 in the description.
        g_variant_lookup(streamProperties, "size", "(ii)", &width, &height);
        session->description_ = "portal node " + std::to_string(session->nodeId_) + " (" + std::to_string(width) +
                                "x" + std::to_string(height) + ")";
        const char* token = nullptr;
        // Kept only when the portal returns one; otherwise restoreToken_ stays nullopt.
        if (g_variant_lookup(answer.results.value, "restore_token", "&s", &token) && token)
            session->restoreToken_ = token;
    }

    {
        ErrorHolder callFailure;
        GUnixFDList* fds = nullptr;
        // The reply's 'h' value is an index into the returned descriptor list, not a descriptor.
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
            bus.connection, portalName, portalPath, screenCast, "OpenPipeWireRemote",
            g_variant_new("(oa{sv})", session->sessionPath_.c_str(), nullptr), G_VARIANT_TYPE("(h)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &fds, nullptr, &callFailure.error);
        VariantHolder replyHolder{reply};
        std::int32_t index = -1;
        if (reply) g_variant_get(reply, "(h)", &index);
        // The index is bounds-checked against the list. g_unix_fd_list_get returns a duplicate
        // owned by this session, and unreffing the list closes its own copies.
        if (reply && fds && index >= 0 && index < g_unix_fd_list_get_length(fds))
            session->pipeWireFd_ = g_unix_fd_list_get(fds, index, nullptr);
        if (fds) g_object_unref(fds);
        if (session->pipeWireFd_ < 0) {
            platformLog(LogLevel::info, "portal", "OpenPipeWireRemote: " + callFailure.message());
            error = portalMissing(callFailure) ? "no desktop portal answers on the session bus"
                                               : "PipeWire cannot be reached";
            return nullptr;
        }
    }
    // Once the session is shared, the name watch is dropped and portalGone no longer changes.
    g_bus_unwatch_name(bus.nameWatch);
    bus.nameWatch = 0;
    return session;
}

PortalSession::~PortalSession() {
    if (pipeWireFd_ >= 0) ::close(pipeWireFd_);
    // Nothing to close when open() failed before CreateSession answered.
    if (!bus_ || !bus_->connection || sessionPath_.empty()) return;
    // Closing it tells the desktop the sharing is over (its indicator goes);
    // the portal also keeps the choice for the token on the close.
    ErrorHolder failure;
    // Bounded by closeTimeoutMs so destruction waits at most a second; the reply and any error are
    // discarded.
    VariantHolder reply{g_dbus_connection_call_sync(bus_->connection, portalName, sessionPath_.c_str(),
                                                    "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, closeTimeoutMs, nullptr, &failure.error)};
}

bool PortalSession::busGone() const {
    if (!bus_ || !bus_->connection) return false;
    // The closed flag is the quick answer; the GetId call below catches an end the connection has
    // not read yet.
    if (g_dbus_connection_is_closed(bus_->connection)) return true;
    // The connection may not have read its end yet: a call finds it.
    ErrorHolder failure;
    VariantHolder reply{g_dbus_connection_call_sync(bus_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                    G_DBUS_CALL_FLAGS_NONE, busCheckTimeoutMs, nullptr,
                                                    &failure.error)};
    // Only a closed connection counts as gone; a timeout or other error does not.
    return !reply.value && (g_error_matches(failure.error, G_IO_ERROR, G_IO_ERROR_CLOSED) ||
                            g_dbus_connection_is_closed(bus_->connection));
}

// Hands the descriptor over once; later calls return -1, and the destructor then closes nothing.
int PortalSession::takePipeWireFd() {
    const int fd = pipeWireFd_;
    pipeWireFd_ = -1;
    return fd;
}

}  // namespace tabloom::plat
