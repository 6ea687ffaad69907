#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/Bytes.h"
#include "platform/base/Queue.h"
#include "platform/files/Defaults.h"

namespace tabloom::plat {

enum class KeychainStatus {
    success,
    itemNotFound,
    duplicateItem,
    // The keyring did not answer in time, refused, or failed otherwise.
    failed,
};

struct KeychainQuery {
    KeychainStatus status = KeychainStatus::itemNotFound;
    Bytes data;
};

// Generic-password items identified by service and account.
class Keychain {
public:
    virtual ~Keychain() = default;
    // Adds an item; duplicateItem when one with this service and account exists.
    virtual KeychainStatus add(const std::string& service, const std::string& account, const Bytes& data) = 0;
    // Replaces the data of an existing item; itemNotFound when there is none.
    virtual KeychainStatus update(const std::string& service, const std::string& account, const Bytes& data) = 0;
    virtual KeychainQuery query(const std::string& service, const std::string& account) = 0;
    virtual KeychainStatus remove(const std::string& service, const std::string& account) = 0;
    // What kept the last change that failed from being stored when trying
    // again cannot mend it (a link where the keychain's folder should be).
    virtual std::optional<FolderProblem> writeObstacle() const { return std::nullopt; }

    // The process's keychain, chosen on first use: the Secret Service when a
    // keyring answers, else a private file (said once in the log).
    static std::shared_ptr<Keychain> system();
    // The thread where changes that may wait for the user's answer to the
    // keyring run, one at a time: a second change waits behind the first's
    // prompt instead of asking again.
    static QueuePtr changes();
};

// Items in one file of mode 0600 in a directory of mode 0700, for machines
// without a keyring.
class FileKeychain final : public Keychain {
public:
    explicit FileKeychain(std::filesystem::path file);
    // dataDirectory()/keychain/items.json.
    static std::filesystem::path defaultFile();

    KeychainStatus add(const std::string& service, const std::string& account, const Bytes& data) override;
    KeychainStatus update(const std::string& service, const std::string& account, const Bytes& data) override;
    KeychainQuery query(const std::string& service, const std::string& account) override;
    KeychainStatus remove(const std::string& service, const std::string& account) override;
    std::optional<FolderProblem> writeObstacle() const override { return items_.writeObstacle(); }

private:
    Defaults items_;
};

// Items in the user's keyring over the Secret Service (libsecret). Every call
// gives up after the time-out, so a keyring that hangs cannot stall us; a
// prompt the keyring shows while storing (the one that makes a first
// keyring) is the user's time, unbounded off the main thread, with a fresh
// time-out once it is answered. A keyring that leaves the session bus ends
// the call at once. A user who dismisses the prompt, or whose keyring left
// the bus while storing, gets the file of a machine without a keyring for
// this and later changes (said once in the log); reads look there after
// the keyring.
class SecretServiceKeychain final : public Keychain {
public:
    // nullptr when no Secret Service answers within `timeoutSeconds`.
    static std::shared_ptr<SecretServiceKeychain> connect(double timeoutSeconds = 5.0);
    explicit SecretServiceKeychain(double timeoutSeconds, std::filesystem::path fallbackFile = FileKeychain::defaultFile());
    ~SecretServiceKeychain() override;

    KeychainStatus add(const std::string& service, const std::string& account, const Bytes& data) override;
    KeychainStatus update(const std::string& service, const std::string& account, const Bytes& data) override;
    KeychainQuery query(const std::string& service, const std::string& account) override;
    KeychainStatus remove(const std::string& service, const std::string& account) override;
    std::optional<FolderProblem> writeObstacle() const override;

private:
    KeychainStatus store(const std::string& service, const std::string& account, const Bytes& data);
    // The file, once a prompt was dismissed or when it holds items already; else null.
    std::shared_ptr<FileKeychain> fallback(bool make);
    // Changes go to the file from now on, said once; `keyringLeft`: reads too.
    void turnToFile(bool keyringLeft);
    bool keyringLeft() const;
    bool declined() const;

    double timeoutSeconds_;
    // The keyring's service, opened with prompts of our own handling; null when it did not answer.
    void* service_ = nullptr;
    std::filesystem::path fallbackFile_;
    mutable std::mutex mutex_;
    bool declined_ = false;
    bool left_ = false;
    std::shared_ptr<FileKeychain> fallback_;
};

}  // namespace tabloom::plat
