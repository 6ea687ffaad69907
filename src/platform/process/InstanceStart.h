#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/process/InstanceChannel.h"
#include "platform/process/InstanceLock.h"

namespace tabloom::plat {

// One copy of the application per user and settings folder: a start either
// runs here, or hands over to the copy that runs and ends.
enum class StartStep {
    runHere,      // this copy holds the settings folder
    handedOver,   // the running copy came to the front; end with success
    tryAgain,     // the holder is starting or ending: look again shortly
    unreachable,  // a copy runs but cannot be reached; end with a failure
    cannotLock,   // the settings folder cannot be locked; end with a failure
};

// How long a start keeps looking while the holder has no socket yet (or any more).
inline constexpr std::chrono::milliseconds handOverPatience{3000};

// The step after one try: the lock's outcome and, when another copy holds
// it, what asking that copy gave.
StartStep nextStartStep(InstanceLock::Outcome lock, std::optional<HandOver::Result> handOver,
                        std::chrono::milliseconds waited);

// What a start that found the folder held says (handedOver or unreachable):
// a copy, its pid and the advice to end it only when what took the
// connection at `socket` is this program; otherwise what it found there,
// and that nothing was ended.
std::string messageBesideHolder(StartStep step, const HandOver& handOver, const std::filesystem::path& settingsDir,
                                const std::filesystem::path& socket);

// The outcome of a start, with what it holds while this copy runs.
struct InstanceClaim {
    StartStep step = StartStep::cannotLock;
    std::unique_ptr<InstanceLock> lock;
    // Null when this copy could not listen; then a second start cannot reach it.
    std::unique_ptr<InstanceListener> listener;
    // For the terminal when the start ends here; for the log when this copy
    // runs without a listener.
    std::string message;
};

// How long the copy that holds the folder has to take the request and come
// to the front. One that is still starting answers once its window is up,
// which a loaded machine may take long; one that does not move (stopped,
// or stuck where it waits) is given the still bound.
inline constexpr HandOverWait::Bounds answerBounds{.stillBound = std::chrono::milliseconds{5000},
                                                   .busyBound = std::chrono::milliseconds{60000}};

// Takes the settings folder, or hands over to the copy that holds it.
InstanceClaim claimInstance(const std::filesystem::path& settingsDir, const std::filesystem::path& runtimeDir,
                            HandOverWait::Bounds bounds = answerBounds);

}  // namespace tabloom::plat
