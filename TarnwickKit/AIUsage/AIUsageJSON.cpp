/*
 * Reads JSON in place without building a tree, turns date and number texts into doubles, and slows
 * long passes down. The cursor's calls share one index: an enter call leaves it at the first item,
 * readKey leaves it past the colon, the value must then be read or skipped, and nextMember takes
 * the comma or the closing bracket that ends the loop. Date texts are matched by fixed positions,
 * with a fuller grammar for fractions and zones. The pace weighs processor time against uptime,
 * both counted from its construction.
 */
#include <TarnwickKit/AIUsage/AIUsageJSON.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace tarnwick {

namespace {

bool isSpace(char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

bool isDigit(char byte)
{
    return byte >= '0' && byte <= '9';
}

// Checks nothing itself: callers run allDigits over the same span first, and spans of at most four
// digits cannot overflow the sum.
int64_t digits(std::string_view text, std::size_t from, std::size_t length)
{
    int64_t value = 0;
    for (std::size_t i = from; i < from + length; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

bool allDigits(std::string_view text, std::size_t from, std::size_t length)
{
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
        text.begin() + static_cast<std::ptrdiff_t>(from + length), isDigit);
}

struct CivilTime
{
    int64_t year, month, day, hour, minute, second;
};

// Day 31 passes for every month here; internetDateTime adds the month-length test. Second 60 is
// let through for leap seconds.
bool fieldsInRange(const CivilTime &c)
{
    return c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= 31 && c.hour <= 23
        && c.minute <= 59 && c.second <= 60;
}

double secondsOf(const CivilTime &c, double fraction)
{
    return static_cast<double>(AIUsageJSON::daysFromCivil(c.year, c.month, c.day) * 86400
               + c.hour * 3600 + c.minute * 60 + c.second)
        + fraction;
}

// "YYYY-MM-DDTHH:MM:SS" at the front of the text, shape and digits checked.
std::optional<CivilTime> dateAndTime(std::string_view text)
{
    // The length test comes first, so the fixed positions read after it lie inside the text.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':')
        return std::nullopt;
    constexpr std::pair<std::size_t, std::size_t> fields[]
        = { { 0, 4 }, { 5, 2 }, { 8, 2 }, { 11, 2 }, { 14, 2 }, { 17, 2 } };
    for (const auto &[from, length] : fields) {
        if (!allDigits(text, from, length))
            return std::nullopt;
    }
    return CivilTime { digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2),
        digits(text, 11, 2), digits(text, 14, 2), digits(text, 17, 2) };
}

// Each digit weighs a tenth of the one before: "25" gives 2 * 0.1 + 5 * 0.01 = 0.25. An empty text
// gives 0.
double fractionOf(std::string_view digitsText)
{
    double fraction = 0;
    double scale = 0.1;
    for (const char digit : digitsText) {
        fraction += (digit - '0') * scale;
        scale /= 10;
    }
    return fraction;
}

// The day is not held against its month on this path, so February 31 of 2024 runs on to March 2.
std::optional<double> fastSeconds(std::string_view iso)
{
    if (iso.size() < 20 || iso.back() != 'Z')
        return std::nullopt;
    const auto clock = dateAndTime(iso);
    if (!clock || !fieldsInRange(*clock))
        return std::nullopt;
    double fraction = 0;
    if (iso[19] == '.') {
        // The 21 bytes taken off are the 20 up to and including the point and the closing Z, so a
        // 24-byte text leaves three fraction digits.
        const auto fractionDigits = iso.substr(20, iso.size() - 21);
        if (!allDigits(fractionDigits, 0, fractionDigits.size()))
            return std::nullopt;
        fraction = fractionOf(fractionDigits);
    } else if (iso.size() != 20) {
        return std::nullopt;
    }
    return secondsOf(*clock, fraction);
}

bool isLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table, so it must already have passed fieldsInRange; the order of tests in
// internetDateTime sees to that.
int64_t daysInMonth(int64_t year, int64_t month)
{
    constexpr int64_t lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && isLeapYear(year) ? 29 : lengths[month - 1];
}

// The RFC 3339 grammar: the day must exist in its month, a fraction needs a digit, and the zone
// is "Z" or "+HH:MM" / "-HH:MM".
std::optional<double> internetDateTime(std::string_view text)
{
    const auto clock = dateAndTime(text);
    if (!clock || !fieldsInRange(*clock) || clock->day > daysInMonth(clock->year, clock->month))
        return std::nullopt;
    std::size_t at = 19;
    double fraction = 0;
    if (at < text.size() && text[at] == '.') {
        const std::size_t first = ++at;
        while (at < text.size() && isDigit(text[at]))
            ++at;
        if (at == first)
            return std::nullopt;
        fraction = fractionOf(text.substr(first, at - first));
    }
    const auto zone = text.substr(std::min(at, text.size()));
    double offset = 0;
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':'
        && allDigits(zone, 1, 2) && allDigits(zone, 4, 2)) {
        const int64_t hours = digits(zone, 1, 2);
        const int64_t minutes = digits(zone, 4, 2);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // A zone ahead of UTC shows a later clock for the same instant, so the offset is
        // subtracted at the end: "+02:00" gives 7200, and 12:00 there becomes 10:00 UTC.
        offset = static_cast<double>((hours * 60 + minutes) * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    return secondsOf(*clock, fraction) - offset;
}

double clockSeconds(clockid_t clock)
{
    timespec time {};
    clock_gettime(clock, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

constexpr double freeProcessorTime = 0.04;
// A shorter sleep is not taken, but the debt stays in the running totals and counts at the next
// pause.
constexpr double leastWait = 0.01;
constexpr double longestSleep = 0.5;

} // namespace

void AIUsageJSONCursor::skipSpace()
{
    while (!atEnd() && isSpace(current()))
        ++index;
}

// True only when there is a first item to read. A value of another kind is stepped over whole and
// an empty container is consumed with its closing bracket, so after false on well-formed input the
// caller can go straight on to nextMember.
bool AIUsageJSONCursor::enterContainer(char open, char close)
{
    skipSpace();
    if (atEnd())
        return false;
    if (current() != open) {
        skipValue();
        return false;
    }
    ++index;
    skipSpace();
    if (!atEnd() && current() == close) {
        ++index;
        return false;
    }
    return true;
}

bool AIUsageJSONCursor::enterObject()
{
    return enterContainer('{', '}');
}

bool AIUsageJSONCursor::enterArray()
{
    return enterContainer('[', ']');
}

std::optional<AIUsageJSONCursor::Range> AIUsageJSONCursor::readString()
{
    const std::size_t start = index + 1;
    std::size_t search = start;
    while (search < count) {
        const void *found = std::memchr(base + search, '"', count - search);
        if (!found)
            break;
        const auto quote = static_cast<std::size_t>(static_cast<const char *>(found) - base);
        std::size_t backslashes = 0;
        // A quote is escaped only by an odd run of backslashes: after one it belongs to the
        // string, after two the pair is an escaped backslash and the quote closes. The start bound
        // keeps the count inside the string.
        while (quote - backslashes > start && base[quote - backslashes - 1] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0) {
            index = quote + 1;
            return Range { start, quote };
        }
        search = quote + 1;
    }
    // An unclosed string uses up the input, so later calls on the cursor fail too instead of
    // reading from the middle of it.
    index = count;
    return std::nullopt;
}

std::optional<AIUsageJSONCursor::Range> AIUsageJSONCursor::readKey()
{
    skipSpace();
    if (atEnd() || current() != '"')
        return std::nullopt;
    const auto key = readString();
    if (!key)
        return std::nullopt;
    skipSpace();
    if (atEnd() || current() != ':')
        return std::nullopt;
    ++index;
    return key;
}

std::optional<AIUsageJSONCursor::Range> AIUsageJSONCursor::readStringValue()
{
    skipSpace();
    if (atEnd())
        return std::nullopt;
    if (current() != '"') {
        skipValue();
        return std::nullopt;
    }
    return readString();
}

bool AIUsageJSONCursor::skipValue()
{
    skipSpace();
    if (atEnd())
        return false;
    const char first = current();
    if (first == '"')
        return readString().has_value();
    // Numbers, true, false and null are not validated, just run over. The delimiter stays unread,
    // because nextMember has to see it.
    if (first != '{' && first != '[') {
        while (!atEnd() && !isSpace(current()) && current() != ',' && current() != ']'
            && current() != '}')
            ++index;
        return true;
    }
    // Both bracket kinds share one depth and are not matched against each other. Strings are read
    // whole, so brackets inside them do not count. For {"a":[1]} the depth goes 1, 2, 1, 0 and the
    // index ends just past the last brace.
    int64_t depth = 0;
    while (!atEnd()) {
        const char byte = current();
        if (byte == '"') {
            if (!readString() || atEnd())
                return false;
            continue;
        }
        ++index;
        if (byte == '{' || byte == '[') {
            ++depth;
        } else if (byte == '}' || byte == ']') {
            if (--depth == 0)
                return true;
        }
    }
    return false;
}

bool AIUsageJSONCursor::nextMember()
{
    skipSpace();
    if (atEnd())
        return false;
    // The byte is consumed whatever it is: a comma means another item follows, while a closing
    // bracket gives false and leaves the index past the container, ready for the parent's own
    // nextMember.
    return base[index++] == ',';
}

namespace AIUsageJSON {

std::optional<double> seconds(std::string_view iso)
{
    if (const auto fast = fastSeconds(iso))
        return fast;
    return internetDateTime(iso);
}

std::optional<Date> date(std::string_view iso)
{
    const auto parsed = internetDateTime(iso);
    if (!parsed)
        return std::nullopt;
    return Date { *parsed };
}

std::optional<Date> date(const nlohmann::json *value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return Date { value->get<double>() };
    if (!value->is_string())
        return std::nullopt;
    const auto &text = value->get_ref<const std::string &>();
    // Tried before the date grammar, and the two cannot be confused: "1700000000" is taken as
    // seconds, while "2024-01-01T00:00:00Z" fails as a decimal at its first hyphen.
    if (const auto number = decimal(text))
        return Date { *number };
    return date(std::string_view(text));
}

std::optional<double> number(const nlohmann::json *value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return value->get<double>();
    if (value->is_string())
        return decimal(value->get_ref<const std::string &>());
    return std::nullopt;
}

std::optional<double> decimal(std::string_view text)
{
    std::size_t at = 0;
    const auto digitRun = [&] {
        const std::size_t from = at;
        while (at < text.size() && isDigit(text[at]))
            ++at;
        return at - from;
    };
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    const std::size_t signEnd = at;
    std::size_t mantissaDigits = digitRun();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissaDigits += digitRun();
    }
    // Digits on either side of the point are enough, so "5." and ".5" pass while "." and "+" do
    // not. An empty text also stops here, which makes the look at text[0] below valid.
    if (mantissaDigits == 0)
        return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (digitRun() == 0)
            return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    // from_chars takes no "+" sign; the grammar above has already vetted the rest.
    const bool negative = text[0] == '-';
    double value = 0;
    const auto body = text.substr(signEnd);
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
    // Out of range (beyond or below what a double holds) is no finite value to give.
    if (result.ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

int64_t daysFromCivil(int64_t year, int64_t month, int64_t day)
{
    // Years are counted from March, which puts the leap day at the end of a year; January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted by 399 to round down: year -1
    // lands in era -1, not 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;
    // The fraction gives the days before a month counted from March: 31 for April (155 / 5) and 61
    // for May (308 / 5, cut).
    const int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Traced for 1970-01-01: the year becomes 1969, era 4, year of era 369, day of year 306 and
    // day of era 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

} // namespace AIUsageJSON

AIUsagePace::AIUsagePace(double share)
    : m_share(share)
    , m_wall(clockSeconds(CLOCK_MONOTONIC))
    , m_cpu(clockSeconds(CLOCK_THREAD_CPUTIME_ID))
{
}

// With a share of 0.25, 0.14 s of processor time and 0.2 s of uptime, 0.1 s is charged. That
// should have taken 0.1 / 0.25 = 0.4 s, so 0.2 s of sleep is owed.
double AIUsagePace::wait(double share, double cpuUsed, double wallElapsed)
{
    const double used = cpuUsed - freeProcessorTime;
    if (used <= 0)
        return 0;
    const double owed = used / share - wallElapsed;
    if (owed <= leastWait)
        return 0;
    return std::min(owed, longestSleep);
}

void AIUsagePace::pause() const
{
    // The processor clock belongs to the calling thread, so m_cpu is a valid starting point only
    // on the thread that built the pace.
    const double seconds = wait(m_share, clockSeconds(CLOCK_THREAD_CPUTIME_ID) - m_cpu,
        clockSeconds(CLOCK_MONOTONIC) - m_wall);
    // The cap in wait() keeps this at 500000 microseconds or less, below the one million up to
    // which usleep is specified.
    if (seconds > 0)
        usleep(static_cast<useconds_t>(seconds * 1e6));
}

} // namespace tarnwick
