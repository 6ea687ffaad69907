#pragma once

#include <optional>
#include <string>

namespace tabloom::plat {

// The desktop's clipboard for plain text. Main thread only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::optional<std::string> string() const = 0;
    virtual void setString(const std::string& text) = 0;
};

}  // namespace tabloom::plat
