#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/files/Defaults.h"

namespace tabloom {

// Where a Dou Di Zhu gateway session can be picked up again.
struct DdzResumePoint {
    std::string sessionID;
    std::int64_t generation = 0;

    static constexpr std::size_t kMaxSessionIDCharacters = 128;

    // A non-empty id of at most kMaxSessionIDCharacters characters and a generation above 0.
    bool isValid() const;
    bool operator==(const DdzResumePoint&) const = default;
};

// One resume point per gateway URL in the application's defaults. The
// client calls it only from its own queue.
class DdzResumeStore {
public:
    explicit DdzResumeStore(std::shared_ptr<plat::Defaults> defaults);

    // Nothing when absent, undecodable or not valid; never writes.
    std::optional<DdzResumePoint> load(const std::string& server) const;
    // False when the point is not valid, or when the stored point of the same
    // session has a generation at least as high; nothing is written then.
    bool save(const DdzResumePoint& point, const std::string& server);
    void clear(const std::string& server);

    static std::string key(const std::string& server);

private:
    std::shared_ptr<plat::Defaults> defaults_;
};

}  // namespace tabloom
