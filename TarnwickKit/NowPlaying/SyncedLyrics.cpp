/*
 * Reads timed lyrics into lines sorted by time, finds the line for a playback position, and tidies
 * track titles and artists into keys and simpler variants. The parser splits the text into lines,
 * takes the leading tags off each, and makes one entry per time tag, while a running offset passes
 * from line to line in document order. The lookup relies on the order the parser's final sort
 * gives. On the track side the constructor settles what counts as a missing artist or duration,
 * and the key and the cleaned form build on that. The helpers work on views into the caller's
 * text, which must outlive them.
 */
#include <TarnwickKit/NowPlaying/SyncedLyrics.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace tarnwick::TarnwickLyrics {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view offsetPrefix = "offset:";
constexpr double millisecondsPerSecond = 1000.0;
constexpr std::array<std::string_view, 3> multiByteLineBreaks { "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9" };

// The scanners below stand in for regular expressions over outside text (titles, artists,
// lyrics bodies): each runs in one pass, where libstdc++'s regex engine recursed once per
// character matched and overflowed the stack on long inputs.

// What the regular-expression class `\s` holds in the classic locale.
bool lyricsIsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool lyricsIsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool lyricsIsOpener(char c)
{
    return c == '(' || c == '[';
}

bool lyricsIsCloser(char c)
{
    return c == ')' || c == ']';
}

// Without each bracketed part and the blanks before it: an opening "(" or "[" up to the first
// ")" or "]" after it.
std::string withoutBracketedParts(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        // Blanks are looked past first, so those before a bracket go with it: "Song (Live) [HD]"
        // becomes "Song". Either closer ends either opener, and nesting is not followed: "A (b (c)
        // d)" leaves "A d)".
        std::size_t opener = index;
        while (opener < text.size() && lyricsIsSpace(text[opener]))
            ++opener;
        if (opener < text.size() && lyricsIsOpener(text[opener])) {
            const auto closer = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(opener) + 1, text.end(), lyricsIsCloser);
            // With no closer ahead, no later bracket can be closed either, so the rest is kept as
            // it stands, blanks before the bracket included.
            if (closer == text.end())
                break;
            index = static_cast<std::size_t>(closer - text.begin()) + 1;
            continue;
        }
        // A run of blanks is copied in one go, so it is not scanned again from each of its
        // characters.
        const auto next = std::max(opener, index + 1);
        result.append(text.substr(index, next - index));
        index = next;
    }
    result.append(text.substr(std::min(index, text.size())));
    return result;
}

bool lyricsStartsWithIgnoringCase(std::string_view text, std::string_view word)
{
    return text.size() >= word.size()
        && std::equal(word.begin(), word.end(), text.begin(), [](char a, char b) {
               // Only the text's letters are lowered, and only A to Z, so `word` must be given in
               // lower case.
               return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
           });
}

struct FeaturingWord
{
    std::string_view word;
    // Lets "feat." match as well as "feat"; "featuring." is not accepted.
    bool mayEndWithPoint;
};

constexpr std::array<FeaturingWord, 3> titleFeaturingWords { { { "feat", true }, { "ft", true }, { "featuring", false } } };
// "with" and "x" are for artists only: among the title words, "with" would cut "Stay with Me" to
// "Stay".
constexpr std::array<FeaturingWord, 5> artistFeaturingWords {
    { { "feat", true }, { "ft", true }, { "featuring", false }, { "with", false }, { "x", false } }
};

// Whether blanks, one of the words (any case) and blanks start at `at`, followed by a rest that
// holds no line break up to the end.
template <std::size_t Count>
bool startsFeaturing(std::string_view text, std::size_t at, const std::array<FeaturingWord, Count> &words, std::size_t lastLineBreak)
{
    std::size_t word = at;
    while (word < text.size() && lyricsIsSpace(text[word]))
        ++word;
    if (word == at)
        return false;
    // The word must be followed by a blank, so " feather" is no match, and neither is a "ft" that
    // ends the text.
    const auto followedByBlanks = [&](std::size_t end) {
        if (end >= text.size() || !lyricsIsSpace(text[end]))
            return false;
        while (end < text.size() && lyricsIsSpace(text[end]))
            ++end;
        // `end` is now past the blanks, so a line break among them is allowed, while one further
        // on rules the match out.
        return lastLineBreak == std::string_view::npos || lastLineBreak < end;
    };
    return std::ranges::any_of(words, [&](const FeaturingWord &candidate) {
        if (!lyricsStartsWithIgnoringCase(text.substr(word), candidate.word))
            return false;
        const auto end = word + candidate.word.size();
        // For "feat. Ann" the first test fails on the point and the second, starting after it,
        // succeeds.
        return followedByBlanks(end) || (candidate.mayEndWithPoint && end < text.size() && text[end] == '.' && followedByBlanks(end + 1));
    });
}

