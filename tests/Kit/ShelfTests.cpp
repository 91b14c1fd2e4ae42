/*
 * Checks the shelf as a value, without a document store around it: inserting and removing, the
 * rule for a new boot, tolerant JSON reading, path folding and making items from file URLs. Items
 * are told apart by a key, which is the path if there is one and the id otherwise; inserting
 * relies on it to skip duplicates. Ids missing from the JSON are derived from an item's content,
 * so that reading the same text again gives the same ids. Some of the path and item tests create
 * real files and links in the test home.
 */
#include <Support/TestEnvironment.h>

#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickKit/Documents/SharedShelf.h>
#include <TarnwickPlatform/Support/Base64.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

using Item = SharedShelf::Item;
using Boot = SharedShelf::Boot;

// Braced values are evaluated from left to right, so the file name is taken from path before the
// last one moves it away. With the move placed earlier, the name could come out empty.
Item pathItem(std::string path, std::string_view id)
{
    return { UUID::fromString(id).value(), "", fs::path(path).filename().string(), Date { 0 },
        false, std::move(path) };
}

// Without a path, key() falls back to the id, which the tests for pathless items rely on.
Item idItem(std::string_view id)
{
    return { UUID::fromString(id).value(), "bytes", "", Date { 0 }, false, std::nullopt };
}

std::vector<std::string> keys(const std::vector<Item> &items)
{
    std::vector<std::string> keys;
    for (const auto &item : items)
        keys.push_back(item.key());
    return keys;
}

// Malformed text and a refused document both throw here, which ends the calling test as failed.
SharedShelf shelfFrom(std::string_view text)
{
    return SharedShelf::fromJSON(nlohmann::json::parse(text)).value();
}

constexpr std::string_view idA = "00000000-0000-0000-0000-00000000000A";
constexpr std::string_view idB = "00000000-0000-0000-0000-00000000000B";
constexpr std::string_view idC = "00000000-0000-0000-0000-00000000000C";
constexpr std::string_view idNowhere = "00000000-0000-0000-0000-00000000000D";

TEST(ShelfValue, InsertPutsNewKeysInFrontAndSkipsKnownOnes)
{
    SharedShelf shelf({ pathItem("/a", idA), pathItem("/b", idB) }, true, {}, {}, {});
    // /c and /d share an id but have different paths, so both go in. /a is known by its path
    // although its id is new, and the second /c repeats one from the same call. The new items keep
    // their order in front of the old ones.
    const auto added = shelf.insert({ pathItem("/c", idC), pathItem("/d", idC),
        pathItem("/a", "00000000-0000-0000-0000-0000000000FF"), pathItem("/c", idA) });
    EXPECT_EQ(keys(added), (std::vector<std::string> { "/c", "/d" }));
    EXPECT_EQ(keys(shelf.items), (std::vector<std::string> { "/c", "/d", "/a", "/b" }));

    SharedShelf pathless;
    // No paths here, so the ids decide and the third item is a repeat of the first.
    pathless.insert({ idItem(idA), idItem(idB), idItem(idA) });
    EXPECT_EQ(
        keys(pathless.items), (std::vector<std::string> { std::string(idA), std::string(idB) }));
}

TEST(ShelfValue, RemovingTakesItemsOnlyAndLeavesTheRest)
{
    SharedShelf shelf({ pathItem("/a", idA), pathItem("/b", idB), pathItem("/c", idC) }, false,
        Date { 5 }, "session", { "bar" });
    // /b is removed, and the id that matches no item is passed over.
    shelf.remove({ UUID::fromString(idB).value(), UUID::fromString(idNowhere).value() });
    EXPECT_EQ(keys(shelf.items), (std::vector<std::string> { "/a", "/c" }));
    const auto before = shelf;
    // Emptying touches the items alone. The merged sources stay recorded, so a source is not taken
    // over again just because the shelf was cleared.
    shelf.removeAll();
    EXPECT_TRUE(shelf.items.empty());
    EXPECT_EQ(shelf.keepsAfterRestart, before.keepsAfterRestart);
    EXPECT_EQ(shelf.bootTime, before.bootTime);
    EXPECT_EQ(shelf.bootSession, before.bootSession);
    EXPECT_EQ(shelf.merged, before.merged);
}

