/*
 * Turns running disk counters into rates and holds what a graph of them needs. The probe remembers
 * one table and its time, and each reading is compared with the one before; the sums are left to
 * rates(), which keeps no state. The history and the scale do not know the probe: a caller passes
 * the rates on, and absent values stay visible as gaps.
 */
#include <TarnwickKit/System/DiskActivityProbe.h>
#include <TarnwickKit/System/SystemCounters.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace DiskActivityRates {

std::optional<DiskActivityRate> rates(
    const DiskActivityTable &from, const DiskActivityTable &to, double seconds)
{
    // Written as a negation so that a NaN interval also gives no rate.
    if (!(seconds > SystemCounters::shortestInterval))
        return std::nullopt;
    std::uint64_t read = 0;
    std::uint64_t written = 0;
    for (const auto &[disk, later] : to) {
        const auto earlier = from.find(disk);
        if (earlier == from.end())
            continue;
        // One counter that fell drops the whole disk for this interval; the unsigned subtraction
        // would otherwise wrap to an enormous number.
        if (later.read < earlier->second.read || later.written < earlier->second.written)
            continue;
        read += later.read - earlier->second.read;
        written += later.written - earlier->second.written;
    }
    // For example, 3,000,000 bytes read over 2 s give 1,500,000 per second. When no disk counts,
    // the result is a rate of zero, not an absent one.
    return DiskActivityRate { static_cast<double>(read) / seconds,
        static_cast<double>(written) / seconds };
}

bool isBusy(double read, double write)
{
    return read + write >= busyThreshold;
}

} // namespace DiskActivityRates

DiskActivityHistory::DiskActivityHistory(int capacity)
    : m_capacity(std::max(capacity, smallestCapacity))
{
}

void DiskActivityHistory::append(std::optional<double> read, std::optional<double> write)
{
    m_read.push_back(read);
    m_write.push_back(write);
    const auto capacity = static_cast<std::size_t>(m_capacity);
    for (auto *series : { &m_read, &m_write }) {
        if (series->size() > capacity)
            series->erase(series->begin(), series->end() - static_cast<std::ptrdiff_t>(capacity));
    }
}

void DiskActivityHistory::skip(int missed)
{
    if (missed < 1)
        return;
    // So many gaps would push out every value, so the series are emptied instead of filled with
    // gaps.
    if (missed >= m_capacity) {
        m_read.clear();
        m_write.clear();
        return;
    }
    for (int i = 0; i < missed; ++i)
        append(std::nullopt, std::nullopt);
}

namespace DiskActivityScale {

double ceiling(const std::vector<DiskActivityHistory::Series> &series)
{
    double peak = 0;
    for (const auto &values : series) {
        for (const auto &value : values) {
            // Infinity would flatten the graph, so only finite values can raise the peak.
            if (value && std::isfinite(*value))
                peak = std::max(peak, *value);
        }
    }
    return peak > floor ? peak : floor;
}

} // namespace DiskActivityScale

DiskActivityProbe::DiskActivityProbe(std::shared_ptr<DiskStatistics> statistics)
    : m_statistics(std::move(statistics))
{
}

// A reading that fails gives no rate and forgets the remembered counters, so the next reading
// starts afresh rather than reporting a failure as zero traffic.
std::optional<DiskActivityRate> DiskActivityProbe::read(double now)
{
    auto current = counters(*m_statistics);
    const double elapsed = now - m_previousTime;
    auto earlier = std::exchange(m_previous, current.value_or(DiskActivityTable {}));
    m_previousTime = now;
    // An empty table means a first reading, forget() or an earlier failure; the remembered time
    // has no meaning then. Time running backwards passes here, but rates() rejects the negative
    // interval.
    if (!current || earlier.empty() || !(elapsed < SystemCounters::staleAfter))
        return std::nullopt;
    return DiskActivityRates::rates(earlier, *current, elapsed);
}

void DiskActivityProbe::forget()
{
    m_previous.clear();
    m_previousTime = 0;
}

std::optional<DiskActivityTable> DiskActivityProbe::counters()
{
    LinuxDiskStats statistics;
    return counters(statistics);
}

std::optional<DiskActivityTable> DiskActivityProbe::counters(DiskStatistics &statistics)
{
    const auto disks = statistics.wholeDisks();
    if (!disks)
        return std::nullopt;
    DiskActivityTable table;
    for (const auto &disk : *disks)
        table[disk.device] = { disk.readBytes, disk.writtenBytes };
    return table;
}

} // namespace tarnwick
