/*
 * Publishes the external drives while some client wants them, and ejects them on request. Slow
 * service calls run on two queues, one for listing volumes and one for ejecting, and their results
 * return to the main queue, where the monitor's state changes. Work in flight holds the monitor
 * weakly, and m_generation lets a listing be applied only if no newer refresh or stop has come
 * since. A demo list takes the place of the live one and suspends watching.
 */
#include <TarnwickKit/System/ExternalDrives.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr double lowBelow = 0.1;

// The root file system is never external, even on a removable disk. A volume that does not say
// whether it is internal is taken as internal, so it needs to be ejectable or removable to count.
bool isExternal(const VolumeValues &volume)
{
    if (volume.isRootFileSystem)
        return false;
    return !volume.isInternal.value_or(true) || volume.isEjectable.value_or(false)
        || volume.isRemovable.value_or(false);
}

ExternalDrive driveOf(const VolumeValues &volume)
{
    const auto &capacity = volume.capacity;
    // The figure for important usage is preferred, then the plain one. Missing figures become 0,
    // and a total of 0 stands for an unknown size in usedFraction() and isLow().
    const auto free = capacity.availableForImportantUsage ? capacity.availableForImportantUsage
                                                          : capacity.available;
    return ExternalDrive(volume.url, volume.name.value_or(volume.url.filename().string()),
        free.value_or(0), capacity.total.value_or(0));
}

} // namespace

ExternalDrive::ExternalDrive(
    std::filesystem::path url, std::string name, std::int64_t free, std::int64_t total)
    : url(std::move(url))
    , name(std::move(name))
    , total(std::max<std::int64_t>(total, 0))
{
    // `this->total` is the corrected member, while a bare `total` would be the raw parameter. Free
    // space is held between 0 and that total: 120 free of 100 becomes 100, and a negative total
    // leaves both at 0.
    this->free = std::min(std::max<std::int64_t>(free, 0), this->total);
}

double ExternalDrive::usedFraction() const
{
    if (total < 1)
        return 0;
    return std::clamp(1 - static_cast<double>(free) / static_cast<double>(total), 0.0, 1.0);
}

bool ExternalDrive::isLow() const
{
    if (total < 1)
        return false;
    // The limit itself is not low: 10 free of 100 is fine, 9 of 100 is low.
    return static_cast<double>(free) / static_cast<double>(total) < lowBelow;
}

ExternalDrivesMonitor &ExternalDrivesMonitor::shared()
{
    // Kept for the life of the process, like the queues: work in flight may still refer to them.
    static SerialQueue *const volumes = new SerialQueue("app.hollowmarsh.kit.volumes");
    static SerialQueue *const ejects = new SerialQueue("app.hollowmarsh.kit.eject");
    static const auto monitor = new std::shared_ptr<ExternalDrivesMonitor>(
        make(UDisksDriveService::system(), *volumes, *ejects));
    return **monitor;
}

// The monitor has to be owned by a shared_ptr, because its callbacks use weak_from_this(), which
// would give them an empty pointer otherwise.
std::shared_ptr<ExternalDrivesMonitor> ExternalDrivesMonitor::make(
    std::shared_ptr<DriveService> service, Queue &volumes, Queue &ejects)
{
    return std::shared_ptr<ExternalDrivesMonitor>(
        new ExternalDrivesMonitor(std::move(service), volumes, ejects));
}

ExternalDrivesMonitor::ExternalDrivesMonitor(
    std::shared_ptr<DriveService> service, Queue &volumes, Queue &ejects)
    : m_service(std::move(service))
    , m_volumes(volumes)
    , m_ejects(ejects)
{
}

std::vector<ExternalDrive> ExternalDrivesMonitor::externalDrives(
    const std::vector<VolumeValues> &volumes)
{
    std::vector<ExternalDrive> drives;
    for (const auto &volume : volumes) {
        if (isExternal(volume))
            drives.push_back(driveOf(volume));
    }
    const LocalizedStandardOrder order;
    std::stable_sort(
        drives.begin(), drives.end(), [&](const ExternalDrive &a, const ExternalDrive &b) {
            return order.compare(a.name, b.name) < 0;
        });
    return drives;
}

// Each client uses a key of its own. Asking twice with one key is undone by a single release, and
// watching ends when the last key is gone.
void ExternalDrivesMonitor::setWanted(bool wanted, const std::string &key)
{
    if (wanted)
        m_wanted.insert(key);
    else
        m_wanted.erase(key);
    applyWatchingRule();
}

// Compares what should be with what is, so it can be called after any change: a second demand does
// not register a second observation.
void ExternalDrivesMonitor::applyWatchingRule()
{
    if (!m_wanted.empty() && !m_demo) {
        if (!m_watching)
            startWatching();
    } else if (m_watching) {
        stopWatching();
    }
}

// The service reports its events on its own thread; they reach the monitor on the main queue.
void ExternalDrivesMonitor::startWatching()
{
    m_watching = true;
    if (m_service) {
        m_observation = m_service->observeChanges([weak = weak_from_this()] {
            Queue::main().async([weak] {
                if (const auto self = weak.lock())
                    self->refresh();
            });
        });
    }
    // The observation tells only of later changes, so the drives already mounted have to be read
    // now.
    refresh();
}

void ExternalDrivesMonitor::stopWatching()
{
    m_observation.cancel();
    m_watching = false;
    // Makes a listing still in flight out of date, so it cannot change the drives after watching
    // has stopped.
    ++m_generation;
}

