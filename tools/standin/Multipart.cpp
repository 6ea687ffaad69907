/*
 * Parses multipart/form-data request bodies. multipartBoundary takes the boundary out of a
 * Content-Type header, and parseMultipart walks the body from delimiter to delimiter, reading each
 * part's headers and then its value. Both rely on the parameter() scanner for "key=value" pairs
 * after semicolons, which matches names case-insensitively and accepts quoted or bare values. Any
 * departure from the expected layout yields nullopt rather than a partial result.
 */
#include "standin/Multipart.h"

#include <algorithm>
#include <cctype>

namespace tabloom::standin {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // Casting through unsigned char keeps tolower defined for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Value of `key` in "form-data; name="a"; filename="b"" (quoted or bare).
std::optional<std::string> parameter(std::string_view header, std::string_view key) {
    std::size_t pos = 0;
    while (pos < header.size()) {
        // Scanning starts at the first ';', so a leading token such as "form-data" is never taken
        // as a parameter; a parameter without '=' ends the search with nullopt, even when a later
        // one would match.
        std::size_t semi = header.find(';', pos);
        if (semi == std::string_view::npos) return std::nullopt;
        std::size_t start = semi + 1;
        while (start < header.size() && header[start] == ' ') ++start;
        std::size_t eq = header.find('=', start);
        if (eq == std::string_view::npos) return std::nullopt;
        std::string_view name = header.substr(start, eq - start);
        std::size_t valueStart = eq + 1;
        std::string value;
        std::size_t next;
        // A quoted value runs to the next quote, so it may contain ';' (name="a;b" yields a;b); a
        // bare value ends at the next ';' and loses surrounding blanks.
        if (valueStart < header.size() && header[valueStart] == '"') {
            std::size_t close = header.find('"', valueStart + 1);
            if (close == std::string_view::npos) return std::nullopt;
            value = std::string(header.substr(valueStart + 1, close - valueStart - 1));
            next = close + 1;
        } else {
            std::size_t end = header.find(';', valueStart);
            if (end == std::string_view::npos) end = header.size();
            value = std::string(trim(header.substr(valueStart, end - valueStart)));
            next = end;
        }
        // The first match wins; e.g. key "filename" in form-data; name="a"; filename="b" passes
        // over name and returns b.
        if (lower(name) == lower(key)) return value;
        pos = next;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> multipartBoundary(std::string_view contentType) {
    std::size_t semi = contentType.find(';');
    // The media type before any ';' is compared case-insensitively; without a ';' the whole header
    // is the type.
    if (lower(trim(contentType.substr(0, semi))) != "multipart/form-data") return std::nullopt;
    auto boundary = parameter(contentType, "boundary");
    // An empty boundary counts as missing.
    if (!boundary || boundary->empty()) return std::nullopt;
    return boundary;
}

std::optional<std::vector<FormPart>> parseMultipart(std::string_view body, std::string_view boundary) {
    const std::string delimiter = "--" + std::string(boundary);
    // The body must open with the first delimiter; preamble text is not accepted.
    if (body.substr(0, delimiter.size()) != delimiter) return std::nullopt;
    std::size_t pos = delimiter.size();
    std::vector<FormPart> parts;
    const std::string separator = "\r\n" + delimiter;
    for (;;) {
        // "--" right after a delimiter closes the body, so "--B--" parses to zero parts, and
        // anything after it is ignored.
        if (body.substr(pos, 2) == "--") return parts;  // closing delimiter
        if (body.substr(pos, 2) != "\r\n") return std::nullopt;
        pos += 2;
        std::size_t headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string_view::npos) return std::nullopt;
        FormPart part;
        bool haveDisposition = false;
        std::string_view headers = body.substr(pos, headersEnd - pos);
        while (!headers.empty()) {
            std::size_t eol = headers.find("\r\n");
            std::string_view line = headers.substr(0, eol);
            // The last header line has no CRLF, because the search for the header block stopped at
            // the blank line.
            headers = eol == std::string_view::npos ? std::string_view{} : headers.substr(eol + 2);
            std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) return std::nullopt;
            std::string name = lower(trim(line.substr(0, colon)));
            std::string_view value = trim(line.substr(colon + 1));
            if (name == "content-disposition") {
                // Only form-data dispositions that carry a name are accepted; headers other than
                // these two are skipped.
                if (lower(value.substr(0, value.find(';'))) != "form-data") return std::nullopt;
                auto fieldName = parameter(value, "name");
                if (!fieldName) return std::nullopt;
                part.name = *fieldName;
                part.filename = parameter(value, "filename");
                haveDisposition = true;
            } else if (name == "content-type") {
                part.contentType = std::string(value);
            }
        }
        if (!haveDisposition) return std::nullopt;
        std::size_t valueStart = headersEnd + 4;
        // A delimiter is followed by CRLF or by "--"; "--Bx" is content.
        std::size_t valueEnd = body.find(separator, valueStart);
        while (valueEnd != std::string_view::npos) {
            auto after = body.substr(valueEnd + separator.size(), 2);
            if (after == "\r\n" || after == "--") break;
            valueEnd = body.find(separator, valueEnd + 1);
        }
        if (valueEnd == std::string_view::npos) return std::nullopt;
        part.value = std::string(body.substr(valueStart, valueEnd - valueStart));
        parts.push_back(std::move(part));
        // pos lands just after the boundary, where the next round expects "--" or CRLF.
        pos = valueEnd + separator.size();
    }
}

}  // namespace tabloom::standin
