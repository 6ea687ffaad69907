#include "platform/secrets/Keychain.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/base/Queue.h"
#include "platform/base/SerialQueue.h"
#include "platform/files/Files.h"
#include "platform/log/SystemLog.h"

namespace tabloom::plat {
namespace {

const SecretSchema* schema() {
    static const SecretSchema value = {
        "com.quorvel.tabloom.GenericPassword",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

// One keyring call, run on a main context of its own on the calling thread.
// It ends when libsecret answers, when the bound passes with no prompt up
// (the call is cancelled), or at once when the keyring leaves the session
// bus. A call that leaves the keyring's prompt to the user stops the count
// while a prompt is up (the user's time) and starts it afresh once the
// prompt is answered. A cancelled call that libsecret does not end is left
// behind: its context is never run again, so nothing of it runs later.
class Call {
public:
    // `bus`: the keyring's connection, whose name is watched; null for none.
    Call(GDBusConnection* bus, double seconds, bool userTimeForPrompts)
        : bound_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))),
          context_(g_main_context_new()),
          cancellable_(g_cancellable_new()),
          outcome_(new Outcome) {
        g_main_context_push_thread_default(context_);
        if (userTimeForPrompts) {
            outer_ = watching;
            watching = this;
        }
        if (bus) {
            bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
            // Subscribed before the call's own messages go out, so the bus
            // has the match in place before the keyring can see the call.
            ownerWatch_ = g_dbus_connection_signal_subscribe(
                bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
                keyringName, G_DBUS_SIGNAL_FLAGS_NONE, onOwnerChanged, this, nullptr);
        }
    }
    ~Call() {
        unwatchPrompt();
        if (bus_) {
            g_dbus_connection_signal_unsubscribe(bus_, ownerWatch_);
            g_object_unref(bus_);
        }
        if (watching == this) watching = outer_;
        g_main_context_pop_thread_default(context_);
        g_object_unref(cancellable_);
        if (outcome_->done) {
            g_object_unref(outcome_->result);
            delete outcome_;
        }
        // Else libsecret still holds the outcome in a task of this context,
        // which nothing runs any more.
        g_main_context_unref(context_);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    // For libsecret's callback argument and its user data.
    static void answered(GObject*, GAsyncResult* result, gpointer data) {
        auto* outcome = static_cast<Outcome*>(data);
        outcome->result = G_ASYNC_RESULT(g_object_ref(result));
        outcome->done = true;
    }
    gpointer outcome() const { return outcome_; }

    // libsecret's answer, or null when the call was given up without one.
    GAsyncResult* wait() {
        auto deadline = Clock::now() + bound_;
        std::optional<Clock::time_point> giveUpAt;
        while (!outcome_->done) {
            const auto now = Clock::now();
            if (promptAnswered_) {
                promptAnswered_ = false;
                deadline = now + bound_;
            }
            if (!giveUpAt && (gone_ || (!prompting_ && now >= deadline))) {
                g_cancellable_cancel(cancellable_);
                // Cancelled calls answer at once; the grace only covers one that does not.
                giveUpAt = now + std::min<Clock::duration>(bound_, std::chrono::seconds(1));
                continue;
            }
            if (giveUpAt && now >= *giveUpAt) return nullptr;
            if (prompting_ && !saidWaiting_ && now >= promptSince_ + bound_) {
                saidWaiting_ = true;
                platformLog(LogLevel::info, "keychain", "the keyring's prompt is up; waiting for the user");
            }
            std::optional<Clock::time_point> wake = giveUpAt;
            if (!wake && !prompting_) wake = deadline;
            if (!wake && !saidWaiting_) wake = promptSince_ + bound_;
            GSource* timer = nullptr;
            if (wake) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::max(*wake - now, Clock::duration{}));
                timer = g_timeout_source_new(static_cast<guint>(left.count()));
                g_source_set_callback(timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
                g_source_attach(timer, context_);
            }
            g_main_context_iteration(context_, TRUE);
            if (timer) {
                g_source_destroy(timer);
                g_source_unref(timer);
            }
        }
        return outcome_->result;
    }

