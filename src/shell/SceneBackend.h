#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tabloom {

// How the main window's scene is drawn: with OpenGL through Qt Quick's
// default adaptation, or in software through its software adaptation. Qt
// Quick takes one of them for the whole process, and the scene is drawn off
// the screen, which no other adaptation can do.
struct SceneBackend {
    enum class Drawing { openGL, software };
    Drawing drawing = Drawing::openGL;
    // A setting of the user's that is not followed as written, said once on
    // the terminal; empty when every setting is followed.
    std::string note;
};

// The drawing the user's Qt Quick settings ask for (QMLSCENE_DEVICE, then
// QT_QUICK_BACKEND, as Qt Quick reads them): software where they name the
// software adaptation, or where nothing is named and `openGLWorks` says the
// display offers no OpenGL. `openGLWorks` is asked only when it matters: a
// user who named software may have a driver that breaks when it is tried.
SceneBackend chooseSceneBackend(const std::function<std::optional<std::string>(const std::string&)>& environment,
                                const std::function<bool()>& openGLWorks);

}  // namespace tabloom
