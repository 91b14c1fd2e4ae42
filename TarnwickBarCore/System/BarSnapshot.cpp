/*
 * Implements the sample ring behind the history graphs and the lookups on a snapshot. Writes pass
 * through one step that first gives the ring its own slots if a copy still shares them, then move
 * the head forward; reads walk back from the head by the count. This lets a snapshot be copied by
 * value without duplicating its histories. The volume lookups end in a fallback, so a result is
 * absent only when there are no volumes.
 */
#include <TarnwickBarCore/System/BarSnapshot.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarnwick {

namespace {

int ringCapacity(int requested)
{
    // At least two slots, so a request of 0 or less cannot lead to a modulo by zero in the index
    // arithmetic.
    return std::max(requested, 2);
}

} // namespace

// The slot vector is sized from m_capacity, which works because the class declares m_capacity
// before m_slots and members are initialised in that order.
BarRing::BarRing(int capacity)
    : m_capacity(ringCapacity(capacity))
    , m_slots(std::make_shared<std::vector<std::optional<double>>>(m_capacity))
{
}

std::vector<std::optional<double>> &BarRing::writableSlots()
{
    // Detaches from copies before a write. Without it, appending to one snapshot's ring would
    // change the samples of every ring that shares the slots.
    if (m_slots.use_count() > 1)
        m_slots = std::make_shared<std::vector<std::optional<double>>>(*m_slots);
    return *m_slots;
}

void BarRing::advance()
{
    // The head is the slot the next sample goes into, so the newest one sits just behind it. The
    // count stops at the capacity, after which new samples overwrite the oldest.
    m_head = (m_head + 1) % m_capacity;
    m_count = std::min(m_capacity, m_count + 1);
}

void BarRing::append(std::optional<double> sample)
{
    // NaN and infinities are stored as gaps, which keeps them out of the extremes and the average.
    if (sample && !std::isfinite(*sample))
        sample.reset();
    writableSlots()[m_head] = sample;
    advance();
    ++m_appended;
}

void BarRing::appendGap(int n)
{
    if (n < 1)
        return;
    auto &slots = writableSlots();
    // A gap as long as the ring leaves no real sample, so the ring becomes empty instead of full
    // of gaps. With 90 slots, a gap of 90 gives a count of 0, while 89 gives at least 89.
    if (n >= m_capacity) {
        std::fill(slots.begin(), slots.end(), std::nullopt);
        m_head = 0;
        m_count = 0;
    } else {
        for (int step = 0; step < n; ++step) {
            slots[m_head].reset();
            advance();
        }
    }
    // Counts gaps too and is not capped, so it keeps growing after the ring is full.
    m_appended += n;
}

void BarRing::reset()
{
    // Takes a fresh vector instead of clearing the old one, which a copy may still be using.
    m_slots = std::make_shared<std::vector<std::optional<double>>>(m_capacity);
    m_head = 0;
    m_count = 0;
    m_appended = 0;
}

std::vector<std::optional<double>> BarRing::samples() const
{
    std::vector<std::optional<double>> result;
    if (m_count < 1)
        return result;
    result.reserve(m_count);
    // Finds the oldest sample. With 90 slots, a head of 1 and a count of 3, (1 - 3 + 90) % 90 is
    // 88, so the walk reads slots 88, 89 and 0. Adding the capacity keeps the index from going
    // negative.
    const int start = (m_head - m_count + m_capacity) % m_capacity;
    for (int index = 0; index < m_count; ++index)
        result.push_back((*m_slots)[(start + index) % m_capacity]);
    return result;
}

std::vector<double> BarRing::values() const
{
    std::vector<double> result;
    for (const auto &sample : samples()) {
        if (sample)
            result.push_back(*sample);
    }
    return result;
}

std::optional<double> BarRing::latest() const
{
    if (m_count < 1)
        return std::nullopt;
    // Also absent when the newest entry is a gap; it does not search back for an older number.
    return (*m_slots)[(m_head - 1 + m_capacity) % m_capacity];
}

std::optional<double> BarRing::maximum() const
{
    const auto held = values();
    if (held.empty())
        return std::nullopt;
    return *std::max_element(held.begin(), held.end());
}

std::optional<double> BarRing::minimum() const
{
    const auto held = values();
    if (held.empty())
        return std::nullopt;
    return *std::min_element(held.begin(), held.end());
}

std::optional<double> BarRing::average() const
{
    const auto held = values();
    if (held.empty())
        return std::nullopt;
    return std::accumulate(held.begin(), held.end(), 0.0) / static_cast<double>(held.size());
}

// Compares position and total as well as slots, so two rings that return the same samples can
// still be unequal.
bool operator==(const BarRing &a, const BarRing &b)
{
    return a.m_capacity == b.m_capacity && *a.m_slots == *b.m_slots && a.m_head == b.m_head
        && a.m_count == b.m_count && a.m_appended == b.m_appended;
}

const BarSnapshot &BarSnapshot::empty()
{
    static const BarSnapshot snapshot {};
    return snapshot;
}

std::optional<BarVolume> BarSnapshot::mainVolume() const
{
    if (volumes.empty())
        return std::nullopt;
    const auto startup = std::find_if(volumes.begin(), volumes.end(),
        [](const BarVolume &volume) { return volume.isStartup; });
    return startup != volumes.end() ? *startup : volumes.front();
}

std::optional<BarVolume> BarSnapshot::volume(const std::optional<std::string> &path) const
{
    if (path) {
        const auto match = std::find_if(volumes.begin(), volumes.end(),
            [&](const BarVolume &volume) { return volume.path == *path; });
        // A path that matches no volume, such as one no longer listed, falls through to the main
        // volume.
        if (match != volumes.end())
            return *match;
    }
    return mainVolume();
}

} // namespace tarnwick
