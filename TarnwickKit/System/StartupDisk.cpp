/*
 * Reads the free and total bytes of the volume at "/", clamps them into a consistent record and
 * publishes that record while clients want it. Calls to setWanted and setDemo both end in the
 * running rule, which starts or drops the timer. A read runs on the background queue and returns
 * to the main queue, where apply publishes it. While a demo value is set it takes the place of
 * readings, and m_reading keeps a second read from starting before the first has come back.
 */
#include <TarnwickKit/Foundation/NumberText.h>
#include <TarnwickKit/System/StartupDisk.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr double fullAbove = 0.95;
constexpr double nearlyFullAbove = 0.85;
constexpr double lowBelow = 0.1;

} // namespace

// The higher bound is tested first and both comparisons are strict, so 0.95 gives nearlyFull and
// 0.85 gives roomy.
StorageLevel storageLevel(double used)
{
    if (used > fullAbove)
        return StorageLevel::full;
    if (used > nearlyFullAbove)
        return StorageLevel::nearlyFull;
    return StorageLevel::roomy;
}

StartupDiskSpace::StartupDiskSpace(
    std::string name, std::int64_t free, std::int64_t total, std::optional<std::int64_t> empty)
    : name(std::move(name))
{
    // The order matters: free is bounded by the clamped total, and empty by the clamped free. With
    // free 120, total 100 and no empty, both free and empty end at 100.
    this->total = std::max<std::int64_t>(total, 0);
    this->free = std::min(std::max<std::int64_t>(free, 0), this->total);
    this->empty = std::min(this->free, std::max<std::int64_t>(empty.value_or(free), 0));
}

// Linux names the startup volume by its file-system label, as udev publishes it.
std::optional<StartupDiskSpace> StartupDiskSpace::current()
{
    const auto mount = Volumes::mountAt("/");
    return reading(Volumes::capacity("/"), mount ? Volumes::label(mount->source) : std::nullopt);
}

std::optional<StartupDiskSpace> StartupDiskSpace::reading(
    const std::optional<VolumeCapacity> &capacity, const std::optional<std::string> &name)
{
    if (!capacity || !capacity->total || *capacity->total < 1)
        return std::nullopt;
    const auto important = capacity->availableForImportantUsage;
    const auto available = capacity->available;
    if (!important && !available)
        return std::nullopt;
    // Each available figure stands in for the other when one is absent; free and empty are then
    // equal and purgeable() is 0.
    return StartupDiskSpace(name.value_or(std::string(fallbackName)),
        important ? *important : *available, *capacity->total, available ? *available : *important);
}

bool StartupDiskSpace::isLow(std::int64_t free, std::int64_t total)
{
    if (total < 1)
        return false;
    return static_cast<double>(free) / static_cast<double>(total) < lowBelow;
}

double StartupDiskSpace::usedFraction() const
{
    if (total < 1)
        return 0;
    return std::clamp(1 - static_cast<double>(free) / static_cast<double>(total), 0.0, 1.0);
}

std::int64_t StartupDiskSpace::purgeable() const
{
    return std::max<std::int64_t>(free - empty, 0);
}

StorageLevel StartupDiskSpace::level() const
{
    if (total < 1)
        return StorageLevel::roomy;
    // With 100 of 1000 bytes free the used share is 0.9, which is nearlyFull.
    const double used = 1 - static_cast<double>(free) / static_cast<double>(total);
    if (used <= 0)
        return StorageLevel::roomy;
    return storageLevel(used);
}

namespace StorageSizeText {

std::string text(std::int64_t bytes)
{
    return NumberText::byteCount(
        std::max<std::int64_t>(bytes, 0), NumberText::ByteCountStyle::file(false), "");
}

} // namespace StorageSizeText

StartupDiskMonitor &StartupDiskMonitor::shared()
{
    // Kept for the life of the process, like its queue: work in flight may still refer to them.
    static SerialQueue *const queue = new SerialQueue("app.hollowmarsh.kit.startup-disk");
    static const auto monitor = new std::shared_ptr<StartupDiskMonitor>(
        make(StartupDiskSpace::current, *queue, TarnwickActivity::shared()));
    return **monitor;
}

std::shared_ptr<StartupDiskMonitor> StartupDiskMonitor::make(
    Reader reader, Queue &background, TarnwickActivity &activity)
{
    // Shared ownership is required, because the timer and the reads reach the monitor through
    // weak_from_this().
    return std::shared_ptr<StartupDiskMonitor>(
        new StartupDiskMonitor(std::move(reader), background, activity));
}

StartupDiskMonitor::StartupDiskMonitor(Reader reader, Queue &background, TarnwickActivity &activity)
    : m_reader(std::move(reader))
    , m_background(background)
    , m_activity(activity)
{
}

void StartupDiskMonitor::setDemo(std::optional<StartupDiskSpace> demo)
{
    const bool hadDemo = m_demo.has_value();
    m_demo = std::move(demo);
    if (m_demo) {
        m_timer.reset();
        m_space.setIfChanged(m_demo);
        return;
    }
    // Clearing a demo that was not set must not wipe a real reading.
    if (!hadDemo)
        return;
    m_space.setIfChanged(std::nullopt);
    applyRunningRule();
}

void StartupDiskMonitor::setWanted(bool wanted, const std::string &key)
{
    if (wanted)
        m_wanted.insert(key);
    else
        m_wanted.erase(key);
    applyRunningRule();
}

void StartupDiskMonitor::applyRunningRule()
{
    if (m_wanted.empty() || m_demo) {
        m_timer.reset();
        return;
    }
    // A further client joins the running timer without restarting its period or forcing a read.
    if (m_timer)
        return;
    m_timer = TarnwickActivity::scheduledTimer(
        interval, tolerance,
        [weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->read();
        },
        m_activity);
    read();
}

void StartupDiskMonitor::read()
{
    if (m_demo || m_reading)
        return;
    m_reading = true;
    // The reader is copied into the work, so it can run even after the monitor has gone; the
    // result is then dropped.
    m_background.async([weak = weak_from_this(), reader = m_reader] {
        auto result = reader();
        Queue::main().async([weak, result = std::move(result)] {
            if (const auto self = weak.lock())
                self->apply(result);
        });
    });
}

void StartupDiskMonitor::apply(std::optional<StartupDiskSpace> result)
{
    // This comes before the early return, since a failed read that left the flag set would block
    // later ones. A failed read leaves the last published space in place.
    m_reading = false;
    if (m_demo || !result)
        return;
    m_space.setIfChanged(std::move(result));
}

} // namespace tarnwick
