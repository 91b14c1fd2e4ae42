#pragma once

#include <TarnwickPlatform/Desktop/Dictionary.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class IcuCalendar;

// A word of the day from a fixed list: every calendar day has one word wherever it is asked in
// the same calendar and time zone, and 401 days in a row give 401 different words.
namespace WordOfTheDay {

std::span<const std::string_view> list();
// How far apart in the list the words of two following days are.
int64_t step();
int64_t dayIndex(Date date, const IcuCalendar &calendar);
std::string_view word(Date date, const IcuCalendar &calendar);
// The day's word and its neighbours in the list, at most the whole list.
std::vector<std::string_view> words(Date startingAt, int64_t count, const IcuCalendar &calendar);

} // namespace WordOfTheDay

// The first sense of a dictionary entry, with its pronunciation and part of speech.
struct DictionaryMeaning
{
    enum class CodingKeys { word, pronunciation, partOfSpeech, definition };

    std::string word; // as the caller passed it
    std::optional<std::string> pronunciation;
    std::optional<std::string> partOfSpeech;
    std::string definition; // three characters or more, capitalised, no closing punctuation

    // Asks the dictionary, then parses its entry.
    static std::optional<DictionaryMeaning> lookup(
        std::string_view word, const Dictionary &dictionary = Dictionary::system());
    // Reads an entry's plain text; none when it is not an entry for the word or has no usable
    // sense.
    static std::optional<DictionaryMeaning> parse(std::string_view text, std::string_view word);
    // Whether the dictionary defines at least one common word.
    static bool isAvailable(const Dictionary &dictionary = Dictionary::system());

    friend bool operator==(const DictionaryMeaning &, const DictionaryMeaning &) = default;
};

std::string_view toString(DictionaryMeaning::CodingKeys key);
std::optional<DictionaryMeaning::CodingKeys> dictionaryMeaningKeyFromString(std::string_view text);

void to_json(nlohmann::json &json, const DictionaryMeaning &meaning);
// Throws nlohmann::json::exception when "word" or "definition" is missing or a value has the wrong
// type.
void from_json(const nlohmann::json &json, DictionaryMeaning &meaning);

} // namespace tarnwick
