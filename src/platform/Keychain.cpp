/*
 * Stores byte secrets keyed by a service and account pair, either in the desktop keyring through
 * libsecret's Secret Service on the D-Bus session bus or in a JSON file. Keychain::system prefers
 * the keyring and uses a file when no session bus or service answers. Each keyring call runs under
 * a Deadline, whose watchdog thread cancels the call once its time-out passes. A SecretService
 * subclass reports keyring prompts to the Deadline held in a thread-local pointer, so a prompt can
 * pause that count and a dismissal is recorded. After a store prompt is dismissed, writes go to a
 * fallback file, and lookups and removals also consult that file whenever it exists.
 */
#include "platform/Keychain.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/Files.h"
#include "platform/Queue.h"
#include "platform/SystemLog.h"

namespace tabloom::plat {
namespace {

const SecretSchema* schema() {
    // Items match on two string attributes, service and account, and the attribute list ends with
    // a null-named entry.
    static const SecretSchema value = {
        "com.quorvel.tabloom.GenericPassword",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

// Cancels its GCancellable when the time-out passes before it is destroyed,
// which makes a blocked libsecret call return. A call that leaves the
// keyring's prompt to the user stops the count while a prompt is up (the
// user's time) and starts it afresh once the prompt is answered.
class Deadline {
public:
    // Registering before the watchdog starts lets a prompt raised by this thread's call find this
    // deadline; outer_ keeps the enclosing deadline so it can be restored afterwards.
    Deadline(double seconds, bool userTimeForPrompts) : cancellable_(g_cancellable_new()) {
        if (userTimeForPrompts) {
            outer_ = watching;
            watching = this;
        }
        watchdog_ = std::thread([this, seconds] {
            const auto bound = std::chrono::duration<double>(seconds);
            std::unique_lock lock(mutex_);
            for (;;) {
                // With no prompt, the call gets one full bound and is cancelled when it passes. A
                // prompt stops the count: the watchdog logs once if the prompt outlasts a bound,
                // then waits without limit. When the prompt ends, a fresh bound starts. With 5 s,
                // a prompt shown at 3 s and answered at 60 s leaves the call until 65 s.
                if (!changed_.wait_for(lock, bound, [this] { return done_ || prompting_; })) {
                    g_cancellable_cancel(cancellable_);
                    return;
                }
                if (done_) return;
                if (!changed_.wait_for(lock, bound, [this] { return done_ || !prompting_; }))
                    platformLog(LogLevel::info, "keychain", "the keyring's prompt is up; waiting for the user");
                changed_.wait(lock, [this] { return done_ || !prompting_; });
                if (done_) return;
            }
        });
    }
    ~Deadline() {
        {
            // done_ is set under the lock before notifying, so the watchdog cannot miss the
            // wake-up.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        // Joining before the unref means the watchdog never cancels a freed cancellable.
        watchdog_.join();
        // Removes the prompt filter if a prompt never reported its end.
        unwatch();
        g_object_unref(cancellable_);
        // Restores the enclosing deadline only when this one is still current; a deadline built
        // without user time never replaced it.
        if (watching == this) watching = outer_;
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    GCancellable* cancellable() const { return cancellable_; }
    // Read after the call returns; true if any prompt under this deadline was dismissed.
    bool dismissed() const {
        std::lock_guard lock(mutex_);
        return dismissed_;
    }

    // The deadline of the call under way on this thread that leaves prompts
    // to the user; null otherwise.
    static thread_local Deadline* watching;

    // The prompt the keyring shows. Its Completed signal says whether the
    // user dismissed it (the value that comes with it does not); a filter
    // sees it as it arrives, before libsecret hands the value on.
    void promptUp(SecretPrompt* prompt) {
        // Takes its own reference to the prompt's connection and filters messages for the prompt's
        // object path.
        GDBusProxy* proxy = G_DBUS_PROXY(prompt);
        connection_ = G_DBUS_CONNECTION(g_object_ref(g_dbus_proxy_get_connection(proxy)));
        auto* seen = new Completion{g_dbus_proxy_get_object_path(proxy), {}};
        completion_ = seen;
        // The filter owns the Completion and its destroy notifier deletes it when the filter is
        // removed, so completion_ only borrows it.
        filter_ = g_dbus_connection_add_filter(connection_, onMessage, seen,
                                               [](gpointer data) { delete static_cast<Completion*>(data); });
        // Pauses the watchdog's count while the user answers.
        setPrompting(true, false);
    }
    // `nothing`: the prompt gave no value and no error, as a dismissal may.
    void promptDone(bool nothing) {
        // A dismissal counts if either the prompt gave nothing back or the Completed signal said
        // so.
        const bool dismissed = nothing || (completion_ && completion_->dismissed);
        unwatch();
        setPrompting(false, dismissed);
    }

private:
    struct Completion {
        std::string path;
        std::atomic<bool> dismissed{false};
    };

    static GDBusMessage* onMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
        auto* seen = static_cast<Completion*>(data);
        // The filter only reads messages and always returns each one unchanged; anything not an
        // incoming signal passes straight through.
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) return message;
        const char* path = g_dbus_message_get_path(message);
        const char* member = g_dbus_message_get_member(message);
        GVariant* body = g_dbus_message_get_body(message);
        // Only Completed from this prompt's own path, with a (bv) body, is read; its first child
        // is the dismissed flag.
        if (!path || !member || seen->path != path || std::string_view(member) != "Completed" || !body ||
            !g_variant_is_of_type(body, G_VARIANT_TYPE("(bv)")))
            return message;
        gboolean dismissed = FALSE;
        g_variant_get_child(body, 0, "b", &dismissed);
        // Set from the connection's message thread, hence the atomic.
        seen->dismissed = dismissed != FALSE;
        return message;
    }

    void unwatch() {
        // A null connection_ means nothing is watched, so both promptDone and the destructor may
        // call this.
        if (!connection_) return;
        g_dbus_connection_remove_filter(connection_, filter_);
        g_object_unref(connection_);
        connection_ = nullptr;
        completion_ = nullptr;
    }

    void setPrompting(bool up, bool dismissed) {
        {
            std::lock_guard lock(mutex_);
            prompting_ = up;
            // Sticky: a prompt answered later does not hide an earlier dismissal.
            dismissed_ = dismissed_ || dismissed;
        }
        changed_.notify_all();
    }

    GCancellable* cancellable_;
    Deadline* outer_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    guint filter_ = 0;
    Completion* completion_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool prompting_ = false;
    bool dismissed_ = false;
    std::thread watchdog_;
};

thread_local Deadline* Deadline::watching = nullptr;

// The Secret Service with its prompts seen: libsecret runs each prompt
// through these, so the call's deadline learns when one is up and how it ended.
struct PromptSeeingService {
    SecretService parent;
};
struct PromptSeeingServiceClass {
    SecretServiceClass parent_class;
};

// The subclass overrides only the three prompt hooks, and each still delegates to the parent
// class.
G_DEFINE_TYPE(PromptSeeingService, prompt_seeing_service, SECRET_TYPE_SERVICE)

SecretServiceClass* parentService() { return SECRET_SERVICE_CLASS(prompt_seeing_service_parent_class); }

void promptAsync(SecretService* self, SecretPrompt* prompt, const GVariantType* type, GCancellable* cancellable,
                 GAsyncReadyCallback callback, gpointer data) {
    // Only calls made with user time for prompts register a deadline; prompts met under other
    // calls are reported to no one, so their clock keeps counting.
    if (Deadline::watching) Deadline::watching->promptUp(prompt);
    parentService()->prompt_async(self, prompt, type, cancellable, callback, data);
}

// A prompt dismissed gives no value and no error.
GVariant* promptFinish(SecretService* self, GAsyncResult* result, GError** error) {
    // The error is caught locally so the dismissal test can see it, then handed on to the caller.
    GError* failure = nullptr;
    GVariant* value = parentService()->prompt_finish(self, result, &failure);
    if (Deadline::watching) Deadline::watching->promptDone(!value && !failure);
    if (failure) g_propagate_error(error, failure);
    return value;
}

GVariant* promptSync(SecretService* self, SecretPrompt* prompt, GCancellable* cancellable, const GVariantType* type,
                     GError** error) {
    if (Deadline::watching) Deadline::watching->promptUp(prompt);
    GError* failure = nullptr;
    GVariant* value = parentService()->prompt_sync(self, prompt, cancellable, type, &failure);
    if (Deadline::watching) Deadline::watching->promptDone(!value && !failure);
    if (failure) g_propagate_error(error, failure);
    return value;
}

void prompt_seeing_service_class_init(PromptSeeingServiceClass* klass) {
    SecretServiceClass* service = SECRET_SERVICE_CLASS(klass);
    service->prompt_async = promptAsync;
    service->prompt_finish = promptFinish;
    service->prompt_sync = promptSync;
}

void prompt_seeing_service_init(PromptSeeingService*) {}

GHashTable* attributesOf(const std::string& service, const std::string& account) {
    // The table has no free functions and borrows the strings' buffers, so it must be unreffed
    // while service and account are still alive.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return attributes;
}

// The main thread stays free: a prompt met there is bounded like any wait.
bool userTimeHere() { return !mainQueue()->isCurrent(); }

// Owns a GError and logs what went wrong (never a secret: errors carry none).
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    // Returns false when no error is held, so callers still check a null or false result
    // separately.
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
    // A non-empty bus address is enough; otherwise $XDG_RUNTIME_DIR/bus must exist and be a
    // socket. An empty variable counts as unset.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat info {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::string fileKey(const std::string& service, const std::string& account) {
    // Compact JSON array, e.g. service a and account b give ["a","b"], so a separator inside
    // either string cannot make two pairs collide; invalid UTF-8 is replaced instead of throwing.
    return nlohmann::json::array({service, account}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::shared_ptr<Keychain> Keychain::system() {
    // Chosen once on first call; later calls return the same backend.
    static const std::shared_ptr<Keychain> instance = []() -> std::shared_ptr<Keychain> {
        if (auto keyring = SecretServiceKeychain::connect()) return keyring;
        std::filesystem::path file = FileKeychain::defaultFile();
        platformLog(LogLevel::warning, "keychain",
                    "no keyring answers; keychain items are kept in " + file.string() + " (mode 0600)");
        return std::make_shared<FileKeychain>(file);
    }();
    return instance;
}

std::shared_ptr<SecretServiceKeychain> SecretServiceKeychain::connect(double timeoutSeconds) {
    if (!sessionBusAvailable()) return nullptr;
    auto keychain = std::make_shared<SecretServiceKeychain>(timeoutSeconds);
    // The constructor does not throw when the keyring is unreachable; it leaves service_ unset,
    // which is read here as failure.
    if (!keychain->service_) return nullptr;
    return keychain;
}

SecretServiceKeychain::SecretServiceKeychain(double timeoutSeconds, std::filesystem::path fallbackFile)
    : timeoutSeconds_(timeoutSeconds), fallbackFile_(std::move(fallbackFile)) {
    // Opening never leaves time to the user, so a stalled service makes the constructor give up
    // after the time-out.
    Deadline deadline(timeoutSeconds_, false);
    ErrorHolder error;
    SecretService* service = secret_service_open_sync(prompt_seeing_service_get_type(), nullptr,
                                                      SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &error.error);
    if (error.failed("connecting to the keyring") || !service) return;
    service_ = service;
}

SecretServiceKeychain::~SecretServiceKeychain() {
    if (service_) g_object_unref(service_);
}

std::shared_ptr<FileKeychain> SecretServiceKeychain::fallback(bool make) {
    std::lock_guard lock(mutex_);
    // Creates the file keychain lazily: on request, after a dismissal, or when a file from an
    // earlier run exists. Otherwise it returns null so callers skip the file.
    if (!fallback_ && (make || declined_ || std::filesystem::exists(fallbackFile_)))
        fallback_ = std::make_shared<FileKeychain>(fallbackFile_);
    return fallback_;
}

std::optional<FolderProblem> SecretServiceKeychain::writeObstacle() const {
    std::lock_guard lock(mutex_);
    // A file problem matters only once writes go to the file.
    return declined_ && fallback_ ? fallback_->writeObstacle() : std::nullopt;
}

KeychainStatus SecretServiceKeychain::add(const std::string& service, const std::string& account, const Bytes& data) {
    // Lookups also search the fallback file, so an item kept there counts as a duplicate. A failed
    // lookup stops the add.
    KeychainQuery existing = query(service, account);
    if (existing.status == KeychainStatus::success) return KeychainStatus::duplicateItem;
    if (existing.status == KeychainStatus::failed) return KeychainStatus::failed;
    return store(service, account, data);
}

KeychainStatus SecretServiceKeychain::update(const std::string& service, const std::string& account,
                                             const Bytes& data) {
    KeychainQuery existing = query(service, account);
    // itemNotFound and failed pass through unchanged.
    if (existing.status != KeychainStatus::success) return existing.status;
    return store(service, account, data);
}

// Storing under the same attributes replaces the item's secret.
KeychainStatus SecretServiceKeychain::store(const std::string& service, const std::string& account,
                                            const Bytes& data) {
    bool declined = false;
    {
        std::lock_guard lock(mutex_);
        // declined_ is copied under the lock, and the lock is not held during the keyring call,
        // which may wait on a prompt for a long time.
        declined = declined_;
    }
    if (!declined) {
        if (!service_) return KeychainStatus::failed;
        // Only stores may leave a prompt to the user, and only off the main queue.
        Deadline deadline(timeoutSeconds_, userTimeHere());
        ErrorHolder error;
        SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                              static_cast<gssize>(data.size()), "application/octet-stream");
        const std::string label = service + " (" + account + ")";
        GHashTable* attributes = attributesOf(service, account);
        const gboolean stored =
            secret_service_store_sync(static_cast<SecretService*>(service_), schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                      label.c_str(), value, deadline.cancellable(), &error.error);
        g_hash_table_unref(attributes);
        secret_value_unref(value);
        // A dismissed prompt outweighs whatever result came back, and the write goes to the file
        // instead.
        if (!deadline.dismissed()) {
            if (error.failed("storing a keyring item") || !stored) return KeychainStatus::failed;
            // No copy stays behind in the file of an earlier dismissal.
            if (auto file = fallback(false)) file->remove(service, account);
            return KeychainStatus::success;
        }
        std::lock_guard lock(mutex_);
        // Warns only on the first dismissal.
        if (!declined_)
            platformLog(LogLevel::warning, "keychain",
                        "the keyring's prompt was dismissed; keychain items are kept in " + fallbackFile_.string() +
                            " (mode 0600)");
        declined_ = true;
    }
    const auto file = fallback(true);
    const KeychainStatus updated = file->update(service, account, data);
    // Writes to the file as an upsert: update first, then add when the item is missing.
    return updated == KeychainStatus::itemNotFound ? file->add(service, account, data) : updated;
}

KeychainQuery SecretServiceKeychain::query(const std::string& service, const std::string& account) {
    // Keyring errors return failed without trying the file; only a clean miss falls through to the
    // fallback file, when there is one.
    if (!service_) return {KeychainStatus::failed, {}};
    Deadline deadline(timeoutSeconds_, false);
    ErrorHolder error;
    GHashTable* attributes = attributesOf(service, account);
    SecretValue* value = secret_service_lookup_sync(static_cast<SecretService*>(service_), schema(), attributes,
                                                    deadline.cancellable(), &error.error);
    g_hash_table_unref(attributes);
    if (error.failed("reading a keyring item")) {
        if (value) secret_value_unref(value);
        return {KeychainStatus::failed, {}};
    }
    if (!value) {
        if (auto file = fallback(false)) return file->query(service, account);
        return {KeychainStatus::itemNotFound, {}};
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copies the secret bytes before the value is released.
    KeychainQuery result{KeychainStatus::success, Bytes(bytes, bytes + length)};
    secret_value_unref(value);
    return result;
}

KeychainStatus SecretServiceKeychain::remove(const std::string& service, const std::string& account) {
    if (!service_) return KeychainStatus::failed;
    Deadline deadline(timeoutSeconds_, false);
    ErrorHolder error;
    GHashTable* attributes = attributesOf(service, account);
    const gboolean removed = secret_service_clear_sync(static_cast<SecretService*>(service_), schema(), attributes,
                                                       deadline.cancellable(), &error.error);
    g_hash_table_unref(attributes);
    // Clears the item from both stores; the result is success if either held it.
    if (error.failed("removing a keyring item")) return KeychainStatus::failed;
    const auto file = fallback(false);
    const bool removedThere = file && file->remove(service, account) == KeychainStatus::success;
    return removed || removedThere ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

FileKeychain::FileKeychain(std::filesystem::path file) : items_(std::move(file)) {}

std::filesystem::path FileKeychain::defaultFile() { return dataDirectory() / "keychain" / "items.json"; }

KeychainStatus FileKeychain::add(const std::string& service, const std::string& account, const Bytes& data) {
    std::string key = fileKey(service, account);
    // Refuses to overwrite an existing key; a failed write reports failed.
    if (items_.object(key)) return KeychainStatus::duplicateItem;
    return items_.set(key, data) ? KeychainStatus::success : KeychainStatus::failed;
}

KeychainStatus FileKeychain::update(const std::string& service, const std::string& account, const Bytes& data) {
    std::string key = fileKey(service, account);
    // Updates only an existing key, so update never creates an item.
    if (!items_.object(key)) return KeychainStatus::itemNotFound;
    return items_.set(key, data) ? KeychainStatus::success : KeychainStatus::failed;
}

KeychainQuery FileKeychain::query(const std::string& service, const std::string& account) {
    if (auto data = items_.data(fileKey(service, account))) return {KeychainStatus::success, std::move(*data)};
    return {KeychainStatus::itemNotFound, {}};
}

KeychainStatus FileKeychain::remove(const std::string& service, const std::string& account) {
    std::string key = fileKey(service, account);
    // A missing key is itemNotFound, so a removal that finds nothing is not reported as a failure.
    if (!items_.object(key)) return KeychainStatus::itemNotFound;
    return items_.remove(key) ? KeychainStatus::success : KeychainStatus::failed;
}

}  // namespace tabloom::plat
