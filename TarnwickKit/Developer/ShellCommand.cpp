/*
 * Converts saved commands and the results of their runs to and from JSON, and reduces terminal
 * output to plain text, a bounded tail and a one-line summary. Reading is strict: a value of the
 * wrong type rejects the whole object, while a command's optional keys fall back to the struct's
 * defaults. ShellCommandResult::make() takes its summary from lastLine() when the caller gives
 * none. Text is handled as UTF-8 throughout, with ICU deciding what counts as a space or a
 * character, and the trimming helpers return views into their input, which must outlive them.
 */
#include <TarnwickKit/Developer/ShellCommand.h>

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/IcuMeasures.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tarnwick {

namespace {

using Outcome = ShellCommandResult::Outcome;

// Indexed by the enum's value in toString() and searched in fromString(), so the order must match
// Outcome. These words are also what the JSON holds, so changing one makes stored results
// unreadable.
constexpr std::array<std::string_view, 6> outcomeNames { "succeeded", "failed", "stopped",
                                                         "timedOut", "couldNotStart",
                                                         "openedInTerminal" };

constexpr double shortDurationLimit = 10;
constexpr std::int64_t millisecondsPerSecond = 1000;
constexpr std::int64_t secondsPerMinute = 60;
constexpr std::int64_t secondsPerHour = 3600;
constexpr std::size_t mostDurationUnits = 2;

// Steps over a run of code points at either end of `text` while `isTrimmed` holds.
std::string_view trimmedWhere(std::string_view text, bool (*isTrimmed)(UChar32))
{
    // The offsets are 32-bit because ICU's UTF-8 macros work on int32_t indexes.
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    int32_t start = 0;
    auto end = static_cast<int32_t>(text.size());
    while (start < end) {
        int32_t next = start;
        UChar32 c = 0;
        // Malformed bytes give a negative code point. Both predicates used here answer false to
        // that, so trimming stops there and leaves such bytes in place.
        U8_NEXT(bytes, next, end, c);
        if (!isTrimmed(c))
            break;
        start = next;
    }
    // Stops at the new start, so a text made up wholly of trimmed characters becomes an empty
    // view.
    while (end > start) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (!isTrimmed(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool isWhiteSpaceOrLineBreak(UChar32 c)
{
    return c >= 0 && (u_isUWhiteSpace(c) || c == 0x85);
}

// Line feeds and carriage returns are control characters, not space separators, so they stay; a
// no-break space is trimmed.
bool isHorizontalSpace(UChar32 c)
{
    return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR);
}

std::string_view trimmedWhiteSpace(std::string_view text)
{
    return trimmedWhere(text, isWhiteSpaceOrLineBreak);
}

std::optional<std::filesystem::path> homeOf(std::string_view user)
{
    if (user.empty())
        return XdgPaths::home();
    const std::string name(user);
    passwd entry {};
    passwd *found = nullptr;
    std::vector<char> buffer(16'384);
    // An unknown user is reported as success with a null result, so both have to be checked.
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    // The entry's strings live in the local buffer, so the folder is copied into a path before
    // returning.
    return std::filesystem::path(found->pw_dir);
}

// "~" or "~user" at the start becomes that user's home folder; an unknown user stays as written.
std::string expandingTilde(std::string_view path)
{
    if (!path.starts_with('~'))
        return std::string(path);
    const std::size_t slash = path.find('/');
    // For "~dev/src" the slash is at 4, so the user is the 3 characters "dev" and the rest is
    // "/src". A bare "~" gives an empty user, which homeOf() takes as the current one.
    const std::string_view user = path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1);
    const auto home = homeOf(user);
    if (!home)
        return std::string(path);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    return home->string() + std::string(rest);
}

// A JSON value read into `into` when present and not null; false when it has the wrong type.
template<typename T, typename Check>
bool readOptional(const nlohmann::json &object, const char *key, T &into, Check isRightType)
{
    const auto found = object.find(key);
    // Leaves the target untouched, so it keeps the default it was constructed with.
    if (found == object.end() || found->is_null())
        return true;
    if (!isRightType(*found))
        return false;
    into = found->template get<T>();
    return true;
}

const auto isString = [](const nlohmann::json &value) { return value.is_string(); };
const auto isBoolean = [](const nlohmann::json &value) { return value.is_boolean(); };
const auto isNumber = [](const nlohmann::json &value) { return value.is_number(); };

std::optional<Date> dateFrom(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    return Date::fromReferenceSeconds(found->get<double>());
}

std::optional<std::string> requiredString(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::int64_t roundedMilliseconds(double seconds)
{
    return static_cast<std::int64_t>(std::llround(seconds * millisecondsPerSecond));
}

// Tenths of a second, halves to even.
double tenthsHalfEven(std::int64_t milliseconds)
{
    constexpr std::int64_t perTenth = 100;
    std::int64_t tenths = milliseconds / perTenth;
    const std::int64_t rest = milliseconds % perTenth;
    if (rest > perTenth / 2 || (rest == perTenth / 2 && tenths % 2 == 1))
        ++tenths;
    return static_cast<double>(tenths) / 10;
}

// The returned Measure takes ownership of the unit, so the caller must not delete it.
icu::Measure measure(const icu::Formattable &amount, icu::MeasureUnit *unit)
{
    UErrorCode status = U_ZERO_ERROR;
    return icu::Measure(amount, unit, status);
}


// Hours, minutes and seconds from the largest that is not zero, two units at most, zeros left out.
std::vector<icu::Measure> longDurationMeasures(std::int64_t seconds)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::array<std::pair<std::int64_t, icu::MeasureUnit *>, 3> units { {
        { seconds / secondsPerHour, icu::MeasureUnit::createHour(status) },
        { seconds % secondsPerHour / secondsPerMinute, icu::MeasureUnit::createMinute(status) },
        { seconds % secondsPerMinute, icu::MeasureUnit::createSecond(status) },
    } };
    std::vector<icu::Measure> measures;
    std::size_t first = 0;
    // Stops at the seconds even when they are zero too, so the index stays in range; zero seconds
    // then gives an empty list.
    while (first + 1 < units.size() && units[first].first == 0)
        ++first;
    for (std::size_t index = 0; index < units.size(); ++index) {
        // The two-unit window counts positions, not the units shown. 3725 s is 1 h 2 min 5 s and
        // loses its seconds; 3605 s has 0 min inside the window and 5 s outside it, so only 1 h
        // remains.
        const bool shown = index >= first && index < first + mostDurationUnits && units[index].first != 0;
        if (shown)
            measures.push_back(measure(icu::Formattable(units[index].first), units[index].second));
        else
            delete units[index].second;
    }
    return measures;
}

// Counts user-perceived characters and cuts after the first `count` of them.
std::string_view firstCharacters(std::string_view text, std::size_t count, std::size_t &total)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText *utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        // Without a break iterator, bytes stand in for characters in both the total and the cut.
        utext_close(utext);
        total = text.size();
        return text.substr(0, count);
    }
    characters->setText(utext, status);
    total = 0;
    // The loop cannot match a count of 0, as the total is at least 1 when compared. A text with
    // fewer characters than the count is kept whole.
    std::size_t cut = count == 0 ? 0 : text.size();
    for (int32_t boundary = characters->next(); boundary != icu::BreakIterator::DONE;
         boundary = characters->next()) {
        // Boundaries in a UTF-8 UText are byte offsets, so one can cut the view directly.
        if (++total == count)
            cut = static_cast<std::size_t>(boundary);
    }
    utext_close(utext);
    return text.substr(0, cut);
}

void appendCodePoint(std::string &into, UChar32 c)
{
    std::array<uint8_t, U8_MAX_LENGTH> bytes {};
    int32_t length = 0;
    [[maybe_unused]] UBool failed = false;
    U8_APPEND(bytes.data(), length, U8_MAX_LENGTH, c, failed);
    into.append(reinterpret_cast<const char *>(bytes.data()), static_cast<std::size_t>(length));
}

// The terminal-output cleaner: a finished text and a line that carriage returns rewrite.
class Cleaner
{
public:
    explicit Cleaner(std::string_view text)
        : m_bytes(reinterpret_cast<const uint8_t *>(text.data()))
        , m_length(static_cast<int32_t>(text.size()))
    {
    }

    std::string run()
    {
        while (m_index < m_length) {
            const UChar32 c = next();
            if (c == 0x1B)
                skipEscape();
            else
                take(c);
        }
        // The last line may have no line feed. A carriage return still pending here erases
        // nothing.
        m_finished += m_line;
        return std::move(m_finished);
    }

private:
    UChar32 next()
    {
        UChar32 c = 0;
        U8_NEXT(m_bytes, m_index, m_length, c);
        // Malformed input becomes the replacement character, so what reaches appendCodePoint() can
        // be encoded.
        return c < 0 ? 0xFFFD : c;
    }

    void take(UChar32 c)
    {
        if (c == '\n') {
            m_finished += m_line;
            m_finished += '\n';
            m_line.clear();
            m_carriageReturn = false;
        } else if (c == '\r') {
            // Only noted here, as the line is cleared when the next printable character arrives.
            // That way "done\r\n" keeps "done", while "50%\r100%" becomes "100%".
            m_carriageReturn = true;
        } else if (c == '\b') {
            removeLastFromLine();
        } else if (c == '\t' || (c >= 0x20 && c != 0x7F)) {
            // The whole old line goes, not just the columns written over: "abcdef\rxy" leaves
            // "xy".
            if (m_carriageReturn)
                m_line.clear();
            appendCodePoint(m_line, c);
            m_carriageReturn = false;
        }
    }

    void removeLastFromLine()
    {
        // Finished lines are out of reach, so a backspace cannot join two lines.
        if (m_line.empty())
            return;
        auto end = static_cast<int32_t>(m_line.size());
        UChar32 c = 0;
        // Steps back over a whole code point, since removing one byte could leave half a
        // character.
        U8_PREV(reinterpret_cast<const uint8_t *>(m_line.data()), 0, end, c);
        m_line.resize(static_cast<std::size_t>(end));
    }

    // Expects the escape character to be consumed already, and consumes the one after it. For
    // kinds other than the two below, nothing more is skipped.
    void skipEscape()
    {
        if (m_index >= m_length)
            return;
        const UChar32 kind = next();
        if (kind == '[')
            skipControlSequence();
        else if (kind == ']')
            skipOperatingSystemCommand();
    }

    void skipControlSequence()
    {
        while (m_index < m_length) {
            const UChar32 c = next();
            // The final byte ends the sequence: in "ESC[31m" that is the "m". The opening bracket
            // lies in this range too, so it must be consumed before this loop. An unfinished
            // sequence swallows the rest of the text.
            if (c >= 0x40 && c <= 0x7E)
                return;
        }
    }

    void skipOperatingSystemCommand()
    {
        while (m_index < m_length) {
            const UChar32 c = next();
            if (c == 0x07)
                return;
            // The other terminator is two characters, escape and backslash. The backslash is only
            // peeked at, so an escape followed by something else does not end the command.
            if (c == 0x1B && m_index < m_length && m_bytes[m_index] == '\\') {
                ++m_index;
                return;
            }
        }
    }

    const uint8_t *m_bytes;
    int32_t m_length;
    // Counted in bytes, not characters; next() moves it past each code point it decodes.
    int32_t m_index = 0;
    std::string m_finished;
    std::string m_line;
    // Set by a carriage return that has not yet been followed by a printable character or a line
    // feed.
    bool m_carriageReturn = false;
};

} // namespace

std::string ShellCommand::title() const
{
    const std::string_view trimmedName = trimmedWhiteSpace(name);
    return trimmedName.empty() ? "Untitled" : std::string(trimmedName);
}

bool ShellCommand::hasCommand() const
{
    return !trimmedWhiteSpace(command).empty();
}

std::filesystem::path ShellCommand::folderURL() const
{
    std::string_view trimmedFolder = trimmedWhiteSpace(folder);
    if (trimmedFolder.empty())
        trimmedFolder = "~";
    std::error_code error;
    const std::filesystem::path expanded(expandingTilde(trimmedFolder));
    // A relative folder is resolved against the process's working directory; if that fails, the
    // expanded path is used as it is.
    auto absolute = std::filesystem::absolute(expanded, error);
    // Normalizing works on the text alone, without following links: with the home /home/dev,
    // "~/src/../app" becomes "/home/dev/app".
    return (error ? expanded : absolute).lexically_normal();
}

std::optional<ShellCommand> ShellCommand::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto idText = requiredString(json, "id");
    const auto id = idText ? UUID::fromString(*idText) : std::nullopt;
    if (!id)
        return std::nullopt;
    ShellCommand command;
    command.id = *id;
    // The chain stops at the first wrong type, and the partly filled command is then discarded.
    const bool valid = readOptional(json, "name", command.name, isString)
        && readOptional(json, "symbol", command.symbol, isString)
        && readOptional(json, "command", command.command, isString)
        && readOptional(json, "folder", command.folder, isString)
        && readOptional(json, "runsInTerminal", command.runsInTerminal, isBoolean)
        && readOptional(json, "asksFirst", command.asksFirst, isBoolean)
        && readOptional(json, "timeLimit", command.timeLimit, isNumber);
    if (!valid)
        return std::nullopt;
    return command;
}

