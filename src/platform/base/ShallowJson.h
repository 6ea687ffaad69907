#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/Bytes.h"

namespace tabloom::plat::ShallowJson {

// Small service answers nest two or three levels deep. Copying or freeing a
// document recurses once per level, so deeper ones are refused before any
// of it is built.
inline constexpr std::size_t kMaxDepth = 32;

// Whether no array or object in `text` sits more than `maxDepth` levels
// deep. Reads JSON string syntax only; whether the rest is JSON is the
// parser's to say.
bool nestsWithin(std::string_view text, std::size_t maxDepth = kMaxDepth);

// The document, or a discarded value when `text` is no JSON or nests
// deeper than `maxDepth`. Never throws for bad input.
nlohmann::json parse(std::string_view text, std::size_t maxDepth = kMaxDepth);
nlohmann::json parse(const Bytes& data, std::size_t maxDepth = kMaxDepth);

}  // namespace tabloom::plat::ShallowJson
