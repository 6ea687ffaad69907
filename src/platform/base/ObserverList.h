#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/base/ObserverToken.h"

namespace tabloom::plat {

// Observers of one kind of change, each held while its token lives. One
// thread only. A token may outlive the list.
template <class... Args>
class ObserverList {
public:
    using Observer = std::function<void(const Args&...)>;

    ObserverToken add(Observer observer) {
        int id = registry_->nextId++;
        registry_->observers.emplace(id, std::move(observer));
        return ObserverToken([weak = std::weak_ptr<Registry>(registry_), id] {
            if (auto registry = weak.lock()) registry->observers.erase(id);
        });
    }

    // Calls the observers registered now, in order of registration; one
    // removed by an earlier observer's call is skipped.
    void notify(const Args&... args) const {
        std::vector<int> ids;
        for (const auto& entry : registry_->observers) ids.push_back(entry.first);
        auto registry = registry_;
        for (int id : ids) {
            auto found = registry->observers.find(id);
            if (found == registry->observers.end()) continue;
            Observer observer = found->second;
            observer(args...);
        }
    }

    bool empty() const { return registry_->observers.empty(); }

private:
    struct Registry {
        int nextId = 0;
        std::map<int, Observer> observers;
    };
    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

}  // namespace tabloom::plat
