#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/GameCatalog.h"
#include "ui/common/PageModel.h"

namespace tabloom {

// What the platform card reads of the session.
struct ZRPlatformCardInput {
    std::vector<GamePlatform> platforms;
    std::string platform;
    bool canChangePlatform = true;
    bool loginBusy = false;
    bool bindingPending = false;
    std::string bindingError;
};

// The right-hand status of a platform row.
enum class ZRPlatformStatus { binding, bindingFailed, inUse, locked, switchable };

ZRPlatformStatus zrPlatformStatus(bool on, bool rowLocked, bool bindingPending, bool bindingFailed);

struct ZRPlatformRow {
    std::string key;
    std::string title;
    // The title's first character as the user sees it.
    std::string mark;
    bool on = false;
    // The current platform's row is never locked.
    bool locked = false;
    ZRPlatformStatus status = ZRPlatformStatus::switchable;
    std::string accessibilityLabel;
};

std::vector<ZRPlatformRow> zrPlatformRows(const ZRPlatformCardInput& input);
std::string zrPlatformSubtitle(std::size_t platformCount);
// Empty while switching is allowed.
std::string zrPlatformLockNote(const ZRPlatformCardInput& input);

// The game page's platform card: one row per platform of the game, a tap
// switches to it.
class ZRPlatformCardPage final : public PageModel {
public:
    ZRPlatformCardPage(ZRPlatformCardInput input, std::function<void(const std::string&)> switchPlatform);

    void update(ZRPlatformCardInput input);
    ViewState snapshot() const override;
    // "switch" [key]: no test of its own; the session ignores what it must.
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

private:
    ZRPlatformCardInput input_;
    std::function<void(const std::string&)> switchPlatform_;
};

}  // namespace tabloom