nlohmann::json ShellCommand::toJSON() const
{
    return {
        { "id", id.uuidString() },
        { "name", name },
        { "symbol", symbol },
        { "command", command },
        { "folder", folder },
        { "runsInTerminal", runsInTerminal },
        { "asksFirst", asksFirst },
        { "timeLimit", timeLimit },
    };
}

ShellCommandResult ShellCommandResult::make(Outcome outcome, std::optional<std::int32_t> exitCode,
                                            Date started, Date ended, std::string output,
                                            bool outputTrimmed, std::optional<std::string> lastLine)
{
    // Has to come before the return, which moves the output away.
    std::string line = lastLine
        ? std::move(*lastLine)
        : ShellCommandOutput::lastLine(output, ShellCommandOutput::resultLineLimit);
    return { outcome, exitCode, started, ended, std::move(output), outputTrimmed, std::move(line) };
}

double ShellCommandResult::duration() const
{
    // The dates are wall-clock times, so a clock set back during a run could make the difference
    // negative.
    return std::max(0.0, ended.secondsSince(started));
}

std::string ShellCommandResult::durationText(std::string_view locale) const
{
    const double seconds = duration();
    const std::int64_t milliseconds = roundedMilliseconds(seconds);
    UErrorCode status = U_ZERO_ERROR;
    // The unrounded value picks the form, so 9.97 s is still shown in tenths and rounds up to 10.
    if (seconds < shortDurationLimit)
        return IcuMeasures::formatted({ measure(icu::Formattable(tenthsHalfEven(milliseconds)),
                                             icu::MeasureUnit::createSecond(status)) },
            UMEASFMT_WIDTH_NARROW, locale);
    // Whole seconds are cut, not rounded: 75.9 s becomes 75, shown as 1 min 15 s.
    return IcuMeasures::formatted(
        longDurationMeasures(milliseconds / millisecondsPerSecond), UMEASFMT_WIDTH_NARROW, locale);
}

