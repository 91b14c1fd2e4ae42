#pragma once

#include <TarnwickPlatform/Bus/DBusConnection.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::test {

// A small UDisks2 for tests: owns org.freedesktop.UDisks2 on whatever bus is exported as the
// system bus, with its object manager, drives (Removable, Ejectable, ConnectionBus; Eject) and
// block devices with file systems (Device, IdLabel, HintIgnore, Drive, MountPoints; Unmount).
// Objects come and go with InterfacesAdded and InterfacesRemoved; an unmount announces the new
// MountPoints; an eject removes the drive and its file systems.
class FakeUDisks
{
public:
    struct Drive
    {
        std::string id;
        bool removable = true;
        bool ejectable = true;
        std::string connectionBus = "usb";
    };

    struct Filesystem
    {
        std::string id;
        std::string device; // "/dev/sdb1"
        std::string label;
        std::string drive; // the drive's id; empty for none
        std::vector<std::string> mountPoints;
        bool hintIgnore = false;
        bool busy = false; // an ordinary unmount is refused while something holds it
        unsigned major = 0; // the device number; 0:0 for none
        unsigned minor = 0;
    };

    struct Unmount
    {
        std::string filesystem;
        bool forced;

        friend bool operator==(const Unmount &, const Unmount &) = default;
    };

    FakeUDisks();
    ~FakeUDisks();
    FakeUDisks(const FakeUDisks &) = delete;
    FakeUDisks &operator=(const FakeUDisks &) = delete;

    bool isRunning() const { return m_running; }

    void addDrive(const Drive &drive);
    void addFilesystem(const Filesystem &filesystem);
    void removeFilesystem(const std::string &id);
    void setBusy(const std::string &filesystem, bool busy);

    std::vector<Unmount> unmounts();
    std::vector<std::string> ejects();

    struct State;

private:
    std::shared_ptr<DBusConnection> m_bus;
    std::unique_ptr<State> m_state;
    bool m_running = false;
};

} // namespace tarnwick::test