// Cut before the first blanks that introduce featured artists ("feat." and the like).
template <std::size_t Count>
std::string withoutFeaturing(std::string_view text, const std::array<FeaturingWord, Count> &words)
{
    // Found once for the whole text, so that no candidate has to scan the rest for line breaks.
    const auto lastLineBreak = text.find_last_of("\r\n");
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Only the first blank of a run is tried. `startsFeaturing` skips the run itself, and
        // cutting at its start leaves no trailing blanks: "Song  feat. Ann" gives "Song".
        if (!lyricsIsSpace(text[index]) || (index > 0 && lyricsIsSpace(text[index - 1])))
            continue;
        if (startsFeaturing(text, index, words, lastLineBreak))
            return std::string(text.substr(0, index));
    }
    return std::string(text);
}

// The length of a word time tag ("<mm:ss>", "<mm:ss.xx>", "<mm:ss:xx>") at the start of `text`;
// 0 when none is there.
std::size_t wordTimeTagLength(std::string_view text)
{
    std::size_t index = 1;
    const auto digits = [&] {
        const auto start = index;
        while (index < text.size() && lyricsIsDigit(text[index]))
            ++index;
        return index > start;
    };
    // The tests run left to right and move `index` along as they pass, so their order matters. In
    // "<01:23.45>" it stands at 3 after the minutes, 4 after the colon and 6 after the seconds;
    // the ">" at 9 gives length 10.
    if (!text.starts_with('<') || !digits() || index >= text.size() || text[index++] != ':' || !digits())
        return 0;
    if (index < text.size() && (text[index] == '.' || text[index] == ':')) {
        ++index;
        if (!digits())
            return 0;
    }
    return index < text.size() && text[index] == '>' ? index + 1 : 0;
}

std::string withoutWordTimeTags(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        const auto tag = text.find('<', index);
        result.append(text.substr(index, tag == std::string_view::npos ? std::string_view::npos : tag - index));
        if (tag == std::string_view::npos)
            break;
        // A "<" that starts no tag is ordinary text: it is put back and the search goes on one
        // character later, so "I <3 you" is unchanged.
        const auto length = wordTimeTagLength(text.substr(tag));
        if (length == 0)
            result += '<';
        index = tag + std::max<std::size_t>(length, 1);
    }
    return result;
}

bool isDigits(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Digits with an optional fraction: what a time's seconds may be. No sign, blank, exponent,
// "inf" or "nan".
bool isUnsignedDecimal(std::string_view text)
{
    const auto point = text.find('.');
    if (point == std::string_view::npos)
        return isDigits(text);
    const auto fraction = text.substr(point + 1);
    // The whole part needs a digit but the fraction may be empty: "12." passes, ".5" does not.
    return isDigits(text.substr(0, point)) && (fraction.empty() || isDigits(fraction));
}

std::optional<double> parsed(std::string_view text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text and be finite. Exponents and signs would still pass, so
    // callers check the form first; digits too large for a double give nothing.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A millisecond offset: the seconds rule with an optional sign.
std::optional<double> signedDecimal(std::string_view text)
{
    const bool negative = text.starts_with('-');
    // Just one sign is taken off; a second, as in "--5", fails the check below.
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    if (!isUnsignedDecimal(text))
        return std::nullopt;
    const auto value = parsed(text);
    if (!value)
        return std::nullopt;
    return negative ? -*value : *value;
}

std::string_view trimmedBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // The second search cannot fail, since a character that is not blank was just found.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        std::size_t breakLength = 0;
        const char c = text[index];
        // A carriage return with its line feed is one break, otherwise each "\r\n" would add an
        // empty line.
        if (c == '\r')
            breakLength = index + 1 < text.size() && text[index + 1] == '\n' ? 2 : 1;
        else if (c == '\n' || c == '\v' || c == '\f')
            breakLength = 1;
        else if (const auto found = std::ranges::find_if(multiByteLineBreaks,
                     [&](std::string_view b) { return text.substr(index).starts_with(b); });
                 found != multiByteLineBreaks.end())
            breakLength = found->size();
        if (breakLength == 0) {
            ++index;
            continue;
        }
        lines.push_back(text.substr(start, index - start));
        index += breakLength;
        start = index;
    }
    // What follows the last break is a line too, even when empty, so empty text gives one empty
    // line.
    lines.push_back(text.substr(start));
    return lines;
}

