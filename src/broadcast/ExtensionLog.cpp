#include "broadcast/ExtensionLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/base/Calendar.h"
#include "platform/base/QueueWait.h"
#include "platform/base/SerialQueue.h"
#include "platform/files/Files.h"
#include "shared/AppGroup.h"

namespace tabloom {

ExtensionLog::ExtensionLog(plat::QueuePtr queue, const plat::Clock& clock, Locator locate)
    : queue_(std::move(queue)), clock_(clock), target_(std::make_shared<Target>(Target{std::move(locate), {}})) {}

ExtensionLog& ExtensionLog::shared() {
    static ExtensionLog instance(plat::SerialQueue::make("tabloom.extension-log"), plat::Clock::system(), fileURL);
    return instance;
}

std::string ExtensionLog::stamp(std::int64_t wallMs) {
    // formatTimestamp gives "yyyy-MM-dd HH:mm:ss.SSS"; the log has no year.
    return plat::formatTimestamp(wallMs).substr(5);
}

void ExtensionLog::log(const std::string& message) {
    std::string line = stamp(clock_.wallMs()) + " " + message + "\n";
    queue_->async([target = target_, line = std::move(line)] {
        // The folder is looked at once: a mode the user set later stays.
        if (!target->file) {
            target->file.emplace();
            if (const auto path = target->locate()) {
                if (auto folder = plat::OwnFolder::reach(path->parent_path()); folder.reached())
                    target->file->emplace(Located{std::move(folder), path->filename().string()});
            }
        }
        if (*target->file) {
            append(line, **target->file);
        }
    });
}

bool ExtensionLog::flush(std::chrono::milliseconds limit) {
    return plat::syncWithin(*queue_, [] {}, limit);
}

std::optional<std::filesystem::path> ExtensionLog::fileURL() {
    auto container = plat::appGroupDirectory(AppGroup::identifier());
    if (!container) {
        return std::nullopt;
    }
    return fileIn(*container);
}

std::optional<std::filesystem::path> ExtensionLog::fileIn(const std::filesystem::path& container) {
    // A folder whose mode cannot be tightened still takes lines, in place if
    // need be; a link in its place, or on the way to it, is not followed.
    if (!plat::ensurePrivateDirectory(container) && !plat::folderReachable(container)) {
        return std::nullopt;
    }
    auto file = container / "extension.log";
    // Trims ended mid-way left their temporaries.
    plat::removeLeftTemporaries(file);
    return file;
}

void ExtensionLog::append(const std::string& data, const Located& file) {
    const auto info = file.folder.stat(file.name);
    if (!info) {
        file.folder.replace(file.name, data);
        return;
    }
    if (static_cast<std::uintmax_t>(info->st_size) > trimAbove) {
        // The cut falls at a byte position; the first kept line is usually partial.
        if (auto whole = file.folder.read(file.name, 64 * 1024 * 1024); whole && whole->size() > keepBytes) {
            plat::rewriteFile(file.folder, file.name, std::string_view(*whole).substr(whole->size() - keepBytes));
        }
    }
    const int fd = file.folder.open(file.name, O_WRONLY | O_APPEND);
    if (fd < 0) {
        return;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
        if (written <= 0) {
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    ::close(fd);
}

}  // namespace tabloom
