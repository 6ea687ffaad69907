#include "ui/common/LineBreaks.h"

#include <algorithm>
#include <cctype>

#include "core/TextUnits.h"

namespace tabloom::LineBreaks {
namespace {

constexpr std::string_view joiner = "\u2060";
constexpr std::string_view noBreakSpace = "\u00A0";

// Two letters or digits of ASCII never part at a line's end.
bool asciiWord(std::string_view character) {
    return character.size() == 1 && std::isalnum(static_cast<unsigned char>(character[0]));
}

}  // namespace

std::string unbroken(std::string_view text) {
    std::string result;
    std::string_view previous;
    for (const std::string_view character : TextUnits::characters(text)) {
        if (!previous.empty() && !(asciiWord(previous) && asciiWord(character))) result += joiner;
        result += character == " " ? noBreakSpace : character;
        previous = character;
    }
    return result;
}

std::string brokenAtBlanks(std::string_view text) {
    std::string result;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t blank = std::min(text.find(' ', start), text.size());
        result += unbroken(text.substr(start, blank - start));
        if (blank < text.size()) result += ' ';
        start = blank + 1;
    }
    return result;
}

std::string keepingWhole(std::string_view text, std::string_view word) {
    if (word.empty()) return std::string(text);
    const std::string whole = unbroken(word);
    std::string result;
    std::size_t start = 0;
    for (std::size_t found = text.find(word); found != std::string_view::npos; found = text.find(word, start)) {
        result.append(text.substr(start, found - start));
        result += whole;
        start = found + word.size();
    }
    result.append(text.substr(start));
    return result;
}

std::string withoutOrphan(std::string_view text) {
    const std::vector<std::string_view> characters = TextUnits::characters(text);
    std::size_t last = characters.size();
    while (last > 0 && TextUnits::isPunctuation(characters[last - 1])) --last;
    if (last < 2) return std::string(text);
    const std::string_view before = characters[last - 2];
    const std::string_view end = characters[last - 1];
    // A blank is where the line may break; a joiner or a pair of ASCII letters holds already.
    if (before == " " || before == noBreakSpace || before == joiner || end == " " || (asciiWord(before) && asciiWord(end)))
        return std::string(text);
    const std::size_t at = static_cast<std::size_t>(end.data() - text.data());
    return std::string(text.substr(0, at)) + std::string(joiner) + std::string(text.substr(at));
}

std::string sentence(std::string_view text, std::initializer_list<std::string_view> words) {
    std::string kept(text);
    for (const std::string_view word : words) kept = keepingWhole(kept, word);
    return withoutOrphan(kept);
}

std::string plain(std::string_view text) {
    std::string result;
    for (std::size_t at = 0; at < text.size();) {
        if (text.substr(at, joiner.size()) == joiner) {
            at += joiner.size();
        } else if (text.substr(at, noBreakSpace.size()) == noBreakSpace) {
            result += ' ';
            at += noBreakSpace.size();
        } else {
            result += text[at++];
        }
    }
    return result;
}

std::string nameList(const std::vector<std::string>& names) {
    std::string result;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (index > 0) (result += " ·") += noBreakSpace;
        result += unbroken(names[index]);
    }
    return result;
}

}  // namespace tabloom::LineBreaks
