/*
 * Adds word joiners and no-break spaces to text so that a line cannot break inside a quoted name,
 * a dictionary or screen word, or a count. heldBefore() gathers a flag per character from three
 * passes, and any pass may set a flag. wrapped() turns those flags into joiners, and plain()
 * strips the drawn forms again. The other functions join whole runs, single words or the last two
 * characters.
 */
#include "ui/common/LineBreaks.h"

#include <algorithm>
#include <cctype>

#include "core/TextUnits.h"
#include "ui/common/DictionaryWords.h"
#include "ui/common/ScreenWords.h"

namespace tabloom::LineBreaks {
namespace {

// The word joiner U+2060 and the no-break space U+00A0, in UTF-8.
constexpr std::string_view joiner = "\u2060";
constexpr std::string_view noBreakSpace = "\u00A0";

// Two letters or digits of ASCII never part at a line's end.
bool asciiWord(std::string_view character) {
    return character.size() == 1 && std::isalnum(static_cast<unsigned char>(character[0]));
}

using Characters = std::vector<std::string_view>;

bool isBlank(std::string_view character) { return character == " " || character == noBreakSpace; }

bool isDigit(std::string_view character) {
    return character.size() == 1 && std::isdigit(static_cast<unsigned char>(character[0]));
}

bool isNumeral(std::string_view character) {
    // Chinese numeral characters, checked one by one alongside ASCII digits.
    static constexpr std::string_view chinese[]{"一", "二", "两", "三", "四", "五", "六", "七", "八", "九", "十", "百", "千", "万", "零", "几"};
    return isDigit(character) || std::find(std::begin(chinese), std::end(chinese), character) != std::end(chinese);
}

// A character of the CJK ideograph blocks: what a Chinese word is written in.
bool isHan(std::string_view character) {
    if (character.size() != 3) return false;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(character[i])); };
    // Assembles the code point from a three-byte UTF-8 sequence; 一 (U+4E00) falls inside the
    // range.
    const unsigned codePoint = ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    return codePoint >= 0x3400 && codePoint <= 0x9FFF;
}

// What joins two digits into one number: "2–8", "1.5", "2026-12-15".
bool isNumberJoint(std::string_view character) {
    return character == "–" || character == "-" || character == "." || character == "~" || character == "～";
}

// The length in characters of `word` at `at`, or 0 when it is not there.
std::size_t wordAt(const Characters& characters, std::size_t at, std::string_view word) {
    std::size_t index = at;
    // `index` counts characters while `offset` counts bytes of `word`. A no-break space in the
    // text matches a plain blank in `word`, so words with blanks still match after wrapping.
    for (std::size_t offset = 0; offset < word.size(); ++index) {
        if (index >= characters.size()) return 0;
        const std::string_view character = characters[index] == noBreakSpace ? " " : characters[index];
        if (word.substr(offset, character.size()) != character) return 0;
        offset += character.size();
    }
    return index - at;
}

// Holds every break between the characters `from` and `to` (both kept).
void hold(std::vector<bool>& held, std::size_t from, std::size_t to) {
    // The break before `from` itself stays free; only the breaks after it, up to `to`, are held.
    for (std::size_t index = from + 1; index <= to && index < held.size(); ++index) held[index] = true;
}

void holdQuotedNames(const Characters& characters, std::vector<bool>& held) {
    for (std::size_t open = 0; open < characters.size(); ++open) {
        if (characters[open] != "「") continue;
        for (std::size_t close = open + 1; close < characters.size(); ++close)
            if (characters[close] == "」") {
                hold(held, open, close);
                // Scanning resumes after the closing mark. A 「 that is never closed holds nothing.
                open = close;
                break;
            }
    }
}

// The dictionary's words, and the screens' words whatever it does.
void holdWords(const Characters& characters, std::vector<bool>& held) {
    const std::vector<bool> inside = DictionaryWords::continuing(characters);
    for (std::size_t index = 0; index < characters.size(); ++index)
        if (inside[index]) held[index] = true;
    for (std::size_t at = 0; at < characters.size(); ++at)
        for (const std::string_view word : ScreenWords::startingWith(characters[at]))
            if (const std::size_t length = wordAt(characters, at, word)) hold(held, at, at + length - 1);
}

// The end of the number that starts at `at` (== `at` when none does).
std::size_t numberEnd(const Characters& characters, std::size_t at) {
    std::size_t end = at;
    // A joint counts only between two ASCII digits. For "2–8" starting at '2', the end is 3.
    while (end < characters.size() &&
           (isNumeral(characters[end]) || (end > at && isNumberJoint(characters[end]) && end + 1 < characters.size() &&
                                           isDigit(characters[end - 1]) && isDigit(characters[end + 1]))))
        ++end;
    return end;
}

// The length of the measure word at `at`, a blank before it included.
std::size_t measureAt(const Characters& characters, std::size_t at) {
    // With no blank at `at`, the measure word must start there.
    const std::size_t blank = at < characters.size() && isBlank(characters[at]) ? 1 : 0;
    for (const std::string_view measure : ScreenWords::measures())
        if (const std::size_t length = wordAt(characters, at + blank, measure)) return blank + length;
    return 0;
}

