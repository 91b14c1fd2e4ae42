/*
 * Checks how the items of an earlier shelf enter the shared document, once for each named source,
 * and how the current boot is noted in the same step. A provider hands over the earlier shelf on
 * request; the tests count its calls and watch the revision to see that a repeated step neither
 * asks nor writes. The last group covers the stage before that, where the earlier JSON list is
 * decoded entry by entry and turned into items or scoped bookmarks.
 */
#include "SharedDocumentTestSupport.h"

#include <TarnwickKit/Documents/SharedShelf.h>
#include <TarnwickPlatform/Support/Base64.h>

using namespace tarnwick;

namespace {

using Item = SharedShelf::Item;
using Boot = SharedShelf::Boot;
using Earlier = SharedShelf::Earlier;

// Each call draws a new id, so two items with the same path can be recognised as duplicates only
// by that path.
Item item(std::optional<std::string> path, std::string bookmark = "bytes")
{
    return { UUID::random(), std::move(bookmark), "name", Date {}, false, std::move(path) };
}

class ShelfMergeTest : public test::SharedStoreTest
{
protected:
    SharedDocument<SharedShelf> openShelf()
    {
        return SharedDocument<SharedShelf>(std::string(SharedShelf::documentName), SharedShelf {});
    }

    SharedShelf::EarlierProvider provider(Earlier earlier)
    {
        // The lambda holds a copy of the earlier shelf but a pointer to the fixture, so it must
        // not outlive the test.
        return [this, earlier] {
            ++providerCalls;
            return earlier;
        };
    }

    int providerCalls = 0;
    const Boot boot { Date { 1'700'000'000 }, "A" };
};

TEST_F(ShelfMergeTest, TheFirstStepRecordsTheSourceAndTheBootAndLaterStepsWriteNothing)
{
    auto shelf = openShelf();
    EXPECT_TRUE(SharedShelf::mergeEarlier(shelf, "bar", boot, provider({})).empty());
    EXPECT_EQ(providerCalls, 1);
    EXPECT_EQ(shelf.revision(), 1);
    EXPECT_EQ(shelf.value().merged, std::vector<std::string> { "bar" });
    EXPECT_EQ(shelf.value().bootTime, boot.time);
    EXPECT_EQ(shelf.value().bootSession, boot.session);

    // A second document opened on the same store sees that "bar" is recorded and the boot is
    // unchanged, so the provider is not called and the revision stays at 1.
    auto reopened = openShelf();
    SharedShelf::mergeEarlier(reopened, "bar", boot, provider({}));
    EXPECT_EQ(providerCalls, 1);
    EXPECT_EQ(reopened.revision(), 1);
}

TEST_F(ShelfMergeTest, AStepAfterANewBootEmptiesAShelfThatIsNotKept)
{
    auto shelf = openShelf();
    SharedShelf::mergeEarlier(shelf, "bar", boot, provider({}));
    // A shelf keeps its items after a restart by default, so this must be switched off for the
    // boot to matter.
    shelf.update([](SharedShelf &value) {
        value.keepsAfterRestart = false;
        value.insert({ item("/a") });
    });
    SharedShelf::mergeEarlier(shelf, "bar", boot, provider({}));
    EXPECT_EQ(shelf.value().items.size(), 1u);
    // The source is already merged, yet the boot is still examined: an hour later with session "B"
    // is a new boot, and the item goes.
    SharedShelf::mergeEarlier(shelf, "bar", { boot.time.adding(3600), "B" }, provider({}));
    EXPECT_TRUE(shelf.value().items.empty());
    EXPECT_EQ(shelf.value().bootSession, "B");
}

TEST_F(ShelfMergeTest, TakesTheEarlierItemsOverOnceAtTheEnd)
{
    auto shelf = openShelf();
    shelf.update([](SharedShelf &value) { value.insert({ item("/on/shelf") }); });
    const auto pathless = item(std::nullopt);
    // Of the four entries, the first is on the shelf already and the last repeats the path of the
    // third. That leaves the pathless one and the first /new, which go behind the existing item,
    // so the shelf ends with three.
    const Earlier earlier { { item("/on/shelf"), pathless, item("/new"), item("/new") }, false };

    const auto taken
        = SharedShelf::mergeEarlier(shelf, SharedShelf::Source::jetty, boot, provider(earlier));
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0], pathless);
    EXPECT_EQ(taken[1], earlier.items[2]);
    const auto reread = openShelf();
    const auto &items = reread.value().items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].path, "/on/shelf");
    EXPECT_EQ(items[1], pathless);
    EXPECT_FALSE(reread.value().keepsAfterRestart);

    // A source that was merged before returns nothing and does not reach the provider, so the call
    // count stays at 1.
    EXPECT_TRUE(SharedShelf::mergeEarlier(shelf, "jetty", boot, provider(earlier)).empty());
    EXPECT_EQ(providerCalls, 1);
}