std::string_view skippingLeadingSpaces(std::string_view line)
{
    // Spaces and byte order marks may come in any mix, hence the loop. Tabs stay, and a line that
    // begins with one shows no tag to `readLine` and is dropped.
    while (true) {
        if (line.starts_with(' '))
            line.remove_prefix(1);
        else if (line.starts_with(byteOrderMark))
            line.remove_prefix(byteOrderMark.size());
        else
            return line;
    }
}

struct NumberedLine
{
    Line line;
    // The order in which the line was made, which settles equal times in the sort.
    std::size_t index;
};

// Reads one document line's tags and makes its lines; the offset may change on the way.
void readLine(std::string_view line, double &offset, std::vector<NumberedLine> &into)
{
    std::string_view rest = skippingLeadingSpaces(line);
    std::vector<double> times;
    // Tags are taken while they stand at the front, so "[00:10][00:50]La" gives two lines with the
    // text "La". A tag that is neither a time nor an offset is skipped without ending the loop.
    while (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            break;
        const auto tag = rest.substr(1, close - 1);
        if (const auto time = Parser::time(tag)) {
            times.push_back(*time);
        } else if (UnicodeText::lowercased(tag).starts_with(offsetPrefix)) {
            // An offset that cannot be read leaves the former one in force.
            if (const auto milliseconds = signedDecimal(trimmedBlanks(tag.substr(offsetPrefix.size()))))
                offset = *milliseconds / millisecondsPerSecond;
        }
        rest.remove_prefix(close + 1);
    }
    // Lines without a time, such as plain tags or untimed text, make no entry. A time with no text
    // after it does make one, with empty text.
    if (times.empty())
        return;
    const std::string text(trimmedBlanks(withoutWordTimeTags(rest)));
    // The offset is applied after all tags are read, so it counts for times before it on the same
    // line but not for earlier lines. With "[offset:500]" a time of 10 becomes 9.5, and 0.2
    // becomes 0 instead of going negative.
    for (const double time : times)
        into.push_back({ Line { std::max(time - offset, 0.0), text }, into.size() });
}

} // namespace

std::vector<Line> Content::lines() const
{
    if (const auto *synced = std::get_if<Synced>(&value))
        return synced->lines;
    return {};
}

std::optional<long long> roundedSeconds(double seconds)
{
    // The bound keeps `llround` within the range of `long long`; beyond it the result would be
    // unspecified.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e15)
        return std::nullopt;
    return std::llround(seconds);
}

Track::Track(std::string_view title, std::optional<std::string_view> artist, std::optional<double> duration)
    : m_title(UnicodeText::trimmingWhitespaceAndNewlines(title))
{
    if (artist) {
        auto trimmed = UnicodeText::trimmingWhitespaceAndNewlines(*artist);
        // A blank artist is stored as none, so "no artist" has a single form in keys and
        // comparisons.
        if (!trimmed.empty())
            m_artist = std::move(trimmed);
    }
    // A duration that is not a finite number counts as none: it has no whole seconds.
    if (duration && std::isfinite(*duration) && *duration > 0)
        m_duration = duration;
}

std::string Track::key() const
{
    const auto seconds = m_duration ? roundedSeconds(*m_duration) : std::nullopt;
    // "Song" by "Ann" at 215.4 seconds gives "song|ann|215". Missing parts stay empty between the
    // bars, as in "song||", and durations that round to the same second share a key.
    return UnicodeText::lowercased(m_title) + "|" + (m_artist ? UnicodeText::lowercased(*m_artist) : "")
        + "|" + (seconds ? std::to_string(*seconds) : "");
}

