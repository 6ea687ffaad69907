/*
 * Runs the xdotool program on the display the test application was put on. xdotoolAvailable builds
 * the application first, because the platform choice and DISPLAY are only set when it is built.
 * xdotool passes that DISPLAY to each run and records a nonzero exit as a test failure, together
 * with the program's error output.
 */
#include "app/XTool.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <chrono>
#include <filesystem>

#include "app/VirtualDisplay.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"

namespace tabloom::test {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path xdotoolPath = "/usr/bin/xdotool";

}  // namespace

bool xdotoolAvailable() {
    application();
    return QGuiApplication::platformName() == "xcb" && std::filesystem::exists(xdotoolPath);
}

void xdotool(const std::vector<std::string>& arguments) {
    static const TempDir output;
    SpawnedProgram tool(xdotoolPath, arguments, {{"DISPLAY", qEnvironmentVariable("DISPLAY").toStdString()}},
                        output.path());
    EXPECT_EQ(tool.wait(20s), 0) << "xdotool " << arguments.front() << ": " << tool.errors();
}

}  // namespace tabloom::test
