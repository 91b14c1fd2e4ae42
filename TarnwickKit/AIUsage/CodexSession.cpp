/*
 * Finds Codex's newest session log, reads what was added since the last scan and keeps the latest
 * rate limits it reports. scanNewestLog() settles on a log, reads a byte range of it and searches
 * the whole lines from the end. Between scans `path`, `offset` and `report` hold the file, the
 * place reached and the best record so far, and `offset` has meaning only for the current `path`.
 * parseLimits() turns JSON into a report for both the log scan and the app-server exchange, which
 * differ only in key spelling and source.
 */
#include <TarnwickKit/AIUsage/CodexSession.h>

#include <TarnwickKit/AIUsage/AIUsageJSON.h>
#include <TarnwickKit/AIUsage/ClaudeStatusLine.h>
#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickPlatform/Files/FolderEntries.h>
#include <TarnwickPlatform/Files/OutsideFile.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

// An unread stretch longer than this is not read through; scanNewestLog() jumps to the last
// `tailLength` bytes instead.
constexpr uint64_t backlogLimit = 8 * 1024 * 1024;
constexpr uint64_t tailLength = 512 * 1024;
constexpr std::size_t longestLine = 65536;
constexpr double notStartedSlack = 120;
constexpr double notStartedBelow = 0.5;

// The names of the same values in the two forms, so that window() and credits() need no second
// version.
struct Keys
{
    std::string_view plan, usedPercent, windowMinutes, resetsAt, resetsIn, hasCredits;
};

constexpr Keys logKeys { "plan_type", "used_percent", "window_minutes", "resets_at",
    "resets_in_seconds", "has_credits" };
constexpr Keys appServerKeys { "planType", "usedPercent", "windowDurationMins", "resetsAt",
    "resetsInSeconds", "hasCredits" };

// Gives null for a missing key and for anything that isn't an object, so lookups need no type
// check first. A key holding JSON null still gives a pointer, which callers sort out by type.
const nlohmann::json *member(const nlohmann::json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A missing date sorts before every real one, so an undated file or record never beats a dated
// one; two undated ones are equal.
double orEarliest(const std::optional<Date> &date)
{
    return date ? date->secondsSince1970 : -std::numeric_limits<double>::infinity();
}

// Whole minutes that still fit in seconds as a 64-bit count; anything else is no length.
std::optional<int64_t> wholeMinutes(std::optional<double> minutes)
{
    // The bound keeps minutes times 60 within 64 bits. The fraction is dropped below, so 300.9
    // becomes 300.
    constexpr double largest = static_cast<double>(std::numeric_limits<int64_t>::max() / 60);
    if (!minutes || !std::isfinite(*minutes) || std::fabs(*minutes) >= largest)
        return std::nullopt;
    return static_cast<int64_t>(*minutes);
}

bool isNotStarted(const AIUsageLimit &limit, std::optional<Date> asOf)
{
    if (limit.used >= notStartedBelow || !limit.windowMinutes || !limit.resetsAt || !asOf)
        return false;
    // An unused window's reset lies a full window length ahead. With 300 minutes, or 18000
    // seconds, a reset 17950 seconds away is 50 off, within the slack of 120, so it counts as not
    // started.
    const double untilReset = limit.resetsAt->secondsSince(*asOf);
    return std::fabs(untilReset - static_cast<double>(*limit.windowMinutes) * 60) < notStartedSlack;
}

std::optional<AIUsageLimit> window(const nlohmann::json *object, const Keys &keys,
    std::optional<Date> asOf, AIUsageReport::Source source)
{
    if (!object || !object->is_object())
        return std::nullopt;
    // The used percentage is the one value a window can't do without; the length and the reset may
    // be missing.
    const auto used = AIUsageJSON::number(member(*object, keys.usedPercent));
    if (!used)
        return std::nullopt;
    AIUsageLimit limit { *used,
        wholeMinutes(AIUsageJSON::number(member(*object, keys.windowMinutes))), std::nullopt,
        std::nullopt, false };
    // An absolute reset time wins. A relative one needs `asOf` to count from and is dropped
    // without it.
    if (const auto resetsAt = AIUsageJSON::number(member(*object, keys.resetsAt)))
        limit.resetsAt = Date { *resetsAt };
    else if (const auto resetsIn = AIUsageJSON::number(member(*object, keys.resetsIn));
             resetsIn && asOf)
        limit.resetsAt = asOf->adding(*resetsIn);
    // Asked for live answers only; a limit read from a log always has this false.
    limit.notStarted = source == AIUsageReport::Source::live && isNotStarted(limit, asOf);
    return limit;
}

std::optional<std::string> credits(const nlohmann::json *object, const Keys &keys)
{
    const auto *has = object ? member(*object, keys.hasCredits) : nullptr;
    // Unless the flag is a true boolean, neither the unlimited mark nor the balance is looked at.
    if (!has || !has->is_boolean() || !has->get<bool>())
        return std::nullopt;
    const auto *unlimited = member(*object, "unlimited");
    if (unlimited && unlimited->is_boolean() && unlimited->get<bool>())
        return "Unlimited";
    const auto *balance = member(*object, "balance");
    // A balance is passed on as the text it came as; one sent as a number gives none.
    if (balance && balance->is_string())
        return balance->get<std::string>();
    return std::nullopt;
}

// The newest entry of a folder: the greatest name not beginning with ".".
std::optional<std::filesystem::path> newestEntry(const std::filesystem::path &folder)
{
    std::optional<std::filesystem::path> newest;
    for (const auto &entry : FolderEntries(folder)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("."))
            continue;
        // Compared as plain text, which follows number order only for names padded to equal width:
        // "10" beats "09" but would lose to "9".
        if (!newest || name > newest->filename().string())
            newest = entry.path();
    }
    return newest;
}

