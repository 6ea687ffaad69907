#include "ui/common/DictionaryWords.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>

#include "core/TextUnits.h"

namespace tabloom::DictionaryWords {
namespace {

// Loading the rules and the dictionary takes far longer than a clone, and an
// iterator must not be shared between threads: one prototype, one clone a thread.
icu::BreakIterator* threadIterator() {
    static const std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createWordInstance(icu::Locale::getChinese(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    thread_local const std::unique_ptr<icu::BreakIterator> own(prototype ? prototype->clone() : nullptr);
    return own.get();
}

thread_local bool withoutDictionary = false;

bool isChineseWord(std::int32_t ruleStatus) { return ruleStatus >= UBRK_WORD_IDEO && ruleStatus < UBRK_WORD_IDEO_LIMIT; }

}  // namespace

std::vector<bool> continuing(const std::vector<std::string_view>& characters) {
    std::vector<bool> result(characters.size(), false);
    icu::BreakIterator* iterator = withoutDictionary ? nullptr : threadIterator();
    if (iterator == nullptr || characters.empty()) return result;
    icu::UnicodeString text;
    // Where each character starts in the UTF-16 text, and its end last.
    std::vector<std::int32_t> starts;
    starts.reserve(characters.size() + 1);
    for (const std::string_view character : characters) {
        starts.push_back(text.length());
        text.append(icu::UnicodeString::fromUTF8(icu::StringPiece(character.data(), static_cast<std::int32_t>(character.size()))));
    }
    starts.push_back(text.length());
    iterator->setText(text);
    std::size_t index = 0;
    for (std::int32_t start = iterator->first(), end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        const bool word = isChineseWord(iterator->getRuleStatus());
        // A break inside a character (a cluster ICU parts) holds nothing of its own.
        while (index < characters.size() && starts[index] < end) {
            if (word && starts[index] > start) result[index] = true;
            ++index;
        }
    }
    return result;
}

bool holdsWhole(std::string_view text) {
    const std::vector<std::string_view> characters = TextUnits::characters(text);
    const std::vector<bool> inside = continuing(characters);
    for (std::size_t index = 1; index < characters.size(); ++index)
        if (!inside[index]) return false;
    return !characters.empty();
}

WithoutDictionary::WithoutDictionary() : before_(withoutDictionary) { withoutDictionary = true; }

WithoutDictionary::~WithoutDictionary() { withoutDictionary = before_; }

}  // namespace tabloom::DictionaryWords
