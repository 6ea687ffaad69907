#pragma once

#include <cstdint>
#include <mutex>

namespace tabloom::plat {

// Uptime (seconds, monotonic) drives every time-out, deadline, age and rate;
// wall-clock milliseconds appear only inside messages and records.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double uptime() const = 0;
    virtual std::int64_t wallMs() const = 0;

    static Clock& system();
};

class SystemClock final : public Clock {
public:
    double uptime() const override;
    std::int64_t wallMs() const override;
};

// Moves only when told to; safe to read from any thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double uptime = 1000.0, std::int64_t wallMs = 1'767'225'600'000);
    double uptime() const override;
    std::int64_t wallMs() const override;
    // Moves both clocks together, as real time would.
    void advance(double seconds);
    void setUptime(double seconds);
    void setWallMs(std::int64_t ms);

private:
    mutable std::mutex mutex_;
    double uptime_;
    std::int64_t wallMs_;
};

}  // namespace tabloom::plat