TEST(ShelfValue, TheNewBootRule)
{
    struct Case
    {
        const char *name;
        std::optional<Date> storedTime;
        std::optional<std::string> storedSession;
        Boot boot;
        bool keeps;
        bool emptied;
        bool recorded; // the boot fields became the given boot's
    };
    const Date t { 1'000'000 };
    // If both sides have a session, it decides alone: an hour apart is still the same boot, and
    // the same time with another session is a new one. Otherwise the times are compared in either
    // direction, with 60 s accepted and 61 s not. Without a stored time the boot is recorded but
    // nothing is emptied, and a shelf that keeps its items only records the new boot.
    const Case cases[] = {
        { "same session, an hour apart", t, "A", { t.adding(3600), "A" }, false, false, false },
        { "other session, same time", t, "A", { t, "B" }, false, true, true },
        { "no stored session, 30 s apart", t, std::nullopt, { t.adding(30), "B" }, false, false,
            false },
        { "60 s apart", t, std::nullopt, { t.adding(60), std::nullopt }, false, false, false },
        { "61 s apart", t, std::nullopt, { t.adding(-61), std::nullopt }, false, true, true },
        { "first check", std::nullopt, std::nullopt, { t, "A" }, false, false, true },
        { "new boot, kept after restart", t, "A", { t, "B" }, true, false, true },
        { "new boot without a session", t, "A", { t.adding(600), std::nullopt }, false, true,
            true },
    };
    for (const auto &c : cases) {
        SharedShelf shelf({ pathItem("/a", idA) }, c.keeps, c.storedTime, c.storedSession, {});
        // The return value says whether the shelf was emptied, not whether the boot is new: the
        // kept shelf meets a new boot and returns false.
        EXPECT_EQ(shelf.noteBoot(c.boot, SharedShelf::bootTolerance), c.emptied) << c.name;
        EXPECT_EQ(shelf.items.empty(), c.emptied) << c.name;
        // Both fields must match for the boot to count as recorded. In the first row the session
        // is equal, but the stored time is still t and not t + 3600, so the comparison is false as
        // expected.
        const Boot stored { shelf.bootTime.value_or(Date {}), shelf.bootSession };
        EXPECT_EQ(stored == c.boot, c.recorded) << c.name;
    }
}

TEST(ShelfValue, TheBootIdentityIsTheKernelsBootTimeAndBootID)
{
    const auto boot = Boot::current();
    EXPECT_GT(boot.time.secondsSince1970, 0);
    EXPECT_LE(boot.time.secondsSince1970, Clock::system().now().secondsSince1970);
    if (!fs::exists("/proc/sys/kernel/random/boot_id"))
        GTEST_SKIP() << "this kernel publishes no boot id";
    // The kernel gives the boot id as UUID text: 32 hex digits and 4 hyphens.
    EXPECT_EQ(boot.session.value_or("").size(), 36u);
}

TEST(ShelfReading, IsLenientKeyByKeyAndItemByItem)
{
    // Five entries leave three items: the second has neither bookmark nor path, and the last is
    // not an object. The third survives on its bookmark, with its empty path read as none; the
    // fourth survives on its path, as its bookmark is not Base64. At the top level a value of the
    // wrong type falls back to its default, and the 2 in merged empties that whole list.
    const auto shelf = shelfFrom(R"({"items":[
        {"bookmark":"","path":"/Users/a/Report.pdf"},
        {"bookmark":""},
        {"bookmark":"Ym9vaw==","name":7,"added":"soon","made":1,"path":""},
        {"bookmark":"!!","path":"/tmp/x","id":"not a uuid"},
        3],
        "keepsAfterRestart":"yes","merged":["bar",2],"bootTime":"x","bootSession":5})");
    EXPECT_EQ(shelf.version, 1);
    EXPECT_TRUE(shelf.keepsAfterRestart);
    EXPECT_TRUE(shelf.merged.empty());
    EXPECT_FALSE(shelf.bootTime);
    EXPECT_FALSE(shelf.bootSession);
    ASSERT_EQ(shelf.items.size(), 3u);

    const auto &byPath = shelf.items[0];
    EXPECT_EQ(byPath.name, "Report.pdf");
    EXPECT_EQ(byPath.id, SharedShelf::stableID("/Users/a/Report.pdf"));
    EXPECT_EQ(byPath.added, SharedJSON::distantPast);
    EXPECT_FALSE(byPath.made);

    const auto &byBookmark = shelf.items[1];
    EXPECT_EQ(byBookmark.bookmark, "book");
    EXPECT_EQ(byBookmark.id, SharedShelf::stableID("book"));
    EXPECT_EQ(byBookmark.name, "");
    EXPECT_FALSE(byBookmark.path);

    EXPECT_EQ(shelf.items[2].bookmark, "");
    EXPECT_EQ(shelf.items[2].path, "/tmp/x");
    // A missing bookmark key reads like an empty one, and the id again comes from the path, so it
    // equals the one above.
    EXPECT_EQ(shelfFrom(R"({"items":[{"path":"/Users/a/Report.pdf"}]})").items[0].id, byPath.id);

    EXPECT_EQ(
        std::get<ShelfDecodingError>(Item::decode(nlohmann::json::parse(R"({"bookmark":""})"))),
        (ShelfDecodingError { "bookmark", "An item needs a bookmark or a path" }));
    EXPECT_FALSE(SharedShelf::fromJSON(nlohmann::json::parse("[]")));
}

