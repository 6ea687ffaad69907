#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <filesystem>
#include <memory>

#include "app/VirtualDisplay.h"
#include "core/DiagFile.h"
#include "platform/files/Bundle.h"
#include "platform/files/Defaults.h"
#include "platform/files/Files.h"
#include "support/TempDir.h"

namespace tabloom::test {

// The program opens its settings and its day log once per process, in the
// home of their first user: here a home of the test process's own, not one
// that a test removes while they are still written.
inline std::shared_ptr<plat::Defaults> processSettings() {
    static const TempDir home(true);
    static const std::shared_ptr<plat::Defaults> settings = [] {
        DiagFile::shared();
        return plat::Defaults::standard();
    }();
    return settings;
}

// A window test in a fresh user's home: empty settings, files of its own but
// the process's day log, and no bundle left behind for the next test.
class FreshHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        const auto settings = processSettings();
        settings->remove(settings->keys());
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home_.path() / "data").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home_.path() / "config").string()));
        // The report's day list reads the day log in this home's Documents folder.
        std::filesystem::create_directories(plat::documentsDirectory().parent_path());
        std::filesystem::create_directory_symlink(DiagFile::shared().dir(), plat::documentsDirectory());
    }
    void TearDown() override { plat::Bundle::setMain(nullptr); }

    TempDir home_;
};

}  // namespace tabloom::test
