#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tabloom::plat {

// A screen (or window) shared through the desktop's ScreenCast portal
// (org.freedesktop.portal.ScreenCast), over the session bus. The portal's
// own chooser picks what is shared, unless a restore token from an earlier
// choice is handed back and the desktop still honours it. The session lasts
// as long as the object; its PipeWire remote carries the frames.
class PortalSession {
public:
    // Runs the portal's steps (session, sources, start, PipeWire remote) on
    // the calling thread; SIGTERM or SIGINT while the chooser is up ends the
    // wait. nullptr with `error` in plain words when nothing is shared.
    static std::unique_ptr<PortalSession> open(const std::optional<std::string>& restoreToken, std::string& error);
    ~PortalSession();
    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;

    // The PipeWire remote the portal opened; the caller owns it after this.
    int takePipeWireFd();
    std::uint32_t nodeId() const { return nodeId_; }
    // The token that restores this choice next time; nullopt when the desktop keeps none.
    const std::optional<std::string>& restoreToken() const { return restoreToken_; }
    // Whether the session bus the session lives on went away (asked of the
    // bus itself, within half a second).
    bool busGone() const;
    // One line for logs: the node and its size.
    const std::string& describe() const { return description_; }

private:
    struct Bus;
    PortalSession() = default;

    std::unique_ptr<Bus> bus_;
    std::string sessionPath_;
    int pipeWireFd_ = -1;
    std::uint32_t nodeId_ = 0;
    std::optional<std::string> restoreToken_;
    std::string description_;
};

}  // namespace tabloom::plat
