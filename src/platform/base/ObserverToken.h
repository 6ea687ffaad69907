/*
 * Holds a removal callback and runs it once, when the token is reset, reassigned or destroyed.
 */
#pragma once

#include <functional>
#include <utility>

namespace tabloom::plat {

// Keeps an observation alive: the observer is removed when the token goes
// (or is reset). Move-only.
class ObserverToken {
public:
    ObserverToken() = default;
    explicit ObserverToken(std::function<void()> remove) : remove_(std::move(remove)) {}
    ObserverToken(ObserverToken&& other) noexcept : remove_(std::exchange(other.remove_, nullptr)) {}
    ObserverToken& operator=(ObserverToken&& other) noexcept {
        if (this != &other) {
            // The token's own observation is removed first. The other token is then emptied, so
            // its destructor does nothing.
            reset();
            remove_ = std::exchange(other.remove_, nullptr);
        }
        return *this;
    }
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken() { reset(); }

    void reset() {
        // The callback is cleared before it is called, so a second reset, even one made from
        // inside the callback, does nothing.
        if (auto remove = std::exchange(remove_, nullptr)) remove();
    }
    explicit operator bool() const { return static_cast<bool>(remove_); }

private:
    std::function<void()> remove_;
};

}  // namespace tabloom::plat