bool isHintFor(const std::string &hint, const std::filesystem::path &sessions)
{
    // The added slash keeps out neighbours that merely begin alike, such as "sessions-old".
    return hint.ends_with(".jsonl") && hint.starts_with(sessions.string() + "/");
}

// Reads [start, end) with positioned reads; none when a read fails.
std::optional<std::string> readRange(int descriptor, uint64_t start, uint64_t end)
{
    std::string bytes(end - start, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(
            descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(start + done));
        if (got < 0)
            return std::nullopt;
        // The file became shorter after its size was taken; what was read up to there is returned.
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

// The newest usable record among whole lines, walking from the last.
std::optional<AIUsageReport> newestRecord(std::string_view lines, std::optional<Date> fileTime)
{
    std::size_t end = lines.size();
    while (end > 0) {
        // `end` is just past the current line. For "a\nb" it is 3: the line feed at 1 gives "b"
        // and moves `end` to 1, then none is found, which gives "a" and ends the loop.
        const std::size_t previous = lines.rfind('\n', end - 1);
        const std::size_t start = previous == std::string_view::npos ? 0 : previous + 1;
        const auto line = lines.substr(start, end - start);
        end = previous == std::string_view::npos ? 0 : previous;
        // A cheap text search spares parsing the many lines that can't hold a record; the fields
        // are checked properly after parsing.
        if (line.empty() || line.size() >= longestLine
            || line.find("\"rate_limits\"") == std::string_view::npos
            || line.find("\"token_count\"") == std::string_view::npos)
            continue;
        // A tail read may begin in the middle of a line. Such a fragment, when it isn't valid
        // JSON, gives a discarded value, for which member() returns null.
        const auto json = nlohmann::json::parse(line, nullptr, false);
        const auto *payload = member(json, "payload");
        const auto *type = payload ? member(*payload, "type") : nullptr;
        const auto *rateLimits = payload ? member(*payload, "rate_limits") : nullptr;
        if (!type || *type != "token_count" || !rateLimits || !rateLimits->is_object())
            continue;
        // The file's time only stands in when the line has no readable timestamp of its own.
        std::optional<Date> asOf = fileTime;
        const auto *timestamp = member(json, "timestamp");
        if (timestamp && timestamp->is_string()) {
            if (const auto seconds
                = AIUsageJSON::seconds(timestamp->get_ref<const std::string &>()))
                asOf = Date { *seconds };
        }
        auto report
            = AIUsageCodexLog::parseLimits(*rateLimits, asOf, AIUsageReport::Source::log, false);
        // A record without a single usable window is passed over in favour of an older one that
        // has some.
        if (!report.limits.empty())
            return report;
    }
    return std::nullopt;
}

} // namespace

std::filesystem::path AIUsageCodexLog::sessionsFolder()
{
    return XdgPaths::home() / ".codex" / "sessions";
}

std::optional<std::filesystem::path> AIUsageCodexLog::codexPath()
{
    const std::string home = XdgPaths::home().string();
    const auto found = DevTool::firstExecutable({ "/opt/homebrew/bin/codex", "/usr/local/bin/codex",
        home + "/.local/bin/codex", home + "/.npm-global/bin/codex", home + "/.bun/bin/codex",
        home + "/.codex/bin/codex", home + "/.volta/bin/codex", home + "/Library/pnpm/codex",
        home + "/.local/share/pnpm/codex" });
    if (!found)
        return std::nullopt;
    return std::filesystem::path(*found);
}

bool AIUsageCodexLog::isInstalled()
{
    std::error_code error;
    // Either sign is enough. The error code makes exists() answer false instead of throwing when
    // the folder can't be checked.
    return codexPath() || std::filesystem::exists(sessionsFolder(), error);
}

std::optional<std::filesystem::path> AIUsageCodexLog::newestLog()
{
    std::optional<std::filesystem::path> folder = sessionsFolder();
    // Takes the greatest name at each of three levels and doesn't turn back: if that branch has no
    // log, the result is none even if an older one does.
    for (int level = 0; level < 3 && folder; ++level)
        folder = newestEntry(*folder);
    if (!folder)
        return std::nullopt;
    std::optional<std::filesystem::path> newest;
    double newestTime = 0;
    for (const auto &entry : FolderEntries(*folder)) {
        if (entry.path().extension() != ".jsonl")
            continue;
        const double time = orEarliest(AIUsageStatusLine::modificationDate(entry.path()));
        // The first log is taken even without a date; later ones must be strictly newer, so equal
        // times keep the one met first.
        if (!newest || time > newestTime) {
            newest = entry.path();
            newestTime = time;
        }
    }
    return newest;
}

void AIUsageCodexLog::scanNewestLog(const std::optional<std::string> &hint)
{
    std::optional<std::string> chosen = path;
    // A hint can replace the held log only if it is a different ".jsonl" path below the sessions
    // folder and, by the next check, at least as recently modified.
    if (hint && isHintFor(*hint, sessionsFolder()) && hint != path) {
        const auto held = path ? AIUsageStatusLine::modificationDate(*path) : std::nullopt;
        if (orEarliest(AIUsageStatusLine::modificationDate(*hint)) >= orEarliest(held))
            chosen = hint;
    }
    std::error_code error;
    // The folders are searched only when no log is held or it has gone. Otherwise a newer log is
    // taken up through a hint alone.
    if (!chosen || !std::filesystem::exists(*chosen, error)) {
        const auto newest = newestLog();
        if (!newest)
            return;
        chosen = newest->string();
    }
    if (chosen != path) {
        path = chosen;
        offset = 0;
    }

    const auto log = OutsideFile::open(*path);
    if (!log.isOpen())
        return;
    const int descriptor = log.get();
    struct stat status
    {
    };
    if (::fstat(descriptor, &status) != 0) {
        offset = 0;
        return;
    }
    const auto end = static_cast<uint64_t>(status.st_size);
    // A file shorter than the place reached was cut or replaced, so the old offset means nothing
    // in it.
    if (end < offset)
        offset = 0;
    uint64_t start = offset;
    // Offset 0 marks a log not read yet, and only its tail matters: for 2097152 bytes reading
    // starts at 1572864. A later backlog of up to 8 MiB is read in full.
    if (offset == 0 || end - offset > backlogLimit)
        start = end > tailLength ? end - tailLength : 0;
    const auto bytes = start < end ? readRange(descriptor, start, end) : std::nullopt;
    if (!bytes)
        return;
    const std::size_t lastLineFeed = bytes->rfind('\n');
    if (lastLineFeed == std::string::npos)
        return;
    // Stops after the last line feed, so a line still being written is read whole next time:
    // "ab\ncd" read from 100 gives 103. Set before the search, so lines without a record aren't
    // read again.
    offset = start + lastLineFeed + 1;

    const auto fileTime = AIUsageStatusLine::modificationDate(*path);
    auto record = newestRecord(std::string_view(*bytes).substr(0, lastLineFeed), fileTime);
    if (!record)
        return;
    // An older record doesn't displace a newer report; at equal times the one just read wins.
    if (!report || orEarliest(record->asOf) >= orEarliest(report->asOf))
        report = std::move(record);
}

AIUsageReport AIUsageCodexLog::parseLimits(const nlohmann::json &rateLimits,
    std::optional<Date> asOf, AIUsageReport::Source source, bool appServerForm)
{
    const Keys &keys = appServerForm ? appServerKeys : logKeys;
    AIUsageReport report(AIUsageTool::codex, std::nullopt, {}, asOf, source);
    const auto *plan = member(rateLimits, keys.plan);
    if (plan && plan->is_string())
        report.plan = planName(plan->get_ref<const std::string &>());
    // The order of the limits is fixed, primary first. A missing or unusable window is left out,
    // so the list may be empty.
    for (const auto *key : { "primary", "secondary" }) {
        if (auto limit = window(member(rateLimits, key), keys, asOf, source))
            report.limits.push_back(std::move(*limit));
    }
    report.credits = credits(member(rateLimits, "credits"), keys);
    return report;
}

std::optional<std::string> AIUsageCodexLog::planName(std::string_view plan)
{
    std::string lower(plan);
    // Taken as unsigned char because tolower() is undefined for negative values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::pair<std::string_view, std::string_view> labels[] = {
        { "free", "Free" },
        { "go", "Go" },
        { "plus", "Plus" },
        { "pro", "Pro" },
        { "prolite", "Pro" },
        { "promax", "Pro" },
        { "team", "Team" },
        { "edu", "Edu" },
        { "edu_plus", "Edu" },
        { "edu_pro", "Edu" },
    };
    for (const auto &[name, label] : labels) {
        if (lower == name)
            return std::string(label);
    }
    // Runs after the exact names and before the looser matches below, which would otherwise see
    // these values too.
    if (lower == "unknown" || lower.empty())
        return std::nullopt;
    if (lower.starts_with("ent"))
        return "Enterprise";
    // Matches anywhere in the name, unlike the prefix above, which is tried first; a name fitting
    // neither gives no label rather than the raw text.
    if (lower.find("business") != std::string::npos)
        return "Business";
    return std::nullopt;
}

} // namespace tarnwick
