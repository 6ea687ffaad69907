// Which way the main window's scene is drawn for the Qt Quick settings a
// user can make, and whether the display is asked for OpenGL at all.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "shell/SceneBackend.h"

// A namespace of its own: the folder's tests are compiled as one unit.
namespace tabloom::scenebackendtest {
namespace {

using Drawing = SceneBackend::Drawing;

struct Case {
    std::string name;
    std::map<std::string, std::string> environment;
    bool openGLWorks = true;
    Drawing drawing = Drawing::openGL;
    // Whether the display's OpenGL may be tried.
    bool openGLTried = true;
    // A part of the note; empty: no note.
    std::string note;
};

TEST(SceneBackend, FollowsTheQtQuickSettingsAndWhatTheDisplayOffers) {
    const Case cases[] = {
        {"nothing set", {}, true, Drawing::openGL, true, ""},
        {"nothing set, no OpenGL", {}, false, Drawing::software, true, ""},
        {"software backend", {{"QT_QUICK_BACKEND", "software"}}, true, Drawing::software, false, ""},
        {"legacy software device", {{"QMLSCENE_DEVICE", "softwarecontext"}}, true, Drawing::software, false, ""},
        {"legacy software name", {{"QMLSCENE_DEVICE", "software"}}, true, Drawing::software, false, ""},
        {"the default backend by name", {{"QT_QUICK_BACKEND", "rhi"}}, true, Drawing::openGL, true, ""},
        {"empty backend", {{"QT_QUICK_BACKEND", ""}}, true, Drawing::openGL, true, ""},
        {"the legacy variable first", {{"QMLSCENE_DEVICE", "softwarecontext"}, {"QT_QUICK_BACKEND", "rhi"}}, true,
         Drawing::software, false, ""},
        {"an empty legacy variable is not set", {{"QMLSCENE_DEVICE", ""}, {"QT_QUICK_BACKEND", "software"}}, true,
         Drawing::software, false, ""},
        {"a backend of no use here", {{"QT_QUICK_BACKEND", "openvg"}}, true, Drawing::openGL, true,
         "QT_QUICK_BACKEND=openvg names a Qt Quick backend tabloom cannot draw with; it draws with OpenGL"},
        {"a backend of no use, no OpenGL", {{"QMLSCENE_DEVICE", "eglfs"}}, false, Drawing::software, true,
         "QMLSCENE_DEVICE=eglfs names a Qt Quick backend tabloom cannot draw with; it draws in software"},
        // The graphics API below the default backend is the program's to pick.
        {"a Vulkan request", {{"QSG_RHI_BACKEND", "vulkan"}}, true, Drawing::openGL, true, ""},
        {"software OpenGL", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true, Drawing::openGL, true, ""},
    };
    for (const Case& run : cases) {
        SCOPED_TRACE(run.name);
        bool tried = false;
        const SceneBackend chosen = chooseSceneBackend(
            [&](const std::string& name) -> std::optional<std::string> {
                const auto found = run.environment.find(name);
                if (found == run.environment.end()) return std::nullopt;
                return found->second;
            },
            [&] {
                tried = true;
                return run.openGLWorks;
            });
        EXPECT_EQ(chosen.drawing, run.drawing);
        EXPECT_EQ(tried, run.openGLTried);
        if (run.note.empty()) {
            EXPECT_EQ(chosen.note, "");
        } else {
            EXPECT_NE(chosen.note.find(run.note), std::string::npos) << chosen.note;
        }
    }
}

}  // namespace
}  // namespace tabloom::scenebackendtest
