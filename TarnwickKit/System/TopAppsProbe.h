#pragma once

#include <TarnwickKit/System/TopAppsGrouping.h>
#include <TarnwickPlatform/Desktop/BundleInfo.h>
#include <TarnwickPlatform/Processes/ProcessTable.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A running application as the caller sees it.
struct TopAppsRunningApp
{
    pid_t pid = 0;
    std::string name; // its localised name

    friend bool operator==(const TopAppsRunningApp &, const TopAppsRunningApp &) = default;
};

// One owner's totals in one sample.
struct TopAppsUsage
{
    std::string key; // TopAppsOwner::key(), unique within a sample
    std::string name;
    std::optional<std::string> bundlePath; // for owners of kind app and bundle
    double cpu = 0; // share of the whole machine's processor capacity over the interval, 0 to 1
    std::uint64_t memory = 0; // bytes
    std::int64_t processes = 0;

    friend bool operator==(const TopAppsUsage &, const TopAppsUsage &) = default;
};

struct TopAppsSample
{
    std::vector<TopAppsUsage> usages; // one per owner, in no particular order
    bool hasCPU = false; // whether the processor shares are measured; when not, every cpu is 0
    std::int64_t processCount = 0;

    friend bool operator==(const TopAppsSample &, const TopAppsSample &) = default;
};

enum class TopAppsSort { cpu, memory };

inline constexpr std::array<TopAppsSort, 2> allTopAppsSorts
    = { TopAppsSort::cpu, TopAppsSort::memory };
std::string_view toString(TopAppsSort sort);
std::optional<TopAppsSort> topAppsSort(std::string_view text);
std::string_view title(TopAppsSort sort);

// What is using the machine: the processor share, memory and process count of each owner of the
// user's processes, the processor share measured between two samples. Not safe for concurrent
// use: its owner calls it from one queue.
class TopAppsProbe
{
public:
    using BundleReader = std::function<std::optional<BundleInfo>(const std::string &bundlePath)>;

    // Samples closer than this, or this far apart or more, have no processor figures (ns).
    static constexpr std::uint64_t shortestInterval = 100'000'000;
    static constexpr std::uint64_t longestInterval = 60'000'000'000;
    // How many ancestors of a process are asked whether they are a user app.
    static constexpr int ancestorLimit = 12;

    explicit TopAppsProbe(
        std::shared_ptr<ProcessTable> processes = std::make_shared<LinuxProcessTable>(),
        BundleReader bundles = BundleInfo::read);

    TopAppsSample sample(
        const std::set<std::string> &regularApps, const std::vector<TopAppsRunningApp> &running);
    // Drops the processor base; the names worked out so far stay.
    void forget();

    // The user's processes; none when they cannot be listed.
    std::optional<std::vector<pid_t>> ownPids();
    // The name and bundle path of an owner, worked out once per probe.
    std::pair<std::string, std::optional<std::string>> describe(const TopAppsOwner &owner);

    // The executable path, invalid UTF-8 replaced; none when it cannot be read.
    std::optional<std::string> path(pid_t pid);
    // None when unreadable, below 1, or the process itself.
    std::optional<pid_t> parent(pid_t pid);
    // The owner of a path when it is a user app.
    static std::optional<TopAppsOwner> userApp(
        std::string_view path, const std::set<std::string> &regularApps);
    TopAppsLookup lookup(
        const std::set<std::string> &regularApps, const std::vector<TopAppsRunningApp> &running);
    // The process's owner; none when its executable path cannot be read.
    std::optional<TopAppsOwner> owner(pid_t pid, TopAppsLookup &lookup);

private:
    struct Seen
    {
        TopAppsOwner owner;
        std::uint64_t cpuTime = 0; // ns
        std::uint64_t started = 0;
    };

    struct Totals
    {
        double cpu = 0;
        std::uint64_t memory = 0;
        std::int64_t processes = 0;
    };

    struct Names
    {
        std::string name;
        std::optional<std::string> bundlePath;
    };

    std::vector<TopAppsUsage> usages(const std::map<TopAppsOwner, Totals> &totals);
    TopAppsOwner ancestorOwner(pid_t pid, TopAppsLookup &lookup);

    std::shared_ptr<ProcessTable> m_processes;
    BundleReader m_bundles;
    std::map<pid_t, Seen> m_previous;
    std::uint64_t m_previousTime = 0;
    std::map<std::string, Names> m_names;
};

namespace TopAppsRanking {

// The first `limit` usages (none when it is 0 or below) by the sort, then by the other figure,
// then by name in the user's locale.
std::vector<TopAppsUsage> ranked(std::vector<TopAppsUsage> usages, TopAppsSort sort, int limit);
// Each value as a fraction of the largest value, or of the floor when that is larger, for bars.
std::vector<double> fractions(const std::vector<double> &values, double floor);

} // namespace TopAppsRanking

namespace TopAppsText {

// "3.4%", "12%", "0%": one fraction digit below 9.95 %, none above, 0 below 0.05 %.
std::string percent(double share, std::string_view locale);
// A memory size with units of 1024 bytes: "Zero KB", "512 KB", "1.5 GB".
std::string memory(std::uint64_t bytes, std::string_view locale);

} // namespace TopAppsText

} // namespace tarnwick
