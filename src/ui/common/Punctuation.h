#pragma once

#include <string>

namespace tabloom {

// The punctuation a skin writes its texts with: the default skin uses the
// ASCII forms, ZR the full-width ones.
struct Punctuation {
    std::string comma;
    std::string colon;
    std::string openParen;
    std::string closeParen;

    static Punctuation ascii() { return {",", ":", "(", ")"}; }
    static Punctuation fullWidth() { return {"，", "：", "（", "）"}; }
};

}  // namespace tabloom