    // The user dismissed a prompt of this call.
    bool dismissed() const { return dismissed_; }
    // The keyring's name lost its owner while the call was under way.
    bool gone() const { return gone_; }

    // The call under way on this thread that leaves prompts to the user; null otherwise.
    static thread_local Call* watching;

    // The prompt the keyring shows. Its Completed signal says whether the
    // user dismissed it (the value that comes with it does not); a filter
    // sees it as it arrives, before libsecret hands the value on.
    void promptUp(SecretPrompt* prompt) {
        unwatchPrompt();
        GDBusProxy* proxy = G_DBUS_PROXY(prompt);
        promptBus_ = G_DBUS_CONNECTION(g_object_ref(g_dbus_proxy_get_connection(proxy)));
        auto* seen = new Completion{g_dbus_proxy_get_object_path(proxy), {}};
        completion_ = seen;
        filter_ = g_dbus_connection_add_filter(promptBus_, onMessage, seen,
                                               [](gpointer data) { delete static_cast<Completion*>(data); });
        prompting_ = true;
        saidWaiting_ = false;
        promptSince_ = Clock::now();
    }
    // `nothing`: the prompt ended with no value and no error of its own, as
    // a dismissal may, or as one whose keyring left the bus does.
    void promptDone(bool nothing) {
        dismissed_ = dismissed_ || nothing || (completion_ && completion_->dismissed);
        unwatchPrompt();
        prompting_ = false;
        promptAnswered_ = true;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr const char* keyringName = "org.freedesktop.secrets";

    struct Outcome {
        bool done = false;
        GAsyncResult* result = nullptr;
    };
    struct Completion {
        std::string path;
        std::atomic<bool> dismissed{false};
    };

    // The name's owner went away (it ended, crashed, or handed the name on):
    // whatever it was asked, and its prompt, went with it.
    static void onOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
        const gchar* oldOwner = nullptr;
        const gchar* newOwner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", nullptr, &oldOwner, &newOwner);
        if (!*oldOwner || g_strcmp0(oldOwner, newOwner) == 0) return;
        static_cast<Call*>(data)->gone_ = true;
    }

    static GDBusMessage* onMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
        auto* seen = static_cast<Completion*>(data);
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) return message;
        const char* path = g_dbus_message_get_path(message);
        const char* member = g_dbus_message_get_member(message);
        GVariant* body = g_dbus_message_get_body(message);
        if (!path || !member || seen->path != path || std::string_view(member) != "Completed" || !body ||
            !g_variant_is_of_type(body, G_VARIANT_TYPE("(bv)")))
            return message;
        gboolean dismissed = FALSE;
        g_variant_get_child(body, 0, "b", &dismissed);
        seen->dismissed = dismissed != FALSE;
        return message;
    }

    void unwatchPrompt() {
        if (!promptBus_) return;
        g_dbus_connection_remove_filter(promptBus_, filter_);
        g_object_unref(promptBus_);
        promptBus_ = nullptr;
        completion_ = nullptr;
    }

    Clock::duration bound_;
    GMainContext* context_;
    GCancellable* cancellable_;
    Outcome* outcome_;
    Call* outer_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint ownerWatch_ = 0;
    GDBusConnection* promptBus_ = nullptr;
    guint filter_ = 0;
    Completion* completion_ = nullptr;
    // Set on this thread only: by libsecret's callbacks and the bus's
    // signals, all run by wait() on this call's context.
    bool prompting_ = false;
    bool promptAnswered_ = false;
    bool saidWaiting_ = false;
    Clock::time_point promptSince_{};
    bool dismissed_ = false;
    bool gone_ = false;
};

thread_local Call* Call::watching = nullptr;

// The Secret Service with its prompts seen: libsecret runs each prompt
// through these, so the call learns when one is up and how it ended. A
// prompt that ends with no value and no error (dismissed, or its keyring
// gone) is answered with an error: libsecret's own handling would leave
// the call waiting for good.
struct PromptSeeingService {
    SecretService parent;
};
struct PromptSeeingServiceClass {
    SecretServiceClass parent_class;
};

