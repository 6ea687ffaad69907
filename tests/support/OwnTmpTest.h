#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace tabloom::test {

// A test with a home of its own whose temporary directory (TMPDIR) lies in
// it: a log folder that cannot be used falls back to one there.
class OwnTmpTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
        std::filesystem::create_directories(home.path() / "tmp");
        ::setenv("TMPDIR", (home.path() / "tmp").c_str(), 1);
    }
    void TearDown() override {
        if (oldTmp_)
            ::setenv("TMPDIR", oldTmp_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    TempDir home{true};

private:
    std::optional<std::string> oldTmp_;
};

}  // namespace tabloom::test