std::optional<ShellCommandResult> ShellCommandResult::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto outcomeText = requiredString(json, "outcome");
    const auto outcome = outcomeText ? ShellCommandOutcomes::fromString(*outcomeText) : std::nullopt;
    const auto started = dateFrom(json, "started");
    const auto ended = dateFrom(json, "ended");
    auto output = requiredString(json, "output");
    auto lastLine = requiredString(json, "lastLine");
    const auto trimmedFlag = json.find("outputTrimmed");
    if (!outcome || !started || !ended || !output || !lastLine || trimmedFlag == json.end()
        || !trimmedFlag->is_boolean())
        return std::nullopt;
    std::optional<std::int32_t> exitCode;
    const auto code = json.find("exitCode");
    if (code != json.end() && !code->is_null()) {
        // A fraction or a string fails the whole result instead of being read as no exit code.
        if (!code->is_number_integer())
            return std::nullopt;
        const auto value = code->get<std::int64_t>();
        // Checked at 64 bits before narrowing, so 3000000000 is rejected and does not turn into
        // some other code.
        if (value < INT32_MIN || value > INT32_MAX)
            return std::nullopt;
        exitCode = static_cast<std::int32_t>(value);
    }
    return ShellCommandResult { *outcome, exitCode, *started, *ended, std::move(*output),
                                trimmedFlag->get<bool>(), std::move(*lastLine) };
}

