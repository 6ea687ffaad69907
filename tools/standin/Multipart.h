#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabloom::standin {

// One part of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::optional<std::string> filename;
    std::string contentType;
    std::string value;
};

// The boundary parameter of a "multipart/form-data; boundary=..." header.
std::optional<std::string> multipartBoundary(std::string_view contentType);

// Splits a multipart/form-data body into its parts; nullopt when the body
// does not follow the format (no closing delimiter, a part without headers,
// a part without a name).
std::optional<std::vector<FormPart>> parseMultipart(std::string_view body, std::string_view boundary);

}  // namespace tabloom::standin