TEST_F(ShelfMergeTest, KeepsAfterRestartFollowsTheEarlierShelfOnlyWhenGiven)
{
    struct Case
    {
        std::optional<bool> given;
        std::vector<std::string> merged;
        bool expected;
    };
    // A given false is adopted, an absent value leaves the shelf's true, and in the third row the
    // source is already recorded, so even a given false has no effect. /a is on the shelf in each
    // row, hence nothing is taken.
    const Case cases[] = {
        { false, {}, false },
        { std::nullopt, {}, true },
        { false, { "orrery" }, true },
    };
    for (const auto &c : cases) {
        SharedShelf shelf({ item("/a") }, true, {}, {}, c.merged);
        const auto taken = shelf.merge({ { item("/a") }, c.given }, SharedShelf::Source::orrery);
        EXPECT_TRUE(taken.empty());
        EXPECT_EQ(shelf.keepsAfterRestart, c.expected);
        EXPECT_EQ(shelf.merged, std::vector<std::string> { "orrery" });
    }
}

TEST(ShelfEarlierEntries, DropOnlyTheEntriesWithoutAUsableBookmark)
{
    // The first three entries fail on the bookmark: empty, absent, not Base64. The fourth has a
    // good one, so its unreadable id and made merely become absent and the unknown key x is
    // ignored.
    const std::string list = R"([
        {"bookmark":"","id":"00000000-0000-0000-0000-00000000000A"},
        {"name":"no bookmark"},
        {"bookmark":"%%%"},
        {"bookmark":"Ym9vaw==","id":"nope","name":"kept","made":"yes","added":12,"scoped":true,"x":1}
    ])";
    const auto entries = SharedShelf::decodeEarlierEntries(list);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0],
        (SharedShelf::EarlierEntry {
            std::nullopt, "book", "kept", std::nullopt, Date::fromReferenceSeconds(12), true }));
    // Decoding a single entry reports the reason; decoding the list drops the entry silently.
    EXPECT_EQ(std::get<ShelfDecodingError>(
                  SharedShelf::EarlierEntry::decode(nlohmann::json::parse(R"({"bookmark":""})"))),
        (ShelfDecodingError { "bookmark", "An empty bookmark" }));
    // An object in place of the array, text that is not JSON and empty text all lead to an empty
    // result, not an exception.
    for (const auto *text : { R"({"bookmark":"Ym9vaw=="})", "not json", "" }) {
        EXPECT_TRUE(SharedShelf::decodeEarlierEntries(text).empty()) << text;
        EXPECT_TRUE(SharedShelf::scopedBookmarks(text).empty()) << text;
    }
}

TEST(ShelfEarlierEntries, BecomeItemsNamedByTheirBookmarkAndDatedInListOrder)
{
    const auto bookmark
        = Base64::encode(FileBookmark { 1, 2, "/private/tmp/Real name.txt" }.encoded());
    // The file name inside a bookmark wins over the stored name, which serves when the bookmark
    // yields no path. An entry without a date gets now minus its position in seconds: now for the
    // first, now - 1 for the second. The third keeps its own date, and an absent id is derived
    // from the bookmark's bytes.
    const std::string list = R"([
        {"bookmark":")"
        + bookmark + R"(","name":"Stored name"},
        {"bookmark":"Ym9vaw==","name":"Only name","made":true},
        {"bookmark":"Ym9vaw==","id":"00000000-0000-0000-0000-00000000000A","added":5}
    ])";
    const Date now { 1'800'000'000 };
    const auto items = SharedShelf::earlierItems(list, now);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, "Real name.txt");
    EXPECT_EQ(items[0].path, "/tmp/Real name.txt");
    EXPECT_EQ(items[0].added, now);
    EXPECT_EQ(items[1].name, "Only name");
    EXPECT_FALSE(items[1].path);
    EXPECT_EQ(items[1].id, SharedShelf::stableID("book"));
    EXPECT_EQ(items[1].added, now.adding(-1));
    EXPECT_TRUE(items[1].made);
    EXPECT_EQ(items[2].id, test::uuid("00000000-0000-0000-0000-00000000000A"));
    EXPECT_EQ(items[2].added, Date::fromReferenceSeconds(5));
    EXPECT_FALSE(items[2].made);
}

TEST(ShelfEarlierEntries, ScopedBookmarksKeepTheFirstOfEachID)
{
    // Entries three and four are left out, as scoped is false or absent. The first two share an id
    // and the earlier one stays; the last has no id, so its key is computed from the decoded
    // bookmark.
    const std::string list = R"([
        {"bookmark":"Zmlyc3Q=","id":"00000000-0000-0000-0000-00000000000A","scoped":true},
        {"bookmark":"c2Vjb25k","id":"00000000-0000-0000-0000-00000000000A","scoped":true},
        {"bookmark":"bm90","scoped":false},
        {"bookmark":"bWlzc2luZw=="},
        {"bookmark":"bm9JRA==","scoped":true}
    ])";
    const auto scoped = SharedShelf::scopedBookmarks(list);
    const std::map<UUID, std::string> expected {
        { test::uuid("00000000-0000-0000-0000-00000000000A"), "first" },
        { SharedShelf::stableID("noID"), "noID" },
    };
    EXPECT_EQ(scoped, expected);
}

} // namespace
