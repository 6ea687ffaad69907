#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Clock.h"
#include "platform/base/Queue.h"
#include "platform/files/OwnFolder.h"

namespace tabloom {

// The capture process's own log, "extension.log" in the app group's
// container. Callers never wait for the file and never hear of its errors.
class ExtensionLog {
public:
    using Locator = std::function<std::optional<std::filesystem::path>()>;

    static constexpr std::uintmax_t trimAbove = 512 * 1024;
    static constexpr std::size_t keepBytes = 256 * 1024;

    // `locate` gives the file, asked once, at the first line (fileURL in the process).
    ExtensionLog(plat::QueuePtr queue, const plat::Clock& clock, Locator locate);

    // The process's instance, on the queue "tabloom.extension-log".
    static ExtensionLog& shared();

    // Stamps the line now and appends it on the queue, in call order.
    void log(const std::string& message);
    // Until the lines logged before are in the file, at most `limit`; false
    // when the wait gave up.
    bool flush(std::chrono::milliseconds limit);

    // fileIn the app group's container; nullopt without an app group.
    static std::optional<std::filesystem::path> fileURL();
    // "extension.log" in `container`, which is made and tightened to 0700
    // where it can be; nullopt when the folder cannot be made.
    static std::optional<std::filesystem::path> fileIn(const std::filesystem::path& container);

    // "MM-dd HH:mm:ss.SSS" in local time.
    static std::string stamp(std::int64_t wallMs);

private:
    // The file's folder as it was reached once located: lines go through it.
    struct Located {
        plat::OwnFolder folder;
        std::string name;
    };
    static void append(const std::string& data, const Located& file);

    plat::QueuePtr queue_;
    const plat::Clock& clock_;
    struct Target {
        Locator locate;
        // Touched only on the queue: the file once located (nullopt inside: no file).
        std::optional<std::optional<Located>> file;
    };
    // Shared with the queued lines, which may outlive this object.
    std::shared_ptr<Target> target_;
};

}  // namespace tabloom
