/*
 * Checks the daily word choice and the parsing, lookup and JSON form of dictionary meanings. The
 * word tests turn a date and a calendar into an index in a fixed list, so the calendar's zone
 * decides which day it is. The meaning tests feed entry text straight to the parser or reach it
 * through a fake dictionary, which also counts its queries. Expected meanings are built whole and
 * compared whole, so one wrong field fails the row.
 */
#include "DayKitSupport.h"

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Day/WordOfTheDay.h>
#include <TarnwickPlatform/Desktop/Dictionary.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

using test::local;

// The list has 401 distinct words, and 401 is prime, so steps of 152 visit all of them before any
// repeats. Adding or removing a word moves the later days' words and may break that property.
TEST(DayKitWordOfTheDay, TheListAndItsStep)
{
    const auto list = WordOfTheDay::list();
    // The size is asserted first because front(), back() and list[152] below need the elements to
    // exist.
    ASSERT_EQ(list.size(), 401u);
    EXPECT_EQ(std::set<std::string_view>(list.begin(), list.end()).size(), 401u);
    EXPECT_EQ(list.front(), "acorn");
    EXPECT_EQ(list.back(), "zigzag");
    EXPECT_EQ(list[152], "gusto");
    EXPECT_EQ(WordOfTheDay::step(), 152);
}

// The index is the number of days from 1 January 2001 times 152, modulo 401. Day 2 gives 304; 31
// December 2000 is day -1, and -152 wraps up to 249 instead of staying negative. 12 December 2026
// is day 9476, which gives 361.
TEST(DayKitWordOfTheDay, DaysStepThroughTheList)
{
    const IcuCalendar london = IcuCalendar::gregorian("Europe/London");
    struct Case
    {
        int year, month, day;
        int64_t index;
        const char *word;
    };
    for (const Case &c : { Case { 2001, 1, 1, 0, "acorn" }, Case { 2001, 1, 2, 152, "gusto" },
             Case { 2001, 1, 3, 304, "scintillate" }, Case { 2000, 12, 31, 249, "opulent" },
             Case { 2026, 12, 12, 361, "utopia" } }) {
        // One minute before midnight must still count as the same day, so the time of day may not
        // round the day count up.
        const Date evening = local("Europe/London", c.year, c.month, c.day, 23, 59);
        EXPECT_EQ(WordOfTheDay::dayIndex(evening, london), c.index)
            << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(WordOfTheDay::word(evening, london), c.word);
    }
}

// At 23:30Z London is still on 1 January while Berlin, an hour ahead, is already on the 2nd.
TEST(DayKitWordOfTheDay, TheDayChangesAtMidnightInTheCalendarsZone)
{
    const Date instant = test::utc("2001-01-01T23:30:00Z");
    EXPECT_EQ(WordOfTheDay::word(instant, IcuCalendar::gregorian("Europe/London")), "acorn");
    EXPECT_EQ(WordOfTheDay::word(instant, IcuCalendar::gregorian("Europe/Berlin")), "gusto");
}

TEST(DayKitWordOfTheDay, EveryWordOnceIn401Days)
{
    const IcuCalendar tokyo = IcuCalendar::gregorian("Asia/Tokyo");
    // The set holds views, not copies, so the words' text must outlive the calls that return them.
    std::set<std::string_view> seen;
    Date day = local("Asia/Tokyo", 2024, 2, 27, 12);
    // The run starts two days before the leap day and goes on past the end of the year; neither
    // may repeat or skip a word.
    for (int index = 0; index < 401; ++index, day = *tokyo.adding(CalendarUnit::day, 1, day))
        seen.insert(WordOfTheDay::word(day, tokyo));
    EXPECT_EQ(seen.size(), 401u);
}

// Neighbours are the following entries of the list, not the words of the coming days: after utopia
// at 361 comes valiant at 362, whereas the next day's index is 361 + 152 - 401 = 112. A count
// beyond the list is capped at 401 words.
TEST(DayKitWordOfTheDay, WordsAreTheDaysWordAndItsNeighbours)
{
    const IcuCalendar london = IcuCalendar::gregorian("Europe/London");
    const Date day = local("Europe/London", 2026, 12, 12, 9); // utopia, index 361
    EXPECT_TRUE(WordOfTheDay::words(day, 0, london).empty());
    EXPECT_EQ(WordOfTheDay::words(day, 3, london),
        (std::vector<std::string_view> { "utopia", "valiant", "valley" }));
    const auto all = WordOfTheDay::words(day, 1000, london);
    ASSERT_EQ(all.size(), 401u);
    EXPECT_EQ(all.front(), "utopia");
    // Index 361 + 39 = 400 is the last entry, so the element after it wraps to the start of the
    // list.
    EXPECT_EQ(all[39], "zigzag");
    EXPECT_EQ(all[40], "acorn");
}

