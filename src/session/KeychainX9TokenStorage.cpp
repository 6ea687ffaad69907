/*
 * Stores account tokens as keychain items under one service, through the plat::Keychain it is
 * handed. read and save convert between token text and raw bytes, and saveObstacle turns a folder
 * problem that blocks writing into a message for the user.
 */
#include "session/KeychainX9TokenStorage.h"

#include "core/TextUnits.h"

namespace tabloom {

KeychainX9TokenStorage::KeychainX9TokenStorage(std::string keychainService, std::shared_ptr<plat::Keychain> keychain)
    : service(std::move(keychainService)), keychain_(std::move(keychain)) {}

std::optional<std::string> KeychainX9TokenStorage::read(const std::string& account) {
    plat::KeychainQuery item = keychain_->query(service, account);
    if (item.status != plat::KeychainStatus::success) return std::nullopt;
    std::string token(item.data.begin(), item.data.end());
    // An empty item, or bytes that are not valid UTF-8, read as no token.
    if (token.empty() || !TextUnits::isValidUtf8(token)) return std::nullopt;
    return token;
}

bool KeychainX9TokenStorage::save(const std::string& token, const std::string& account) {
    Bytes data(token.begin(), token.end());
    plat::KeychainStatus updated = keychain_->update(service, account, data);
    // Update comes first and add runs only when the item is missing, so any other update failure
    // fails the save without a second write.
    if (updated == plat::KeychainStatus::itemNotFound)
        return keychain_->add(service, account, data) == plat::KeychainStatus::success;
    return updated == plat::KeychainStatus::success;
}

void KeychainX9TokenStorage::remove(const std::string& account) { keychain_->remove(service, account); }

std::optional<std::string> KeychainX9TokenStorage::saveObstacle() const {
    const auto obstacle = keychain_->writeObstacle();
    if (!obstacle) return std::nullopt;
    switch (obstacle->kind) {
        case plat::FolderProblem::Kind::link: return obstacle->at.string() + " 是一个符号链接";
        case plat::FolderProblem::Kind::notFolder: return obstacle->at.string() + " 不是文件夹";
        // Other problems give nullopt, just as having no problem does.
        case plat::FolderProblem::Kind::other: break;
    }
    return std::nullopt;
}

}  // namespace tabloom