TEST(ShelfReading, WritesWhatItReads)
{
    // The length of 2 is needed, since a string built from the literal alone would end at the zero
    // byte. The bytes are not valid UTF-8 either, so they test that bookmarks travel as Base64.
    SharedShelf shelf({ { UUID::fromString(idA).value(), std::string("\0\xff", 2), "Report.pdf",
                            Date { 1e9 }, true, "/Users/a/Report.pdf" },
                          idItem(idB) },
        false, Date { 1.7e9 }, "A", { "bar", "jetty" });
    nlohmann::json json;
    shelf.toJSON(json);
    EXPECT_EQ(SharedShelf::fromJSON(json), shelf);
    EXPECT_EQ(json["items"][0]["bookmark"], Base64::encode(std::string("\0\xff", 2)));
    EXPECT_FALSE(json["items"][1].contains("path"));

    SharedShelf fresh;
    // json still holds the previous shelf; the text below shows that toJSON replaces it completely
    // and writes no keys for unset boot fields.
    fresh.toJSON(json);
    EXPECT_EQ(SharedJSON::encode(json),
        R"({"items":[],"keepsAfterRestart":true,"merged":[],"version":1})");
}

TEST(ShelfPaths, StandardPathsFoldDotsAndPrivate)
{
    // /private is removed only before the whole components var, tmp or etc, so /private/tmpfiles
    // stays. The last path does not exist and is still folded: x and its .. cancel out, and the
    // dot and the final slash disappear.
    const std::pair<const char *, const char *> cases[] = {
        { "/private/var/folders/q1/T/a.png", "/var/folders/q1/T/a.png" },
        { "/private/tmp", "/tmp" },
        { "/private/etc/hosts", "/etc/hosts" },
        { "/private/tmpfiles/a", "/private/tmpfiles/a" },
        { "/private/Users/a", "/private/Users/a" },
        { "/nonexistent/x/../y/./z/", "/nonexistent/y/z" },
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(SharedShelf::standardPath(path), expected) << path;

    const auto home = test::testHome();
    fs::create_directories(home / "real");
    fs::create_directory_symlink(home / "real", home / "link");
    // a.txt does not exist, yet the link before it is resolved. The expected value applies
    // canonical to the folder alone, because it throws for a missing path.
    EXPECT_EQ(SharedShelf::standardPath(home / "link/a.txt"),
        (fs::canonical(home / "real") / "a.txt").string());
}

TEST(ShelfPaths, StableIDsFollowTheBytes)
{
    const auto id = SharedShelf::stableID("book");
    EXPECT_EQ(id, SharedShelf::stableID("book"));
    EXPECT_NE(id, SharedShelf::stableID("boom"));
    // The upper half of byte 6 holds the UUID version, 5 for ids computed from a name, and the top
    // two bits of byte 8 hold the variant, binary 10.
    EXPECT_EQ(id.bytes()[6] >> 4, 5);
    EXPECT_EQ(id.bytes()[8] >> 6, 2);
}

TEST(ShelfItems, AreMadeFromFileURLsOfFilesThatExist)
{
    const auto folder = test::testHome() / "Drop Box";
    fs::create_directories(folder);
    std::ofstream(folder / "Report 1.pdf") << "report";
    fs::create_symlink(folder / "Report 1.pdf", folder / "Alias.pdf");
    // Only spaces are escaped, which is enough for the names used here. The search starts over
    // after each replacement and ends because %20 contains no space.
    const auto fileURL = [](std::string path) {
        for (auto space = path.find(' '); space != std::string::npos; space = path.find(' '))
            path.replace(space, 1, "%20");
        return "file://" + path;
    };
    const std::string url = fileURL((folder / "Report 1.pdf").string());

    const auto item = Item::make(url, false, Date { 42 }).value();
    EXPECT_EQ(item.name, "Report 1.pdf");
    EXPECT_EQ(item.path, fs::canonical(folder / "Report 1.pdf").string());
    EXPECT_EQ(item.added, Date { 42 });
    EXPECT_FALSE(item.made);
    EXPECT_EQ(SharedShelf::bookmarkPath(item.bookmark), item.path);
    // An item made from a URL gets a fresh id each time, unlike one read from JSON without an id.
    EXPECT_NE(Item::make(url, false, Date { 42 })->id, item.id);

    // The name comes from the link as it was dropped, the path from the file it points to.
    const auto alias = Item::make(fileURL((folder / "Alias.pdf").string()), true, Date {}).value();
    EXPECT_EQ(alias.name, "Alias.pdf");
    EXPECT_EQ(alias.path, item.path);

    for (const std::string &other :
        { std::string("https://example.com/a.pdf"), fileURL((folder / "missing.pdf").string()),
            "file://elsewhere" + url.substr(7), std::string("not a url") })
        EXPECT_FALSE(Item::make(other, false, Date {})) << other;
}

} // namespace
