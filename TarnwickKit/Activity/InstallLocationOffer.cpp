/*
 * Offers at launch to move the application into an applications folder and, after a yes, does it:
 * choose the folder, free the destination, move or copy, remove the quarantine, start a shell that
 * waits, and exit. A step that fails hands back an error, which stops the later steps and ends in
 * an alert. The answer arrives through a callback, possibly long after the launch check has
 * returned. Disk and process work goes through the location object, and the refusal is remembered
 * in the defaults.
 */
#include <TarnwickKit/Activity/InstallLocationOffer.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

namespace tarnwick {

namespace {

constexpr const char *okButton = "OK";

std::string withoutTrailingSeparator(const InstallLocation::Path &path)
{
    // Normalizing works on the text alone, so symbolic links are not followed. It keeps a trailing
    // separator, which the loop removes; the length check leaves the root "/" whole.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.ends_with('/'))
        text.pop_back();
    return text;
}

bool isInside(const std::string &location, const InstallLocation::Path &folder)
{
    // The added separator keeps "/apps-old/x" from counting as inside "/apps", and a folder from
    // counting as inside itself.
    return location.starts_with(withoutTrailingSeparator(folder) + "/");
}

// The bundle's own name, even when the path ends in a separator.
InstallLocation::Path lastComponent(const InstallLocation::Path &path)
{
    return path.has_filename() ? path.filename() : path.parent_path().filename();
}

InstallLocation::Error fileExistsError(const InstallLocation::Path &destination)
{
    return { "The file “" + destination.filename().string() + "” couldn’t be saved in the folder “"
            + destination.parent_path().filename().string()
            + "” because a file with the same name already exists.",
        destination };
}

// The pointer, null when the result holds a value, points into the result itself, so callers keep
// the result in a local variable while they use the error.
template<typename Value>
const InstallLocation::Error *failure(const std::variant<Value, InstallLocation::Error> &result)
{
    return std::get_if<InstallLocation::Error>(&result);
}

} // namespace

InstallLocationOffer::InstallLocationOffer(
    InstallLocation &location, UserDefaults &defaults, AlertPresenter present)
    : m_location(location)
    , m_defaults(defaults)
    , m_present(std::move(present))
{
}

void InstallLocationOffer::offerAtLaunch(std::string_view displayName)
{
    if (m_defaults.boolean(declinedMoveKey).value_or(false))
        return;
    const Path running = m_location.applicationLocation();
    // A translocated copy is not the one the user has: offer to move the original.
    const Path source = m_location.originalLocation(running).value_or(running);
    // Tests the original's place, not the running path, so a translocated copy of an application
    // already in an applications folder brings no offer.
    if (isInApplications(source, m_location.applicationsFolders()))
        return;

    // The callback can run after this method has returned, so it owns copies of the offer, the
    // name and the source; a captured string_view could dangle by then.
    m_present(moveAlert(displayName, m_location.isOnDiskImage(source)),
        [offer = *this, name = std::string(displayName), source](AlertAnswer answer) mutable {
            offer.answered(name, source, answer);
        });
}

void InstallLocationOffer::answered(std::string_view displayName, const Path &source, AlertAnswer answer)
{
    // The tick is stored only when the user does not choose to move. After a yes whose move fails,
    // the offer can therefore come again at the next launch.
    if (answer.button == moveButton)
        moveAndRelaunch(displayName, source);
    else if (answer.suppressionTicked)
        m_defaults.setBoolean(declinedMoveKey, true);
}

void InstallLocationOffer::moveAndRelaunch(std::string_view displayName, const Path &source)
{
    const auto folder = destinationFolder();
    if (const auto *error = failure(folder)) {
        tell(failureAlert(displayName, *error));
        return;
    }
    // Installs from the source chosen at launch, which may differ from the path the process runs
    // from.
    const auto installed = install(source, std::get<Path>(folder), m_location.bundleIdentifier());
    if (const auto *error = failure(installed)) {
        tell(failureAlert(displayName, *error));
        return;
    }
    const Path &newLocation = std::get<Path>(installed);
    if (const auto error = relaunch(newLocation))
        tell(relaunchFailureAlert(displayName, newLocation, *error));
}

void InstallLocationOffer::tell(const AlertModel &alert)
{
    m_present(alert, [](AlertAnswer) { });
}

bool InstallLocationOffer::isInApplications(
    const Path &location, const InstallLocation::ApplicationsFolders &folders)
{
    const std::string standardized = withoutTrailingSeparator(location);
    return isInside(standardized, folders.system) || isInside(standardized, folders.user);
}

AlertModel InstallLocationOffer::moveAlert(std::string_view displayName, bool onDiskImage)
{
    const std::string reason(
        platformText<"In ", PlatformWords::programsFolder, " it starts from the same place each time, and updates "
                     "install in place.">);
    // "Move" must stay first, because the answer's button index is compared with moveButton, which
    // is 0.
    return { "Move " + std::string(displayName) + " to " + std::string(PlatformWords::programsFolder.view()) + "?",
        onDiskImage ? "It’s running from the disk image. " + reason
                + " You can eject the disk image afterwards."
                    : reason,
        { "Move", "Not Now" }, "Don’t ask again" };
}

AlertModel InstallLocationOffer::failureAlert(
    std::string_view displayName, const InstallLocation::Error &error)
{
    return { std::string(displayName) + " couldn’t be moved",
        error.description
            + std::string(platformText<" You can move it to ", PlatformWords::programsFolder, " with ",
                PlatformWords::fileManager, " instead.">),
        { okButton },
        std::nullopt };
}

AlertModel InstallLocationOffer::relaunchFailureAlert(
    std::string_view displayName, const Path &newLocation, const InstallLocation::Error &error)
{
    return { std::string(displayName) + " couldn’t be reopened",
        error.description + " It’s now at “" + newLocation.string() + "”; open it from there.",
        { okButton }, std::nullopt };
}

std::vector<std::string> InstallLocationOffer::relaunchArguments(
    int processIdentifier, std::string_view openCommand, const Path &newLocation)
{
    // Signal 0 delivers nothing and only tests whether the process can still be signalled, so the
    // loop sleeps in steps of 0.1 seconds until it has ended.
    const std::string script = "while /bin/kill -0 " + std::to_string(processIdentifier)
        + " 2>/dev/null; do /bin/sleep 0.1; done; " + std::string(openCommand) + " \"$1\"";
    // The "sh" after the script fills $0. Without it the path would land in $0 and "$1" would be
    // empty. The quotes in the script keep a path with spaces one argument.
    return { "/bin/sh", "-c", script, "sh", newLocation.string() };
}

InstallLocationOffer::Result<InstallLocationOffer::Path> InstallLocationOffer::destinationFolder()
{
    const auto folders = m_location.applicationsFolders();
    // The shared folder is taken only when writable and is not created here; creation is tried for
    // the user's folder alone, and its error ends the choice.
    if (m_location.isWritable(folders.system))
        return folders.system;
    if (auto error = m_location.createFolder(folders.user))
        return *error;
    return folders.user;
}

InstallLocationOffer::Result<InstallLocationOffer::Path> InstallLocationOffer::install(
    const Path &source, const Path &folder, const std::optional<std::string> &bundleIdentifier)
{
    const Path destination = folder / lastComponent(source);
    // Comes before the move so that the name is free; an error here ends the install before the
    // source is touched.
    if (auto error = clearDestination(destination, bundleIdentifier))
        return *error;
    if (auto error = moveOrCopy(source, destination))
        return *error;
    m_location.removeQuarantine(destination);
    return destination;
}

// An older copy of this same application makes way (to the Trash); anything else stays, and
// the move fails.
std::optional<InstallLocation::Error> InstallLocationOffer::clearDestination(
    const Path &destination, const std::optional<std::string> &bundleIdentifier)
{
    const auto existing = m_location.itemAt(destination);
    if (!existing)
        return std::nullopt;
    // An application without an identifier of its own cannot claim the item as an older copy, so
    // the item stays and the name clash is reported.
    if (bundleIdentifier && existing->bundleIdentifier == bundleIdentifier)
        return m_location.moveToTrash(destination);
    return fileExistsError(destination);
}

// A disk image, or a place the user may not change, is copied from; otherwise the application is
// moved, falling back to a copy whose error is the one reported.
std::optional<InstallLocation::Error> InstallLocationOffer::moveOrCopy(
    const Path &source, const Path &destination)
{
    // The move is tried only when both checks pass. It answers an error or nothing, so "!" means
    // that it worked; its error is dropped and the copy decides the result.
    if (!m_location.isOnDiskImage(source) && m_location.isDeletable(source)
        && !m_location.move(source, destination))
        return std::nullopt;
    return m_location.copy(source, destination);
}

std::optional<InstallLocation::Error> InstallLocationOffer::relaunch(const Path &newLocation)
{
    // The shell must be started while this process still lives, and it waits for this process's
    // identifier to go. On a failed start the method returns before the exit, so the caller can
    // still show an alert.
    if (auto error = m_location.spawnInNewSession(relaunchArguments(
            m_location.processIdentifier(), m_location.openCommand(), newLocation)))
        return error;
    m_location.exitProcess();
    return std::nullopt;
}

} // namespace tarnwick
