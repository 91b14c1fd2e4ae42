#pragma once

#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Devices/UDisks.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

// A mounted external drive. Always 0 <= free <= total.
struct ExternalDrive
{
    std::filesystem::path url; // the volume's mount point; its text is the drive's identity
    std::string name;
    std::int64_t free = 0; // bytes available
    std::int64_t total = 0; // bytes of capacity

    ExternalDrive(
        std::filesystem::path url, std::string name, std::int64_t free, std::int64_t total);

    std::string id() const { return url.string(); }
    double usedFraction() const;
    // Whether less than a tenth is free.
    bool isLow() const;

    friend bool operator==(const ExternalDrive &, const ExternalDrive &) = default;
};

// The mounted external drives, kept current from the drive service's events while some client
// wants them, and their ejecting. One shared instance; every operation and publication on the
// main thread.
class ExternalDrivesMonitor : public std::enable_shared_from_this<ExternalDrivesMonitor>
{
public:
    using Paths = std::set<std::string>;

    // How long a refused drive stays marked, how long a forced eject is given before the drive
    // list is its verdict, and how long a sample drive takes to eject (seconds).
    static constexpr double refusedFor = 8;
    static constexpr double forcedEjectVerdictAfter = 6;
    static constexpr double demoEjectDelay = 0.8;

    static ExternalDrivesMonitor &shared();
    // Volumes are read on `volumes` and drives ejected on `ejects`; without a drive service
    // nothing is listed and nothing can be ejected.
    static std::shared_ptr<ExternalDrivesMonitor> make(
        std::shared_ptr<DriveService> service, Queue &volumes, Queue &ejects);

    // Sorted by name as file browsers sort names.
    Published<std::vector<ExternalDrive>> &drives() { return m_drives; }
    Published<Paths> &ejecting() { return m_ejecting; }
    Published<Paths> &refused() { return m_refused; }

    void setWanted(bool wanted, const std::string &key);
    bool isWatching() const { return m_watching; }
    void eject(const ExternalDrive &drive);
    void forceEject(const ExternalDrive &drive);

    const std::optional<std::vector<ExternalDrive>> &demo() const { return m_demo; }
    void setDemo(std::optional<std::vector<ExternalDrive>> demo);

    // The drives among the volumes: not the root file system, and not internal unless ejectable
    // or removable.
    static std::vector<ExternalDrive> externalDrives(const std::vector<VolumeValues> &volumes);

private:
    ExternalDrivesMonitor(std::shared_ptr<DriveService> service, Queue &volumes, Queue &ejects);

    void applyWatchingRule();
    void startWatching();
    void stopWatching();
    void refresh();
    void finish(const std::string &path, bool succeeded);
    void markRefused(const std::string &path);
    void insert(Published<Paths> &set, const std::string &path);
    void erase(Published<Paths> &set, const std::string &path);

    std::shared_ptr<DriveService> m_service;
    Queue &m_volumes;
    Queue &m_ejects;
    Published<std::vector<ExternalDrive>> m_drives;
    Published<Paths> m_ejecting;
    Published<Paths> m_refused;
    std::optional<std::vector<ExternalDrive>> m_demo;
    std::set<std::string> m_wanted;
    Subscription m_observation;
    bool m_watching = false;
    std::uint64_t m_generation = 0;
};

} // namespace tarnwick