// An empty meaning says that the parser must reject the entry.
struct ParseCase
{
    const char *word;
    const char *entry;
    std::optional<DictionaryMeaning> meaning;
};

DictionaryMeaning meaning(const char *word, std::optional<std::string> pronunciation,
    std::optional<std::string> partOfSpeech, const char *definition)
{
    return DictionaryMeaning { word, std::move(pronunciation), std::move(partOfSpeech),
        definition };
}

// The result carries the word that was asked for, not the entry's dotted or capitalised headword.
// The first sense ends at an example's colon, a full stop, a bullet or the next sense number;
// bracketed notes go, and the first letter is raised even when it is not ASCII, as in "Über". A
// head of six words before the bar is still accepted. Empty bars give no pronunciation, and a
// definition as short as "ab" gives no meaning.
TEST(DayKitDictionaryMeaning, ParsesTheFirstSenseOfAnEntry)
{
    const ParseCase cases[] = {
        { "lantern",
            "lan·tern | ˈlantərn | noun a lamp in a glass case: we lit the lantern. 2 a small "
            "tower on a dome. ORIGIN "
            "Middle English.",
            meaning("lantern", "ˈlantərn", "noun", "A lamp in a glass case") },
        { "marzipan", "marzipan noun [mass noun] a sweet paste of almonds: made in spring.",
            meaning("marzipan", std::nullopt, "noun", "A sweet paste of almonds") },
        { "gusto",
            "gus·to | ˈɡʌstəʊ | gus·to informal noun 1 enjoyment in doing a thing: she sang with "
            "gusto. 2 a style. "
            "DERIVATIVES gustoish.",
            meaning("gusto", "ˈɡʌstəʊ", "noun", "Enjoyment in doing a thing") },
        { "lantern", "lan·terns | ˈlantərnz | noun more than one lamp.", std::nullopt },
        // Without bars the entry need only begin with the word, in any case.
        { "lantern", "Lantern noun a lamp.", meaning("lantern", std::nullopt, "noun", "A lamp") },
        { "lantern", "a lamp of some kind", std::nullopt },
        // More than six words before the bar: read as a text without bars.
        { "quill", "quill and the rest of a very long head | kwɪl | noun a pen",
            meaning(
                "quill", std::nullopt, std::nullopt, "And the rest of a very long head | kwɪl |") },
        { "quill", "quill one two three four five | kwɪl | noun a pen.",
            meaning("quill", "kwɪl", "noun", "A pen") },
        // Only the head's first word is compared, so a phrase never matches.
        { "ice cream", "ice cream | ˌʌɪs ˈkriːm | noun a frozen dessert.", std::nullopt },
        { "ab", "ab | ab | noun ab. 2 more.", std::nullopt },
        { "quill", "quill | kwɪl | noun (also quill pen): a pen made from a feather;:.,",
            meaning("quill", "kwɪl", "noun", "A pen made from a feather") },
        { "quill", "quill | kwɪl | verb [with object] (informal) to carry • to hold",
            meaning("quill", "kwɪl", "verb", "To carry") },
        { "quill", "quill | kwɪl | noun (unclosed text stays",
            meaning("quill", "kwɪl", "noun", "(unclosed text stays") },
        // A part of speech glued to a syllabified headword is split off first.
        { "gambol", "gam·bolverb | ˈɡamb(ə)l | run or jump about playfully",
            meaning("gambol", "ˈɡamb(ə)l", "verb", "Run or jump about playfully") },
        // A label stays unless a part of speech follows it.
        { "quill", "quill | kwɪl | literary a feather of a bird.",
            meaning("quill", "kwɪl", std::nullopt, "Literary a feather of a bird") },
        { "quill", "quill |  | noun a pen\nof a kind",
            meaning("quill", std::nullopt, "noun", "A pen of a kind") },
        { "éclair", "é·clair | eɪˈklɛː | noun a cake.",
            meaning("éclair", "eɪˈklɛː", "noun", "A cake") },
        { "quill", "quill | kwɪl | adjective über nice.",
            meaning("quill", "kwɪl", "adjective", "Über nice") },
    };
    // The parser takes the entry first and the word second, the reverse of the order in the rows.
    for (const ParseCase &c : cases)
        EXPECT_EQ(DictionaryMeaning::parse(c.entry, c.word), c.meaning) << c.entry;
}