// A count holds with what it counts and with "第" before it; a number in
// digits also with the Chinese word it follows across a blank ("倍率 2–8").
void holdCounts(const Characters& characters, std::vector<bool>& held) {
    for (std::size_t at = 0; at < characters.size();) {
        const std::size_t end = numberEnd(characters, at);
        if (end == at) {
            ++at;
            continue;
        }
        const std::size_t measure = measureAt(characters, end);
        const bool digits = isDigit(characters[at]);
        // Chinese numerals with no measure word after them are left free. A digit number is held
        // even without one.
        if (measure == 0 && !digits) {
            at = end;
            continue;
        }
        std::size_t first = at;
        // "第 1 个" reaches back over the blank to 第.
        if (first > 0 && isBlank(characters[first - 1]) && first > 1 && characters[first - 2] == "第") first -= 2;
        else if (first > 0 && characters[first - 1] == "第") first -= 1;
        else if (digits && first > 1 && isBlank(characters[first - 1]) && isHan(characters[first - 2]))
            first -= 2;
        hold(held, first, end + measure - 1);
        // Scanning resumes past the measure word, so the same number is never held twice.
        at = end + measure;
    }
}

// For each character, whether a line may not break before it.
std::vector<bool> heldBefore(const Characters& characters) {
    std::vector<bool> held(characters.size(), false);
    holdQuotedNames(characters, held);
    holdWords(characters, held);
    holdCounts(characters, held);
    return held;
}

}  // namespace

std::vector<std::size_t> heldBreaks(std::string_view text) {
    const Characters characters = TextUnits::characters(text);
    const std::vector<bool> held = heldBefore(characters);
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < characters.size(); ++index)
        if (held[index]) offsets.push_back(static_cast<std::size_t>(characters[index].data() - text.data()));
    return offsets;
}

std::string wrapped(std::string_view text) {
    Characters characters;
    std::vector<bool> joined;
    bool joinerBefore = false;
    // Joiners already in the text are removed before the passes and remembered on the character
    // that follows them. This keeps the held indices aligned with visible characters.
    for (const std::string_view character : TextUnits::characters(text)) {
        if (character == joiner) {
            joinerBefore = true;
            continue;
        }
        characters.push_back(character);
        joined.push_back(joinerBefore);
        joinerBefore = false;
    }
    const std::vector<bool> held = heldBefore(characters);
    std::string result;
    for (std::size_t index = 0; index < characters.size(); ++index) {
        const std::string_view character = characters[index];
        const bool holdsBefore = index > 0 && held[index];
        const bool holdsAfter = index + 1 < characters.size() && held[index + 1];
        // Two ASCII letters or digits need no joiner between them, since they do not part anyway.
        if (joined[index] || (holdsBefore && !(asciiWord(characters[index - 1]) && asciiWord(character)))) result += joiner;
        // A blank is a break of its own: one inside a held run does not part.
        result += character == " " && (holdsBefore || holdsAfter) ? noBreakSpace : character;
    }
    // A joiner at the very end has no following character to attach to, so it is kept as it was.
    if (joinerBefore) result += joiner;
    return withoutOrphan(result);
}

std::string unbroken(std::string_view text) {
    std::string result;
    std::string_view previous;
    for (const std::string_view character : TextUnits::characters(text)) {
        // Every gap gets a joiner except one between two ASCII letters or digits.
        if (!previous.empty() && !(asciiWord(previous) && asciiWord(character))) result += joiner;
        result += character == " " ? noBreakSpace : character;
        previous = character;
    }
    return result;
}

std::string brokenAtBlanks(std::string_view text) {
    std::string result;
    std::size_t start = 0;
    // Using `<=` still emits the run after a final blank, even when it is empty. For "a b", the
    // runs are "a" and "b" with one plain blank between them.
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
    // The search restarts after each match, so overlapping matches are not joined.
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
    // Texts with fewer than two such characters are returned unchanged.
    if (last < 2) return std::string(text);
    const std::string_view before = characters[last - 2];
    const std::string_view end = characters[last - 1];
    // A blank is where the line may break; a joiner or a pair of ASCII letters holds already.
    if (before == " " || before == noBreakSpace || before == joiner || end == " " || (asciiWord(before) && asciiWord(end)))
        return std::string(text);
    // The joiner goes right before the last character, at its byte offset in `text`.
    const std::size_t at = static_cast<std::size_t>(end.data() - text.data());
    return std::string(text.substr(0, at)) + std::string(joiner) + std::string(text.substr(at));
}

std::string sentence(std::string_view text, std::initializer_list<std::string_view> words) {
    std::string kept(text);
    // Each word is joined inside the text as the earlier words left it, before the orphan rule is
    // applied.
    for (const std::string_view word : words) kept = keepingWhole(kept, word);
    return withoutOrphan(kept);
}

std::string plain(std::string_view text) {
    std::string result;
    for (std::size_t at = 0; at < text.size();) {
        // Scans bytes rather than characters, since both marks are fixed UTF-8 sequences. Every
        // no-break space becomes a blank, including one the text had before drawing.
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
        // The blank before the dot stays breakable and the one after it does not, so a new line
        // starts with "·".
        if (index > 0) (result += " ·") += noBreakSpace;
        result += unbroken(names[index]);
    }
    return result;
}

}  // namespace tabloom::LineBreaks
