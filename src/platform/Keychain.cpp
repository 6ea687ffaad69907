#include "platform/Keychain.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/Files.h"
#include "platform/SystemLog.h"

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

// Cancels its GCancellable when the time-out passes before it is destroyed,
// which makes a blocked libsecret call return.
class Deadline {
public:
    explicit Deadline(double seconds) : cancellable_(g_cancellable_new()) {
        watchdog_ = std::thread([this, seconds] {
            std::unique_lock lock(mutex_);
            if (!finished_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; }))
                g_cancellable_cancel(cancellable_);
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_all();
        watchdog_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    GCancellable* cancellable() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watchdog_;
};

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

std::shared_ptr<SecretServiceKeychain> SecretServiceKeychain::connect(double timeoutSeconds) {
    if (!sessionBusAvailable()) return nullptr;
    Deadline deadline(timeoutSeconds);
    ErrorHolder error;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &error.error);
    if (error.failed("connecting to the keyring") || !service) return nullptr;
    g_object_unref(service);
    return std::make_shared<SecretServiceKeychain>(timeoutSeconds);
}

SecretServiceKeychain::SecretServiceKeychain(double timeoutSeconds) : timeoutSeconds_(timeoutSeconds) {}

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
    Deadline deadline(timeoutSeconds_);
    ErrorHolder error;
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                          static_cast<gssize>(data.size()), "application/octet-stream");
    std::string label = service + " (" + account + ")";
    gboolean stored =
        secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                          deadline.cancellable(), &error.error, "service", service.c_str(), "account",
                                          account.c_str(), nullptr);
    secret_value_unref(value);
    if (error.failed("storing a keyring item") || !stored) return KeychainStatus::failed;
    return KeychainStatus::success;
}

KeychainQuery SecretServiceKeychain::query(const std::string& service, const std::string& account) {
    Deadline deadline(timeoutSeconds_);
    ErrorHolder error;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), deadline.cancellable(), &error.error, "service",
                                                            service.c_str(), "account", account.c_str(), nullptr);
    if (error.failed("reading a keyring item")) {
        if (value) secret_value_unref(value);
        return {KeychainStatus::failed, {}};
    }
    if (!value) return {KeychainStatus::itemNotFound, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    KeychainQuery result{KeychainStatus::success, Bytes(bytes, bytes + length)};
    secret_value_unref(value);
    return result;
}

KeychainStatus SecretServiceKeychain::remove(const std::string& service, const std::string& account) {
    Deadline deadline(timeoutSeconds_);
    ErrorHolder error;
    gboolean removed = secret_password_clear_sync(schema(), deadline.cancellable(), &error.error, "service",
                                                  service.c_str(), "account", account.c_str(), nullptr);
    if (error.failed("removing a keyring item")) return KeychainStatus::failed;
    return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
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
