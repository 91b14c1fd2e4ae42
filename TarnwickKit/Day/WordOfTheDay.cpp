/*
 * Picks a word for each calendar day from a fixed list and turns a dictionary's plain-text entry
 * into a structured meaning. The day's word depends on nothing but the day count and the list, so
 * no state is stored. For a meaning, lookup fetches the text and parse flattens it, splits head
 * from body, strips labels from the body and cuts it after the first sense; an entry that does not
 * fit gives none. The JSON functions at the end write and read that meaning.
 */
#include <TarnwickKit/Day/WordOfTheDay.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <numeric>

namespace tarnwick {

namespace {

// The order is the one every index depends on; it is not quite alphabetical.
// clang-format off
constexpr std::array<std::string_view, 401> wordList { {
    "acorn", "alcove", "almanac", "amble", "anchor", "aplomb", "archipelago", "ardent", "artisan",
    "atlas", "aurora", "avalanche", "azure", "ballad", "balmy", "bamboo", "banquet", "banter",
    "bask", "beacon", "bellwether", "bevy", "billow", "blithe", "bloom", "blossom", "bluster",
    "boisterous", "bonfire", "boulevard", "bounty", "bramble", "breeze", "brevity", "brisk",
    "bristle", "brook", "bucolic", "buoyant", "burnish", "cadence", "cairn", "candid", "canopy",
    "capricious", "caravan", "carousel", "cascade", "catalyst", "cherish", "chime", "chortle",
    "chorus", "cinder", "citadel", "clamber", "clarity", "clover", "cobble", "cocoon", "comet",
    "compass", "conjure", "constellation", "copious", "cordial", "cosmos", "cove", "cranny",
    "crescent", "crest", "crisp", "crocus", "cumulus", "curio", "dapple", "dawdle", "daydream",
    "debonair", "deft", "delight", "delta", "dewdrop", "diligent", "doodle", "dormant", "drizzle",
    "dune", "dwindle", "ebb", "eclectic", "eddy", "effervescent", "effortless", "elated", "elixir",
    "eloquent", "embark", "ember", "emblem", "emerald", "enchant", "encore", "endure", "epiphany",
    "equinox", "errand", "estuary", "ethereal", "euphoria", "evergreen", "exquisite", "exuberant",
    "fable", "facet", "falter", "fathom", "fern", "fervent", "festoon", "fickle", "finesse",
    "fjord", "flicker", "flotilla", "flourish", "fluent", "flurry", "foliage", "forage",
    "fortitude", "fragrant", "fresco", "frolic", "galaxy", "gallant", "gambol", "garland", "gazebo",
    "gentle", "geyser", "glacier", "glade", "gleam", "glimmer", "glisten", "gondola", "gossamer",
    "gracious", "granite", "gregarious", "grove", "gusto", "haiku", "halcyon", "hammock", "hamlet",
    "harbinger", "harmony", "haven", "hearth", "heather", "hinterland", "horizon", "hubbub",
    "hullabaloo", "humble", "hummingbird", "icicle", "idyll", "illuminate", "impromptu",
    "incandescent", "ineffable", "inkling", "inlet", "intrepid", "iridescent", "ivy", "jasmine",
    "jaunt", "jigsaw", "jovial", "jubilant", "jubilee", "juniper", "kaleidoscope", "keepsake",
    "kestrel", "kindle", "kinship", "knack", "labyrinth", "lagoon", "languid", "lantern", "lark",
    "lattice", "lavish", "legacy", "leisure", "lilac", "lilt", "limerick", "linger", "lithe",
    "locket", "lodestar", "loft", "lucid", "lullaby", "luminous", "lush", "magnanimous", "majestic",
    "mariner", "marmalade", "marvel", "marzipan", "meadow", "meander", "mellow", "melody",
    "memento", "mercurial", "minstrel", "mirage", "mirth", "monsoon", "mosaic", "moss", "murmur",
    "muse", "myriad", "nebula", "nectar", "nestle", "nightingale", "nimble", "noble", "nocturne",
    "nomad", "nook", "nostalgia", "nuance", "oasis", "obsidian", "odyssey", "opal", "opulent",
    "orbit", "orchard", "origami", "ovation", "paddle", "pageant", "palette", "panorama", "parade",
    "paragon", "pastel", "patience", "pavilion", "pebble", "pensive", "perennial", "periwinkle",
    "persevere", "petal", "pilgrim", "lighthouse", "moonbeam", "pinnacle", "placid", "plateau",
    "plucky", "plume", "poise", "prism", "pristine", "prodigy", "puddle", "pumpkin", "quaint",
    "quartz", "quest", "quill", "quiver", "radiant", "rambunctious", "ramble", "rapport", "raven",
    "reverie", "rhapsody", "riddle", "ripple", "rivulet", "robust", "rustic", "saffron", "saga",
    "sanctuary", "saunter", "scintillate", "sequoia", "serendipity", "serene", "shimmer",
    "silhouette", "sojourn", "solace", "solstice", "sonata", "sonnet", "sparkle", "spindle",
    "splendid", "sprightly", "sprout", "spruce", "spry", "squall", "stardust", "steadfast",
    "stellar", "stroll", "sublime", "summit", "sunbeam", "sundial", "surge", "sycamore", "symphony",
    "tadpole", "talisman", "tandem", "tapestry", "tempest", "tenacity", "tender", "thicket",
    "thistle", "thrive", "thunder", "tide", "timber", "tinker", "topaz", "torrent", "tranquil",
    "treasure", "trellis", "trinket", "tulip", "tundra", "twilight", "umbra", "unfurl", "upland",
    "uplift", "utopia", "valiant", "valley", "vellum", "velvet", "verdant", "verve", "vestige",
    "vibrant", "vigil", "vintage", "virtuoso", "vista", "vivid", "voyage", "waft", "wander",
    "wanderlust", "warble", "waterfall", "whimsy", "whirlwind", "whisper", "wholesome",
    "wildflower", "willow", "windmill", "winsome", "wistful", "wonder", "woodland", "wren", "yarn",
    "yearn", "yonder", "zeal", "zenith", "zephyr", "zest", "zigzag",
} };
// clang-format on

constexpr int64_t firstStepCandidate = 152;

// In capitals with blanks around them, so the same words in a definition do not match.
constexpr std::array<std::string_view, 6> sectionHeadings { " ORIGIN ", " DERIVATIVES ",
    " PHRASES ", " PHRASAL VERBS ", " USAGE ", " NOTE " };
// The longer names stand before the ones they contain. partOfSpeechInHead takes the first match,
// and with "noun" ahead of "plural noun" it would report the shorter one.
constexpr std::array<std::string_view, 16> partsOfSpeech {
    "plural noun",
    "auxiliary verb",
    "modal verb",
    "noun",
    "verb",
    "adjective",
    "adverb",
    "pronoun",
    "preposition",
    "conjunction",
    "exclamation",
    "interjection",
    "determiner",
    "abbreviation",
    "prefix",
    "suffix",
};
constexpr std::array<std::string_view, 9> registerLabels { "formal", "informal", "literary",
    "archaic", "dated", "humorous", "technical", "chiefly British", "chiefly North American" };
// Texts that end the first sense: the colon before an example, a bullet, the number of the second
// sense, or the end of a sentence.
constexpr std::array<std::string_view, 4> leadingSenseStops { ": ", " • ", " 2 ", ". " };
constexpr std::array<std::string_view, 3> probeWords { "water", "house", "light" };

// A part of speech glued to a syllabified headword ("gus·tonoun") gets its blank back.
constexpr std::string_view gluedPartOfSpeech = "(·\\S*?)(noun|verb|adjective|adverb)\\b";
// More than one byte in UTF-8, so code here handles it as a string and erases it by its size, not
// as a single char.
constexpr std::string_view syllableMark = "·";
constexpr std::string_view barOpening = " | ";
// Without a blank behind it, unlike the opening, so that a bar at the very end of the text also
// closes.
constexpr std::string_view barClosing = " |";
// With more words than this before the first bar, the bar is taken to belong to running text and
// not to the head.
constexpr std::size_t mostHeadWords = 6;
constexpr std::size_t shortestDefinition = 3;

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

std::string trimmed(std::string_view text)
{
    return UnicodeText::trimmingWhitespace(text);
}

std::string withoutSyllableMarks(std::string_view text)
{
    std::string result(text);
    for (auto at = result.find(syllableMark); at != std::string::npos;
         at = result.find(syllableMark, at))
        result.erase(at, syllableMark.size());
    return result;
}

// The pieces are views into the text, so the text must outlive them and stay unchanged. Runs of
// blanks give no empty pieces: " a  b" yields "a" and "b".
std::vector<std::string_view> blankSeparated(std::string_view text)
{
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const auto blank = text.find(' ');
        // When no blank is left, find gives npos and substr takes the whole remainder as the last
        // word.
        if (blank != 0)
            words.push_back(text.substr(0, blank));
        if (blank == std::string_view::npos)
            break;
        text.remove_prefix(blank + 1);
    }
    return words;
}

// Ignores case and syllable marks, so "Gus·to" names "gusto".
bool namesWord(std::string_view headword, std::string_view word)
{
    return UnicodeText::lowercased(withoutSyllableMarks(headword)) == UnicodeText::lowercased(word);
}

// The part of speech that the text begins with, followed by a blank.
std::optional<std::string_view> leadingPartOfSpeech(std::string_view text)
{
    // The blank keeps "nouns" from passing as "noun". The result is a view into the constant
    // table, not into the text, so it stays valid when the caller edits the text afterwards.
    for (const std::string_view part : partsOfSpeech)
        if (text.starts_with(part) && text.substr(part.size()).starts_with(' '))
            return part;
    return std::nullopt;
}

char partnerOf(char opening)
{
    return opening == '(' ? ')' : ']';
}

// Drops bracketed labels such as "[with object] (informal)" from the start; an unclosed one stays.
std::string strippingLeadingBrackets(std::string_view text)
{
    // For "[with object] (informal): relish" the first round leaves "(informal): relish", the
    // second drops the label and its colon, and "relish" remains. Even without a bracket the
    // result comes back trimmed, which callers rely on.
    std::string result = trimmed(text);
    while (!result.empty() && (result.front() == '(' || result.front() == '[')) {
        const char opening = result.front();
        // Counts just the kind of bracket that opened, so "(a (b) c) d" closes at the second ")"
        // and leaves "d".
        int depth = 0;
        std::size_t closing = std::string::npos;
        for (std::size_t index = 0; index < result.size(); ++index) {
            if (result[index] == opening)
                ++depth;
            else if (result[index] == partnerOf(opening) && --depth == 0) {
                closing = index;
                break;
            }
        }
        if (closing == std::string::npos)
            return result;
        // trimmed returns a new string before the assignment replaces the one that the view looks
        // into.
        result = trimmed(std::string_view(result).substr(closing + 1));
        if (!result.empty() && (result.front() == ',' || result.front() == ':'))
            result = trimmed(std::string_view(result).substr(1));
    }
    return result;
}

// An entry cut into the part before the first bar, the text between the bars and everything behind
// them. The strings are copies, so they do not depend on the entry text.
struct EntryParts
{
    std::string head;
    std::optional<std::string> pronunciation;
    std::string rest;
};

// "gus·to | ˈɡəstō | noun relish" gives the head "gus·to", the pronunciation between the bars and
// the rest " noun relish", with its leading blank. None means that the text is not laid out with
// bars.
std::optional<EntryParts> splitAtBars(std::string_view text)
{
    const auto bar = text.find(barOpening);
    if (bar == std::string_view::npos || blankSeparated(text.substr(0, bar)).size() > mostHeadWords)
        return std::nullopt;
    const std::string_view afterBar = text.substr(bar + barOpening.size());
    const auto closing = afterBar.find(barClosing);
    // Without a second bar nothing can be told apart as a pronunciation, so everything after the
    // first one is the rest.
    if (closing == std::string_view::npos)
        return EntryParts { std::string(text.substr(0, bar)), std::nullopt, std::string(afterBar) };
    std::string pronunciation = trimmed(afterBar.substr(0, closing));
    return EntryParts { std::string(text.substr(0, bar)),
        pronunciation.empty() ? std::nullopt : std::optional(std::move(pronunciation)),
        std::string(afterBar.substr(closing + barClosing.size())) };
}

std::optional<EntryParts> splitEntry(std::string_view text, std::string_view word)
{
    if (auto parts = splitAtBars(text))
        return parts;
    // The fallback for entries without bars: the text has to begin with the word and a blank, in
    // any case.
    if (!UnicodeText::lowercased(text).starts_with(UnicodeText::lowercased(word) + " "))
        return std::nullopt;
    return EntryParts { std::string(word), std::nullopt,
        UnicodeText::droppingFirstCharacters(text, UnicodeText::characterCount(word) + 1) };
}

std::string normalisedEntry(std::string_view text)
{
    std::string flat(text);
    // Must come before the search for headings, which expects blanks around them: a heading on a
    // line of its own then matches too.
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    // The match needs a syllable mark, so a plain "pronoun" is not split. The lazy group tries the
    // shortest syllable first, so "·toadverb" becomes "·to adverb" and not "·toad verb".
    std::string result = UnicodeText::replacingMatches(trimmed(flat), gluedPartOfSpeech, "$1 $2");
    // Each heading found shortens the text further, so it ends at whichever heading comes first,
    // whatever the order of the table.
    for (const std::string_view heading : sectionHeadings)
        if (const auto at = result.find(heading); at != std::string::npos)
            result.erase(at);
    return result;
}

std::optional<std::string_view> partOfSpeechInHead(std::string_view head)
{
    // The added blanks let the first and last words match as whole words, and "adverb" does not
    // count as "verb".
    const std::string padded = " " + std::string(head) + " ";
    for (const std::string_view part : partsOfSpeech)
        if (contains(padded, " " + std::string(part) + " "))
            return part;
    return std::nullopt;
}

std::string withoutRepeatedHeadword(std::string body, std::string_view word)
{
    const auto words = blankSeparated(body);
    // The syllable mark is required, so that a definition that merely begins with the word keeps
    // it. The blank left in front is trimmed by strippingLeadingBrackets.
    if (!words.empty() && contains(words.front(), syllableMark) && namesWord(words.front(), word))
        body.erase(0, words.front().size());
    return body;
}

// A register label is dropped only when a part of speech follows it.
std::string withoutRegisterLabel(std::string body)
{
    for (const std::string_view label : registerLabels) {
        const std::string labelled = std::string(label) + " ";
        if (!body.starts_with(labelled))
            continue;
        // "informal noun a treat" loses its label, while "formal dress for a dinner" keeps its
        // first word because that is part of the definition.
        if (leadingPartOfSpeech(std::string_view(body).substr(labelled.size())))
            body.erase(0, labelled.size());
        break;
    }
    return body;
}

// What is left of the body, still with every later sense, and its part of speech as a view into
// the constant table.
struct Sense
{
    std::string body;
    std::optional<std::string_view> partOfSpeech;
};

// The body after the head, without the repeated headword, labels and the sense number; a part
// of speech it begins with replaces the head's.
Sense senseOf(
    std::string_view rest, std::string_view word, std::optional<std::string_view> partOfSpeech)
{
    // The order follows the layout of an entry, each step exposing the next. " noun [mass noun] 1
    // keen enjoyment" loses "noun ", then the bracket, then "1 ", and "keen enjoyment" is left
    // with the part of speech "noun".
    std::string body = strippingLeadingBrackets(withoutRepeatedHeadword(trimmed(rest), word));
    body = withoutRegisterLabel(std::move(body));
    if (const auto leading = leadingPartOfSpeech(body)) {
        partOfSpeech = leading;
        // One more than the name, for the blank that leadingPartOfSpeech has checked.
        body.erase(0, leading->size() + 1);
    }
    body = strippingLeadingBrackets(body);
    // Brackets may stand before the sense number and after it, so they are stripped on both sides
    // of this step.
    if (body.starts_with("1 "))
        body = strippingLeadingBrackets(std::string_view(body).substr(2));
    return Sense { std::move(body), partOfSpeech };
}

std::size_t firstSenseStop(std::string_view body)
{
    // npos is the largest value, so min passes over stops that are not found, and npos comes back
    // when there are none.
    std::size_t earliest = std::string_view::npos;
    for (const std::string_view stop : leadingSenseStops)
        earliest = std::min(earliest, body.find(stop));
    // A part of speech between blanks starts the section for another use of the word, so the first
    // sense ends there too.
    for (const std::string_view part : partsOfSpeech)
        earliest = std::min(earliest, body.find(" " + std::string(part) + " "));
    return earliest;
}

std::string firstSense(std::string body)
{
    if (const auto stop = firstSenseStop(body); stop != std::string::npos)
        body.erase(stop);
    body = trimmed(body);
    // A closing full stop with no blank behind it is not a sense stop, so it is still here and is
    // taken off now. A body made up of nothing but these signs becomes empty, which parse rejects
    // as too short.
    while (!body.empty() && contains(":.;,", std::string_view(&body.back(), 1)))
        body.pop_back();
    return body;
}

// Works on the first character rather than the first byte, so a letter that takes several bytes is
// not split; the rest keeps its case.
std::string capitalised(std::string_view text)
{
    return UnicodeText::uppercased(UnicodeText::firstCharacter(text))
        + UnicodeText::droppingFirstCharacters(text, 1);
}

std::optional<std::string> optionalText(const nlohmann::json &json, const char *key)
{
    // A missing key and an explicit null both mean none, but a value that is not a string makes
    // get throw.
    const auto found = json.find(key);
    if (found == json.end() || found->is_null())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

namespace WordOfTheDay {

std::span<const std::string_view> list()
{
    return wordList;
}

int64_t step()
{
    static const int64_t value = [] {
        const auto size = static_cast<int64_t>(wordList.size());
        int64_t candidate = firstStepCandidate;
        // A step that shares no factor with the list size visits every word once before any
        // repeats. With 401 words 152 already qualifies. Changing the size of the list can change
        // the step, and either change gives most days another word.
        while (std::gcd(candidate, size) != 1)
            ++candidate;
        return candidate;
    }();
    return value;
}

// Day 0 is the epoch and gives index 0, "acorn"; day 1 gives 152, day 2 gives 304, and day 3 gives
// 456 % 401 = 55.
int64_t dayIndex(Date date, const IcuCalendar &calendar)
{
    const auto size = static_cast<int64_t>(wordList.size());
    const Date epoch = calendar.date(2001, 1, 1).value_or(Date::fromReferenceSeconds(0));
    const int64_t days
        = calendar
              .difference(CalendarUnit::day, calendar.startOfDay(epoch), calendar.startOfDay(date))
              .value_or(0);
    // In C++ the remainder of a negative number is not positive, so the size is added for days
    // before the epoch: day -1 becomes 400, and then 400 * 152 % 401 = 249.
    const int64_t cycleDay = (days % size + size) % size;
    return cycleDay * step() % size;
}

std::string_view word(Date date, const IcuCalendar &calendar)
{
    return wordList[static_cast<std::size_t>(dayIndex(date, calendar))];
}

// Follows the order of the list from the day's word on, wrapping at the end, and does not give the
// words of the following days. At most the whole list is returned, so no position comes twice; a
// count of zero or less gives an empty result.
std::vector<std::string_view> words(Date startingAt, int64_t count, const IcuCalendar &calendar)
{
    const int64_t first = dayIndex(startingAt, calendar);
    const int64_t size = static_cast<int64_t>(wordList.size());
    std::vector<std::string_view> result;
    for (int64_t offset = 0; offset < std::min(count, size); ++offset)
        result.push_back(wordList[static_cast<std::size_t>((first + offset) % size)]);
    return result;
}

} // namespace WordOfTheDay

std::optional<DictionaryMeaning> DictionaryMeaning::lookup(
    std::string_view word, const Dictionary &dictionary)
{
    const auto text = dictionary.textDefinition(word);
    if (!text)
        return std::nullopt;
    return parse(*text, word);
}

std::optional<DictionaryMeaning> DictionaryMeaning::parse(
    std::string_view text, std::string_view word)
{
    const std::string entry = normalisedEntry(text);
    const auto parts = splitEntry(entry, word);
    if (!parts)
        return std::nullopt;
    const auto headWords = blankSeparated(parts->head);
    // A dictionary may answer with the entry of another word, so the first word of the head has to
    // be the one asked for. An empty head has no first word and is compared as it is.
    if (!namesWord(headWords.empty() ? std::string_view(parts->head) : headWords.front(), word))
        return std::nullopt;

    // The part of speech from the head is a fallback; senseOf replaces it when the body names one
    // itself.
    const Sense sense = senseOf(parts->rest, word, partOfSpeechInHead(parts->head));
    const std::string definition = firstSense(sense.body);
    // Counted in characters, so an empty or nearly empty remainder gives no meaning at all.
    if (UnicodeText::characterCount(definition) < shortestDefinition)
        return std::nullopt;
    return DictionaryMeaning {
        .word = std::string(word),
        .pronunciation = parts->pronunciation,
        .partOfSpeech
        = sense.partOfSpeech ? std::optional<std::string>(*sense.partOfSpeech) : std::nullopt,
        .definition = capitalised(definition),
    };
}

// Tries common words through the full lookup, so text that cannot be parsed counts as unavailable.
// It stops at the first success.
bool DictionaryMeaning::isAvailable(const Dictionary &dictionary)
{
    return std::any_of(probeWords.begin(), probeWords.end(),
        [&](std::string_view word) { return lookup(word, dictionary).has_value(); });
}

std::string_view toString(DictionaryMeaning::CodingKeys key)
{
    switch (key) {
    case DictionaryMeaning::CodingKeys::word:
        return "word";
    case DictionaryMeaning::CodingKeys::pronunciation:
        return "pronunciation";
    case DictionaryMeaning::CodingKeys::partOfSpeech:
        return "partOfSpeech";
    case DictionaryMeaning::CodingKeys::definition:
        return "definition";
    }
    return "word";
}

// The inverse of toString, which it compares against so the names are spelled in one place. The
// match is exact, including case.
std::optional<DictionaryMeaning::CodingKeys> dictionaryMeaningKeyFromString(std::string_view text)
{
    using Key = DictionaryMeaning::CodingKeys;
    for (const Key key : { Key::word, Key::pronunciation, Key::partOfSpeech, Key::definition })
        if (toString(key) == text)
            return key;
    return std::nullopt;
}

void to_json(nlohmann::json &json, const DictionaryMeaning &meaning)
{
    // The optional fields are left out when absent instead of being written as null; from_json
    // accepts either form.
    json = nlohmann::json { { "word", meaning.word }, { "definition", meaning.definition } };
    if (meaning.pronunciation)
        json["pronunciation"] = *meaning.pronunciation;
    if (meaning.partOfSpeech)
        json["partOfSpeech"] = *meaning.partOfSpeech;
}

void from_json(const nlohmann::json &json, DictionaryMeaning &meaning)
{
    // at throws when a required key is missing. The new value is complete before it is assigned,
    // so a failure leaves the old meaning as it was.
    meaning = DictionaryMeaning {
        .word = json.at("word").get<std::string>(),
        .pronunciation = optionalText(json, "pronunciation"),
        .partOfSpeech = optionalText(json, "partOfSpeech"),
        .definition = json.at("definition").get<std::string>(),
    };
}

} // namespace tarnwick