G_DEFINE_TYPE(PromptSeeingService, prompt_seeing_service, SECRET_TYPE_SERVICE)

void promptPerformed(GObject* source, GAsyncResult* result, gpointer data) {
    GTask* task = G_TASK(data);
    GError* failure = nullptr;
    GVariant* value = secret_prompt_perform_finish(SECRET_PROMPT(source), result, &failure);
    if (value)
        g_task_return_pointer(task, value, reinterpret_cast<GDestroyNotify>(g_variant_unref));
    else if (failure)
        g_task_return_error(task, failure);
    else
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "the prompt ended without an answer");
    g_object_unref(task);
}

void promptAsync(SecretService* self, SecretPrompt* prompt, const GVariantType* type, GCancellable* cancellable,
                 GAsyncReadyCallback callback, gpointer data) {
    if (Call::watching) Call::watching->promptUp(prompt);
    GTask* task = g_task_new(self, cancellable, callback, data);
    secret_prompt_perform(prompt, nullptr, type, cancellable, promptPerformed, task);
}

GVariant* promptFinish(SecretService*, GAsyncResult* result, GError** error) {
    GError* failure = nullptr;
    auto* value = static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), &failure));
    const bool nothing = !value && g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (Call::watching) Call::watching->promptDone(nothing);
    if (failure) g_propagate_error(error, failure);
    return value;
}

void prompt_seeing_service_class_init(PromptSeeingServiceClass* klass) {
    SecretServiceClass* service = SECRET_SERVICE_CLASS(klass);
    service->prompt_async = promptAsync;
    service->prompt_finish = promptFinish;
}

void prompt_seeing_service_init(PromptSeeingService*) {}

GHashTable* attributesOf(const std::string& service, const std::string& account) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return attributes;
}

GDBusConnection* busOf(void* service) { return g_dbus_proxy_get_connection(G_DBUS_PROXY(service)); }

// The main thread stays free: a prompt met there is bounded like any wait.
bool userTimeHere() { return !mainQueue()->isCurrent(); }

// Owns a GError and logs what went wrong (never a secret: errors carry none).
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    bool failed(std::string_view operation) const {
        if (!error) return false;
        platformLog(LogLevel::warning, "keychain",
                    std::string(operation) + " failed: " + (error->message ? error->message : "unknown error"));
        return true;
    }
};

