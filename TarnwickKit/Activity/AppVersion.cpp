/*
 * Turns version texts into a list of numbers and an optional pre-release, writes them back as
 * text, and orders them. Parsing trims the text, cuts it at the first hyphen and reads the part
 * before it number by number; one bad piece makes the whole parse yield nothing. Ordering looks at
 * the numbers first and at the pre-release only when they tie. The update checks parse both texts
 * and answer false when either fails.
 */
#include <TarnwickKit/Activity/AppVersion.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>
#include <charconv>

namespace tarnwick {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A decimal integer that fits 64 bits, with an optional leading "+"; nothing else.
std::optional<std::int64_t> parseNumber(std::string_view piece)
{
    // Only one sign is dropped: "++1" leaves "+1", which the digit check refuses.
    if (piece.starts_with('+'))
        piece.remove_prefix(1);
    // The digit check also refuses a minus sign, which from_chars would accept for a signed type,
    // so a parsed number is never negative.
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), isDigit))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // A value beyond 64 bits, such as 9223372036854775808, comes back as an error here and is
    // refused instead of being cut short.
    if (error != std::errc() || end != piece.data() + piece.size())
        return std::nullopt;
    return value;
}

std::optional<std::vector<std::int64_t>> parseNumbers(std::string_view release)
{
    std::vector<std::int64_t> numbers;
    for (;;) {
        const std::size_t dot = release.find('.');
        // Without a dot the position is npos, and substr then takes the whole rest as the last
        // number.
        const auto number = parseNumber(release.substr(0, dot));
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
        if (dot == std::string_view::npos)
            return numbers;
        // A trailing dot leaves an empty rest, which the next round refuses, so "1." and "1..2"
        // are not versions.
        release.remove_prefix(dot + 1);
    }
}

std::int64_t numberAt(const std::vector<std::int64_t> &numbers, std::size_t index)
{
    return index < numbers.size() ? numbers[index] : 0;
}

// Negative, zero or positive as a orders before, with or after b, missing positions counting 0.
int compareNumbers(const std::vector<std::int64_t> &a, const std::vector<std::int64_t> &b)
{
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (numberAt(a, i) != numberAt(b, i))
            return numberAt(a, i) < numberAt(b, i) ? -1 : 1;
    }
    return 0;
}

std::string_view digitRun(std::string_view text, std::size_t start)
{
    std::size_t end = start;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return text.substr(start, end - start);
}

// By value, however long: leading zeros dropped, then the longer run is the larger.
int compareDigitRuns(std::string_view a, std::string_view b)
{
    // A run of zeros has no other digit, so the search gives npos; the min caps it at the length,
    // and "000" becomes empty, equal to "0".
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Runs of digits compare by their value, everything else by character code, case-sensitively
// and without a locale (UTF-8 bytes order as their code points do).
int compareNumerically(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // For beta.2 and beta.10, "beta." matches one character at a time; then the runs "2"
            // and "10" are compared whole, and the shorter orders first.
            const auto runA = digitRun(a, i);
            const auto runB = digitRun(b, j);
            if (const int order = compareDigitRuns(runA, runB))
                return order;
            // Runs of equal value can differ in length, as "01" and "1" do, so the two positions
            // move separately.
            i += runA.size();
            j += runB.size();
            continue;
        }
        // Plain char may be signed; without the casts, bytes above 127 could order before ASCII.
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // When one text is the start of the other, the longer orders after it: beta before beta.1.
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

} // namespace

std::optional<AppVersion> AppVersion::parse(std::string_view text)
{
    const std::string trimmed = UnicodeText::trimmingWhitespaceAndNewlines(text);
    std::string_view rest = trimmed;
    if (rest.starts_with('v') || rest.starts_with('V'))
        rest.remove_prefix(1);
    const std::size_t dash = rest.find('-');
    const std::string_view release = rest.substr(0, dash);
    if (release.empty())
        return std::nullopt;
    auto numbers = parseNumbers(release);
    if (!numbers)
        return std::nullopt;
    AppVersion version { std::move(*numbers), std::nullopt };
    // Later hyphens stay in the pre-release, so 1.0-rc-1 gives "rc-1"; a hyphen with nothing after
    // it is dropped, so "1.0-" is plain 1.0.
    if (dash != std::string_view::npos && dash + 1 < rest.size())
        version.prerelease = std::string(rest.substr(dash + 1));
    return version;
}

std::string_view AppVersion::shortVersion()
{
    return TARNWICK_VERSION;
}

std::string AppVersion::description() const
{
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            text += '.';
        text += std::to_string(numbers[i]);
    }
    if (prerelease)
        text += "-" + *prerelease;
    return text;
}

bool operator<(const AppVersion &a, const AppVersion &b)
{
    if (const int order = compareNumbers(a.numbers, b.numbers))
        return order < 0;
    // With equal numbers a release orders after its pre-releases: 2.2.0-beta.3 is before 2.2.0.
    // Testing a first also answers false for two plain releases, as a strict ordering needs.
    if (!a.prerelease)
        return false;
    if (!b.prerelease)
        return true;
    return compareNumerically(*a.prerelease, *b.prerelease) < 0;
}

bool operator==(const AppVersion &a, const AppVersion &b)
{
    return compareNumbers(a.numbers, b.numbers) == 0 && a.prerelease == b.prerelease;
}

namespace UpdatePolicy {

bool isNewer(std::string_view version, std::string_view other)
{
    const auto first = AppVersion::parse(version);
    const auto second = AppVersion::parse(other);
    return first && second && *first > *second;
}

bool isSameMajorUpgrade(std::string_view current, std::string_view candidate)
{
    const auto from = AppVersion::parse(current);
    const auto to = AppVersion::parse(candidate);
    // 1.9 to 2.0 is refused for its major number, while 2.2.0-beta.3 to 2.2.0 is accepted.
    return from && to && *from < *to && from->major() == to->major();
}

} // namespace UpdatePolicy

} // namespace tarnwick