nlohmann::json ShellCommandResult::toJSON() const
{
    nlohmann::json json {
        { "outcome", ShellCommandOutcomes::toString(outcome) },
        { "started", started.referenceSeconds() },
        { "ended", ended.referenceSeconds() },
        { "output", output },
        { "outputTrimmed", outputTrimmed },
        { "lastLine", lastLine },
    };
    // Left out when there is none, which fromJSON() reads back as none.
    if (exitCode)
        json["exitCode"] = *exitCode;
    return json;
}

namespace ShellCommandOutcomes {

std::string_view toString(ShellCommandResult::Outcome outcome)
{
    return outcomeNames[static_cast<std::size_t>(outcome)];
}

// The match is exact, including case; an unknown word gives nullopt, which makes
// ShellCommandResult::fromJSON() fail.
std::optional<ShellCommandResult::Outcome> fromString(std::string_view text)
{
    const auto found = std::ranges::find(outcomeNames, text);
    if (found == outcomeNames.end())
        return std::nullopt;
    return static_cast<Outcome>(found - outcomeNames.begin());
}

} // namespace ShellCommandOutcomes

namespace ShellCommandOutput {

Trimmed trimmed(std::string_view bytes, std::size_t limit)
{
    if (bytes.size() <= limit)
        return { std::string(bytes), false };
    // The cut may land inside a line or a character, so the partial first line is dropped as well.
    // With a limit of 10, "first\nsecond\n" is cut to "st\nsecond\n" and then to "second\n". If no
    // line feed is near enough, the tail stays as cut.
    std::string_view kept = bytes.substr(bytes.size() - limit);
    const std::size_t lineFeed = kept.substr(0, lineStartSearch).find('\n');
    if (lineFeed != std::string_view::npos)
        kept.remove_prefix(lineFeed + 1);
    return { std::string(kept), true };
}

std::string clean(std::string_view text)
{
    return Cleaner(text).run();
}

std::string lastLine(std::string_view text, std::size_t limit)
{
    const auto lines = DevTool::lines(text);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const std::string_view answer = trimmedHorizontalSpace(*line);
        if (answer.empty())
            continue;
        std::size_t total = 0;
        // Asks for one character less than the limit, to leave room for the ellipsis: with a limit
        // of 5, "abcdefg" becomes "abcd…". Raising the limit to at least 1 first keeps the
        // unsigned subtraction from wrapping at 0.
        const std::string_view head = firstCharacters(answer, std::max<std::size_t>(limit, 1) - 1, total);
        // Returns the full line, not the head, which is already a character short when the line
        // exactly fits.
        if (total <= limit)
            return std::string(answer);
        return std::string(head) + "…";
    }
    return {};
}

std::string_view trimmedHorizontalSpace(std::string_view text)
{
    return trimmedWhere(text, isHorizontalSpace);
}

} // namespace ShellCommandOutput

} // namespace tarnwick
