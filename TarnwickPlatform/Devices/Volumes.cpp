/*
 * Answers questions about mounted file systems from statvfs, a mountinfo file and a folder of
 * label links. Mount lookups read and parse the whole file on each call, so nothing is cached and
 * two calls may see different mounts. Both text sources escape awkward characters, each in its own
 * way, and names are decoded before they are returned or compared.
 */
#include <TarnwickPlatform/Files/FolderEntries.h>
#include <TarnwickPlatform/Support/LinuxProcFS.h>
#include <TarnwickPlatform/Devices/Volumes.h>

#include <limits>
#include <sys/statvfs.h>

namespace tarnwick::Volumes {

namespace {

// mountinfo: id, parent id, major:minor, root, mount point, options, optional fields, "-",
// file-system type, source, super options.
constexpr std::size_t deviceField = 2;
constexpr std::size_t mountPointField = 4;
constexpr std::size_t firstOptionalField = 6;

// Dividing the limit first keeps the product from wrapping: with 4096-byte blocks, a count above
// 2251799813685247 gives nothing instead of a negative size.
std::optional<std::int64_t> byteCount(std::uint64_t blocks, std::uint64_t blockSize)
{
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (blockSize != 0 && blocks > largest / blockSize)
        return std::nullopt;
    return static_cast<std::int64_t>(blocks * blockSize);
}

std::optional<std::uint64_t> deviceNumber(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto major = LinuxProcFS::parseUnsigned(text.substr(0, colon));
    const auto minor = LinuxProcFS::parseUnsigned(text.substr(colon + 1));
    if (!major || !minor)
        return std::nullopt;
    // For "8:17" this is 8 * 4294967296 + 17 = 34359738385. The mask keeps a large minor out of
    // the major's half.
    return *major << 32 | (*minor & UINT32_MAX);
}

std::optional<MountedVolume> parseMountLine(std::string_view line)
{
    const auto fields = LinuxProcFS::fields(line);
    // The number of optional fields varies and may be zero, so the type and source are found by
    // their distance from the "-". The search starts at field 6, as a mount point could itself be
    // "-".
    std::size_t separator = firstOptionalField;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    // Also covers a line with no "-", and guarantees that the fixed fields read below exist.
    if (separator + 2 >= fields.size())
        return std::nullopt;
    const auto device = deviceNumber(fields[deviceField]);
    if (!device)
        return std::nullopt;
    return MountedVolume { *device, unescapedMountField(fields[mountPointField]),
        unescapedMountField(fields[separator + 1]), unescapedMountField(fields[separator + 2]) };
}

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// udev writes unsafe characters of a label as "\x20" and the like.
std::string unescapedLabel(std::string_view name)
{
    std::string text;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            if (const auto value = LinuxProcFS::parseHexadecimal(name.substr(i + 2, 2))) {
                text += static_cast<char>(*value);
                // With the loop's own step this passes all four characters, so "My\x20Disk" gives
                // "My Disk". An escape that does not parse is copied as it stands.
                i += 3;
                continue;
            }
        }
        text += name[i];
    }
    return text;
}

} // namespace

std::optional<VolumeCapacity> capacity(const std::filesystem::path &path)
{
    struct statvfs status
    {
    };
    if (::statvfs(path.c_str(), &status) != 0)
        return std::nullopt;
    // statvfs counts blocks in f_frsize units; f_bsize serves only when that is zero.
    const std::uint64_t blockSize = status.f_frsize != 0 ? status.f_frsize : status.f_bsize;
    return VolumeCapacity { std::nullopt, byteCount(status.f_bavail, blockSize),
        byteCount(status.f_blocks, blockSize) };
}

std::optional<std::vector<MountedVolume>> mounted(const std::filesystem::path &mountInfo)
{
    const auto text = LinuxProcFS::readFile(mountInfo);
    if (!text)
        return std::nullopt;
    std::vector<MountedVolume> volumes;
    for (const auto line : LinuxProcFS::lines(*text)) {
        // A line that does not parse is skipped, so one odd entry does not lose the rest.
        if (auto volume = parseMountLine(line))
            volumes.push_back(std::move(*volume));
    }
    return volumes;
}

std::optional<MountedVolume> mountAt(
    const std::filesystem::path &mountPoint, const std::filesystem::path &mountInfo)
{
    const auto volumes = mounted(mountInfo);
    if (!volumes)
        return std::nullopt;
    std::optional<MountedVolume> found;
    for (const auto &volume : *volumes) {
        // The match is on exact text: "/mnt/" does not find a mount at "/mnt".
        if (volume.mountPoint == mountPoint.string())
            found = volume;
    }
    return found;
}

std::optional<std::string> label(
    const std::filesystem::path &device, const std::filesystem::path &labels)
{
    std::error_code error;
    const auto target = std::filesystem::canonical(device, error);
    if (error)
        return std::nullopt;
    for (const auto &entry : FolderEntries(labels)) {
        std::error_code linkError;
        // Both sides are resolved to real paths, so the device may itself be given through a link.
        // A link that cannot be resolved is passed over.
        if (std::filesystem::canonical(entry.path(), linkError) == target && !linkError)
            return unescapedLabel(entry.path().filename().string());
    }
    return std::nullopt;
}

std::string unescapedMountField(std::string_view field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctalDigit(field[i + 1])
            && isOctalDigit(field[i + 2]) && isOctalDigit(field[i + 3])) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. A decoded backslash (\134) is not
            // scanned again, so it cannot start another escape.
            text += static_cast<char>(
                (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        text += field[i];
    }
    return text;
}

} // namespace tarnwick::Volumes
