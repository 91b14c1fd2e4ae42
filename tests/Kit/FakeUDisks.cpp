/*
 * Publishes fake drives and file systems as sd-bus objects and answers their property reads and
 * method calls from plain structs. The public methods hand a function to the connection, which
 * runs it with the raw sd_bus; those functions and the sd-bus callbacks share one State. Callbacks
 * reach their struct through the userdata pointer given when the vtable was added, so an object
 * must stay at one address until its slots are released. Unmount and Eject record each request
 * before deciding whether to refuse it, and tests read these records back as copies. The methods
 * that add, change or read objects need the connection the constructor opened, so a test should
 * look at isRunning() first.
 */
#include "FakeUDisks.h"

#include <TarnwickPlatform/Devices/UDisks.h>

#include <string_view>
#include <sys/sysmacros.h>
#include <systemd/sd-bus.h>

namespace tarnwick::test {

namespace {

// The trailing slash matters, as an id is appended directly. An id must therefore be a valid D-Bus
// path element: letters, digits and underscores.
constexpr const char *drivesPath = "/org/freedesktop/UDisks2/drives/";
constexpr const char *blocksPath = "/org/freedesktop/UDisks2/block_devices/";
constexpr const char *driveInterface = "org.freedesktop.UDisks2.Drive";
constexpr const char *blockInterface = "org.freedesktop.UDisks2.Block";
constexpr const char *filesystemInterface = "org.freedesktop.UDisks2.Filesystem";

// UDisks2 sends paths as byte arrays that include the terminating NUL, hence the size plus one:
// "/dev/sdb1" goes out as 10 bytes.
int appendByteString(sd_bus_message *reply, const std::string &text)
{
    return sd_bus_message_append_array(reply, 'y', text.c_str(), text.size() + 1);
}

} // namespace

// Everything the callbacks share. It lives on the heap behind m_state, so the raw State pointers
// in the objects and in queued functions stay valid while the fake exists.
struct FakeUDisks::State
{
    // The userdata of one drive's vtable. The map holds it by unique_ptr, so inserting or moving
    // map entries never changes the address sd-bus holds.
    struct DriveObject
    {
        State *state = nullptr;
        Drive drive;
        sd_bus_slot *slot = nullptr;
    };

    // One object path carries two interfaces. Each is registered with its own slot, and both share
    // this struct as userdata.
    struct FilesystemObject
    {
        State *state = nullptr;
        Filesystem filesystem;
        sd_bus_slot *block = nullptr;
        sd_bus_slot *files = nullptr;
    };

    // Not owned; the constructor sets it once, and eject uses it to queue work for after its
    // reply.
    DBusConnection *bus = nullptr;
    sd_bus_slot *manager = nullptr;
    std::map<std::string, std::unique_ptr<DriveObject>> drives;
    std::map<std::string, std::unique_ptr<FilesystemObject>> filesystems;
    // Requests in order of arrival, refused ones included.
    std::vector<Unmount> unmounts;
    std::vector<std::string> ejects;

    static std::string drivePath(const std::string &id) { return drivesPath + id; }
    static std::string blockPath(const std::string &id) { return blocksPath + id; }

    // The order is fixed: sd-bus takes the interface names for the removal signal from the vtables
    // still registered, so the signal comes before the unrefs, and the struct is freed only after
    // no slot points at it. An unknown id does nothing.
    void removeFilesystem(sd_bus *connection, const std::string &id)
    {
        const auto found = filesystems.find(id);
        if (found == filesystems.end())
            return;
        sd_bus_emit_object_removed(connection, blockPath(id).c_str());
        sd_bus_slot_unref(found->second->block);
        sd_bus_slot_unref(found->second->files);
        filesystems.erase(found);
    }

