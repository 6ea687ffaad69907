#pragma once

#include <string_view>
#include <vector>

namespace tabloom::DictionaryWords {

// Chinese words as ICU's dictionary segments a text. Where the dictionary
// cannot be loaded, no word is found and every break stays allowed.

// For each of `characters`, whether it goes on a Chinese word of the
// dictionary that starts before it: a line breaking there splits the word.
std::vector<bool> continuing(const std::vector<std::string_view>& characters);

// Whether the dictionary reads `text` as one Chinese word.
bool holdsWhole(std::string_view text);

// While one lives, this thread finds no word, as where the dictionary
// cannot be loaded: what holds then holds whatever the dictionary knows.
class WithoutDictionary {
public:
    WithoutDictionary();
    ~WithoutDictionary();
    WithoutDictionary(const WithoutDictionary&) = delete;
    WithoutDictionary& operator=(const WithoutDictionary&) = delete;

private:
    bool before_;
};

}  // namespace tabloom::DictionaryWords