std::optional<Track> Track::cleaned() const
{
    constexpr std::string_view dash = " - ";
    std::string title = m_title;
    std::optional<std::string> artist = m_artist;
    // Only without an artist is the part before the first dash taken for one: "Ann - Song (Live)
    // feat. Bob" starts as "Ann" and "Song (Live) feat. Bob" and ends as "Ann" and "Song".
    if (!artist) {
        if (const auto at = title.find(dash); at != std::string::npos) {
            artist = title.substr(0, at);
            title = title.substr(at + dash.size());
        }
    }
    // Brackets go before the dash cut, or "Song (A - B)" would be cut inside them to "Song (A", an
    // opener with no closer.
    title = withoutBracketedParts(title);
    if (const auto at = title.find(dash); at != std::string::npos)
        title = title.substr(0, at);
    title = withoutFeaturing(title, titleFeaturingWords);
    if (artist) {
        // Only the first of several artists is kept: "Ann & Bob" becomes "Ann ", and the
        // constructor below trims the blank.
        if (const auto at = artist->find_first_of(",&"); at != std::string::npos)
            artist = artist->substr(0, at);
        artist = withoutFeaturing(*artist, artistFeaturingWords);
    }
    // The constructor also turns an artist cut down to nothing into none.
    Track result(title, artist ? std::optional<std::string_view>(*artist) : std::nullopt, m_duration);
    // A result therefore has a title and differs from this track.
    if (result.title().empty() || result == *this)
        return std::nullopt;
    return result;
}

namespace Parser {

std::vector<Line> lines(std::string_view text)
{
    // Shared by all lines through `readLine`, so they must be read in document order.
    double offset = 0;
    std::vector<NumberedLine> numbered;
    for (const auto line : splitLines(text))
        readLine(line, offset, numbered);
    std::ranges::sort(numbered, [](const NumberedLine &a, const NumberedLine &b) {
        // This sort is not stable, so the index keeps lines with equal times in the order they
        // were made.
        return a.line.time != b.line.time ? a.line.time < b.line.time : a.index < b.index;
    });
    std::vector<Line> result;
    result.reserve(numbered.size());
    for (auto &entry : numbered)
        result.push_back(std::move(entry.line));
    return result;
}

std::optional<double> time(std::string_view tag)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto colon = tag.find(':', start);
        parts.push_back(tag.substr(start, colon == std::string_view::npos ? tag.size() - start : colon - start));
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() != 2 && parts.size() != 3)
        return std::nullopt;
    // The form is checked before parsing, which would let "-1" or "1e3" through. Seconds have no
    // upper limit: "00:75" is 75.
    if (!isDigits(parts[0]) || !isUnsignedDecimal(parts[1]))
        return std::nullopt;
    const auto minutes = parsed(parts[0]);
    const auto seconds = parsed(parts[1]);
    if (!minutes || !seconds)
        return std::nullopt;
    double result = *minutes * 60 + *seconds;
    if (parts.size() == 3) {
        // An empty third part is accepted and counts as zero, so "01:02:" is 62 seconds.
        if (!parts[2].empty() && !isDigits(parts[2]))
            return std::nullopt;
        // The third part is read as decimal places, not as a count: "01:23:45" is 60 + 23 + 0.45 =
        // 83.45, and a final "5" means half a second.
        const auto fraction = parsed("0." + std::string(parts[2]));
        if (!fraction)
            return std::nullopt;
        result += *fraction;
    }
    return result;
}

} // namespace Parser

std::optional<std::size_t> lineIndex(const std::vector<Line> &lines, double time)
{
    // Finds the first line later than `time`; the one before it is current. `lines` must be sorted
    // by time. With times 5, 10 and 10, a time of 10 gives index 2, 4 gives nothing and 99 gives
    // the last line; an empty list gives nothing.
    const auto after = std::ranges::upper_bound(lines, time, {}, &Line::time);
    if (after == lines.begin())
        return std::nullopt;
    return static_cast<std::size_t>(after - lines.begin() - 1);
}

} // namespace tarnwick::TarnwickLyrics
