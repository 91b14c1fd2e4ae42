/*
 * Keeps a list of files and works out where each one is now, from its bookmark first and its
 * stored path second. New items enter through insert or merge, which both filter by key so that a
 * listed file is not added again. locate changes nothing itself: a caller gathers its answers into
 * a patch, and apply writes back only entries whose item still holds the bookmark that was
 * examined. mergeEarlier takes over an older list and then checks for a restart, which may empty
 * the shelf. Reading from JSON replaces bad fields with defaults and gives up only on items that
 * have neither bookmark nor path.
 */
#include <TarnwickKit/Documents/SharedShelf.h>

#include <TarnwickKit/Foundation/ContentUUID.h>
#include <TarnwickKit/Calendar/MeetingLinkDetector.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Support/Base64.h>
#include <TarnwickPlatform/Devices/BootIdentity.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tarnwick {

namespace {

namespace fs = std::filesystem;
using JSON = nlohmann::json;
using Item = SharedShelf::Item;
using Location = SharedShelf::Location;

constexpr std::string_view privatePrefix = "/private";
constexpr std::string_view privateFolders[] = { "/var", "/tmp", "/etc" };
constexpr std::string_view uptimeFile = "/proc/uptime";

// Matches whole folder names only: "/private/var/x" becomes "/var/x", while "/private/variable"
// stays as it is because a slash or the end must follow.
std::string withoutPrivate(std::string path)
{
    for (const auto folder : privateFolders) {
        const std::string prefixed = std::string(privatePrefix) + std::string(folder);
        if (path == prefixed || path.starts_with(prefixed + "/"))
            return path.substr(privatePrefix.size());
    }
    return path;
}

std::string withoutTrailingSeparator(std::string path)
{
    // The size test keeps the root "/" from being cut down to an empty string.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string lastComponent(std::string_view path)
{
    // The separator goes first because filename() of a path ending in a slash is empty: "/a/b/"
    // has to give "b".
    return fs::path(withoutTrailingSeparator(std::string(path))).filename().string();
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The four-iterator form of std::equal also compares lengths, so a mere prefix does not match.
    // The casts are needed because std::tolower is undefined for negative char values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x))
            == std::tolower(static_cast<unsigned char>(y));
    });
}

// The local path a file URL names; nothing for any other URL.
std::optional<std::string> filePath(std::string_view url)
{
    const auto parts = LinkDetector::parse(url);
    if (!parts || !equalsIgnoringCase(parts->scheme, "file"))
        return std::nullopt;
    // A file URL may leave its host out, leave it empty or say localhost; any other host names a
    // file on another machine, which has no local path.
    if (parts->host && !parts->host->empty() && !equalsIgnoringCase(*parts->host, "localhost"))
        return std::nullopt;
    if (!parts->path.starts_with('/'))
        return std::nullopt;
    return parts->path;
}

