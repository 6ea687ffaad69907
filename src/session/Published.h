#pragma once

#include <memory>
#include <utility>

#include "platform/base/ObserverList.h"
#include "platform/base/Queue.h"

namespace tabloom {

// A value the screens observe. Every set, changed or not, is announced to
// the observers on the main queue, one queue turn later, with the value as
// set. Read and set on the main queue only.
template <class T>
class Published {
public:
    using Observer = std::function<void(const T&)>;

    Published(plat::QueuePtr mainQueue, T initial)
        : mainQueue_(std::move(mainQueue)), state_(std::make_shared<State>(std::move(initial))) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return state_->value; }
    const T& operator*() const { return state_->value; }
    const T* operator->() const { return &state_->value; }

    void set(T value) {
        state_->value = std::move(value);
        // Nobody to tell: queue nothing, so that a model being built stays quiet.
        if (state_->observers.empty()) return;
        mainQueue_->async([weak = std::weak_ptr<State>(state_), value = state_->value] {
            if (auto state = weak.lock()) state->observers.notify(value);
        });
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    plat::ObserverToken observe(Observer observer) { return state_->observers.add(std::move(observer)); }

private:
    struct State {
        explicit State(T initial) : value(std::move(initial)) {}
        T value;
        plat::ObserverList<T> observers;
    };

    plat::QueuePtr mainQueue_;
    std::shared_ptr<State> state_;
};

}  // namespace tabloom