    // Takes the drive's file systems off the bus before the drive itself, so that no block device
    // is left naming a vanished drive. A second call for the same id, as after two quick ejects,
    // finds nothing and returns.
    void removeDrive(sd_bus *connection, const std::string &id)
    {
        // The ids are collected first because removeFilesystem erases from the very map this loop
        // walks.
        std::vector<std::string> held;
        for (const auto &[key, object] : filesystems) {
            if (object->filesystem.drive == id)
                held.push_back(key);
        }
        for (const auto &key : held)
            removeFilesystem(connection, key);
        const auto found = drives.find(id);
        if (found == drives.end())
            return;
        sd_bus_emit_object_removed(connection, drivePath(id).c_str());
        sd_bus_slot_unref(found->second->slot);
        drives.erase(found);
    }
};

namespace {

using State = FakeUDisks::State;

// One getter for two properties, told apart by the name sd-bus passes in; a name other than
// "Removable" is answered as Ejectable.
int driveFlag(sd_bus *, const char *, const char *, const char *property, sd_bus_message *reply,
    void *userdata, sd_bus_error *)
{
    const auto &drive = static_cast<State::DriveObject *>(userdata)->drive;
    const bool value
        = std::string_view(property) == "Removable" ? drive.removable : drive.ejectable;
    // sd-bus reads a "b" argument as an int, so the bool is widened explicitly.
    return sd_bus_message_append(reply, "b", static_cast<int>(value));
}

int driveBus(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
    void *userdata, sd_bus_error *)
{
    return sd_bus_message_append(
        reply, "s", static_cast<State::DriveObject *>(userdata)->drive.connectionBus.c_str());
}

// The drive goes once the reply has left: its own object must not vanish while it answers.
int eject(sd_bus_message *call, void *userdata, sd_bus_error *error)
{
    auto *object = static_cast<State::DriveObject *>(userdata);
    // Recorded before the check, so ejects() also lists an eject that was refused.
    object->state->ejects.push_back(object->drive.id);
    // sd_bus_error_set returns a negative errno, which makes sd-bus answer the call with this
    // error.
    if (!object->drive.ejectable)
        return sd_bus_error_set(
            error, "org.freedesktop.UDisks2.Error.Failed", "Drive is not ejectable");
    const int result = sd_bus_reply_method_return(call, "");
    // The state pointer and the id are captured by value, so the queued function does not depend
    // on the DriveObject, which it destroys.
    object->state->bus->perform([state = object->state, id = object->drive.id](
                                    sd_bus *connection) { state->removeDrive(connection, id); });
    return result;
}

// The offsets are 0, so getters and methods receive the DriveObject pointer unchanged. The
// UNPRIVILEGED flag spares callers of Eject the privilege check sd-bus would otherwise make.
const sd_bus_vtable driveTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Removable", "b", driveFlag, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Ejectable", "b", driveFlag, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ConnectionBus", "s", driveBus, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Eject", "a{sv}", "", eject, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// Valid only for callbacks of blockTable and filesystemTable, which are registered with a
// FilesystemObject; a DriveObject pointer here would be read as the wrong type.
const FakeUDisks::Filesystem &filesystemOf(void *userdata)
{
    return static_cast<State::FilesystemObject *>(userdata)->filesystem;
}

int blockDevice(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
    void *userdata, sd_bus_error *)
{
    return appendByteString(reply, filesystemOf(userdata).device);
}

// The 0 is the element count of the outer array, so the reply is a valid empty list.
int blockSymlinks(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
    sd_bus_error *)
{
    return sd_bus_message_append(reply, "aay", 0);
}

// Packs the pair as the kernel's dev_t: 8:17 becomes 2065, and 0:0 becomes 0. The cast is needed
// because sd-bus fetches a "t" argument as exactly 64 bits.
int blockNumber(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
    void *userdata, sd_bus_error *)
{
    const auto &filesystem = filesystemOf(userdata);
    return sd_bus_message_append(
        reply, "t", static_cast<std::uint64_t>(makedev(filesystem.major, filesystem.minor)));
}

int blockLabel(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
    void *userdata, sd_bus_error *)
{
    return sd_bus_message_append(reply, "s", filesystemOf(userdata).label.c_str());
}

int blockHintIgnore(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
    void *userdata, sd_bus_error *)
{
    return sd_bus_message_append(reply, "b", static_cast<int>(filesystemOf(userdata).hintIgnore));
}

// An object path may not be empty on D-Bus, so "/" stands for no drive. The temporary string from
// drivePath lives until the append has copied it.
int blockDrive(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
    void *userdata, sd_bus_error *)
{
    const auto &drive = filesystemOf(userdata).drive;
    return sd_bus_message_append(reply, "o", drive.empty() ? "/" : State::drivePath(drive).c_str());
}

// Builds the "aay" by hand, as the number of mount points varies. After the first failure nothing
// more is appended and that error is returned; an empty list still yields a well-formed empty
// array.
int mountPoints(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
    void *userdata, sd_bus_error *)
{
    int result = sd_bus_message_open_container(reply, 'a', "ay");
    for (const auto &point : filesystemOf(userdata).mountPoints) {
        if (result >= 0)
            result = appendByteString(reply, point);
    }
    return result < 0 ? result : sd_bus_message_close_container(reply);
}

// Looks for a boolean "force" among the call's options. Other keys, or a "force" of another type,
// have their variant skipped so that the next entry can be read; an absent option means not
// forced.
bool forcedIn(sd_bus_message *call)
{
    bool forced = false;
    if (sd_bus_message_enter_container(call, 'a', "{sv}") <= 0)
        return false;
    while (sd_bus_message_enter_container(call, 'e', "sv") > 0) {
        const char *key = nullptr;
        // An int and not a bool, because sd-bus writes a "b" through an int pointer.
        int value = 0;
        if (sd_bus_message_read(call, "s", &key) < 0)
            break;
        if (std::string_view(key) == "force" && sd_bus_message_read(call, "v", "b", &value) >= 0)
            forced = value != 0;
        else
            sd_bus_message_skip(call, "v");
        sd_bus_message_exit_container(call);
    }
    return forced;
}

int unmount(sd_bus_message *call, void *userdata, sd_bus_error *error)
{
    auto *object = static_cast<State::FilesystemObject *>(userdata);
    const bool forced = forcedIn(call);
    object->state->unmounts.push_back({ object->filesystem.id, forced });
    // A busy file system refuses only an ordinary unmount; a forced one goes through and leaves
    // the busy flag as it was.
    if (object->filesystem.busy && !forced)
        return sd_bus_error_set(
            error, "org.freedesktop.UDisks2.Error.DeviceBusy", "Target is busy");
    // Cleared before the signal, because sd-bus calls the mountPoints getter to put the new value
    // into it.
    object->filesystem.mountPoints.clear();
    sd_bus_emit_properties_changed(sd_bus_message_get_bus(call),
        State::blockPath(object->filesystem.id).c_str(), filesystemInterface, "MountPoints",
        nullptr);
    return sd_bus_reply_method_return(call, "");
}

const sd_bus_vtable blockTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Device", "ay", blockDevice, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("PreferredDevice", "ay", blockDevice, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Symlinks", "aay", blockSymlinks, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("DeviceNumber", "t", blockNumber, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IdLabel", "s", blockLabel, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("HintIgnore", "b", blockHintIgnore, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Drive", "o", blockDrive, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// EMITS_CHANGE is what allows unmount to announce MountPoints; sd-bus refuses to signal a change
// of a property marked constant.
const sd_bus_vtable filesystemTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("MountPoints", "aay", mountPoints, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_METHOD("Unmount", "a{sv}", "", unmount, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

// Without a bus the fake stays empty and isRunning() is false. The object manager is added before
// the name is requested, so a client that sees the name appear can already list the objects.
// Requested with flags 0, a name that has another owner is an error, and isRunning() is false then
// too.
FakeUDisks::FakeUDisks()
    : m_bus(DBusConnection::open(BusKind::system))
    , m_state(std::make_unique<State>())
{
    if (!m_bus)
        return;
    m_state->bus = m_bus.get();
    m_running = m_bus
                    ->performAndWait([state = m_state.get()](sd_bus *bus) {
                        return sd_bus_add_object_manager(bus, &state->manager, UDisks::root) >= 0
                            && sd_bus_request_name(bus, UDisks::service, 0) >= 0;
                    })
                    .value_or(false);
}

// The slots are released on the connection while the structs they point at still exist. No removal
// is announced for the objects.
FakeUDisks::~FakeUDisks()
{
    if (!m_bus)
        return;
    m_bus->performAndWait([state = m_state.get()](sd_bus *) {
        for (const auto &[id, object] : state->filesystems) {
            sd_bus_slot_unref(object->block);
            sd_bus_slot_unref(object->files);
        }
        for (const auto &[id, object] : state->drives)
            sd_bus_slot_unref(object->slot);
        sd_bus_slot_unref(state->manager);
        return 0;
    });
    // Members are destroyed in reverse order, which would free the state before this reference to
    // the connection; the explicit reset turns that around.
    m_bus.reset();
}

// An existing drive of the same id is announced as removed and replaced. Unlike removeDrive, this
// leaves its file systems in place, and they go on naming the same drive path.
void FakeUDisks::addDrive(const Drive &drive)
{
    m_bus->performAndWait([state = m_state.get(), drive](sd_bus *bus) {
        if (const auto old = state->drives.find(drive.id); old != state->drives.end()) {
            sd_bus_emit_object_removed(bus, State::drivePath(drive.id).c_str());
            sd_bus_slot_unref(old->second->slot);
            state->drives.erase(old);
        }
        auto object
            = std::make_unique<State::DriveObject>(State::DriveObject { state, drive, nullptr });
        const auto path = State::drivePath(drive.id);
        sd_bus_add_object_vtable(
            bus, &object->slot, path.c_str(), driveInterface, driveTable, object.get());
        state->drives[drive.id] = std::move(object);
        // Comes last, since sd-bus fills the signal by calling the getters of the vtables
        // registered on the path.
        return sd_bus_emit_object_added(bus, path.c_str());
    });
}

// The drive need not exist yet, as the Drive property is only a path built from its id.
void FakeUDisks::addFilesystem(const Filesystem &filesystem)
{
    m_bus->performAndWait([state = m_state.get(), filesystem](sd_bus *bus) {
        // A filesystem added again replaces the old object, which must leave the bus first:
        // sd-bus still reads its vtables while it announces the new one.
        state->removeFilesystem(bus, filesystem.id);
        auto object = std::make_unique<State::FilesystemObject>(
            State::FilesystemObject { state, filesystem, nullptr, nullptr });
        const auto path = State::blockPath(filesystem.id);
        sd_bus_add_object_vtable(
            bus, &object->block, path.c_str(), blockInterface, blockTable, object.get());
        // Both interfaces are registered before the announcement, so that one InterfacesAdded
        // signal carries them together.
        sd_bus_add_object_vtable(
            bus, &object->files, path.c_str(), filesystemInterface, filesystemTable, object.get());
        state->filesystems[filesystem.id] = std::move(object);
        return sd_bus_emit_object_added(bus, path.c_str());
    });
}

void FakeUDisks::removeFilesystem(const std::string &id)
{
    m_bus->performAndWait([state = m_state.get(), id](sd_bus *bus) {
        state->removeFilesystem(bus, id);
        return 0;
    });
}

// The file system must have been added: at() throws for an unknown id.
void FakeUDisks::setBusy(const std::string &filesystem, bool busy)
{
    m_bus->performAndWait([state = m_state.get(), filesystem, busy](sd_bus *) {
        state->filesystems.at(filesystem)->filesystem.busy = busy;
        return 0;
    });
}

// Copies the list on the connection, where unmount appends to it. If the function could not be
// run, the result is an empty list, which looks the same as no requests.
std::vector<FakeUDisks::Unmount> FakeUDisks::unmounts()
{
    return m_bus->performAndWait([state = m_state.get()](sd_bus *) { return state->unmounts; })
        .value_or(std::vector<Unmount> {});
}

std::vector<std::string> FakeUDisks::ejects()
{
    return m_bus->performAndWait([state = m_state.get()](sd_bus *) { return state->ejects; })
        .value_or(std::vector<std::string> {});
}

} // namespace tarnwick::test
