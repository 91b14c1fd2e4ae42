/*
 * Gathers the backup state from two runs of a command-line tool and one preferences file, then
 * words it for display. `read` passes each source to the `TimeMachineParse` functions, which
 * decode a property list and pick out typed fields. A source that fails leaves its own part of the
 * reading absent while the others still count. `situation` and `destinationName` work only on a
 * finished reading, so they run nothing and open nothing. The functions in `TimeMachineText` take
 * plain values and keep nothing between calls.
 */
#include <TarnwickKit/Machine/TimeMachine.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/IcuMeasures.h>
#include <TarnwickKit/Machine/DesktopBackupTool.h>
#include <TarnwickKit/Machine/RunTool.h>
#include <TarnwickKit/Foundation/NumberText.h>
#include <TarnwickPlatform/Desktop/DesktopColourScheme.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include <unicode/datefmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/unistr.h>

#include <unistd.h>

namespace tarnwick {

namespace {

constexpr double backupHour = 3'600;
constexpr double backupMinute = 60;
// 2^63: the first value past the signed 64-bit range, exact as a double.
constexpr double backupIntegerLimit = 9'223'372'036'854'775'808.0;

// The pointer reaches into `value`, so callers hold the decoded list in a local for as long as
// they use the dictionary. Null stands both for a failed decode and for a root of another type.
const PropertyListValue::Dictionary *backupDictionaryOf(const std::optional<PropertyListValue> &value)
{
    return value ? value->dictionary() : nullptr;
}

std::optional<std::string> backupText(const PropertyListValue *value)
{
    if (value && value->text())
        return *value->text();
    return std::nullopt;
}

// Searches in order, so the first of two equal keys wins. Null for a missing key is passed
// straight on to the typed readers, which accept it.
const PropertyListValue *backupMember(const PropertyListValue::Dictionary &dictionary, std::string_view key)
{
    for (const auto &[name, member] : dictionary)
        if (name == key)
            return &member;
    return nullptr;
}

// A whole text read as a floating-point number, with the C locale's rules.
std::optional<double> backupDecimal(std::string_view text)
{
    // `std::from_chars` takes a leading minus but no plus, so the plus is dropped first.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text: "12 GB" stops at the space and gives nothing. "inf"
    // and "nan" do parse, which is why later range tests must cope with them.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::string backupFileBytes(const std::filesystem::path &file, bool &readable)
{
    std::ifstream stream(file, std::ios::binary);
    // Tells a file that could not be opened from an empty one; both return no bytes.
    readable = static_cast<bool>(stream);
    std::ostringstream bytes;
    if (readable)
        bytes << stream.rdbuf();
    return bytes.str();
}

} // namespace

TimeMachineReading::Situation TimeMachineReading::situation() const
{
    // The order of these tests is the rule: a running backup hides an earlier one, and a known
    // last backup counts even when the destinations could not be read.
    if (status && status->running)
        return Situation::running;
    if (lastBackup)
        return Situation::backedUp;
    // Only an answered, empty list means not set up; an absent list falls through to the
    // preferences test.
    if (destinations && destinations->empty())
        return Situation::notSetUp;
    if (canReadPreferences)
        return Situation::noBackupsYet;
    return Situation::needsAccess;
}

std::optional<std::string> TimeMachineReading::destinationName() const
{
    if (!destinations || destinations->empty())
        return std::nullopt;
    // Prefers the destination the status names, running or not, then the one flagged as last, then
    // the first listed. A destination without an ID cannot match here. The chosen one may have no
    // name, and then the answer is nothing, without trying the next.
    if (status && status->destinationID) {
        for (const auto &destination : *destinations)
            if (destination.id == status->destinationID)
                return destination.name;
    }
    for (const auto &destination : *destinations)
        if (destination.isLast)
            return destination.name;
    return destinations->front().name;
}

namespace TimeMachineParse {

std::optional<TimeMachineStatus> status(std::string_view bytes)
{
    const auto decoded = PropertyListValue::decode(bytes);
    const auto *top = backupDictionaryOf(decoded);
    if (!top)
        return std::nullopt;
    // An empty dictionary lets the lookups below run without null checks when "Progress" is
    // missing or of another type. It is static so that the reference bound to it stays valid.
    static const PropertyListValue::Dictionary noProgress;
    const auto *progressValue = backupMember(*top, "Progress");
    const auto &progress = progressValue && progressValue->dictionary() ? *progressValue->dictionary() : noProgress;

    TimeMachineStatus result;
    result.running = flag(backupMember(*top, "Running")).value_or(false);
    result.phase = backupText(backupMember(*top, "BackupPhase"));
    if (result.running) {
        // The nested figure goes first; the top-level one is used when that is missing or outside
        // 0...1.
        result.progress = fraction(backupMember(progress, "Percent"));
        if (!result.progress)
            result.progress = fraction(backupMember(*top, "Percent"));
    }
    result.bytesCopied = byteCount(backupMember(progress, "bytes"));
    result.bytesTotal = byteCount(backupMember(progress, "totalBytes"));
    if (const auto remaining = number(backupMember(progress, "TimeRemaining")); remaining && *remaining > 0)
        result.timeRemaining = remaining;
    result.destinationID = backupText(backupMember(*top, "DestinationID"));
    return result;
}

std::optional<std::vector<TimeMachineDestination>> destinations(std::string_view bytes)
{
    const auto decoded = PropertyListValue::decode(bytes);
    const auto *top = backupDictionaryOf(decoded);
    if (!top)
        return std::nullopt;
    std::vector<TimeMachineDestination> result;
    const auto *list = backupMember(*top, "Destinations");
    // A readable answer without a destination array counts as an empty list, not an absent one,
    // and `situation` treats the two differently.
    if (!list || !list->array())
        return result;
    for (const auto &item : *list->array()) {
        // One item of another type empties the whole answer instead of being skipped. This pass
        // comes first so that the next loop can dereference each dictionary without a test.
        if (!item.dictionary())
            return std::vector<TimeMachineDestination> {};
    }
    for (const auto &item : *list->array())
        result.push_back(destination(*item.dictionary()));
    return result;
}

TimeMachineDestination destination(const PropertyListValue::Dictionary &dictionary)
{
    return { backupText(backupMember(dictionary, "ID")), backupText(backupMember(dictionary, "Name")),
        backupText(backupMember(dictionary, "Kind")),
        flag(backupMember(dictionary, "LastDestination")).value_or(false) };
}

std::optional<Date> lastBackup(const PropertyListValue::Dictionary &preferences)
{
    const auto *list = backupMember(preferences, "Destinations");
    if (!list || !list->array())
        return std::nullopt;
    // As in `destinations`, one item of another type voids the whole list, and the loop below
    // relies on it.
    for (const auto &item : *list->array())
        if (!item.dictionary())
            return std::nullopt;
    std::optional<Date> latest;
    for (const auto &item : *list->array()) {
        // A destination whose dates are missing or include a value of another type is passed over
        // whole, while the others still count. An empty array passes the test and adds nothing.
        const auto *dates = backupMember(*item.dictionary(), "SnapshotDates");
        if (!dates || !dates->array()
            || !std::all_of(dates->array()->begin(), dates->array()->end(),
                [](const PropertyListValue &date) { return date.date() != nullptr; }))
            continue;
        // Looks at each date, so the array need not be in order.
        for (const auto &date : *dates->array())
            if (!latest || date.date()->secondsSince1970 > latest->secondsSince1970)
                latest = *date.date();
    }
    return latest;
}

std::optional<bool> flag(const PropertyListValue *value)
{
    if (!value)
        return std::nullopt;
    // Text is judged before numbers, and any text gives an answer: "1" and "TRUE" are true, while
    // "yes" and even "2" are false. An integer 2 is true through `number`.
    if (const auto *text = value->text())
        return *text == "1" || UnicodeText::lowercased(*text) == "true";
    if (const auto figure = number(value))
        return *figure != 0;
    return std::nullopt;
}

std::optional<double> number(const PropertyListValue *value)
{
    if (!value)
        return std::nullopt;
    // Booleans become 1 or 0, which is also how `flag` reads them.
    if (const auto *flagValue = std::get_if<bool>(&value->value))
        return *flagValue ? 1.0 : 0.0;
    if (const auto *integer = std::get_if<std::int64_t>(&value->value))
        return static_cast<double>(*integer);
    if (const auto *real = std::get_if<double>(&value->value))
        return *real;
    if (const auto *text = value->text())
        return backupDecimal(*text);
    return std::nullopt;
}

std::optional<double> fraction(const PropertyListValue *value)
{
    const auto figure = number(value);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!figure || !(*figure >= 0 && *figure <= 1))
        return std::nullopt;
    return figure;
}

std::optional<std::int64_t> byteCount(const PropertyListValue *value)
{
    if (value) {
        // An integer is taken as it stands, without a detour through a double.
        if (const auto *integer = std::get_if<std::int64_t>(&value->value))
            return *integer;
    }
    const auto figure = number(value);
    // Beyond the signed 64-bit range (or not a number) there is no integer form.
    if (!figure || !(*figure >= -backupIntegerLimit && *figure < backupIntegerLimit))
        return std::nullopt;
    // The range test has to come first, since converting a double outside the integer's range is
    // undefined. 1536.7 becomes 1536 and -1.9 becomes -1.
    return static_cast<std::int64_t>(std::trunc(*figure));
}

} // namespace TimeMachineParse

namespace TimeMachineText {

std::string phase(const std::optional<std::string> &rawPhase)
{
    if (rawPhase == "Copying")
        return "Backing up";
    if (rawPhase == "ThinningPostBackup" || rawPhase == "Finishing" || rawPhase == "DeletingOldBackups")
        return "Finishing";
    if (rawPhase == "Stopping")
        return "Stopping";
    // An absent phase and any name not listed above both end here.
    return "Preparing";
}

std::string bytes(std::int64_t copied, std::int64_t total, std::string_view locale)
{
    const auto style = NumberText::ByteCountStyle::file(true);
    // Negative counts are shown as zero.
    return NumberText::byteCount(std::max<std::int64_t>(copied, 0), style, locale) + " of "
        + NumberText::byteCount(std::max<std::int64_t>(total, 0), style, locale);
}

std::string date(Date date, std::string_view locale)
{
    // The factory hands over ownership and can return null, which ends as an empty text.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMediumRelative, icu::DateFormat::kShort, IcuMeasures::locale(locale)));
    if (!format)
        return {};
    icu::UnicodeString text;
    // ICU counts dates in milliseconds since 1970, hence the factor.
    format->format(date.secondsSince1970 * 1000.0, text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

std::string remaining(double seconds, std::string_view locale)
{
    // The negated test also catches NaN.
    if (!(seconds >= backupMinute))
        return "Less than a minute left";
    const bool inHours = seconds >= backupHour;
    const double step = inHours ? backupHour : backupMinute;
    // The unit is chosen before rounding, so 3,599 seconds gives 60 minutes, not 1 hour, and 5,400
    // seconds is 1.5 hours, rounded to 2.
    const double amount = std::round(seconds / step);
    UErrorCode status = U_ZERO_ERROR;
    const std::string text = IcuMeasures::formatted(
        { icu::Measure(icu::Formattable(amount),
            inHours ? icu::MeasureUnit::createHour(status) : icu::MeasureUnit::createMinute(status), status) },
        UMEASFMT_WIDTH_SHORT, locale);
    return "About " + text + " left";
}

} // namespace TimeMachineText

namespace TimeMachineProbe {

TimeMachineReading read()
{
    // Where the system's own backup tool is not installed, the desktop's backup tool is read.
    if (::access(std::string(toolPath).c_str(), X_OK) != 0)
        return DesktopBackupTool::read(GnomeColourScheme::installedTool());
    return read(std::string(toolPath), std::filesystem::path(preferencesPath));
}

TimeMachineReading read(const std::string &tool, const std::filesystem::path &preferences)
{
    TimeMachineReading reading;
    if (const auto output = runTool(tool, { "status", "-X" }, toolTimeLimit))
        reading.status = TimeMachineParse::status(*output);
    if (const auto output = runTool(tool, { "destinationinfo", "-X" }, toolTimeLimit))
        reading.destinations = TimeMachineParse::destinations(*output);
    bool readable = false;
    const std::string bytes = backupFileBytes(preferences, readable);
    const auto decoded = readable ? PropertyListValue::decode(bytes) : std::nullopt;
    if (const auto *top = backupDictionaryOf(decoded)) {
        reading.lastBackup = TimeMachineParse::lastBackup(*top);
        // Set once the file has decoded to a dictionary, even if it holds no date. That separates
        // "no backups yet" from "needs access" in `situation`.
        reading.canReadPreferences = true;
    }
    return reading;
}

} // namespace TimeMachineProbe

} // namespace tarnwick
