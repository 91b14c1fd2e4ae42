/*
 * Checks ExternalDrivesMonitor at three depths: its volume filter on literal values, the monitor
 * over a scripted service, and the monitor over UDisksDriveService talking to a fake UDisks2. A
 * client key given to setWanted starts the watching, a read on the volumes queue fills the list,
 * and ejects move a drive's id through the ejecting and refused sets. Both queues run on the
 * fixture's loop, so queued work waits until a test advances time or runs the loop, which lets a
 * test look at the state before and after. The bus tests also depend on other threads, so they
 * poll with eventually() for what they expect.
 */
#include "FakeUDisks.h"
#include "SystemReadersFixture.h"

#include <Support/PrivateBus.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/System/ExternalDrives.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tarnwick;

namespace {

// The default capacity leaves the first figure unknown, so the free space comes from the second:
// 100 of 1000, the same numbers the stick constant below carries.
VolumeValues volume(std::string path, std::optional<std::string> name, std::optional<bool> internal,
    std::optional<bool> ejectable, std::optional<bool> removable,
    VolumeCapacity capacity = { std::nullopt, 100, 1000 }, bool root = false)
{
    return { std::move(path), std::move(name), internal, ejectable, removable, capacity, root };
}

// Keeps the order of the list, so comparing names also checks the sorting.
std::vector<std::string> names(const std::vector<ExternalDrive> &drives)
{
    std::vector<std::string> result;
    for (const auto &drive : drives)
        result.push_back(drive.name);
    return result;
}

struct ExternalCase
{
    // Becomes part of the generated test's name, so it must be unique in the suite and made of
    // characters GoogleTest accepts there: letters, digits and underscores.
    const char *name;
    VolumeValues volume;
    bool listed;
};

class ExternalVolumes : public testing::TestWithParam<ExternalCase>
{
};

TEST_P(ExternalVolumes, whichVolumesAreExternalDrives)
{
    // The filter is given a list of one volume, so the result's size is 1 or 0 and answers for
    // that volume alone.
    EXPECT_EQ(ExternalDrivesMonitor::externalDrives({ GetParam().volume }).size(),
        GetParam().listed ? 1u : 0u);
}

// A volume known not to be internal is listed, and an internal one needs to be ejectable or
// removable. Flags that are all unknown do not count as external, and the root file system stays
// out even with flags that would otherwise list it.
INSTANTIATE_TEST_SUITE_P(Flags, ExternalVolumes,
    testing::Values(
        ExternalCase { "notInternal", volume("/media/a", "A", false, false, false), true },
        ExternalCase { "internalRemovableCard", volume("/media/b", "B", true, false, true), true },
        ExternalCase { "internalEjectable", volume("/media/c", "C", true, true, false), true },
        ExternalCase { "internalFixed", volume("/data", "D", true, false, false), false },
        ExternalCase {
            "nothingKnown", volume("/data", "D", std::nullopt, std::nullopt, std::nullopt), false },
        ExternalCase { "rootFileSystem",
            volume("/", "Root", false, true, true, { std::nullopt, 1, 2 }, true), false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ExternalDrives, namesAndCapacities)
{
    // The first volume has no name and takes its folder's, "Disk 10". Free space prefers the first
    // capacity figure (700 over 500), falls back to the second, is capped at the total (5000
    // becomes 1000) and is 0 when nothing is known.
    const auto drives = ExternalDrivesMonitor::externalDrives({
        volume("/media/me/Disk 10", std::nullopt, false, true, true, { 700, 500, 1000 }),
        volume("/media/me/x", "Disk 9", false, true, true, { std::nullopt, 500, 1000 }),
        volume("/media/me/y", "disk 8", false, true, true,
            { std::nullopt, std::nullopt, std::nullopt }),
        volume("/media/me/z", "Big", false, true, true, { std::nullopt, 5000, 1000 }),
    });
    // The order ignores case and compares digits as numbers. A plain byte comparison would give
    // "Big", "Disk 10", "Disk 9", "disk 8" instead.
    EXPECT_EQ(names(drives), (std::vector<std::string> { "Big", "disk 8", "Disk 9", "Disk 10" }));
    EXPECT_EQ(drives[0], ExternalDrive("/media/me/z", "Big", 1000, 1000));
    EXPECT_EQ(drives[1], ExternalDrive("/media/me/y", "disk 8", 0, 0));
    EXPECT_EQ(drives[3], ExternalDrive("/media/me/Disk 10", "Disk 10", 700, 1000));
}

TEST(ExternalDrive, fractionsAndLowSpace)
{
    // Negative sizes are clamped to 0. A total of 0 then must give a used fraction of 0 rather
    // than a division by zero, and must not count as low on space.
    const ExternalDrive clamped("/media/a", "A", -5, -10);
    EXPECT_EQ(std::tie(clamped.free, clamped.total), std::make_tuple(0, 0));
    EXPECT_EQ(clamped.usedFraction(), 0);
    EXPECT_FALSE(clamped.isLow());
    // Pins the edge of low space: 99 free of 1000 is low, 100 of 1000 is not. The used fraction is
    // (1000 - 99) / 1000 = 0.901.
    const ExternalDrive drive("/media/b", "B", 99, 1000);
    EXPECT_EQ(drive.id(), "/media/b");
    EXPECT_DOUBLE_EQ(drive.usedFraction(), 0.901);
    EXPECT_TRUE(drive.isLow());
    EXPECT_FALSE(ExternalDrive("/media/c", "C", 100, 1000).isLow());
}

// A drive service whose volumes and outcomes the test sets, counting what it is asked.
class ScriptedDrives final : public DriveService
{
public:
    std::vector<VolumeValues> volumes;
    bool ejectSucceeds = true;
    // The value a forced eject returns, which tells whether it could start, not whether the drive
    // went.
    bool forcedEjectStarts = true;
    // Decides whether a started forced eject takes the drive away. Left false, the drive stays
    // listed, which the monitor can find out only by looking again later.
    bool forcedEjectRemoves = false;
    int reads = 0;
    std::vector<std::filesystem::path> ejects;
    std::vector<std::filesystem::path> forcedEjects;
    // Holds the monitor's handler while it observes and is empty otherwise. Tests call it to
    // announce a change and test it for emptiness to see that the observation ended; calling it
    // while empty throws std::bad_function_call.
    std::function<void()> changed;

    std::vector<VolumeValues> mountedVolumes() override
    {
        ++reads;
        return volumes;
    }
    // Success removes the volume without calling changed, so the drive has to leave the monitor's
    // list without a notification from the service.
    bool unmountAndEject(const std::filesystem::path &mountPoint) override
    {
        ejects.push_back(mountPoint);
        if (ejectSucceeds)
            remove(mountPoint);
        return ejectSucceeds;
    }
    bool forceUnmountAndEject(const std::filesystem::path &mountPoint) override
    {
        forcedEjects.push_back(mountPoint);
        if (forcedEjectStarts && forcedEjectRemoves) {
            remove(mountPoint);
            // Runs the handler inside the call, as a change reported before the forced eject
            // returns. This needs a monitor that is watching, since changed is empty otherwise.
            changed();
        }
        return forcedEjectStarts;
    }
    Subscription observeChanges(std::function<void()> handler) override
    {
        changed = std::move(handler);
        // Ending the subscription clears the handler. The closure holds a plain pointer to this
        // service, so the service must outlive the subscription.
        return Subscription([this] { changed = nullptr; });
    }

private:
    void remove(const std::filesystem::path &mountPoint)
    {
        std::erase_if(volumes, [&](const VolumeValues &v) { return v.url == mountPoint; });
    }
};

// Sets up a monitor over the scripted service with one ejectable stick and one built-in card. Each
// test gets its own service, queues and monitor.
class DrivesMonitorTest : public test::VirtualTimeTest
{
protected:
    DrivesMonitorTest()
    {
        // The monitor already exists here, because member initialisers run before this body.
        // Filling the volumes now is still in time, as nothing is read before a client asks for
        // drives. The stick is put first although it sorts last, so the tests also see the
        // ordering.
        service->volumes = { volume("/media/me/STICK", "STICK", false, true, true),
            volume("/media/me/CARD", "CARD", true, false, true) };
    }

    const std::vector<ExternalDrive> &drives() { return monitor->drives().value(); }
    bool isEjecting(const std::string &path) { return monitor->ejecting().value().contains(path); }
    bool isRefused(const std::string &path) { return monitor->refused().value().contains(path); }

    // Declared before the monitor, together with the queues, because the monitor's initialiser
    // uses all three. Moving the monitor above them would hand it members that are not constructed
    // yet.
    std::shared_ptr<ScriptedDrives> service = std::make_shared<ScriptedDrives>();
    LoopQueue volumes { "test.volumes", loop };
    LoopQueue ejects { "test.eject", loop };
    std::shared_ptr<ExternalDrivesMonitor> monitor
        = ExternalDrivesMonitor::make(service, volumes, ejects);
    // Must match the stick in the constructor: a drive's id is its mount point, and the ejecting
    // and refused sets are looked up by that id.
    const ExternalDrive stick { "/media/me/STICK", "STICK", 100, 1000 };
};

TEST_F(DrivesMonitorTest, watchesWhileWantedAndFollowsChanges)
{
    monitor->setWanted(true, "bar.eject");
    advance(0);
    EXPECT_TRUE(monitor->isWatching());
    EXPECT_EQ(names(drives()), (std::vector<std::string> { "CARD", "STICK" }));
    // Takes away the card, the last volume. The monitor learns of it from the changed call and
    // shows it once the loop has run the new read.
    service->volumes.pop_back();
    service->changed();
    advance(0);
    EXPECT_EQ(names(drives()), (std::vector<std::string> { "STICK" }));
    monitor->setWanted(false, "bar.eject");
    // Dropping the last key stops the watching at once, without running the loop.
    EXPECT_FALSE(monitor->isWatching());
    EXPECT_FALSE(service->changed) << "the observation ended";
    EXPECT_EQ(names(drives()), (std::vector<std::string> { "STICK" }))
        << "the list keeps its last value";
}

TEST_F(DrivesMonitorTest, aReadThatReturnsAfterTheLastKeyWentIsDropped)
{
    // Both calls come before the loop runs, so the read queued by the first is still waiting when
    // the key goes. It then runs, as the count of 1 shows, but its result must not reach the list.
    monitor->setWanted(true, "bar.eject");
    monitor->setWanted(false, "bar.eject");
    advance(0);
    EXPECT_EQ(service->reads, 1);
    EXPECT_TRUE(drives().empty());
}

TEST_F(DrivesMonitorTest, oneEjectAtATimePerDrive)
{
    monitor->setWanted(true, "bar.eject");
    advance(0);
    monitor->eject(stick);
    EXPECT_TRUE(isEjecting(stick.id()));
    // The id entered the ejecting set synchronously, so this repeat and the forced eject after it
    // are ignored although the first request has not run yet.
    monitor->eject(stick);
    monitor->forceEject(stick);
    advance(0);
    EXPECT_EQ(service->ejects.size(), 1u);
    EXPECT_TRUE(service->forcedEjects.empty());
    EXPECT_FALSE(isEjecting(stick.id()));
    // The scripted eject sent no change notice, so this shows the monitor updating its list after
    // a successful eject by itself.
    EXPECT_EQ(names(drives()), (std::vector<std::string> { "CARD" }));
}

TEST_F(DrivesMonitorTest, aRefusedEjectIsShownForEightSeconds)
{
    service->ejectSucceeds = false;
    monitor->setWanted(true, "bar.eject");
    // The eject is refused as soon as the queue runs, at time 0. The refusal is still there at 7.9
    // seconds and gone at 8.
    monitor->eject(stick);
    advance(0);
    EXPECT_TRUE(isRefused(stick.id()));
    EXPECT_FALSE(isEjecting(stick.id()));
    advance(7.9);
    EXPECT_TRUE(isRefused(stick.id()));
    advance(0.1);
    EXPECT_FALSE(isRefused(stick.id()));
}

TEST_F(DrivesMonitorTest, aForcedEjectClearsTheRefusalAtOnce)
{
    service->ejectSucceeds = false;
    monitor->setWanted(true, "bar.eject");
    monitor->eject(stick);
    advance(1);
    // From here on a forced eject takes the drive away and reports the change, while an ordinary
    // eject would still fail.
    service->forcedEjectRemoves = true;
    monitor->forceEject(stick);
    // Checked before the loop runs: asking for the forced eject is what clears the refusal, not
    // its outcome.
    EXPECT_FALSE(isRefused(stick.id()));
    EXPECT_TRUE(isEjecting(stick.id()));
    // Reaches the verdict, six seconds after the forced eject. Only seven seconds have passed
    // since the first refusal, less than its eight, so an empty refused set here cannot be put
    // down to that refusal expiring.
    advance(6);
    EXPECT_EQ(service->forcedEjects, (std::vector<std::filesystem::path> { stick.url }));
    EXPECT_FALSE(isEjecting(stick.id()));
    EXPECT_FALSE(isRefused(stick.id())) << "the drive left the list";
}

TEST_F(DrivesMonitorTest, aForcedEjectThatLeavesTheDriveListedIsRefused)
{
    monitor->setWanted(true, "bar.eject");
    advance(0);
    // With the default flags the forced eject starts but removes nothing. The drive counts as
    // ejecting until the verdict at six seconds finds it still listed, and only then turns into a
    // refusal.
    monitor->forceEject(stick);
    advance(5.9);
    EXPECT_TRUE(isEjecting(stick.id()));
    advance(0.1);
    EXPECT_FALSE(isEjecting(stick.id()));
    EXPECT_TRUE(isRefused(stick.id()));
}

// A forced eject that cannot even start must not look as if nothing was asked.
TEST_F(DrivesMonitorTest, aForcedEjectThatCannotStartIsRefused)
{
    service->forcedEjectStarts = false;
    monitor->setWanted(true, "bar.eject");
    monitor->forceEject(stick);
    advance(0);
    EXPECT_FALSE(isEjecting(stick.id()));
    EXPECT_TRUE(isRefused(stick.id()));
    // Without a service there is nothing to queue the request to, so the refusal is expected
    // before the loop runs. After an ordinary eject the drive must read as refused too.
    auto withoutService = ExternalDrivesMonitor::make(nullptr, volumes, ejects);
    withoutService->forceEject(stick);
    EXPECT_TRUE(withoutService->refused().value().contains(stick.id()));
    withoutService->eject(stick);
    advance(0);
    EXPECT_TRUE(withoutService->refused().value().contains(stick.id()));
}

TEST_F(DrivesMonitorTest, sampleDrivesEjectWithoutTheSystem)
{
    const std::vector<ExternalDrive> samples
        = { ExternalDrive("/Volumes/Photos", "Photos", 10, 100), stick };
    // Queues a real read that has not run when the demo begins. It still runs later and is counted
    // once, but its result must not replace the samples.
    monitor->setWanted(true, "bar.eject");
    monitor->setDemo(samples);
    // The demo suspends the watching although the client's key is still held.
    EXPECT_FALSE(monitor->isWatching());
    EXPECT_EQ(drives(), samples);
    monitor->forceEject(stick);
    // A sample's eject is simulated with a delay: both drives are still listed at 0.75 seconds,
    // and the stick is gone at 0.8.
    advance(0.75);
    EXPECT_EQ(drives().size(), 2u);
    advance(0.05);
    EXPECT_EQ(names(drives()), (std::vector<std::string> { "Photos" }));
    EXPECT_FALSE(isEjecting(stick.id()));
    EXPECT_TRUE(service->ejects.empty());
    EXPECT_TRUE(service->forcedEjects.empty());
    EXPECT_EQ(service->reads, 1) << "the read begun before the demo is dropped";
}

TEST_F(DrivesMonitorTest, clearingTheDemoWithoutClientsLeavesNothing)
{
    // No client key is held, so ending the demo must empty the list without starting a read or an
    // observation.
    monitor->setDemo(std::vector<ExternalDrive> { stick });
    monitor->setDemo(std::nullopt);
    advance(0);
    EXPECT_TRUE(drives().empty());
    EXPECT_FALSE(monitor->isWatching());
    EXPECT_EQ(service->reads, 0);
}

TEST_F(DrivesMonitorTest, clearingTheDemoWithAClientReadsTheRealDrives)
{
    monitor->setWanted(true, "bar.eject");
    monitor->setDemo(
        std::vector<ExternalDrive> { ExternalDrive("/Volumes/Photos", "Photos", 10, 100) });
    monitor->setDemo(std::nullopt);
    // The samples go at once, before the real read has run, so they are never mixed with real
    // drives.
    EXPECT_TRUE(drives().empty());
    advance(0);
    EXPECT_EQ(names(drives()), (std::vector<std::string> { "CARD", "STICK" }));
}

// The monitor over UDisks2: a fake service on a private system bus, and a mountinfo that lists
// its file systems at mount points in the test's folder.
class DrivesOverUDisks : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon on this machine: cannot run a fake UDisks2";
        // Has to come before the fake service and the connection are made, so that the system bus
        // they use is the private one.
        bus.exportAsSystemBus();
        udisks = std::make_unique<test::FakeUDisks>();
        ASSERT_TRUE(udisks->isRunning());
        media.folder("STICK");
        media.folder("CARD");
        // In each mountinfo line the third field is the device number, the fifth the mount point,
        // and the last part names the file system type and source. The stick is 8:17 and the card
        // 179:1. The card is mounted here but has no UDisks2 object yet, so it stays unlisted
        // until a test adds one.
        mounts.write("mountinfo",
            "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
            "60 27 8:17 / "
                + stickPath()
                + " rw,nosuid - vfat /dev/sdb1 rw\n"
                  "61 27 179:1 / "
                + cardPath() + " rw,nosuid - exfat /dev/mmcblk0p1 rw\n");
        udisks->addDrive({ "Stick", true, true, "usb" });
        // The fourth value ties the file system to the drive added just before under the same
        // name, the name that ejects() later reports.
        udisks->addFilesystem({ "sdb1", "/dev/sdb1", "STICK", "Stick", { stickPath() } });
        auto connection = DBusConnection::open(BusKind::system);
        ASSERT_TRUE(connection);
        // The service reads the test's mountinfo instead of the kernel's, so the fake devices
        // appear mounted on whatever machine runs the test.
        service = std::make_shared<UDisksDriveService>(
            std::make_shared<UDisks>(connection), mounts.root() / "mountinfo");
        monitor = ExternalDrivesMonitor::make(service, volumes, ejects);
    }

    std::string stickPath() const { return (media.root() / "STICK").string(); }
    std::string cardPath() const { return (media.root() / "CARD").string(); }
    // Returns a copy, so a test can keep the drive after it has left the list. at(0) throws on an
    // empty list, so wait for the drive to show first.
    ExternalDrive stick() const { return monitor->drives().value().at(0); }

    // The bus delivers on its own threads: run the main loop until the condition holds, within a
    // generous bound.
    bool eventually(const std::function<bool()> &condition)
    {
        // Measured in real time, since waiting for the bus threads does not depend on the virtual
        // clock. The condition is tested before the deadline, so a success seen in the last round
        // still counts.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            loop.runUntilIdle();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::vector<std::string> shown() { return names(monitor->drives().value()); }

    // Members are destroyed in reverse order: the monitor and its service go first, then the fake,
    // and the bus last, so nothing outlives the bus it talks over.
    test::PrivateBus bus;
    std::unique_ptr<test::FakeUDisks> udisks;
    test::FixtureTree media { "media" };
    test::FixtureTree mounts { "mounts" };
    LoopQueue volumes { "test.volumes", loop };
    LoopQueue ejects { "test.eject", loop };
    std::shared_ptr<UDisksDriveService> service;
    std::shared_ptr<ExternalDrivesMonitor> monitor;
};

TEST_F(DrivesOverUDisks, drivesComeAndGoWithTheirObjects)
{
    monitor->setWanted(true, "bar.eject");
    ASSERT_TRUE(eventually([&] { return shown() == std::vector<std::string> { "STICK" }; }));
    EXPECT_EQ(monitor->drives().value().at(0).url, stickPath());
    EXPECT_GT(monitor->drives().value().at(0).total, 0) << "statvfs of the mount point";
    udisks->addDrive({ "Reader", true, false, "sdio" });
    // The device path differs from the /dev/mmcblk0p1 in mountinfo, so only the numbers 179 and 1
    // can match it to the line with 179:1. The empty label leaves the folder name CARD.
    udisks->addFilesystem({ "mmcblk0p1", "/dev/mmcblk0p1-renamed", "", "Reader", { cardPath() },
        false, false, 179, 1 });
    EXPECT_TRUE(eventually([&] {
        return shown() == std::vector<std::string> { "CARD", "STICK" };
    })) << "a built-in reader's card, known by its device number, listed under its folder's name";
    // The card's mountinfo line stays, so the loss of the bus object alone must take it off the
    // list.
    udisks->removeFilesystem("mmcblk0p1");
    EXPECT_TRUE(eventually([&] { return shown() == std::vector<std::string> { "STICK" }; }));
}

TEST_F(DrivesOverUDisks, hiddenAndInternalFileSystemsAreNotListed)
{
    udisks->addDrive({ "Internal", false, false, "" });
    udisks->addFilesystem({ "mmcblk0p1", "/dev/mmcblk0p1", "CARD", "Internal", { cardPath() } });
    udisks->addDrive({ "Hidden", true, true, "usb" });
    // Reuses the id sdb1 from SetUp for another drive, this time with the sixth value set, which
    // marks it hidden.
    udisks->addFilesystem({ "sdb1", "/dev/sdb1", "STICK", "Hidden", { stickPath() }, true });
    monitor->setWanted(true, "bar.eject");
    loop.runUntilIdle();
    EXPECT_TRUE(shown().empty());
}

TEST_F(DrivesOverUDisks, anEjectRefusedWhileBusyThenDone)
{
    udisks->setBusy("sdb1", true);
    monitor->setWanted(true, "bar.eject");
    ASSERT_TRUE(eventually([&] { return shown().size() == 1; }));
    // Kept as a copy because its id is still needed after the drive has left the list.
    const auto drive = stick();
    monitor->eject(drive);
    ASSERT_TRUE(eventually([&] { return monitor->refused().value().contains(drive.id()); }));
    // The one unmount was tried without force and failed, and no eject may follow a failed
    // unmount.
    EXPECT_EQ(udisks->unmounts(), (std::vector<test::FakeUDisks::Unmount> { { "sdb1", false } }));
    EXPECT_TRUE(udisks->ejects().empty());
    EXPECT_EQ(shown().size(), 1u);
    udisks->setBusy("sdb1", false);
    monitor->eject(drive);
    // Checked before the loop runs again: a new eject clears the old refusal when it is asked for.
    EXPECT_FALSE(monitor->refused().value().contains(drive.id()));
    ASSERT_TRUE(eventually([&] { return monitor->ejecting().value().empty() && shown().empty(); }));
    EXPECT_EQ(udisks->ejects(), (std::vector<std::string> { "Stick" }));
    EXPECT_FALSE(monitor->refused().value().contains(drive.id()));
}

TEST_F(DrivesOverUDisks, aForcedEjectUnmountsWhatHoldsTheDrive)
{
    udisks->setBusy("sdb1", true);
    monitor->setWanted(true, "bar.eject");
    ASSERT_TRUE(eventually([&] { return shown().size() == 1; }));
    const auto drive = stick();
    monitor->forceEject(drive);
    ASSERT_TRUE(eventually([&] { return shown().empty(); }));
    // The true records a forced unmount, which gets through although the file system is still
    // busy.
    EXPECT_EQ(udisks->unmounts(), (std::vector<test::FakeUDisks::Unmount> { { "sdb1", true } }));
    EXPECT_EQ(udisks->ejects(), (std::vector<std::string> { "Stick" }));
    // The verdict is timed by the virtual clock, which has to be moved for it to fall due. With
    // the drive gone it must leave neither an eject in progress nor a refusal.
    advance(ExternalDrivesMonitor::forcedEjectVerdictAfter);
    EXPECT_TRUE(monitor->ejecting().value().empty());
    EXPECT_TRUE(monitor->refused().value().empty());
}

TEST_F(DrivesOverUDisks, aVolumeUDisksDoesNotKnowCannotBeEjected)
{
    // Calls the service directly, without the monitor. The card has a mountinfo line but no
    // UDisks2 object, so both calls must fail before any unmount is sent.
    EXPECT_FALSE(service->unmountAndEject(cardPath()));
    EXPECT_FALSE(service->forceUnmountAndEject(cardPath()));
    EXPECT_TRUE(udisks->unmounts().empty());
}

} // namespace