// A session bus exists only when one is named or sits at its standard
// place; without one GIO would try to launch a bus of its own.
bool sessionBusAvailable() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat info {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::string fileKey(const std::string& service, const std::string& account) {
    return nlohmann::json::array({service, account}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::shared_ptr<Keychain> Keychain::system() {
    static const std::shared_ptr<Keychain> instance = []() -> std::shared_ptr<Keychain> {
        if (auto keyring = SecretServiceKeychain::connect()) return keyring;
        std::filesystem::path file = FileKeychain::defaultFile();
        platformLog(LogLevel::warning, "keychain",
                    "no keyring answers; keychain items are kept in " + file.string() + " (mode 0600)");
        return std::make_shared<FileKeychain>(file);
    }();
    return instance;
}

QueuePtr Keychain::changes() {
    // Never destroyed: its thread may still wait for the user when the program ends.
    static const auto* queue = new QueuePtr(SerialQueue::make("tabloom.keychain"));
    return *queue;
}

std::shared_ptr<SecretServiceKeychain> SecretServiceKeychain::connect(double timeoutSeconds) {
    if (!sessionBusAvailable()) return nullptr;
    auto keychain = std::make_shared<SecretServiceKeychain>(timeoutSeconds);
    if (!keychain->service_) return nullptr;
    return keychain;
}

SecretServiceKeychain::SecretServiceKeychain(double timeoutSeconds, std::filesystem::path fallbackFile)
    : timeoutSeconds_(timeoutSeconds), fallbackFile_(std::move(fallbackFile)) {
    Call call(nullptr, timeoutSeconds_, false);
    secret_service_open(prompt_seeing_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, call.cancellable(),
                        Call::answered, call.outcome());
    GAsyncResult* answer = call.wait();
    ErrorHolder error;
    SecretService* service = answer ? secret_service_open_finish(answer, &error.error) : nullptr;
    if (!answer) platformLog(LogLevel::warning, "keychain", "connecting to the keyring failed: no answer");
    if (error.failed("connecting to the keyring") || !service) return;
    service_ = service;
}

SecretServiceKeychain::~SecretServiceKeychain() {
    if (service_) g_object_unref(service_);
}

std::shared_ptr<FileKeychain> SecretServiceKeychain::fallback(bool make) {
    std::lock_guard lock(mutex_);
    if (!fallback_ && (make || declined_ || std::filesystem::exists(fallbackFile_)))
        fallback_ = std::make_shared<FileKeychain>(fallbackFile_);
    return fallback_;
}

void SecretServiceKeychain::turnToFile(bool keyringLeft) {
    std::lock_guard lock(mutex_);
    if (!declined_)
        platformLog(LogLevel::warning, "keychain",
                    std::string(keyringLeft ? "the keyring left the session bus" : "the keyring's prompt was dismissed") +
                        "; keychain items are kept in " + fallbackFile_.string() + " (mode 0600)");
    declined_ = true;
    // Our link to it names the daemon that left; nothing reaches another one in this run.
    left_ = left_ || keyringLeft;
}

bool SecretServiceKeychain::keyringLeft() const {
    std::lock_guard lock(mutex_);
    return left_;
}

bool SecretServiceKeychain::declined() const {
    std::lock_guard lock(mutex_);
    return declined_;
}

std::optional<FolderProblem> SecretServiceKeychain::writeObstacle() const {
    std::lock_guard lock(mutex_);
    return declined_ && fallback_ ? fallback_->writeObstacle() : std::nullopt;
}

KeychainStatus SecretServiceKeychain::add(const std::string& service, const std::string& account, const Bytes& data) {
    KeychainQuery existing = query(service, account);
    if (existing.status == KeychainStatus::success) return KeychainStatus::duplicateItem;
    if (existing.status == KeychainStatus::failed) return KeychainStatus::failed;
    return store(service, account, data);
}

KeychainStatus SecretServiceKeychain::update(const std::string& service, const std::string& account,
                                             const Bytes& data) {
    KeychainQuery existing = query(service, account);
    if (existing.status != KeychainStatus::success) return existing.status;
    return store(service, account, data);
}

// Storing under the same attributes replaces the item's secret.
KeychainStatus SecretServiceKeychain::store(const std::string& service, const std::string& account,
                                            const Bytes& data) {
    if (!declined()) {
        if (!service_) return KeychainStatus::failed;
        Call call(busOf(service_), timeoutSeconds_, userTimeHere());
        SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                              static_cast<gssize>(data.size()), "application/octet-stream");
        const std::string label = service + " (" + account + ")";
        GHashTable* attributes = attributesOf(service, account);
        secret_service_store(static_cast<SecretService*>(service_), schema(), attributes, SECRET_COLLECTION_DEFAULT,
                             label.c_str(), value, call.cancellable(), Call::answered, call.outcome());
        g_hash_table_unref(attributes);
        secret_value_unref(value);
        GAsyncResult* answer = call.wait();
        ErrorHolder error;
        const gboolean stored =
            answer && secret_service_store_finish(static_cast<SecretService*>(service_), answer, &error.error);
        if (!call.dismissed() && !call.gone()) {
            if (error.failed("storing a keyring item") || !stored) return KeychainStatus::failed;
            // No copy stays behind in the file of an earlier dismissal.
            if (auto file = fallback(false)) file->remove(service, account);
            return KeychainStatus::success;
        }
        turnToFile(call.gone());
    }
    const auto file = fallback(true);
    const KeychainStatus updated = file->update(service, account, data);
    return updated == KeychainStatus::itemNotFound ? file->add(service, account, data) : updated;
}

KeychainQuery SecretServiceKeychain::query(const std::string& service, const std::string& account) {
    if (!service_) return {KeychainStatus::failed, {}};
    if (keyringLeft()) return fallback(true)->query(service, account);
    Call call(busOf(service_), timeoutSeconds_, userTimeHere());
    GHashTable* attributes = attributesOf(service, account);
    secret_service_lookup(static_cast<SecretService*>(service_), schema(), attributes, call.cancellable(),
                          Call::answered, call.outcome());
    g_hash_table_unref(attributes);
    GAsyncResult* answer = call.wait();
    ErrorHolder error;
    SecretValue* value =
        answer ? secret_service_lookup_finish(static_cast<SecretService*>(service_), answer, &error.error) : nullptr;
    if (call.gone()) {
        if (value) secret_value_unref(value);
        turnToFile(true);
        return fallback(true)->query(service, account);
    }
    if (!answer) platformLog(LogLevel::warning, "keychain", "reading a keyring item failed: no answer");
    if (!answer || error.failed("reading a keyring item")) {
        if (value) secret_value_unref(value);
        // Once changes go to the file, it is what holds them.
        if (declined()) return fallback(true)->query(service, account);
        return {KeychainStatus::failed, {}};
    }
    if (!value) {
        if (auto file = fallback(false)) return file->query(service, account);
        return {KeychainStatus::itemNotFound, {}};
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    KeychainQuery result{KeychainStatus::success, Bytes(bytes, bytes + length)};
    secret_value_unref(value);
    return result;
}

KeychainStatus SecretServiceKeychain::remove(const std::string& service, const std::string& account) {
    if (!service_) return KeychainStatus::failed;
    if (keyringLeft()) return fallback(true)->remove(service, account);
    Call call(busOf(service_), timeoutSeconds_, userTimeHere());
    GHashTable* attributes = attributesOf(service, account);
    secret_service_clear(static_cast<SecretService*>(service_), schema(), attributes, call.cancellable(),
                         Call::answered, call.outcome());
    g_hash_table_unref(attributes);
    GAsyncResult* answer = call.wait();
    ErrorHolder error;
    const gboolean removed =
        answer && secret_service_clear_finish(static_cast<SecretService*>(service_), answer, &error.error);
    if (call.gone()) {
        turnToFile(true);
        return fallback(true)->remove(service, account);
    }
    if (!answer) platformLog(LogLevel::warning, "keychain", "removing a keyring item failed: no answer");
    const bool failed = !answer || error.failed("removing a keyring item");
    // The file's copy goes whatever the keyring did.
    const auto file = fallback(false);
    const bool removedThere = file && file->remove(service, account) == KeychainStatus::success;
    if (failed) return KeychainStatus::failed;
    return removed || removedThere ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

FileKeychain::FileKeychain(std::filesystem::path file) : items_(std::move(file)) {}

std::filesystem::path FileKeychain::defaultFile() { return dataDirectory() / "keychain" / "items.json"; }

KeychainStatus FileKeychain::add(const std::string& service, const std::string& account, const Bytes& data) {
    std::string key = fileKey(service, account);
    if (items_.object(key)) return KeychainStatus::duplicateItem;
    return items_.set(key, data) ? KeychainStatus::success : KeychainStatus::failed;
}

KeychainStatus FileKeychain::update(const std::string& service, const std::string& account, const Bytes& data) {
    std::string key = fileKey(service, account);
    if (!items_.object(key)) return KeychainStatus::itemNotFound;
    return items_.set(key, data) ? KeychainStatus::success : KeychainStatus::failed;
}

KeychainQuery FileKeychain::query(const std::string& service, const std::string& account) {
    if (auto data = items_.data(fileKey(service, account))) return {KeychainStatus::success, std::move(*data)};
    return {KeychainStatus::itemNotFound, {}};
}

KeychainStatus FileKeychain::remove(const std::string& service, const std::string& account) {
    std::string key = fileKey(service, account);
    if (!items_.object(key)) return KeychainStatus::itemNotFound;
    return items_.remove(key) ? KeychainStatus::success : KeychainStatus::failed;
}

}  // namespace tabloom::plat
