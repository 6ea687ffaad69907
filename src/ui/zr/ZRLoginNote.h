#pragma once

#include <string>

namespace tabloom {

// What the ZR sign-in screen makes of the model's sign-in message: the note
// under the form, the expired banner, or nothing.
struct ZRLoginNote {
    enum class Kind { none, success, notice, failure, expired };
    Kind kind = Kind::none;
    // The message, for the three kinds that show it.
    std::string message;
    bool operator==(const ZRLoginNote&) const = default;
};

// The first matching rule decides; exact equality and plain substrings, no
// trimming or case folding.
ZRLoginNote zrLoginNote(const std::string& message);

}  // namespace tabloom
