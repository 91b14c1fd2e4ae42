#pragma once

#include <TarnwickPlatform/Devices/DiskStatistics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// One disk's running byte counters at one moment.
struct DiskActivityCounts
{
    std::uint64_t read = 0; // bytes read since the disk started counting
    std::uint64_t written = 0; // bytes written since the disk started counting

    friend bool operator==(const DiskActivityCounts &, const DiskActivityCounts &) = default;
};

// Every disk that answered, by its identity (the device number).
using DiskActivityTable = std::map<std::uint64_t, DiskActivityCounts>;

// Bytes per second read and written by all disks together.
struct DiskActivityRate
{
    double read = 0;
    double write = 0;

    friend bool operator==(const DiskActivityRate &, const DiskActivityRate &) = default;
};

namespace DiskActivityRates {

// Read and write together from which the disks count as busy, bytes per second (inclusive).
inline constexpr double busyThreshold = 500'000;

// The rates between two tables over the seconds between them; none when 0.05 s or less passed.
// Disks found in one table only, and disks whose counters went down (reset), add nothing.
std::optional<DiskActivityRate> rates(
    const DiskActivityTable &from, const DiskActivityTable &to, double seconds);
bool isBusy(double read, double write);

} // namespace DiskActivityRates

// The last rates of a graph, with gaps. Both series grow together and keep at most `capacity`
// values, oldest first.
class DiskActivityHistory
{
public:
    using Series = std::vector<std::optional<double>>;

    static constexpr int smallestCapacity = 2;

    explicit DiskActivityHistory(int capacity);

    int capacity() const { return m_capacity; }
    const Series &read() const { return m_read; }
    const Series &write() const { return m_write; }

    // Absent values are gaps.
    void append(std::optional<double> read, std::optional<double> write);
    // Records `missed` samples as gaps; as many as the capacity or more empty the history.
    void skip(int missed);

    friend bool operator==(const DiskActivityHistory &, const DiskActivityHistory &) = default;

private:
    int m_capacity;
    Series m_read;
    Series m_write;
};

namespace DiskActivityScale {

// The lowest top of a graph, bytes per second.
inline constexpr double floor = 1'000'000;

// The top of a graph of the series: their largest finite value, or the floor when that is higher.
double ceiling(const std::vector<DiskActivityHistory::Series> &series);

} // namespace DiskActivityScale

// How many bytes per second the disks read and write, from the growth of their counters between
// two readings. Not safe for concurrent use: its owner calls it from one queue.
class DiskActivityProbe
{
public:
    explicit DiskActivityProbe(
        std::shared_ptr<DiskStatistics> statistics = std::make_shared<LinuxDiskStats>());

    // The rates since the previous reading, at the caller's time in seconds (only differences
    // count). None on the first reading, after forget(), after 8 s or more, after 0.05 s or less,
    // and when the counters cannot be read. Every reading replaces the remembered one.
    std::optional<DiskActivityRate> read(double now);
    void forget();

    // The machine's counters now; none when they cannot be read.
    static std::optional<DiskActivityTable> counters();
    static std::optional<DiskActivityTable> counters(DiskStatistics &statistics);

private:
    std::shared_ptr<DiskStatistics> m_statistics;
    DiskActivityTable m_previous;
    double m_previousTime = 0;
};

} // namespace tarnwick
