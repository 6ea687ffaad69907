#include "app/XKeyboard.h"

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

void xdotool(std::vector<std::string> arguments) {
    static const TempDir output;
    SpawnedProgram tool(xdotoolPath, arguments, {{"DISPLAY", qEnvironmentVariable("DISPLAY").toStdString()}},
                        output.path());
    EXPECT_EQ(tool.wait(20s), 0) << "xdotool " << arguments.front() << ": " << tool.errors();
}

}  // namespace

bool XKeyboard::available() {
    application();
    return QGuiApplication::platformName() == "xcb" && std::filesystem::exists(xdotoolPath);
}

void XKeyboard::press(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments{"key", "--delay", "40"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    xdotool(arguments);
}

void XKeyboard::type(const std::string& text) { xdotool({"type", "--delay", "40", text}); }

}  // namespace tabloom::test
