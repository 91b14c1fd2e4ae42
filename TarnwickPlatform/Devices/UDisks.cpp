/*
 * Describes mounted volumes by joining the mount table with the objects UDisks2 reports over the
 * system bus, and unmounts and ejects their drives. The reply is parsed by nested readers that
 * each consume exactly their own part of the message and pass a negative result up, so one
 * malformed part discards the whole reply. The drive service asks for the objects anew for each
 * listing and each eject, and keeps no copy between calls. Change signals carry no details to the
 * handler; they tell it that listing again is worthwhile.
 */
#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Devices/UDisks.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <sys/sysmacros.h>
#include <systemd/sd-bus.h>

namespace tarnwick {

namespace {

constexpr const char *objectManagerInterface = "org.freedesktop.DBus.ObjectManager";
constexpr const char *propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char *blockInterface = "org.freedesktop.UDisks2.Block";
constexpr const char *filesystemInterface = "org.freedesktop.UDisks2.Filesystem";
constexpr const char *driveInterface = "org.freedesktop.UDisks2.Drive";
// D-Bus has no empty object path, so "/" says that there is no drive. It must not be taken for a
// drive that several file systems share.
constexpr const char *noObject = "/";

// The buses over which UDisks2 reports a drive that is plugged in from outside the machine; a
// card reader on "sdio" is built in, though its cards come and go.
constexpr std::string_view externalBuses[] = { "usb", "ieee1394" };

// UDisks2 writes paths as byte arrays ending in a NUL.
std::string byteString(const void *data, std::size_t size)
{
    // The length is bounded by the array, so bytes without a NUL are taken whole. The ten bytes of
    // "/dev/sda1" with its NUL give nine characters.
    const auto *bytes = static_cast<const char *>(data);
    return std::string(bytes, strnlen(bytes, size));
}

// Follows sd-bus's convention, as the readers below do: positive when a value was read, 0 at the
// end of the enclosing container, negative on error. The text changes only on a positive result.
int readByteString(sd_bus_message *message, std::string &text)
{
    const void *data = nullptr;
    std::size_t size = 0;
    const int result = sd_bus_message_read_array(message, 'y', &data, &size);
    if (result > 0)
        text = byteString(data, size);
    return result;
}

int readByteStrings(sd_bus_message *message, std::vector<std::string> &texts)
{
    int result = sd_bus_message_enter_container(message, 'a', "ay");
    if (result <= 0)
        return result;
    std::string text;
    // A result of 0 marks the end of the array and ends the loop normally. The container can be
    // left only after all its elements were read.
    while ((result = readByteString(message, text)) > 0)
        texts.push_back(text);
    if (result < 0)
        return result;
    return sd_bus_message_exit_container(message);
}

// The string sd-bus hands out belongs to the message, so it is copied before the message is
// released.
int readText(sd_bus_message *message, std::string &text)
{
    const char *value = nullptr;
    const int result = sd_bus_message_read_basic(message, 's', &value);
    if (result > 0 && value)
        text = value;
    return result;
}

// The same as readText() for the type 'o'; sd-bus refuses to read an object path as an 's'.
int readObjectPath(sd_bus_message *message, std::string &text)
{
    const char *value = nullptr;
    const int result = sd_bus_message_read_basic(message, 'o', &value);
    if (result > 0 && value)
        text = value;
    return result;
}

// sd-bus writes a boolean as an int, so reading straight into the bool would overrun it.
int readFlag(sd_bus_message *message, bool &flag)
{
    int value = 0;
    const int result = sd_bus_message_read_basic(message, 'b', &value);
    if (result > 0)
        flag = value != 0;
    return result;
}

// Reads the variant that comes next when it holds the signature; skips it otherwise, so that a
// property of an unexpected type is as good as absent.
template<typename Read> int readVariant(sd_bus_message *message, const char *signature, Read read)
{
    char type = 0;
    const char *contents = nullptr;
    int result = sd_bus_message_peek_type(message, &type, &contents);
    if (result < 0)
        return result;
    // Skipping moves past the variant without an error, and the field keeps its default. A
    // "Device" sent as a string, for example, leaves the list of devices without that entry and
    // the rest of the reply still gets read.
    if (type != 'v' || !contents || std::strcmp(contents, signature) != 0)
        return sd_bus_message_skip(message, "v");
    result = sd_bus_message_enter_container(message, 'v', signature);
    if (result < 0)
        return result;
    // The reader must consume the variant's whole contents, or leaving the container fails.
    result = read(message);
    if (result < 0)
        return result;
    return sd_bus_message_exit_container(message);
}

// What one object of the manager holds, gathered interface by interface.
struct ManagedObject
{
    bool hasBlock = false;
    bool hasFilesystem = false;
    bool hasDrive = false;
    UDisksFilesystem filesystem;
    UDisksDrive drive;
};

// Consumes exactly one variant whichever branch is taken. A name not wanted here is skipped, not
// ignored, because the message would otherwise stay in the middle of its dictionary entry.
int readBlockProperty(sd_bus_message *message, std::string_view name, UDisksFilesystem &filesystem)
{
    // Both names go into the same list as the symlinks. They are often equal, which does no harm
    // as the list is only searched.
    if (name == "Device" || name == "PreferredDevice") {
        return readVariant(message, "ay", [&](sd_bus_message *m) {
            std::string device;
            const int result = readByteString(m, device);
            if (result > 0 && !device.empty())
                filesystem.devices.push_back(device);
            return result;
        });
    }
    if (name == "Symlinks")
        return readVariant(message, "aay",
            [&](sd_bus_message *m) { return readByteStrings(m, filesystem.devices); });
    if (name == "DeviceNumber") {
        return readVariant(message, "t", [&](sd_bus_message *m) {
            std::uint64_t number = 0;
            const int result = sd_bus_message_read_basic(m, 't', &number);
            // Splits the kernel's packed number into the form used for mounts: major 8, minor 1
            // becomes 0x800000001. A failed read leaves 0, which filesystemOf() takes for unknown.
            filesystem.deviceNumber = std::uint64_t { major(number) } << 32 | minor(number);
            return result;
        });
    }
    if (name == "IdLabel")
        return readVariant(
            message, "s", [&](sd_bus_message *m) { return readText(m, filesystem.label); });
    if (name == "HintIgnore")
        return readVariant(
            message, "b", [&](sd_bus_message *m) { return readFlag(m, filesystem.hintIgnore); });
    if (name == "Drive")
        return readVariant(
            message, "o", [&](sd_bus_message *m) { return readObjectPath(m, filesystem.drive); });
    return sd_bus_message_skip(message, "v");
}

int readFilesystemProperty(
    sd_bus_message *message, std::string_view name, UDisksFilesystem &filesystem)
{
    // An object without this property keeps an empty list, which later counts as not mounted.
    if (name == "MountPoints") {
        return readVariant(message, "aay",
            [&](sd_bus_message *m) { return readByteStrings(m, filesystem.mountPoints); });
    }
    return sd_bus_message_skip(message, "v");
}

// A flag missing from the reply stays false and a missing bus stays empty, which isExternalBus()
// counts as internal.
int readDriveProperty(sd_bus_message *message, std::string_view name, UDisksDrive &drive)
{
    if (name == "Removable")
        return readVariant(
            message, "b", [&](sd_bus_message *m) { return readFlag(m, drive.removable); });
    if (name == "Ejectable")
        return readVariant(
            message, "b", [&](sd_bus_message *m) { return readFlag(m, drive.ejectable); });
    if (name == "ConnectionBus")
        return readVariant(
            message, "s", [&](sd_bus_message *m) { return readText(m, drive.connectionBus); });
    return sd_bus_message_skip(message, "v");
}

// An a{sv} of properties, each handed to the reader, which consumes its variant.
template<typename ReadProperty>
int readProperties(sd_bus_message *message, ReadProperty readProperty)
{
    int result = sd_bus_message_enter_container(message, 'a', "{sv}");
    if (result <= 0)
        return result;
    // Each round enters one name and value pair, and must leave it before the next can be entered;
    // 0 means that no pair is left.
    while ((result = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char *name = nullptr;
        if ((result = sd_bus_message_read_basic(message, 's', &name)) < 0)
            return result;
        // The name points into the message and is good for the length of this call.
        if ((result = readProperty(std::string_view(name ? name : ""))) < 0)
            return result;
        if ((result = sd_bus_message_exit_container(message)) < 0)
            return result;
    }
    if (result < 0)
        return result;
    return sd_bus_message_exit_container(message);
}

int readInterfaces(sd_bus_message *message, ManagedObject &object)
{
    int result = sd_bus_message_enter_container(message, 'a', "{sa{sv}}");
    if (result <= 0)
        return result;
    while ((result = sd_bus_message_enter_container(message, 'e', "sa{sv}")) > 0) {
        const char *interface = nullptr;
        if ((result = sd_bus_message_read_basic(message, 's', &interface)) < 0)
            return result;
        const std::string_view name(interface ? interface : "");
        if (name == blockInterface) {
            object.hasBlock = true;
            result = readProperties(message, [&](std::string_view property) {
                return readBlockProperty(message, property, object.filesystem);
            });
        } else if (name == filesystemInterface) {
            object.hasFilesystem = true;
            result = readProperties(message, [&](std::string_view property) {
                return readFilesystemProperty(message, property, object.filesystem);
            });
        } else if (name == driveInterface) {
            object.hasDrive = true;
            result = readProperties(message, [&](std::string_view property) {
                return readDriveProperty(message, property, object.drive);
            });
        } else {
            // The properties of other interfaces are passed over as a whole, so that the entry can
            // be left below.
            result = sd_bus_message_skip(message, "a{sv}");
        }
        // Checks whichever branch ran, and leaves the entry only when that branch succeeded.
        if (result < 0 || (result = sd_bus_message_exit_container(message)) < 0)
            return result;
    }
    if (result < 0)
        return result;
    return sd_bus_message_exit_container(message);
}

// All or nothing: an error at any object gives none, never a shortened list that would look like
// missing drives.
std::optional<UDisksObjects> readManagedObjects(sd_bus_message *reply)
{
    UDisksObjects objects;
    if (sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}") <= 0)
        return std::nullopt;
    int result = 0;
    while ((result = sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}")) > 0) {
        ManagedObject object;
        std::string path;
        // The order follows the message: the path comes first, then the interfaces, then the end
        // of the entry.
        if (readObjectPath(reply, path) < 0 || readInterfaces(reply, object) < 0
            || sd_bus_message_exit_container(reply) < 0)
            return std::nullopt;
        // A block device without a file system interface, such as a disk that holds just a
        // partition table, is left out.
        if (object.hasBlock && object.hasFilesystem) {
            object.filesystem.object = path;
            // Makes a missing drive look like the "/" UDisks2 itself sends, so that later code has
            // one value to test.
            if (object.filesystem.drive.empty())
                object.filesystem.drive = noObject;
            objects.filesystems.push_back(std::move(object.filesystem));
        }
        if (object.hasDrive)
            objects.drives[path] = object.drive;
    }
    if (result < 0)
        return std::nullopt;
    return objects;
}

// Calls a method whose one argument is a dictionary of options. In the variable arguments, 1 is
// the number of entries, followed by the key, the type of its variant and the value; 0 sends an
// empty dictionary. The reply's contents and the error's text are dropped, leaving success or
// failure.
bool callWithOptions(
    sd_bus *bus, const std::string &object, const char *interface, const char *method, bool force)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    const int result = force ? sd_bus_call_method(bus, UDisks::service, object.c_str(), interface,
                           method, &error, &reply, "a{sv}", 1, "force", "b", 1)
                             : sd_bus_call_method(bus, UDisks::service, object.c_str(), interface,
                                 method, &error, &reply, "a{sv}", 0);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return result >= 0;
}

// Objects coming and going are announced by the object manager at the root, so its exact path is
// matched.
std::string signalRule(const char *member)
{
    return std::string("type='signal',sender='") + UDisks::service + "',path='" + UDisks::root
        + "',interface='" + objectManagerInterface + "',member='" + member + "'";
}

// Property changes are sent from each object's own path, so everything below the root is matched.
// A mount or unmount shows up here, as a change of "MountPoints".
std::string propertiesRule()
{
    return std::string("type='signal',sender='") + UDisks::service + "',path_namespace='"
        + UDisks::root + "',interface='" + propertiesInterface + "',member='PropertiesChanged'";
}

bool isExternalBus(std::string_view bus)
{
    return std::find(std::begin(externalBuses), std::end(externalBuses), bus)
        != std::end(externalBuses);
}

bool contains(const std::vector<std::string> &texts, std::string_view text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Matches by name first, symlinks included, so a mount from "/dev/mapper/..." is found though its
// device has another main name. The device number catches names UDisks2 does not list. The first
// match wins. The pointer leads into `objects`, which must outlive it.
const UDisksFilesystem *filesystemOf(const UDisksObjects &objects, const MountedVolume &mount)
{
    for (const auto &filesystem : objects.filesystems) {
        if (contains(filesystem.devices, mount.source)
            || (filesystem.deviceNumber != 0 && filesystem.deviceNumber == mount.device))
            return &filesystem;
    }
    return nullptr;
}

VolumeValues valuesOf(const MountedVolume &mount, const UDisksFilesystem *filesystem,
    const UDisksObjects &objects, const VolumeCapacity &capacity)
{
    VolumeValues values;
    values.url = mount.mountPoint;
    values.capacity = capacity;
    values.isRootFileSystem = mount.mountPoint == "/";
    // With no UDisks2 object, the path, the space and the root flag are all that is known.
    if (!filesystem)
        return values;
    if (!filesystem->label.empty())
        values.name = filesystem->label;
    // The path "/" of a file system without a drive is not in the map, so the three drive facts
    // stay absent instead of false.
    if (const auto drive = objects.drives.find(filesystem->drive); drive != objects.drives.end()) {
        values.isInternal = !isExternalBus(drive->second.connectionBus);
        values.isEjectable = drive->second.ejectable;
        values.isRemovable = drive->second.removable;
    }
    return values;
}

} // namespace

// The bus must not be null, as the methods use it unchecked; UDisksDriveService::system() creates
// this object only with an open bus.
UDisks::UDisks(std::shared_ptr<DBusConnection> systemBus)
    : m_bus(std::move(systemBus))
{
}

// There are two layers of optional: the outer one is empty when the call could not be run on the
// bus, the inner one when UDisks2 failed or its reply was malformed. value_or() folds both into
// none.
std::optional<UDisksObjects> UDisks::objects()
{
    return m_bus
        ->performAndWait([](sd_bus *bus) -> std::optional<UDisksObjects> {
            sd_bus_error error = SD_BUS_ERROR_NULL;
            sd_bus_message *reply = nullptr;
            std::optional<UDisksObjects> objects;
            if (sd_bus_call_method(bus, service, root, objectManagerInterface, "GetManagedObjects",
                    &error, &reply, "")
                >= 0)
                objects = readManagedObjects(reply);
            // Can go now, since the parsed objects hold copies of their strings.
            sd_bus_message_unref(reply);
            sd_bus_error_free(&error);
            return objects;
        })
        .value_or(std::nullopt);
}

// Takes the object path of the file system, not its device or mount point. False covers a refusal
// by UDisks2 as well as a bus that could not run the call.
bool UDisks::unmount(const std::string &filesystem, bool force)
{
    return m_bus
        ->performAndWait([&](sd_bus *bus) {
            return callWithOptions(bus, filesystem, filesystemInterface, "Unmount", force);
        })
        .value_or(false);
}

bool UDisks::eject(const std::string &drive)
{
    return m_bus
        ->performAndWait([&](sd_bus *bus) {
            return callWithOptions(bus, drive, driveInterface, "Eject", false);
        })
        .value_or(false);
}

// The handler runs once per matching signal, so plugging in one drive can call it several times.
// It must not be empty.
Subscription UDisks::observeChanges(std::function<void()> changed)
{
    auto subscriptions = std::make_shared<std::vector<Subscription>>();
    const auto deliver = [changed = std::move(changed)](sd_bus_message *) { changed(); };
    subscriptions->push_back(m_bus->addMatch(signalRule("InterfacesAdded"), deliver));
    subscriptions->push_back(m_bus->addMatch(signalRule("InterfacesRemoved"), deliver));
    subscriptions->push_back(m_bus->addMatch(propertiesRule(), deliver));
    // The three matches live in the shared vector, and clearing it ends them together.
    return Subscription([subscriptions] { subscriptions->clear(); });
}

// Without a bus the service still gets made, with a null UDisks that its methods check for. The
// mount table is that of this process, and so of its own mount namespace.
std::shared_ptr<UDisksDriveService> UDisksDriveService::system()
{
    auto bus = DBusConnection::open(BusKind::system);
    auto udisks = bus ? std::make_shared<UDisks>(std::move(bus)) : nullptr;
    return std::make_shared<UDisksDriveService>(std::move(udisks), "/proc/self/mountinfo");
}

UDisksDriveService::UDisksDriveService(
    std::shared_ptr<UDisks> udisks, std::filesystem::path mountInfo)
    : m_udisks(std::move(udisks))
    , m_mountInfo(std::move(mountInfo))
{
}

// Only mounts of block devices can be drives; the others (virtual file systems, network shares)
// are hidden, and asking a network share for its space could block. A mount point mounted over
// again shows the last mount.
std::vector<VolumeValues> UDisksDriveService::mountedVolumes()
{
    const auto mounts = Volumes::mounted(m_mountInfo);
    if (!mounts)
        return {};
    const auto objects = m_udisks ? m_udisks->objects() : std::nullopt;
    // Held for the whole loop, as `filesystem` points into it. When UDisks2 gave no answer it is
    // empty, and the volumes are listed without drive facts.
    const UDisksObjects known = objects.value_or(UDisksObjects {});
    std::vector<VolumeValues> volumes;
    for (const auto &mount : *mounts) {
        if (!mount.source.starts_with("/dev/"))
            continue;
        const auto *filesystem = filesystemOf(known, mount);
        // Comes before the checks below on purpose: with sda1 and then sdb1 mounted at "/mnt",
        // sda1 is covered and must go even when sdb1 turns out to be hidden or unreadable.
        std::erase_if(volumes, [&](const VolumeValues &v) { return v.url == mount.mountPoint; });
        if (filesystem && filesystem->hintIgnore)
            continue;
        // A volume whose space cannot be told is left out of the list.
        const auto capacity = Volumes::capacity(mount.mountPoint);
        if (!capacity)
            continue;
        volumes.push_back(valuesOf(mount, filesystem, known, *capacity));
    }
    return volumes;
}

bool UDisksDriveService::unmountAndEject(const std::filesystem::path &mountPoint)
{
    return unmountDriveAndEject(mountPoint, false);
}

bool UDisksDriveService::forceUnmountAndEject(const std::filesystem::path &mountPoint)
{
    return unmountDriveAndEject(mountPoint, true);
}

// Every mounted file system of the drive goes first, as ejecting needs; a file system without a
// drive is the whole disk itself. A forced unmount tries them all and ejects only when none
// refused; an ordinary one stops at the first refusal.
bool UDisksDriveService::unmountDriveAndEject(const std::filesystem::path &mountPoint, bool force)
{
    const auto objects = m_udisks ? m_udisks->objects() : std::nullopt;
    if (!objects)
        return false;
    // Looks among the mount points UDisks2 reports, not in the mount table, and compares the text
    // exactly: "/media/disk/" does not match "/media/disk".
    const auto target = std::find_if(objects->filesystems.begin(), objects->filesystems.end(),
        [&](const UDisksFilesystem &filesystem) {
            return contains(filesystem.mountPoints, mountPoint.string());
        });
    if (target == objects->filesystems.end())
        return false;
    bool unmounted = true;
    for (const auto &filesystem : objects->filesystems) {
        // Two partitions of one stick share a drive path and count as one disk. The test against
        // "/" keeps unrelated file systems without a drive, which all carry that path, from being
        // unmounted together.
        const bool sameDisk = filesystem.object == target->object
            || (target->drive != noObject && filesystem.drive == target->drive);
        if (!sameDisk || filesystem.mountPoints.empty())
            continue;
        // The call stands left of && so that it runs even after an earlier refusal, as a forced
        // unmount needs. The other way round, the first refusal would skip all the rest.
        unmounted = m_udisks->unmount(filesystem.object, force) && unmounted;
        if (!unmounted && !force)
            return false;
    }
    const auto drive = objects->drives.find(target->drive);
    // A drive that is unknown or cannot be ejected needs no eject, and the unmount alone then
    // counts as success.
    const bool ejects = unmounted && drive != objects->drives.end() && drive->second.ejectable;
    // The iterator is used only when `ejects` is true, which includes that the drive was found.
    const bool ejected = !ejects || m_udisks->eject(drive->first);
    // A forced run gives true once its target was found, even when an unmount or the eject was
    // refused. An ordinary one gives true only when every step that was needed worked.
    return force || (unmounted && ejected);
}

Subscription UDisksDriveService::observeChanges(std::function<void()> changed)
{
    // Without UDisks2 the handler is dropped and never called, and the caller gets an empty
    // subscription.
    if (!m_udisks)
        return {};
    return m_udisks->observeChanges(std::move(changed));
}

} // namespace tarnwick
