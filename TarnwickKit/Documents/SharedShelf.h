#pragma once

#include <TarnwickKit/Foundation/UUID.h>
#include <TarnwickPlatform/Files/FileBookmark.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace tarnwick {

template<typename Value> class SharedDocument;

// Why a stored record was dropped while reading: the key at fault and what was wrong.
struct ShelfDecodingError
{
    std::string key;
    std::string description;

    friend bool operator==(const ShelfDecodingError &, const ShelfDecodingError &) = default;
};

// The value of the shared document "shelf": files kept at hand, shared by every family app. Each
// item remembers its file by bookmark (a FileBookmark's bytes) and by its normalised path.
struct SharedShelf
{
    using Bytes = std::string;

    static constexpr std::string_view documentName = "shelf";
    static constexpr std::int64_t currentVersion = 1;
    // Boot times closer than this are taken for the same boot.
    static constexpr double bootTolerance = 60;

    struct Item
    {
        UUID id;
        Bytes bookmark;
        std::string name;
        Date added;
        bool made = false;
        std::optional<std::string> path;

        // Nothing for a URL that is not a file URL or a file that gives no bookmark.
        static std::optional<Item> make(std::string_view url, bool made, Date added);

        // The stored path, else the id's text: items with equal keys are the same file.
        std::string key() const;
        // Its volume (by stored path, else by bookmark path) is one that is not mounted.
        bool isWaiting(const FilePlaces &places = FilePlaces::system()) const;

        static std::variant<Item, ShelfDecodingError> decode(const nlohmann::json &json);
        nlohmann::json encoded() const;

        friend bool operator==(const Item &, const Item &) = default;
    };

    struct Boot
    {
        Date time;
        std::optional<std::string> session;

        static Boot current();

        friend bool operator==(const Boot &, const Boot &) = default;
    };

    // What became of an item's file.
    struct Location
    {
        struct Found
        {
            // A file URL, held as its path.
            std::filesystem::path url;
            // A new bookmark, only when the old one was stale and a new one could be made.
            std::optional<Bytes> refreshed;

            friend bool operator==(const Found &, const Found &) = default;
        };
        // On a volume that is not mounted.
        struct Waiting
        {
            friend bool operator==(const Waiting &, const Waiting &) = default;
        };
        // Not to be looked at for lack of permission.
        struct Unseen
        {
            friend bool operator==(const Unseen &, const Unseen &) = default;
        };
        // Missing, unreachable or in a trash folder.
        struct Gone
        {
            friend bool operator==(const Gone &, const Gone &) = default;
        };

        std::variant<Found, Waiting, Unseen, Gone> value;

        friend bool operator==(const Location &, const Location &) = default;
    };

    // Corrections a caller may write back after locating items.
    struct Patch
    {
        struct Found
        {
            Bytes lookedAt;
            std::optional<Bytes> bookmark;
            std::string name;
            std::string path;

            friend bool operator==(const Found &, const Found &) = default;
        };

        std::map<UUID, Bytes> gone;
        std::map<UUID, Found> found;

        bool isEmpty() const { return gone.empty() && found.empty(); }

        friend bool operator==(const Patch &, const Patch &) = default;
    };

    // The source ids of the sibling apps' earlier shelves.
    struct Source
    {
        Source() = delete;
        static constexpr std::string_view jetty = "jetty";
        static constexpr std::string_view orrery = "orrery";
    };

    // An earlier shelf, as its provider hands it over.
    struct Earlier
    {
        std::vector<Item> items;
        std::optional<bool> keepsAfterRestart;
    };
    using EarlierProvider = std::function<Earlier()>;

    // One record of an earlier app's stored shelf list.
    struct EarlierEntry
    {
        std::optional<UUID> id;
        Bytes bookmark;
        std::optional<std::string> name;
        std::optional<bool> made;
        std::optional<Date> added;
        std::optional<bool> scoped;

        static std::variant<EarlierEntry, ShelfDecodingError> decode(const nlohmann::json &json);

        friend bool operator==(const EarlierEntry &, const EarlierEntry &) = default;
    };

    std::int64_t version = currentVersion;
    std::vector<Item> items;
    bool keepsAfterRestart = true;
    std::optional<Date> bootTime;
    std::optional<std::string> bootSession;
    std::vector<std::string> merged;

    SharedShelf() = default;
    SharedShelf(std::vector<Item> items, bool keepsAfterRestart, std::optional<Date> bootTime,
        std::optional<std::string> bootSession, std::vector<std::string> merged);

    // Symbolic links resolved, "." and ".." folded, and "/private/var", "/private/tmp" and
    // "/private/etc" written without "/private".
    static std::string standardPath(const std::filesystem::path &path);
    static UUID stableID(std::string_view bytes);

    // Adds the items whose keys are new, in front; returns those added.
    std::vector<Item> insert(const std::vector<Item> &newItems);
    void remove(const std::set<UUID> &ids);
    void removeAll() { items.clear(); }
    // Records a new boot; true when it emptied the shelf for it.
    bool noteBoot(const Boot &boot, double tolerance);

    // Where the item's file is now. Reads the file system; any thread.
    static Location locate(const Item &item, const FilePlaces &places = FilePlaces::system());
    static bool isInTrash(
        const std::filesystem::path &url, const FilePlaces &places = FilePlaces::system());
    static bool isUnseenError(const FileError &error);
    static std::optional<std::string> bookmarkPath(std::string_view bookmark);
    std::unordered_set<std::string> heldPaths() const;
    static std::vector<Item> madeLeaving(const SharedShelf &older, const SharedShelf &newer);
    void apply(const Patch &patch);

    // The step every user of the shelf runs when it opens the document: takes the source's
    // earlier shelf over once, and applies the new-boot rule.
    static std::vector<Item> mergeEarlier(SharedDocument<SharedShelf> &document,
        std::string_view source, const Boot &boot, const EarlierProvider &provider);
    std::vector<Item> merge(const Earlier &earlier, std::string_view source);
    static std::vector<EarlierEntry> decodeEarlierEntries(std::string_view bytes);
    static std::vector<Item> earlierItems(std::string_view bytes, Date now);
    static std::map<UUID, Bytes> scopedBookmarks(std::string_view bytes);

    static std::optional<SharedShelf> fromJSON(const nlohmann::json &json);
    void toJSON(nlohmann::json &json) const;

    friend bool operator==(const SharedShelf &, const SharedShelf &) = default;

private:
    // The candidates whose keys are neither on the shelf nor taken before them, in order.
    std::vector<Item> newByKey(const std::vector<Item> &candidates) const;
};

} // namespace tarnwick
