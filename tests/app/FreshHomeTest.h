#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <memory>

#include "app/VirtualDisplay.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "support/TempDir.h"

namespace tabloom::test {

// The program opens its settings once per process, in the home of their
// first reader: here a home of the test process's own, not one that a test
// removes and a later write would bring back.
inline std::shared_ptr<plat::Defaults> processSettings() {
    static const TempDir home(true);
    static const std::shared_ptr<plat::Defaults> settings = plat::Defaults::standard();
    return settings;
}

// A window test in a fresh user's home: empty settings, logs of its own, and
// no bundle left behind for the next test.
class FreshHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        const auto settings = processSettings();
        settings->remove(settings->keys());
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home_.path() / "data").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home_.path() / "config").string()));
    }
    void TearDown() override { plat::Bundle::setMain(nullptr); }

    TempDir home_;
};

}  // namespace tabloom::test
