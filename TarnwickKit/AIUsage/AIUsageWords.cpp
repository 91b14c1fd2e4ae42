/*
 * Turns usage figures and moments into the short texts a person reads. percent and duration send
 * their value through wholeNumber first, so a number that no 64-bit integer can hold comes out as
 * the missing figure. resets and asOf choose their wording by how far ahead the moment lies, and
 * resets builds its text from duration and the date forms further down. No state is kept between
 * calls; formatters are made anew for each text.
 */
#include <TarnwickKit/AIUsage/AIUsageWords.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <cmath>
#include <memory>

namespace tarnwick::AIUsageWords {

namespace {

constexpr double minute = 60;
constexpr double hour = 3600;
constexpr double day = 86400;
// Less than a day, so a bare time of day cannot be mistaken for the same time one day later.
constexpr double timeOfDayHorizon = 72000; // 20 hours
// Less than a week, so a weekday name does not stand for two possible days.
constexpr double weekdayHorizon = 518400; // 6 days
constexpr double nowForAge = 90;
// Doubles at or beyond 2^63 have no 64-bit integer; such values get the missing figure.
constexpr double integerLimit = 9.2233720368547758e18;

std::optional<int64_t> wholeNumber(double value)
{
    // Casting a double outside the 64-bit range is undefined behaviour, so this check has to come
    // before the cast.
    if (!std::isfinite(value) || std::fabs(value) >= integerLimit)
        return std::nullopt;
    return static_cast<int64_t>(value);
}

std::string utf8(const icu::UnicodeString &text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace

std::string percent(double used)
{
    const auto rounded = wholeNumber(std::round(used));
    return rounded ? std::to_string(*rounded) + "%" : missing;
}

std::string duration(double seconds)
{
    // The argument order matters: max returns its first argument when that is NaN, so NaN reaches
    // wholeNumber instead of turning into 0. Leftover seconds are dropped: 7530 gives 125 minutes,
    // which reads "2 hr 5 min".
    const auto minutes = wholeNumber(std::floor(std::max(seconds, 0.0) / minute));
    if (!minutes)
        return missing;
    if (*minutes < 60)
        return std::to_string(*minutes) + " min";
    const int64_t hours = *minutes / 60;
    const int64_t rest = *minutes % 60;
    if (rest == 0)
        return std::to_string(hours) + " hr";
    return std::to_string(hours) + " hr " + std::to_string(rest) + " min";
}

std::string resets(std::optional<Date> resetsAt, Date now, bool about)
{
    if (!resetsAt)
        return "No reset time given";
    const double ahead = resetsAt->secondsSince(now);
    // A moment already past gives a negative span and ends up here too.
    if (ahead < minute)
        return "Starts over now";
    const std::string prefix = about ? "Resets about " : "Resets ";
    if (ahead < timeOfDayHorizon)
        return prefix + timeOfDay(*resetsAt) + " \u00B7 in " + duration(ahead);
    if (ahead < weekdayHorizon)
        return prefix + abbreviatedWeekday(*resetsAt) + " " + timeOfDay(*resetsAt);
    return prefix + dayAndMonth(*resetsAt);
}

std::string asOf(std::optional<Date> moment, Date now)
{
    if (!moment)
        return missing;
    const double ahead = moment->secondsSince(now);
    if (ahead < minute)
        return "Now";
    if (ahead < timeOfDayHorizon)
        return timeOfDay(*moment);
    if (ahead < weekdayHorizon)
        return abbreviatedWeekday(*moment);
    return dayAndMonth(*moment);
}

std::string ago(Date taken, Date now)
{
    const double age = now.secondsSince(taken);
    if (age < nowForAge)
        return "Now";
    // The cast cuts rather than rounds, so 119 seconds read "1 min ago". Ages under 90 seconds
    // have returned by now, which is why "0 min ago" cannot appear.
    if (age < hour)
        return std::to_string(static_cast<int64_t>(age / minute)) + " min ago";
    if (age < day)
        return std::to_string(static_cast<int64_t>(age / hour)) + " hr ago";
    return "As of " + dayAndMonth(taken);
}

std::string tokens(int64_t count)
{
    using namespace icu::number;
    // Made per call so that a change of the user's locale shows in the next text.
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = NumberFormatter::withLocale(icu::Locale::getDefault())
                               .notation(Notation::compactShort())
                               .precision(Precision::minMaxSignificantDigits(1, 3))
                               .formatInt(count, status);
    // When ICU fails, the plain digits are returned so that the count still shows.
    if (U_FAILURE(status))
        return std::to_string(count);
    const auto text = formatted.toString(status);
    return U_SUCCESS(status) ? utf8(text) : std::to_string(count);
}

std::string timeOfDay(Date date)
{
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!formatter)
        return {};
    icu::UnicodeString text;
    // ICU takes milliseconds since 1970, while Date holds seconds.
    formatter->format(date.secondsSince1970 * 1000.0, text);
    return utf8(text);
}

std::string abbreviatedWeekday(Date date)
{
    return IcuCalendar().format(date, "EEE", "");
}

std::string fullWeekday(Date date)
{
    return IcuCalendar().format(date, "EEEE", "");
}

std::string dayAndMonth(Date date)
{
    return IcuCalendar().format(date, "MMMd", "");
}

} // namespace tarnwick::AIUsageWords
