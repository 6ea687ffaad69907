#pragma once

#include <QObject>
#include <QPointer>

#include "platform/base/Queue.h"

namespace tabloom {

// The main queue inside Qt's event loop: work posted from any thread runs
// on the thread of `context` (the application), so model code that runs on
// the main queue never needs to know about Qt.
class QtMainQueue final : public plat::Queue {
public:
    explicit QtMainQueue(QObject* context);

    const std::string& label() const override { return label_; }
    void async(Work work) override;
    void sync(Work work) override;
    plat::WorkItemPtr asyncAfter(double seconds, Work work) override;
    plat::WorkItemPtr repeating(double firstDelay, double interval, Work work) override;
    bool isCurrent() const override;
    const plat::Clock& clock() const override;
    // Runs the work posted so far without Qt's event loop, for when that loop
    // must not run again. Work after a delay waits for the loop.
    void runPosted();

private:
    QPointer<QObject> context_;
    const std::string label_ = "tabloom.main";
};

}  // namespace tabloom
