/*
 * Parses JSON only after a quick scan has shown that its arrays and objects nest no deeper than a
 * limit. The scan counts brackets outside strings, and only then does nlohmann's non-throwing
 * parse build the document.
 */
#include "platform/base/ShallowJson.h"

namespace tabloom::plat::ShallowJson {

bool nestsWithin(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // Inside a string, a backslash hides the next character, so an escaped quote does not
            // end the string and brackets in text are not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                // With maxDepth 1, "[[1]]" is refused at the second '[', where the depth becomes
                // 2.
                if (++depth > maxDepth) return false;
                break;
            case ']':
            case '}':
                // Extra closers are not counted below zero; the parser rejects such text anyway.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return true;
}

nlohmann::json parse(std::string_view text, std::size_t maxDepth) {
    if (!nestsWithin(text, maxDepth)) return nlohmann::json(nlohmann::json::value_t::discarded);
    // With exceptions off, nlohmann returns a discarded value for bad JSON instead of throwing.
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

nlohmann::json parse(const Bytes& data, std::size_t maxDepth) {
    return parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), maxDepth);
}

}  // namespace tabloom::plat::ShallowJson