// Answers from a map held in memory, so lookups do not depend on a dictionary installed on the
// machine.
class FakeDictionary final : public Dictionary
{
public:
    explicit FakeDictionary(std::map<std::string, std::string> entries)
        : m_entries(std::move(entries))
    {
    }

    std::optional<std::string> textDefinition(std::string_view word) const override
    {
        // Misses are counted too, since the count goes up before the search.
        ++asked;
        // The map's default ordering cannot search by string_view, so the key is copied into a
        // string.
        const auto found = m_entries.find(std::string(word));
        if (found == m_entries.end())
            return std::nullopt;
        return found->second;
    }

    // Mutable because the overridden lookup is const; it also lets a test reset the count on a
    // const dictionary.
    mutable int asked = 0;

private:
    std::map<std::string, std::string> m_entries;
};

TEST(DayKitDictionaryMeaning, LooksUpThroughTheDictionary)
{
    const FakeDictionary dictionary(
        { { "light", "light | lʌɪt | noun the natural agent that makes things visible." },
            { "water", "water | ˈwɔːtə | noun x." } });
    EXPECT_EQ(DictionaryMeaning::lookup("light", dictionary),
        meaning("light", "lʌɪt", "noun", "The natural agent that makes things visible"));
    EXPECT_EQ(DictionaryMeaning::lookup("house", dictionary), std::nullopt);
    // An entry exists here, but its definition "x" is too short to parse, so the caller sees the
    // same empty result as for a word that is absent.
    EXPECT_EQ(DictionaryMeaning::lookup("water", dictionary), std::nullopt);

    // The probe words are asked in order until one gives a meaning.
    dictionary.asked = 0;
    EXPECT_TRUE(DictionaryMeaning::isAvailable(dictionary));
    // The usable entry is "light", so two probes gave no meaning before the third did, and the
    // asking stopped there. The reset above matters because the earlier lookups were counted as
    // well.
    EXPECT_EQ(dictionary.asked, 3);
    EXPECT_FALSE(DictionaryMeaning::isAvailable(FakeDictionary({})));
}

// Calls that name no dictionary must report a missing one as an empty result or false, not as an
// error.
TEST(DayKitDictionaryMeaning, ThisSystemHasNoDictionary)
{
    EXPECT_EQ(Dictionary::system().textDefinition("water"), std::nullopt);
    EXPECT_EQ(DictionaryMeaning::lookup("water"), std::nullopt);
    EXPECT_FALSE(DictionaryMeaning::isAvailable());
}

TEST(DayKitDictionaryMeaning, EncodesOptionalKeysOnlyWhenPresent)
{
    const DictionaryMeaning full = meaning("quill", "kwɪl", "noun", "A pen");
    EXPECT_EQ(nlohmann::json(full),
        nlohmann::json::parse(
            R"({"word":"quill","pronunciation":"kwɪl","partOfSpeech":"noun","definition":"A pen"})"));
    EXPECT_EQ(nlohmann::json(full).get<DictionaryMeaning>(), full);
    const DictionaryMeaning bare = meaning("quill", std::nullopt, std::nullopt, "A pen");
    EXPECT_EQ(
        nlohmann::json(bare), nlohmann::json::parse(R"({"word":"quill","definition":"A pen"})"));

    // Reading is more lenient than writing: an explicit null counts as absent, although encoding
    // leaves the key out.
    EXPECT_EQ(nlohmann::json::parse(R"({"word":"quill","definition":"A pen","pronunciation":null})")
                  .get<DictionaryMeaning>(),
        bare);
    // The word and the definition are required, and a value of the wrong type is refused even for
    // an optional key. Catching the library's base exception covers both the missing key and the
    // wrong type.
    for (const char *broken :
        { R"({"word":"quill"})", R"({"definition":"A pen"})", R"({"word":"quill","definition":3})",
            R"({"word":"quill","definition":"A pen","partOfSpeech":1})" })
        EXPECT_THROW(
            nlohmann::json::parse(broken).get<DictionaryMeaning>(), nlohmann::json::exception)
            << broken;

    EXPECT_EQ(dictionaryMeaningKeyFromString("partOfSpeech"),
        DictionaryMeaning::CodingKeys::partOfSpeech);
    EXPECT_EQ(dictionaryMeaningKeyFromString("part_of_speech"), std::nullopt);
}

} // namespace
} // namespace tarnwick