void ExternalDrivesMonitor::refresh()
{
    if (m_demo)
        return;
    // Each refresh outdates the ones before it: if 5 and 6 are both under way, the result of 5 is
    // dropped when it arrives. The service pointer is copied into the work, so the volumes queue
    // does not touch the monitor's members.
    const auto generation = ++m_generation;
    m_volumes.async([weak = weak_from_this(), service = m_service, generation] {
        auto drives
            = externalDrives(service ? service->mountedVolumes() : std::vector<VolumeValues> {});
        Queue::main().async([weak, generation, drives = std::move(drives)] {
            const auto self = weak.lock();
            if (self && self->m_generation == generation && !self->m_demo)
                self->m_drives.setIfChanged(drives);
        });
    });
}

void ExternalDrivesMonitor::eject(const ExternalDrive &drive)
{
    const auto path = drive.id();
    // A drive already being ejected is left alone, so repeated requests do not queue a second
    // unmount.
    if (m_ejecting.value().contains(path))
        return;
    insert(m_ejecting, path);
    erase(m_refused, path);
    if (m_demo) {
        Queue::main().asyncAfter(demoEjectDelay, [weak = weak_from_this(), path] {
            const auto self = weak.lock();
            if (!self)
                return;
            self->erase(self->m_ejecting, path);
            // The demo may have ended during the delay; the live list must not be touched then.
            if (!self->m_demo)
                return;
            std::erase_if(*self->m_demo, [&](const ExternalDrive &d) { return d.id() == path; });
            self->m_drives.setIfChanged(*self->m_demo);
        });
        return;
    }
    m_ejects.async([weak = weak_from_this(), service = m_service, drive] {
        // A missing service counts as a failed eject, so finish() marks the drive refused.
        const bool succeeded = service && service->unmountAndEject(drive.url);
        Queue::main().async([weak, path = drive.id(), succeeded] {
            if (const auto self = weak.lock())
                self->finish(path, succeeded);
        });
    });
}

// A forced eject that cannot even start (no drive service, or no drive behind the volume) marks
// the drive refused, so the person who asked sees that it did not happen.
void ExternalDrivesMonitor::forceEject(const ExternalDrive &drive)
{
    const auto path = drive.id();
    if (m_ejecting.value().contains(path))
        return;
    erase(m_refused, path);
    if (m_demo) {
        // Must come before the path is put into m_ejecting below, or eject() would take the drive
        // for one already being ejected and return.
        eject(drive);
        return;
    }
    if (!m_service) {
        markRefused(path);
        return;
    }
    insert(m_ejecting, path);
    m_ejects.async([weak = weak_from_this(), service = m_service, drive] {
        // The result tells only whether the forced eject began. A failure is reported at once;
        // otherwise the delayed check below decides.
        const bool started = service->forceUnmountAndEject(drive.url);
        if (started)
            return;
        Queue::main().async([weak, path = drive.id()] {
            if (const auto self = weak.lock())
                self->finish(path, false);
        });
    });
    Queue::main().asyncAfter(forcedEjectVerdictAfter, [weak = weak_from_this(), path] {
        const auto self = weak.lock();
        // If the start failed, finish() has already removed the path, and this check has nothing
        // left to decide.
        if (!self || !self->m_ejecting.value().contains(path))
            return;
        const auto &drives = self->m_drives.value();
        // Success is judged by the published list: a drive no longer in it is gone, one still
        // there is marked refused.
        const bool gone = std::none_of(
            drives.begin(), drives.end(), [&](const ExternalDrive &d) { return d.id() == path; });
        self->finish(path, gone);
    });
}

// The list is read again after a failure too, so it shows what is really mounted.
void ExternalDrivesMonitor::finish(const std::string &path, bool succeeded)
{
    erase(m_ejecting, path);
    refresh();
    if (!succeeded)
        markRefused(path);
}

void ExternalDrivesMonitor::markRefused(const std::string &path)
{
    insert(m_refused, path);
    Queue::main().asyncAfter(refusedFor, [weak = weak_from_this(), path] {
        if (const auto self = weak.lock())
            self->erase(self->m_refused, path);
    });
}

void ExternalDrivesMonitor::setDemo(std::optional<std::vector<ExternalDrive>> demo)
{
    const bool hadDemo = m_demo.has_value();
    m_demo = std::move(demo);
    if (m_demo) {
        // Stopping also outdates any live listing in flight. It would otherwise be able to
        // overwrite the demo drives.
        if (m_watching)
            stopWatching();
        m_drives.setIfChanged(*m_demo);
        return;
    }
    // Clearing a demo that was not set must not empty the live list.
    if (!hadDemo)
        return;
    // The demo drives go at once, before the live ones are read; watching then resumes if some key
    // still wants it.
    m_drives.setIfChanged({});
    applyWatchingRule();
}

// Changes a copy and hands the whole set back, so the published value is replaced in one step.
void ExternalDrivesMonitor::insert(Published<Paths> &set, const std::string &path)
{
    auto paths = set.value();
    paths.insert(path);
    set.setIfChanged(std::move(paths));
}

void ExternalDrivesMonitor::erase(Published<Paths> &set, const std::string &path)
{
    auto paths = set.value();
    paths.erase(path);
    set.setIfChanged(std::move(paths));
}

} // namespace tarnwick
