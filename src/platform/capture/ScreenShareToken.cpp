/*
 * Keeps the portal's restore token in one file under the settings folder, reached through
 * OwnFolder. load() drops leftover temporaries, reads at most 256 bytes, trims trailing whitespace
 * and accepts only UUID-shaped text. save() creates the folder as private and replaces the file
 * with the token plus a newline at mode 0600. forget() removes it.
 */
#include "platform/capture/ScreenShareToken.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/files/Files.h"
#include "platform/files/OwnFolder.h"

namespace tabloom::plat::ScreenShareToken {
namespace {

constexpr const char* fileName = "screen-share-token";

}  // namespace

std::filesystem::path path() { return configDirectory() / fileName; }

bool wellFormed(std::string_view text) {
    // The 8-4-4-4-12 form: 36 characters, dashes at 8, 13, 18 and 23, hex digits everywhere else.
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

std::optional<std::string> load() {
    const OwnFolder folder = OwnFolder::reach(configDirectory());
    if (!folder.reached()) return std::nullopt;
    folder.removeLeftTemporaries(fileName);
    auto text = folder.read(fileName, 256);
    if (!text) return std::nullopt;
    while (!text->empty() && std::isspace(static_cast<unsigned char>(text->back()))) text->pop_back();
    if (!wellFormed(*text)) return std::nullopt;
    return text;
}

bool save(const std::string& token, std::string& problem) {
    const OwnFolder folder = OwnFolder::makePrivate(configDirectory());
    if (!folder.reached()) {
        // Uses the folder's own reason when it has one.
        problem = folder.problem() ? folder.problem()->text : "cannot reach " + configDirectory().string();
        return false;
    }
    if (!folder.replace(fileName, token + "\n", 0600)) {
        problem = "cannot write " + path().string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void forget() {
    const OwnFolder folder = OwnFolder::reach(configDirectory());
    // Does nothing when the folder cannot be reached.
    if (folder.reached()) folder.remove(fileName);
}

}  // namespace tabloom::plat::ScreenShareToken
