/*
 * Picks how the scene is drawn from Qt Quick's environment variables, calling openGLWorks only
 * when the software adaptation was not named, and adds a note whenever a named adaptation is not
 * followed.
 */
#include "shell/SceneBackend.h"

namespace tabloom {
namespace {

struct Named {
    std::string variable;
    std::string value;
};

// The first of Qt Quick's own variables that names an adaptation.
std::optional<Named> namedAdaptation(const std::function<std::optional<std::string>(const std::string&)>& environment) {
    // QMLSCENE_DEVICE is checked first; an unset or empty variable is passed over, so an empty
    // QMLSCENE_DEVICE leaves the choice to QT_QUICK_BACKEND.
    for (const char* variable : {"QMLSCENE_DEVICE", "QT_QUICK_BACKEND"})
        if (auto value = environment(variable); value && !value->empty()) return Named{variable, *value};
    return std::nullopt;
}

}  // namespace

SceneBackend chooseSceneBackend(const std::function<std::optional<std::string>(const std::string&)>& environment,
                                const std::function<bool()>& openGLWorks) {
    const auto named = namedAdaptation(environment);
    if (named && (named->value == "software" || named->value == "softwarecontext"))
        return {SceneBackend::Drawing::software, ""};
    // Nothing named software here: unset or "rhi" takes the probe's result silently, while e.g.
    // QT_QUICK_BACKEND=vulkan takes it too but gets a note saying which drawing was used.
    SceneBackend chosen{openGLWorks() ? SceneBackend::Drawing::openGL : SceneBackend::Drawing::software, ""};
    // "rhi" is Qt Quick's own name for its default adaptation.
    if (named && named->value != "rhi")
        chosen.note = "tabloom: " + named->variable + "=" + named->value +
                      " names a Qt Quick backend tabloom cannot draw with; it draws " +
                      (chosen.drawing == SceneBackend::Drawing::openGL ? "with OpenGL" : "in software") +
                      " (" + named->variable + "=software draws without OpenGL).";
    return chosen;
}

}  // namespace tabloom