bool isTrashName(const std::string &name)
{
    if (name == ".Trash" || name == ".Trashes")
        return true;
    // Accepts the prefix followed by digits alone: ".Trash-1000" passes, ".Trash-" and
    // ".Trash-old" do not.
    constexpr std::string_view perUser = ".Trash-";
    if (!name.starts_with(perUser) || name.size() == perUser.size())
        return false;
    return std::all_of(name.begin() + perUser.size(), name.end(),
        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A missing key and a value that cannot be read as text both come out as nothing, so callers need
// one fallback for the two cases. The other optional readers below work the same way.
std::optional<std::string> optionalString(const JSON &json, std::string_view key)
{
    const auto *field = SharedJSON::field(json, key);
    return field ? SharedJSON::string(*field) : std::nullopt;
}

std::optional<SharedShelf::Bytes> optionalBytes(const JSON &json, std::string_view key)
{
    const auto text = optionalString(json, key);
    return text ? Base64::decode(*text) : std::nullopt;
}

std::optional<bool> optionalBoolean(const JSON &json, std::string_view key)
{
    const auto *field = SharedJSON::field(json, key);
    return field ? SharedJSON::boolean(*field) : std::nullopt;
}

std::optional<Date> optionalDate(const JSON &json, std::string_view key)
{
    const auto *field = SharedJSON::field(json, key);
    return field ? SharedJSON::date(*field) : std::nullopt;
}

std::optional<UUID> optionalUUID(const JSON &json, std::string_view key)
{
    const auto *field = SharedJSON::field(json, key);
    return field ? SharedJSON::uuid(*field) : std::nullopt;
}

// Drops the reason for a failure and keeps only the value, which is the form the array readers
// further down take for each element.
template<typename Value>
std::optional<Value> decoded(const std::variant<Value, ShelfDecodingError> &result)
{
    if (const auto *value = std::get_if<Value>(&result))
        return *value;
    return std::nullopt;
}

std::optional<double> systemUptime()
{
    const auto text = AtomicFile::read(uptimeFile);
    if (!text)
        return std::nullopt;
    // The file holds two numbers and strtod stops at the space after the first, the seconds since
    // boot. An end pointer that has not moved means there was no number at all.
    char *end = nullptr;
    const double seconds = std::strtod(text->c_str(), &end);
    if (end == text->c_str() || !std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

// Nothing could be resolved, or the resolved file could not be reached.
Location unresolved(
    const Item &item, const std::optional<FileError> &error, const FilePlaces &places)
{
    // Asked before the error is looked at, since a file on an unmounted volume fails to resolve
    // too and must not be reported as gone.
    if (item.isWaiting(places))
        return { Location::Waiting {} };
    if (error && SharedShelf::isUnseenError(*error))
        return { Location::Unseen {} };
    return { Location::Gone {} };
}

// As it starts out, with neither path nor error, it stands for an item that has no bookmark to
// resolve.
struct Resolved
{
    std::optional<fs::path> path;
    bool isStale = false;
    std::optional<FileError> error;
};

Resolved resolveBookmark(const SharedShelf::Bytes &bytes, const FilePlaces &places)
{
    const auto bookmark = FileBookmark::decode(bytes);
    // Undecodable bytes are reported as a corrupt file, which isUnseenError does not count as a
    // lack of permission. The item is then gone unless its volume is missing or its stored path
    // still leads to a file.
    if (!bookmark)
        return { std::nullopt, false,
            FileError { FileError::Domain::file, FileError::readCorruptFile, {} } };
    const auto resolution = bookmark->resolve(places);
    if (const auto *error = std::get_if<FileError>(&resolution))
        return { std::nullopt, false, *error };
    const auto &found = std::get<FileBookmark::Resolution>(resolution);
    return { found.path, found.isStale, std::nullopt };
}

} // namespace

SharedShelf::SharedShelf(std::vector<Item> items, bool keepsAfterRestart,
    std::optional<Date> bootTime, std::optional<std::string> bootSession,
    std::vector<std::string> merged)
    : items(std::move(items))
    , keepsAfterRestart(keepsAfterRestart)
    , bootTime(bootTime)
    , bootSession(std::move(bootSession))
    , merged(std::move(merged))
{
}

std::optional<Item> Item::make(std::string_view url, bool made, Date added)
{
    const auto path = filePath(url);
    if (!path)
        return std::nullopt;
    const auto bookmark = FileBookmark::make(*path);
    if (!bookmark)
        return std::nullopt;
    // The name comes from the path as the URL gave it, the stored path from the resolved one, so a
    // symbolic link keeps its own name while its key is that of its target. The id is random,
    // which leaves the key to reveal that a file was added twice.
    return Item { UUID::random(), bookmark->encoded(), lastComponent(*path), added, made,
        SharedShelf::standardPath(*path) };
}

std::string Item::key() const
{
    return path ? *path : id.uuidString();
}

bool Item::isWaiting(const FilePlaces &places) const
{
    // The bookmark is decoded only when no path is stored. An item that yields no path either way
    // does not count as waiting.
    const auto tested = path ? path : SharedShelf::bookmarkPath(bookmark);
    return tested && places.isOnMissingVolume(*tested);
}

std::variant<Item, ShelfDecodingError> Item::decode(const JSON &json)
{
    if (!json.is_object())
        return ShelfDecodingError { "", "An item is not an object" };
    Item item;
    // Text that is not base64 ends up as an empty bookmark, which is still acceptable if the item
    // has a path.
    item.bookmark = optionalBytes(json, "bookmark").value_or("");
    item.path = optionalString(json, "path");
    // An empty path is treated as absent; otherwise it would pass the next check and serve as the
    // item's key.
    if (item.path && item.path->empty())
        item.path.reset();
    if (item.bookmark.empty() && !item.path)
        return ShelfDecodingError { "bookmark", "An item needs a bookmark or a path" };
    // An item stored without an id gets one computed from its content instead of a random one. The
    // argument of value_or is evaluated even when an id was read, so the path may be dereferenced
    // here only because the check above ensures there is one whenever the bookmark is empty.
    item.id
        = optionalUUID(json, "id")
              .value_or(SharedShelf::stableID(item.bookmark.empty() ? *item.path : item.bookmark));
    item.name = optionalString(json, "name").value_or(item.path ? lastComponent(*item.path) : "");
    item.added = optionalDate(json, "added").value_or(SharedJSON::distantPast);
    item.made = optionalBoolean(json, "made").value_or(false);
    return item;
}

JSON Item::encoded() const
{
    // Bookmarks are raw bytes and JSON strings must be valid UTF-8, hence the base64 text.
    JSON json = { { "id", id.uuidString() }, { "bookmark", Base64::encode(bookmark) },
        { "name", name }, { "added", SharedJSON::dateValue(added) }, { "made", made } };
    if (path)
        json["path"] = *path;
    return json;
}

SharedShelf::Boot SharedShelf::Boot::current()
{
    const Date now = Clock::system().now();
    const auto time = BootIdentity::bootTime();
    // Without a recorded boot time it is worked out backwards: at 10:00:00 with an uptime of 3600
    // seconds, the boot was at 09:00:00.
    return { time ? *time : now.adding(-systemUptime().value_or(0)), BootIdentity::bootID() };
}

std::string SharedShelf::standardPath(const fs::path &path)
{
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and accepts a missing remainder.
    // With the error argument it reports failure instead of throwing, and the path is then only
    // tidied as text.
    auto resolved = fs::weakly_canonical(path, error);
    if (error)
        resolved = path;
    return withoutPrivate(withoutTrailingSeparator(resolved.lexically_normal().string()));
}

UUID SharedShelf::stableID(std::string_view bytes)
{
    return ContentUUID::of(bytes);
}

std::vector<Item> SharedShelf::insert(const std::vector<Item> &newItems)
{
    // Filtered before the list changes, as newByKey compares against the current items. The new
    // ones keep their order among themselves.
    auto taken = newByKey(newItems);
    items.insert(items.begin(), taken.begin(), taken.end());
    return taken;
}

void SharedShelf::remove(const std::set<UUID> &ids)
{
    std::erase_if(items, [&](const Item &item) { return ids.contains(item.id); });
}

bool SharedShelf::noteBoot(const Boot &boot, double tolerance)
{
    // Session ids decide alone when both sides have one, however close the boot times are.
    // Otherwise the times are compared: with a tolerance of 60, boots 45 seconds apart are the
    // same and boots 61 seconds apart are not. A match returns early and leaves the recorded
    // values untouched.
    if (boot.session && bootSession) {
        if (*boot.session == *bootSession)
            return false;
    } else if (bootTime && std::abs(boot.time.secondsSince(*bootTime)) <= tolerance) {
        return false;
    }
    // The first boot ever recorded has nothing to be compared with, so it does not empty the shelf
    // even when items are not kept after a restart.
    const bool recordedBefore = bootTime || bootSession;
    const bool removes = recordedBefore && !keepsAfterRestart && !items.empty();
    if (removes)
        items.clear();
    bootTime = boot.time;
    bootSession = boot.session;
    return removes;
}

// Tries the bookmark, then the stored path, and only then rules on trash and reachability. The
// error from a failed bookmark is kept, so that a lack of permission can still be told from a
// missing file when the path does not help either.
Location SharedShelf::locate(const Item &item, const FilePlaces &places)
{
    Resolved resolved;
    if (!item.bookmark.empty())
        resolved = resolveBookmark(item.bookmark, places);
    // checkReachable returns an error or nothing, so the negation means the file can be reached.
    // Marking the result stale makes the code below create a new bookmark in place of the one that
    // failed.
    if (!resolved.path && item.path && !FileBookmark::checkReachable(*item.path)) {
        resolved.path = *item.path;
        resolved.isStale = true;
    }
    if (!resolved.path)
        return unresolved(item, resolved.error, places);
    // A file in the trash can usually still be reached, so this has to come before the
    // reachability check to count as gone.
    if (isInTrash(*resolved.path, places))
        return { Location::Gone {} };
    if (const auto error = FileBookmark::checkReachable(*resolved.path))
        return unresolved(item, error, places);
    Location::Found found { *resolved.path, std::nullopt };
    // If no new bookmark can be made the file is still found, just without a replacement.
    if (resolved.isStale) {
        if (const auto fresh = FileBookmark::make(*resolved.path))
            found.refreshed = fresh->encoded();
    }
    return { found };
}

bool SharedShelf::isInTrash(const fs::path &url, const FilePlaces &places)
{
    // Looks at every component, so a file deep inside a trashed folder counts as well.
    return std::any_of(url.begin(), url.end(), [](const fs::path &component) {
        return isTrashName(component.string());
    }) || places.isInHomeTrash(url);
}

bool SharedShelf::isUnseenError(const FileError &error)
{
    using Domain = FileError::Domain;
    if (error.domain == Domain::file
        && (error.code == FileError::readNoPermission
            || error.code == FileError::writeNoPermission))
        return true;
    if (error.domain == Domain::posix && (error.code == EPERM || error.code == EACCES))
        return true;
    // Follows the chain of causes, since a permission error may be wrapped in a more general one.
    return error.underlying && isUnseenError(*error.underlying);
}

std::optional<std::string> SharedShelf::bookmarkPath(std::string_view bookmark)
{
    const auto decoded = FileBookmark::decode(bookmark);
    if (!decoded)
        return std::nullopt;
    // Tidies the path held in the bookmark as text alone. Unlike standardPath it resolves no
    // symbolic links, so the two can differ for the same file.
    return withoutPrivate(withoutTrailingSeparator(decoded->path.lexically_normal().string()));
}

std::unordered_set<std::string> SharedShelf::heldPaths() const
{
    std::unordered_set<std::string> paths;
    for (const auto &item : items) {
        // Both paths go in because an item's stored path and the one in its bookmark may differ,
        // and madeLeaving must recognise the file by either.
        if (item.path)
            paths.insert(*item.path);
        if (auto path = bookmarkPath(item.bookmark))
            paths.insert(std::move(*path));
    }
    return paths;
}

// Finds the items flagged as made that the newer shelf no longer holds by id, stored path or
// bookmark path. A file removed and added again under another id is therefore not leaving.
std::vector<Item> SharedShelf::madeLeaving(const SharedShelf &older, const SharedShelf &newer)
{
    std::unordered_set<UUID> ids;
    for (const auto &item : newer.items)
        ids.insert(item.id);
    const auto known = newer.heldPaths();
    const auto isStillThere = [&](const Item &item) {
        if (ids.contains(item.id) || (item.path && known.contains(*item.path)))
            return true;
        const auto path = item.bookmark.empty() ? std::nullopt : bookmarkPath(item.bookmark);
        return path && known.contains(*path);
    };
    std::vector<Item> leaving;
    for (const auto &item : older.items) {
        if (item.made && !isStillThere(item))
            leaving.push_back(item);
    }
    return leaving;
}

void SharedShelf::apply(const Patch &patch)
{
    if (patch.isEmpty())
        return;
    // The patch rests on an earlier look at the shelf. An item whose bookmark has changed since
    // then is left alone, because the verdict was about the old one.
    std::erase_if(items, [&](const Item &item) {
        const auto gone = patch.gone.find(item.id);
        return gone != patch.gone.end() && gone->second == item.bookmark;
    });
    for (auto &item : items) {
        const auto found = patch.found.find(item.id);
        if (found == patch.found.end() || found->second.lookedAt != item.bookmark)
            continue;
        // The old bookmark stays when the patch brings none, whereas name and path are always
        // overwritten.
        if (found->second.bookmark)
            item.bookmark = *found->second.bookmark;
        item.name = found->second.name;
        item.path = found->second.path;
    }
}

std::vector<Item> SharedShelf::mergeEarlier(SharedDocument<SharedShelf> &document,
    std::string_view source, const Boot &boot, const EarlierProvider &provider)
{
    // The provider is called here, outside the change, and only if the source has not been taken
    // over yet.
    const auto &merged = document.value().merged;
    std::optional<Earlier> earlier;
    if (std::find(merged.begin(), merged.end(), source) == merged.end())
        earlier = provider();
    // Shared, as a change the document keeps runs again later.
    const auto taken = std::make_shared<std::vector<Item>>();
    // The source is copied into a string because the change may outlive the caller's view. Merging
    // comes before the boot check so that a keepsAfterRestart setting brought by the earlier shelf
    // already decides whether a restart empties the list.
    document.update([taken, earlier, source = std::string(source), boot](SharedShelf &shelf) {
        if (earlier)
            *taken = shelf.merge(*earlier, source);
        shelf.noteBoot(boot, bootTolerance);
    });
    return *taken;
}

std::vector<Item> SharedShelf::merge(const Earlier &earlier, std::string_view source)
{
    // Tested again although mergeEarlier has looked already, since the stored change may run on a
    // shelf that has this source by then.
    if (std::find(merged.begin(), merged.end(), source) != merged.end())
        return {};
    // Recorded even if no item turns out to be new, so an empty earlier shelf is not asked for
    // again.
    merged.emplace_back(source);
    if (earlier.keepsAfterRestart)
        keepsAfterRestart = *earlier.keepsAfterRestart;
    auto taken = newByKey(earlier.items);
    // Earlier items go to the back, behind what is already on the shelf, whereas insert puts its
    // items in front.
    items.insert(items.end(), taken.begin(), taken.end());
    return taken;
}

std::variant<SharedShelf::EarlierEntry, ShelfDecodingError> SharedShelf::EarlierEntry::decode(
    const JSON &json)
{
    if (!json.is_object())
        return ShelfDecodingError { "", "An entry is not an object" };
    const auto bookmarkText = optionalString(json, "bookmark");
    if (!bookmarkText)
        return ShelfDecodingError { "bookmark", "No bookmark" };
    auto bookmark = Base64::decode(*bookmarkText);
    if (!bookmark)
        return ShelfDecodingError { "bookmark", "A bookmark that is not base64 text" };
    // Stricter than Item::decode: an entry has no path to fall back on, so without bookmark bytes
    // there is nothing to find the file by.
    if (bookmark->empty())
        return ShelfDecodingError { "bookmark", "An empty bookmark" };
    return EarlierEntry { optionalUUID(json, "id"), std::move(*bookmark),
        optionalString(json, "name"), optionalBoolean(json, "made"), optionalDate(json, "added"),
        optionalBoolean(json, "scoped") };
}

std::vector<SharedShelf::EarlierEntry> SharedShelf::decodeEarlierEntries(std::string_view bytes)
{
    const auto json = SharedJSON::parse(bytes);
    if (!json || !json->is_array())
        return {};
    return DayLenient::decodeArray(
        &*json, [](const JSON &element) { return decoded(EarlierEntry::decode(element)); });
}

std::vector<Item> SharedShelf::earlierItems(std::string_view bytes, Date now)
{
    const auto entries = decodeEarlierEntries(bytes);
    std::vector<Item> earlier;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto &entry = entries[index];
        auto path = bookmarkPath(entry.bookmark);
        auto name = path ? lastComponent(*path) : entry.name.value_or("");
        // Undated entries are spaced one second apart by position: the first gets now, the second
        // now minus 1, the third now minus 2. Their dates thus keep the list's order, newest
        // first.
        earlier.push_back({ entry.id.value_or(stableID(entry.bookmark)), entry.bookmark,
            std::move(name), entry.added.value_or(now.adding(-static_cast<double>(index))),
            entry.made.value_or(false), std::move(path) });
    }
    return earlier;
}

std::map<UUID, SharedShelf::Bytes> SharedShelf::scopedBookmarks(std::string_view bytes)
{
    std::map<UUID, Bytes> bookmarks;
    for (const auto &entry : decodeEarlierEntries(bytes)) {
        // Uses the same id rule as earlierItems, so these keys match the ids of the items made
        // from the same bytes. For a repeated id, emplace keeps the first bookmark.
        if (entry.scoped.value_or(false))
            bookmarks.emplace(entry.id.value_or(stableID(entry.bookmark)), entry.bookmark);
    }
    return bookmarks;
}

std::optional<SharedShelf> SharedShelf::fromJSON(const JSON &json)
{
    if (!json.is_object())
        return std::nullopt;
    SharedShelf shelf;
    if (const auto *version = SharedJSON::field(json, "version"))
        shelf.version = SharedJSON::integer(*version).value_or(currentVersion);
    shelf.items = DayLenient::decodeArray(SharedJSON::field(json, "items"),
        [](const JSON &element) { return decoded(Item::decode(element)); });
    // Defaults to keeping, so a missing or unreadable setting does not let a restart empty the
    // shelf.
    shelf.keepsAfterRestart = optionalBoolean(json, "keepsAfterRestart").value_or(true);
    shelf.bootTime = optionalDate(json, "bootTime");
    shelf.bootSession = optionalString(json, "bootSession");
    if (const auto *merged = SharedJSON::field(json, "merged"))
        shelf.merged = SharedJSON::strings(*merged).value_or(std::vector<std::string> {});
    return shelf;
}

void SharedShelf::toJSON(JSON &json) const
{
    JSON encodedItems = JSON::array();
    for (const auto &item : items)
        encodedItems.push_back(item.encoded());
    json = { { "version", version }, { "items", std::move(encodedItems) },
        { "keepsAfterRestart", keepsAfterRestart }, { "merged", merged } };
    // Unknown boot values are left out altogether, and fromJSON reads the missing keys back as
    // nothing.
    if (bootTime)
        json["bootTime"] = SharedJSON::dateValue(*bootTime);
    if (bootSession)
        json["bootSession"] = *bootSession;
}

std::vector<Item> SharedShelf::newByKey(const std::vector<Item> &candidates) const
{
    std::unordered_set<std::string> keys;
    for (const auto &item : items)
        keys.insert(item.key());
    std::vector<Item> taken;
    for (const auto &candidate : candidates) {
        // The set starts with the shelf's own keys and grows with each candidate, so one test
        // catches both kinds of duplicate. With "/a" on the shelf, the candidates "/a", "/b", "/b"
        // yield a single "/b".
        if (keys.insert(candidate.key()).second)
            taken.push_back(candidate);
    }
    return taken;
}

} // namespace tarnwick
