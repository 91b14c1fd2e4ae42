/*
 * Gets the plan label and the cached usage limits out of Claude Code's account file without
 * decoding the file as a whole. read loads the bytes and hands them to parse, where scan walks the
 * top-level keys once and notes two account strings and the byte span of the cached usage.
 * planName turns the strings into a label, and only the noted span goes through the full JSON
 * parser on its way to cachedReport. That span points into the caller's bytes, so it has to be
 * used while they are still alive.
 */
#include <TarnwickKit/AIUsage/ClaudeAccount.h>

#include <TarnwickKit/AIUsage/AIUsageJSON.h>
#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickPlatform/Files/OutsideFile.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>

namespace tarnwick::AIUsageClaudeConfig {

namespace {

// Claude Code's account file keeps its project history too: it can reach tens of megabytes.
constexpr std::size_t accountFileLimit = 256 * 1024 * 1024;
constexpr std::string_view accountKey = "oauthAccount";
constexpr std::string_view organizationKey = "organizationType";
constexpr std::string_view tierKey = "userRateLimitTier";
constexpr std::string_view cachedKey = "cachedUsageUtilization";

// The two strings are copies of their own, but `cached` is a view into the scanned bytes and must
// not outlive them.
struct Scan
{
    std::optional<std::string> organizationType;
    std::optional<std::string> tier;
    std::optional<std::string_view> cached;
};

// Walks the "oauthAccount" object; false when its bytes do not fit, which ends the whole scan.
bool readAccount(AIUsageJSONCursor &cursor, Scan &scan)
{
    // If the account key appears twice, the later object replaces the earlier one whole, so the
    // organization of one is never paired with the tier of the other.
    scan.organizationType.reset();
    scan.tier.reset();
    // Having no members to walk is not an error: the result is true and the outer scan goes on.
    if (!cursor.enterObject())
        return true;
    do {
        const auto key = cursor.readKey();
        if (!key)
            return false;
        std::optional<std::string> *field = nullptr;
        if (cursor.equals(*key, organizationKey))
            field = &scan.organizationType;
        else if (cursor.equals(*key, tierKey))
            field = &scan.tier;
        if (!field) {
            if (!cursor.skipValue())
                return false;
            // In a do-while loop, continue jumps to the condition, so nextMember still moves the
            // cursor on.
            continue;
        }
        if (const auto value = cursor.readStringValue())
            *field = DevTool::decodedUTF8(cursor.text(*value));
    } while (cursor.nextMember());
    return true;
}

// Stops at the first bytes that do not fit and returns what it had found by then, so a file that
// breaks off can still give a plan or a cache from its intact beginning.
Scan scan(std::string_view bytes)
{
    Scan found;
    AIUsageJSONCursor cursor(bytes);
    if (!cursor.enterObject())
        return found;
    do {
        const auto key = cursor.readKey();
        if (!key)
            break;
        if (cursor.equals(*key, accountKey)) {
            if (!readAccount(cursor, found))
                break;
            continue;
        }
        // Leading space is passed first so that the span starts at the value's own first byte.
        cursor.skipSpace();
        const std::size_t start = cursor.index;
        if (!cursor.skipValue())
            break;
        // Noted only after skipValue has reached the end of the value, so a value that is cut off
        // is not recorded. A repeated key replaces the earlier span.
        if (cursor.equals(*key, cachedKey))
            found.cached = bytes.substr(start, cursor.index - start);
    } while (cursor.nextMember());
    return found;
}

// Gives null for anything but an object, so lookups can be chained without type checks. The
// pointer leads into `object` and lives no longer than it does.
const nlohmann::json *member(const nlohmann::json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text(const nlohmann::json *value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<AIUsageLimit> limitEntry(const nlohmann::json &entry)
{
    // Only an explicit false drops the entry; an absent or non-boolean flag counts as active.
    const auto *active = member(entry, "is_active");
    if (active && active->is_boolean() && !active->get<bool>())
        return std::nullopt;
    const auto used = AIUsageJSON::number(member(entry, "percent"));
    if (!used)
        return std::nullopt;
    const auto group = text(member(entry, "group"));
    // An absent group compares unequal to both names, which leaves the limit without a window
    // length.
    const bool weekly = group == "weekly";
    AIUsageLimit limit { *used, std::nullopt, AIUsageJSON::date(member(entry, "resets_at")),
        std::nullopt, false };
    if (group == "session")
        limit.windowMinutes = AIUsageLimit::sessionMinutes;
    else if (weekly)
        limit.windowMinutes = AIUsageLimit::weekMinutes;
    const auto *scope = member(entry, "scope");
    const auto *model = scope ? member(*scope, "model") : nullptr;
    // A limit scoped to a model carries that model's name: display name "Alpha" gives "Alpha this
    // week" in the weekly group and plain "Alpha" in others.
    if (const auto displayName = text(model ? member(*model, "display_name") : nullptr))
        limit.name = weekly ? *displayName + " this week" : *displayName;
    return limit;
}

std::vector<AIUsageLimit> listedLimits(const nlohmann::json &utilization)
{
    std::vector<AIUsageLimit> limits;
    const auto *entries = member(utilization, "limits");
    // One entry that is not an object discards the whole list, and the empty result sends
    // cachedReport to the fixed windows.
    if (!entries || !entries->is_array()
        || !std::all_of(entries->begin(), entries->end(),
            [](const nlohmann::json &entry) { return entry.is_object(); }))
        return limits;
    for (const auto &entry : *entries) {
        if (auto limit = limitEntry(entry))
            limits.push_back(std::move(*limit));
    }
    return limits;
}

std::vector<AIUsageLimit> fixedWindows(const nlohmann::json &utilization)
{
    constexpr std::pair<std::string_view, int64_t> windows[]
        = { { "five_hour", AIUsageLimit::sessionMinutes },
              { "seven_day", AIUsageLimit::weekMinutes } };
    std::vector<AIUsageLimit> limits;
    for (const auto &[key, minutes] : windows) {
        const auto *window = member(utilization, key);
        if (!window || !window->is_object())
            continue;
        if (const auto used = AIUsageJSON::number(member(*window, "utilization")))
            limits.push_back({ *used, minutes, AIUsageJSON::date(member(*window, "resets_at")),
                std::nullopt, false });
    }
    return limits;
}

std::string lowercased(std::string_view text)
{
    std::string lower(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

} // namespace

std::filesystem::path accountFile()
{
    return XdgPaths::home() / ".claude.json";
}

bool installed()
{
    // With an error code, exists does not throw on a failed lookup; it returns false.
    std::error_code error;
    return std::filesystem::exists(XdgPaths::home() / ".claude", error)
        || std::filesystem::exists(accountFile(), error);
}

std::optional<Result> read()
{
    const auto bytes = OutsideFile::read(accountFile(), accountFileLimit);
    if (!bytes || bytes->empty())
        return std::nullopt;
    return parse(*bytes);
}

Result parse(std::string_view bytes)
{
    const Scan found = scan(bytes);
    Result result;
    result.plan = planName(found.organizationType, found.tier);
    if (found.cached) {
        // The false argument turns exceptions off: malformed bytes give a discarded value, which
        // is_object rejects.
        const auto cached = nlohmann::json::parse(*found.cached, nullptr, false);
        if (cached.is_object())
            result.cache = cachedReport(cached);
    }
    return result;
}

std::optional<AIUsageReport> cachedReport(const nlohmann::json &cached)
{
    const auto *utilization = member(cached, "utilization");
    if (!utilization || !utilization->is_object())
        return std::nullopt;
    std::optional<Date> asOf;
    // The file gives milliseconds and Date takes seconds: 5000 becomes 5. Without the number the
    // report is still made, only with no time.
    if (const auto milliseconds = AIUsageJSON::number(member(cached, "fetchedAtMs")))
        asOf = Date { *milliseconds / 1000 };
    auto limits = listedLimits(*utilization);
    // Also reached when the list has entries but they are all inactive or lack a percentage.
    if (limits.empty())
        limits = fixedWindows(*utilization);
    return AIUsageReport(
        AIUsageTool::claude, std::nullopt, std::move(limits), asOf, AIUsageReport::Source::cache);
}

// A team or enterprise organization decides the label by itself; in other cases the rate tier is
// searched for known fragments. Letter case is ignored, and no match gives no label.
std::optional<std::string> planName(
    std::optional<std::string_view> organizationType, std::optional<std::string_view> tier)
{
    const std::string organization = lowercased(organizationType.value_or(""));
    if (organization == "claude_team")
        return "Team";
    if (organization == "claude_enterprise")
        return "Enterprise";
    const std::string rateTier = lowercased(tier.value_or(""));
    // Order matters because the first fragment found wins: "max" is part of "max_20x" and
    // "max_5x", so it has to follow them. A tier ending in "max_5x" passes the first row and stops
    // at the second.
    constexpr std::pair<std::string_view, std::string_view> tierLabels[] = {
        { "max_20x", "Max 20\u00D7" },
        { "max_5x", "Max 5\u00D7" },
        { "max", "Max" },
        { "pro", "Pro" },
        { "team", "Team" },
        { "enterprise", "Enterprise" },
    };
    for (const auto &[fragment, label] : tierLabels) {
        if (rateTier.find(fragment) != std::string::npos)
            return std::string(label);
    }
    return std::nullopt;
}

} // namespace tarnwick::AIUsageClaudeConfig
