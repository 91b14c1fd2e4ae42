/*
 * Books token growth from settings files that each hold a running total. The first pass walks the
 * whole folder, later ones read just the changed paths, and each file's total is compared with the
 * one stored for it. The difference goes to the minute the file was last modified. The stored
 * totals and the minute tally must be cleared together, or a fresh walk would find no growth to
 * book or would book it twice.
 */
#include <TarnwickKit/AIUsage/DroidTokenCounter.h>

#include <TarnwickPlatform/Files/OutsideFile.h>

namespace tarnwick {

using namespace AIUsageFiles;

namespace {

constexpr std::string_view settingsSuffix = ".settings.json";
// A session's settings hold a few totals; anything far larger is not one.
constexpr std::size_t documentLimit = 16 * 1024 * 1024;

bool isCountedKey(std::string_view key)
{
    return key == "inputTokens" || key == "outputTokens" || key == "cacheReadTokens"
        || key == "cacheCreationTokens";
}

// Gives 0 for a value that is an empty object or no object at all, but none when the bytes break
// off inside it.
std::optional<int64_t> usageSum(AIUsageJSONCursor &cursor)
{
    cursor.skipSpace();
    if (cursor.index >= cursor.count || cursor.base[cursor.index] != '{' || !cursor.enterObject())
        return 0;
    int64_t sum = 0;
    do {
        const auto key = cursor.readKey();
        if (!key)
            return std::nullopt;
        if (isCountedKey(cursor.text(*key)))
            sum = saturatingAdd(sum, digitRun(cursor));
        if (!cursor.skipValue())
            return std::nullopt;
    } while (cursor.nextMember());
    return sum;
}

} // namespace

AIUsageDroidCounter::AIUsageDroidCounter(const std::string &root, std::unique_ptr<Queue> queue)
    : m_queue(queue ? std::move(queue) : std::make_unique<SerialQueue>(queueLabel))
    , m_root(realFolder(root))
{
}

bool AIUsageDroidCounter::accepts(const std::string &path) const
{
    return path.ends_with(settingsSuffix);
}

std::optional<int64_t> AIUsageDroidCounter::tokenTotal(std::string_view document)
{
    AIUsageJSONCursor cursor(document);
    cursor.skipSpace();
    if (cursor.index >= cursor.count || cursor.base[cursor.index] != '{' || !cursor.enterObject())
        return std::nullopt;
    do {
        const auto key = cursor.readKey();
        if (!key)
            return std::nullopt;
        // The search ends at the first match, so damage further on in the document does not
        // matter.
        if (cursor.equals(*key, "tokenUsage"))
            return usageSum(cursor);
        if (!cursor.skipValue())
            return std::nullopt;
    } while (cursor.nextMember());
    return std::nullopt;
}

AIUsageTokenUse AIUsageDroidCounter::count(
    const std::optional<std::set<std::string>> &changed, Date now)
{
    const double cutoff = AIUsageTokenUse::cutoff(now);
    if (changed && m_hasCounted) {
        for (const auto &path : *changed)
            if (accepts(path))
                read(path, cutoff);
    } else
        walk(m_root, [&](const std::filesystem::directory_entry &entry) {
            if (const auto path = entry.path().string(); accepts(path))
                read(path, cutoff);
            return true;
        });
    m_hasCounted = true;
    const int64_t cutoffMinute = int64_t(cutoff / 60);
    std::erase_if(m_minutes, [&](const auto &entry) { return entry.first < cutoffMinute; });
    return AIUsageTokenUse::counted(m_minutes, AIUsageTokenUse::weekStartFor(now));
}

void AIUsageDroidCounter::forget()
{
    m_totals.clear();
    m_minutes.clear();
    m_hasCounted = false;
}

void AIUsageDroidCounter::read(const std::string &path, double cutoff)
{
    const auto facts = factsOf(path);
    if (!facts)
        return;
    const auto document = OutsideFile::read(path, documentLimit);
    if (!document)
        return;
    // A document that breaks off leaves the stored total as it was, so the next good read still
    // measures growth from there.
    const auto total = tokenTotal(*document);
    if (!total)
        return;
    auto &stored = m_totals[path];
    // A file first seen at 1000 books 1000, and at 1200 it books 200 more. A fall to 300 books
    // nothing but becomes the new base, so 350 after that books 50.
    const int64_t growth = *total - stored;
    // Stored even when the file is older than the cutoff, so that if the session goes on later,
    // only the new part is booked.
    stored = *total;
    if (growth > 0 && facts->modified >= cutoff) {
        auto &minute = m_minutes[int64_t(facts->modified / 60)];
        minute = saturatingAdd(minute, growth);
    }
}

} // namespace tarnwick
