#include "platform/process/InstanceStart.h"

#include <thread>

#include "platform/files/Files.h"
#include "platform/files/OwnFolder.h"

namespace tabloom::plat {
namespace {

// Each pass while the holder has no socket yet; with handOverPatience at 3000 ms this is roughly
// thirty tries.
constexpr std::chrono::milliseconds retryPause{100};

// A pid of 0 means nothing took the connection, so the text leaves it out.
std::string pidText(pid_t pid) { return pid > 0 ? " (pid " + std::to_string(pid) + ")" : ""; }

// What took the connection, when it is not this program.
std::string foundAt(const HandOver& handOver, const std::filesystem::path& socket) {
    // A foreignPeer result returns before any program is read, so it comes first; then a named
    // program, then only a pid, then nothing reached.
    if (handOver.result == HandOver::Result::foreignPeer)
        return "what listens at " + socket.string() + " is not yours: " + handOver.why;
    if (handOver.program)
        return "what listens at " + socket.string() + " is another program, " + handOver.program->path + ": " +
               handOver.why;
    if (handOver.pid > 0)
        return "what listens at " + socket.string() + " is a program that cannot be told: " + handOver.why;
    return "it cannot be reached at " + socket.string() + ": " + handOver.why;
}

}  // namespace

std::string messageBesideHolder(StartStep step, const HandOver& handOver, const std::filesystem::path& settingsDir,
                                const std::filesystem::path& socket) {
    // Answered, or its executable is ours: the message speaks of a tabloom copy.
    if (handOver.isThisProgram()) {
        const std::string copy = "tabloom already runs with the settings in " + settingsDir.string() + pidText(handOver.pid);
        if (step == StartStep::handedOver) return copy + ": its window was brought to the front.";
        return copy + ", but it cannot be reached: " + handOver.why +
               ".\nClose that copy (or end its process), then start tabloom again.";
    }
    // Only the lock says a copy runs; whose it is, nothing here can tell.
    const std::string found = "tabloom cannot start: another process holds its settings in " + settingsDir.string() +
                              ", and " + foundAt(handOver, socket) + ".\nNothing was ended.";
    // Something with a pid took the connection and is not this program, so no advice to close
    // tabloom is given.
    if (handOver.pid > 0) return found;
    return found + " If a copy of tabloom runs, close it (or end its process), then start tabloom again.";
}

StartStep nextStartStep(InstanceLock::Outcome lock, std::optional<HandOver::Result> handOver,
                        std::chrono::milliseconds waited) {
    if (lock == InstanceLock::Outcome::held) return StartStep::runHere;
    if (lock == InstanceLock::Outcome::failed) return StartStep::cannotLock;
    // Held elsewhere and nothing asked gives one more try.
    if (!handOver) return StartStep::tryAgain;
    switch (*handOver) {
        case HandOver::Result::answered:
            return StartStep::handedOver;
        case HandOver::Result::absent:
            // The holder has no socket: starting or ending. For example, waited 2900 ms gives
            // tryAgain, and 3000 ms gives unreachable.
            return waited < handOverPatience ? StartStep::tryAgain : StartStep::unreachable;
        // These results do not change by asking again, so they end the start as unreachable.
        case HandOver::Result::foreignPeer:
        case HandOver::Result::silent:
        case HandOver::Result::failed:
            break;
    }
    return StartStep::unreachable;
}

InstanceClaim claimInstance(const std::filesystem::path& settingsDir, const std::filesystem::path& runtimeDir,
                            HandOverWait::Bounds bounds) {
    InstanceClaim claim;
    // The lock and the socket are made in the folder this walk checked.
    const OwnFolder folder = OwnFolder::makePrivate(settingsDir);
    if (const auto& problem = folder.problem()) {
        claim.message = "tabloom cannot use its settings folder: " + problem->text + ".";
        return claim;
    }
    const auto socketPath = instanceSocketPath(settingsDir, runtimeDir);
    // Where the running copy listens when the settings folder took no socket.
    auto standIn = runtimeSocketPath(settingsDir, runtimeDir);
    // When the settings path is too long, both are the same runtime path; cleared so it is neither
    // asked twice nor bound twice.
    if (standIn == socketPath) standIn.reset();
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        auto lock = std::make_unique<InstanceLock>(folder.fd(), settingsDir / "instance.lock");
        std::optional<HandOver> handOver;
        // Named in messages; the settings folder stands in when no socket path fits.
        std::filesystem::path asked = socketPath.value_or(settingsDir);
        if (lock->outcome() == InstanceLock::Outcome::heldElsewhere) {
            // Without a socket path, the default result is failed, which leads straight to
            // unreachable.
            handOver = socketPath ? askToActivate(*socketPath, bounds)
                                  : HandOver{.why = "no socket path fits " + settingsDir.string()};
            if (handOver->result == HandOver::Result::absent && standIn) {
                const HandOver there = askToActivate(*standIn, bounds);
                if (there.result != HandOver::Result::absent) {
                    handOver = there;
                    asked = *standIn;
                }
            }
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        claim.step = nextStartStep(lock->outcome(), handOver ? std::optional(handOver->result) : std::nullopt, waited);
        switch (claim.step) {
            case StartStep::runHere:
                claim.lock = std::move(lock);
                if (!socketPath) {
                    claim.message = "no socket path fits " + settingsDir.string() + ": a second start cannot reach this one";
                    return claim;
                }
                claim.listener = std::make_unique<InstanceListener>(
                    *socketPath, socketPath->parent_path() == settingsDir ? folder.fd() : -1);
                if (claim.listener->fd() >= 0) return claim;
                claim.message = claim.listener->why();
                claim.listener.reset();
                // The first listener's reason stays in the message, to be logged beside where this
                // copy can be reached.
                if (standIn) {
                    auto there = std::make_unique<InstanceListener>(*standIn);
                    if (there->fd() >= 0) {
                        claim.message += ": a second start reaches this one at " + standIn->string();
                        claim.listener = std::move(there);
                        return claim;
                    }
                }
                claim.message += ": a second start cannot reach this one";
                return claim;
            case StartStep::handedOver:
            case StartStep::unreachable:
                // Both steps come only from a lock held elsewhere, where handOver was set.
                claim.message = messageBesideHolder(claim.step, *handOver, settingsDir, asked);
                return claim;
            case StartStep::cannotLock:
                claim.message = "tabloom cannot lock its settings folder: " + lock->why() + ".";
                return claim;
            case StartStep::tryAgain:
                std::this_thread::sleep_for(retryPause);
                break;
        }
    }
}

}  // namespace tabloom::plat
