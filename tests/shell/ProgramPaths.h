#pragma once

#include <filesystem>

namespace tabloom::test {

// The program under test, and the folder its screenshots go to.
inline const std::filesystem::path program = std::filesystem::path(TABLOOM_APP_DIR) / "tabloom" / "tabloom";
inline const std::filesystem::path screenshots = std::filesystem::path(TABLOOM_BINARY_DIR) / "ui-screenshots";

}  // namespace tabloom::test
