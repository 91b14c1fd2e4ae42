/*
 * Measures how much processor time and memory each owner's processes use, and ranks and words the
 * result. sample() reads every listed process, settles its owner through the path, the running
 * application's name or its ancestors, and adds its figures to that owner's total. A processor
 * share is the difference between two samples, so the process records and the time of one call are
 * the base for the next, until forget() drops them. Display names are cached separately and
 * outlive forget(). TopAppsRanking and TopAppsText work on finished figures and hold no state.
 */
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/NumberText.h>
#include <TarnwickKit/System/TopAppsProbe.h>

#include <unicode/unistr.h>

#include <algorithm>
#include <filesystem>
#include <limits>

namespace tarnwick {

namespace {

struct SortName
{
    TopAppsSort sort;
    std::string_view text;
    std::string_view title;
};

// toString() and title() index this table with the enum's value, so the rows have to stay in the
// order of TopAppsSort.
constexpr std::array<SortName, 2> sortNames = { {
    { TopAppsSort::cpu, "cpu", "CPU" },
    { TopAppsSort::memory, "memory", "Memory" },
} };

// Shares from this percentage on are written without a fraction digit, and below the lowest
// one as zero.
constexpr double wholePercentFrom = 9.95;
constexpr double lowestPercent = 0.05;

// Paths come as raw bytes; the round trip through ICU puts U+FFFD in place of ill-formed
// sequences, so later text handling gets valid UTF-8.
std::string replacingInvalidUTF8(const std::string &bytes)
{
    std::string text;
    icu::UnicodeString::fromUTF8(bytes).toUTF8String(text);
    return text;
}

std::string textOrEmpty(const std::optional<std::string> &text)
{
    return text.value_or("");
}

} // namespace

std::string_view toString(TopAppsSort sort)
{
    return sortNames[static_cast<std::size_t>(sort)].text;
}

std::optional<TopAppsSort> topAppsSort(std::string_view text)
{
    for (const auto &entry : sortNames) {
        if (entry.text == text)
            return entry.sort;
    }
    return std::nullopt;
}

std::string_view title(TopAppsSort sort)
{
    return sortNames[static_cast<std::size_t>(sort)].title;
}

TopAppsProbe::TopAppsProbe(std::shared_ptr<ProcessTable> processes, BundleReader bundles)
    : m_processes(std::move(processes))
    , m_bundles(std::move(bundles))
{
}

// A process list that cannot be read gives an empty sample without processor figures and keeps
// the processor base, so the next good sample measures from it rather than claiming idle owners.
TopAppsSample TopAppsProbe::sample(
    const std::set<std::string> &regularApps, const std::vector<TopAppsRunningApp> &running)
{
    const auto now = m_processes->continuousTime();
    const auto pids = ownPids();
    if (!pids)
        return {};
    // Stays 0 when there is no base yet or the clock has not advanced, where the unsigned
    // subtraction would be meaningless or wrap.
    const std::uint64_t elapsed
        = m_previousTime != 0 && now > m_previousTime ? now - m_previousTime : 0;
    // Outside these bounds the shares are reported as 0 with hasCPU false, but memory is still
    // counted and the base still moves to this sample.
    const bool hasCPU = elapsed > shortestInterval && elapsed < longestInterval;
    auto lookup = this->lookup(regularApps, running);
    // The processor time the whole machine could have given. With 8 processors and 2000 units
    // elapsed it is 16000, so a process that used 4000 of them has a share of 0.25.
    const auto capacity
        = static_cast<double>(elapsed) * std::max(1, m_processes->activeProcessorCount());
    std::map<pid_t, Seen> seen;
    std::map<TopAppsOwner, Totals> totals;
    for (const pid_t pid : *pids) {
        const auto usage = m_processes->usage(pid);
        if (!usage)
            continue;
        std::optional<TopAppsOwner> owner;
        std::optional<std::uint64_t> earlier;
        const auto previous = m_previous.find(pid);
        // Process ids are reused, so a record counts only if the start time matches too. A known
        // process keeps its owner without another search, even if `regularApps` has changed since.
        if (previous != m_previous.end() && previous->second.started == usage->started) {
            owner = previous->second.owner;
            earlier = previous->second.cpuTime;
        } else {
            owner = this->owner(pid, lookup);
        }
        // A process whose path cannot be read is left out of the totals and of the records, so the
        // next sample tries it again.
        if (!owner)
            continue;
        seen[pid] = { *owner, usage->cpuTime, usage->started };
        // A process first met in this sample has no earlier time and adds 0; the comparison also
        // keeps the unsigned difference from wrapping.
        const double share = hasCPU && earlier && usage->cpuTime >= *earlier
            ? static_cast<double>(usage->cpuTime - *earlier) / capacity
            : 0.0;
        auto &total = totals[*owner];
        total.cpu += share;
        total.memory += usage->memory;
        total.processes += 1;
    }
    // Replacing the records, rather than merging into them, drops the processes that have ended.
    m_previous = std::move(seen);
    m_previousTime = now;
    return { usages(totals), hasCPU, static_cast<std::int64_t>(m_previous.size()) };
}

void TopAppsProbe::forget()
{
    m_previous.clear();
    m_previousTime = 0;
}

std::optional<std::vector<pid_t>> TopAppsProbe::ownPids()
{
    auto pids = m_processes->ownProcesses();
    if (pids)
        std::erase_if(*pids, [](pid_t pid) { return pid < 1; });
    return pids;
}

std::vector<TopAppsUsage> TopAppsProbe::usages(const std::map<TopAppsOwner, Totals> &totals)
{
    std::vector<TopAppsUsage> result;
    result.reserve(totals.size());
    for (const auto &[owner, total] : totals) {
        auto [name, bundlePath] = describe(owner);
        // Usage is read after the clock, so a slow pass can measure slightly more than the elapsed
        // time allows; hence the cap at 1.
        result.push_back({ owner.key(), std::move(name), std::move(bundlePath),
            std::min(total.cpu, 1.0), total.memory, total.processes });
    }
    return result;
}

// Asks the bundle reader once per owner key and remembers the outcome, including a fallback name
// used when the reader gave nothing.
std::pair<std::string, std::optional<std::string>> TopAppsProbe::describe(const TopAppsOwner &owner)
{
    const auto key = owner.key();
    if (const auto known = m_names.find(key); known != m_names.end())
        return { known->second.name, known->second.bundlePath };
    Names names { owner.identity, std::nullopt };
    if (owner.kind == TopAppsOwner::Kind::app || owner.kind == TopAppsOwner::Kind::bundle) {
        const auto info = m_bundles(owner.identity);
        std::string name = info ? textOrEmpty(info->displayName) : "";
        if (name.empty() && info)
            name = textOrEmpty(info->name);
        // Falls back to the file name without its extension: com.example.Viewer.xpc gives
        // com.example.Viewer, which friendlyName() then cuts to "Viewer".
        if (name.empty())
            name = std::filesystem::path(owner.identity).stem().string();
        names = { TopAppsGrouping::friendlyName(name), owner.identity };
    }
    m_names[key] = names;
    return { names.name, names.bundlePath };
}

std::optional<std::string> TopAppsProbe::path(pid_t pid)
{
    const auto bytes = m_processes->executablePath(pid);
    if (!bytes || bytes->empty())
        return std::nullopt;
    return replacingInvalidUTF8(*bytes);
}

std::optional<pid_t> TopAppsProbe::parent(pid_t pid)
{
    const auto parent = m_processes->parent(pid);
    // A process given as its own parent counts as having none, or the walk up the ancestors would
    // stand still.
    if (!parent || *parent < 1 || *parent == pid)
        return std::nullopt;
    return parent;
}

std::optional<TopAppsOwner> TopAppsProbe::userApp(
    std::string_view path, const std::set<std::string> &regularApps)
{
    auto owner = TopAppsGrouping::owner(path, regularApps);
    if (owner.kind != TopAppsOwner::Kind::app
        || !TopAppsGrouping::isUserApp(owner.identity, regularApps))
        return std::nullopt;
    return owner;
}

TopAppsLookup TopAppsProbe::lookup(
    const std::set<std::string> &regularApps, const std::vector<TopAppsRunningApp> &running)
{
    TopAppsLookup lookup { regularApps, {}, {}, {} };
    for (const auto &app : running) {
        // Every running application gets its name recorded, but only the user apps among them
        // become candidates for a name match. Of two user apps with the same name, the later one
        // in the list is kept.
        lookup.namesByPid[app.pid] = app.name;
        const auto executable = path(app.pid);
        if (!executable)
            continue;
        if (auto owner = userApp(*executable, regularApps))
            lookup.appsByName[app.name] = std::move(*owner);
    }
    return lookup;
}

std::optional<TopAppsOwner> TopAppsProbe::owner(pid_t pid, TopAppsLookup &lookup)
{
    const auto executable = path(pid);
    if (!executable)
        return std::nullopt;
    if (auto app = userApp(*executable, lookup.regularApps))
        return app;
    // Covers a running application outside any user app's bundle: one named "Viewer Helper" is
    // counted under the user app "Viewer".
    if (const auto name = lookup.namesByPid.find(pid); name != lookup.namesByPid.end()) {
        std::vector<std::string> candidates;
        for (const auto &[appName, owner] : lookup.appsByName)
            candidates.push_back(appName);
        if (const auto match = TopAppsGrouping::matchingName(name->second, candidates))
            return lookup.appsByName.at(*match);
    }
    return ancestorOwner(pid, lookup);
}

// Walks up from the parent until an ancestor is a user app; the kernel and the first process
// (ids below 2), an unreadable parent and a long chain end at "System".
TopAppsOwner TopAppsProbe::ancestorOwner(pid_t pid, TopAppsLookup &lookup)
{
    auto ancestor = parent(pid);
    for (int generation = 0; generation < ancestorLimit; ++generation) {
        if (!ancestor || *ancestor < 2)
            return TopAppsOwner::system();
        if (const auto known = lookup.ancestorOwners.find(*ancestor);
            known != lookup.ancestorOwners.end())
            return known->second;
        if (const auto executable = path(*ancestor)) {
            if (auto app = userApp(*executable, lookup.regularApps)) {
                // Recorded under the ancestor that matched, so other processes whose walk reaches
                // it within this sample skip reading its path.
                lookup.ancestorOwners[*ancestor] = *app;
                return *app;
            }
        }
        ancestor = parent(*ancestor);
    }
    return TopAppsOwner::system();
}

namespace TopAppsRanking {

std::vector<TopAppsUsage> ranked(std::vector<TopAppsUsage> usages, TopAppsSort sort, int limit)
{
    const LocalizedStandardOrder names;
    // The figure not sorted by breaks ties, then the name in localized order; the stable sort
    // leaves full ties in their incoming order.
    const auto before = [&](const TopAppsUsage &a, const TopAppsUsage &b) {
        const bool byCPU = sort == TopAppsSort::cpu;
        if (byCPU && a.cpu != b.cpu)
            return a.cpu > b.cpu;
        if (a.memory != b.memory)
            return a.memory > b.memory;
        if (!byCPU && a.cpu != b.cpu)
            return a.cpu > b.cpu;
        return names.compare(a.name, b.name) < 0;
    };
    std::stable_sort(usages.begin(), usages.end(), before);
    usages.resize(std::min(usages.size(), static_cast<std::size_t>(std::max(limit, 0))));
    return usages;
}

// Scales to the largest value but to no less than `floor`, so small values stay small: with a
// floor of 0.1, 0.05 gives 0.5, while 0.5 and 0.25 give 1 and 0.5.
std::vector<double> fractions(const std::vector<double> &values, double floor)
{
    double scale = floor;
    if (!values.empty()) {
        const double largest = *std::max_element(values.begin(), values.end());
        if (largest > floor)
            scale = largest;
    }
    // Avoids dividing 0 by 0 when the floor and the values are all zero.
    scale = std::max(scale, std::numeric_limits<double>::denorm_min());
    std::vector<double> result;
    result.reserve(values.size());
    for (const double value : values)
        result.push_back(std::clamp(value / scale, 0.0, 1.0));
    return result;
}

} // namespace TopAppsRanking

namespace TopAppsText {

std::string percent(double share, std::string_view locale)
{
    const double hundredths = share * 100;
    // Written as a negation so that NaN is shown as zero too. A share of 0.0994 gets one fraction
    // digit, and 0.0996 gets none, as it would otherwise round to 10.0.
    if (!(share > 0 && hundredths >= lowestPercent))
        return NumberText::percent(0, 0, locale);
    return NumberText::percent(share, hundredths < wholePercentFrom ? 1 : 0, locale);
}

std::string memory(std::uint64_t bytes, std::string_view locale)
{
    // A count above the signed maximum would turn negative in the cast below.
    const auto capped = std::min<std::uint64_t>(bytes, std::numeric_limits<std::int64_t>::max());
    return NumberText::byteCount(
        static_cast<std::int64_t>(capped), NumberText::ByteCountStyle::memory(true), locale);
}

} // namespace TopAppsText

} // namespace tarnwick
