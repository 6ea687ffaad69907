#pragma once

#include <gtest/gtest.h>

#include <QByteArray>

#include "app/VirtualDisplay.h"
#include "platform/Bundle.h"
#include "support/TempDir.h"

namespace tabloom::test {

// A window test in a fresh user's home: settings and logs of its own, and no
// bundle left behind for the next test.
class FreshHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home_.path() / "data").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home_.path() / "config").string()));
    }
    void TearDown() override { plat::Bundle::setMain(nullptr); }

    TempDir home_;
};

}  // namespace tabloom::test
