/*
 * Runs the shared to-do document through reading, writing, list editing and the import of Jetty
 * widgets. Most tests build lists from numbered items, call one operation and compare the sequence
 * of numbers that is left, so an expectation such as 1, 9, 2 is an order of ids. Reading is
 * expected to be forgiving: a bad part is dropped or defaulted while the rest survives. The last
 * tests use a shared store and install the widget text first, since the migration can find only
 * what is already there.
 */
#include "SharedDocumentTestSupport.h"

#include <TarnwickKit/Documents/SharedToDoList.h>

using namespace tarnwick;
using test::uuid;

namespace {

const UUID listID = uuid("11111111-1111-4111-8111-111111111111");
const UUID widgetID = uuid("55555555-5555-4555-8555-555555555555");

// Replaces the last byte of the list's id, so item 1 ends in 01 and item 10 in 0a. The cast keeps
// the low eight bits: n must stay within 0 to 255 for ids to differ, and 17 (hex 11) would give
// the list's own id.
UUID itemID(int n)
{
    auto bytes = listID.bytes();
    bytes[15] = static_cast<std::uint8_t>(n);
    return UUID(bytes);
}

SharedToDoItem item(int n, bool done = false)
{
    return { itemID(n), "item " + std::to_string(n), done };
}

SharedToDoList listOf(std::vector<SharedToDoItem> items)
{
    return { listID, std::move(items), std::nullopt };
}

// Undoes itemID by reading the last byte back, in stored order, which lets a test compare a whole
// list's order in one line.
std::vector<int> numbers(const std::vector<SharedToDoItem> &items)
{
    std::vector<int> result;
    for (const auto &entry : items)
        result.push_back(entry.id.bytes()[15]);
    return result;
}

// Text that does not parse and JSON that fromJSON refuses both end as an empty optional, so a
// caller cannot tell the two apart.
std::optional<SharedToDos> read(std::string_view text)
{
    const auto json = SharedJSON::parse(text);
    return json ? SharedToDos::fromJSON(*json) : std::nullopt;
}

// Flips bits of the last byte only. For widgetID, which ends in hex 55, a value of 1 gives 54 and
// 3 gives 56.
UUID xored(const UUID &id, std::uint8_t last)
{
    auto bytes = id.bytes();
    bytes[15] ^= last;
    return UUID(bytes);
}

TEST(SharedToDos, ReadingDropsBadListsAndItemsOneByOne)
{
    // Of the three lists, the first falls out for its id and the third because it repeats the
    // second's id. Within the second, the first item stays with its non-boolean done read as
    // false; the repeated id, the item without an id and the one without a title are dropped. The
    // numeric ownerWidget becomes absent without costing the list.
    const auto value = read(R"({"version":"1","lists":[
        {"id":"bad","items":[]},
        {"id":"11111111-1111-4111-8111-111111111101","items":[
            {"id":"11111111-1111-4111-8111-111111111102","title":"first","done":"yes"},
            {"id":"11111111-1111-4111-8111-111111111102","title":"repeat","done":true},
            {"title":"no id"},
            {"id":"11111111-1111-4111-8111-111111111103"}],
         "ownerWidget":7},
        {"id":"11111111-1111-4111-8111-111111111101","items":[]}],
        "imported":["app.hollowmarsh.jetty",3]})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->version, 1);
    ASSERT_EQ(value->lists.size(), 1u);
    EXPECT_EQ(value->lists[0],
        (SharedToDoList { uuid("11111111-1111-4111-8111-111111111101"),
            { { uuid("11111111-1111-4111-8111-111111111102"), "first", false } }, std::nullopt }));
    // One entry that is not a string empties the whole array, unlike lists and items, which are
    // judged singly.
    EXPECT_TRUE(value->imported.empty());
}

TEST(SharedToDos, ReadingTakesDefaultsAndFailsOnlyForANonObject)
{
    EXPECT_EQ(read(R"({"lists":"none"})"), SharedToDos());
    EXPECT_FALSE(read("[]"));
    // Reading leaves all 250 characters in place; the limit of 200 is applied when a title is
    // added, not when a stored one is read.
    std::string longTitle(250, 'x');
    const auto value = read(
        R"({"lists":[{"id":"11111111-1111-4111-8111-111111111101","items":[{"id":"11111111-1111-4111-8111-111111111102","title":")"
        + longTitle
        + R"("}],"ownerWidget":"55555555-5555-4555-8555-555555555555"}],"imported":["x"],"version":9})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->version, 9);
    EXPECT_EQ(value->lists[0].items[0].title, longTitle);
    EXPECT_EQ(value->lists[0].ownerWidget, widgetID);
    EXPECT_EQ(value->imported, std::vector<std::string> { "x" });
}

TEST(SharedToDos, WritesOwnerWidgetOnlyWhenPresent)
{
    nlohmann::json json;
    SharedToDos(
        { listOf({ item(1, true) }), { widgetID, {}, widgetID } }, { "app.hollowmarsh.jetty" })
        .toJSON(json);
    // The comparison is on the exact text, so key order and spacing count as well: keys are sorted
    // and the first list has no ownerWidget key at all, not a null one.
    EXPECT_EQ(SharedJSON::encode(json),
        R"({"imported":["app.hollowmarsh.jetty"],"lists":[{"id":"11111111-1111-4111-8111-111111111111","items":[{"done":true,"id":"11111111-1111-4111-8111-111111111101","title":"item 1"}]},)"
        R"({"id":"55555555-5555-4555-8555-555555555555","items":[],"ownerWidget":"55555555-5555-4555-8555-555555555555"}],"version":1})");
}

TEST(SharedToDoList, AddingCleansTheTitleAndPlacesItAfterTheLastOpenItem)
{
    struct Case
    {
        std::vector<SharedToDoItem> before;
        std::vector<int> after;
    };
    // The new item 9 goes directly behind the last open item, even if done items stand before that
    // one. In the second row the last open item is 3, so 9 lands between 3 and 4; with no open
    // item it goes to the front.
    const Case cases[] = {
        { { item(1), item(2, true) }, { 1, 9, 2 } },
        { { item(1), item(2, true), item(3), item(4, true) }, { 1, 2, 3, 9, 4 } },
        { { item(2, true) }, { 9, 2 } },
        { {}, { 9 } },
    };
    for (const auto &[before, after] : cases) {
        auto list = listOf(before);
        // The title ends in a no-break space and a newline, so trimming has to cover more than
        // ASCII blanks.
        const auto added = list.add("  new\u00a0\n", itemID(9));
        ASSERT_TRUE(added);
        EXPECT_EQ(added->title, "new");
        EXPECT_EQ(numbers(list.items), after);
    }
}

TEST(SharedToDoList, AddingRefusesBlankTitlesAndFullListsAndCutsLongTitles)
{
    auto list = listOf({});
    EXPECT_FALSE(list.add(" \n ", itemID(1)));
    EXPECT_TRUE(list.items.empty());

    // Five code points in 18 bytes that form a single visible character. The title is thus 250
    // characters long, and a cut at 200 keeps the family and 199 x. Counting bytes would leave 182
    // x, counting code points 195.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    std::string title;
    for (int i = 0; i < 250; ++i)
        title += i == 0 ? family : "x";
    EXPECT_EQ(list.add(title, itemID(1))->title, family + std::string(199, 'x'));

    // The list already holds one item, and this loop adds 498, which makes 499. Pushing directly
    // skips the checks of add, and the ids repeat because n wraps at 250. One more add reaches the
    // limit of 500 and the next is refused.
    for (int n = 2; n <= 499; ++n)
        list.items.push_back(item(n % 250));
    ASSERT_EQ(list.items.size(), 499u);
    EXPECT_TRUE(list.add("fits", itemID(200)));
    EXPECT_FALSE(list.add("one too many", itemID(201)));
    EXPECT_EQ(list.items.size(), 500u);
}

TEST(SharedToDoList, OrdersTicksRenamesAndClears)
{
    // ordered() puts open items before done ones and keeps the stored order within each group; the
    // stored list itself stays as it was.
    auto list = listOf({ item(2, true), item(1), item(3, true), item(4) });
    EXPECT_EQ(numbers(list.ordered()), (std::vector<int> { 1, 4, 2, 3 }));
    EXPECT_EQ(numbers(list.open()), (std::vector<int> { 1, 4 }));
    EXPECT_EQ(numbers(list.done()), (std::vector<int> { 2, 3 }));

    // Ticking changes the flag and leaves the item in its place, so the order below is still the
    // initial one.
    list.setDone(false, itemID(1));
    list.setDone(true, itemID(4));
    EXPECT_EQ(numbers(list.items), (std::vector<int> { 2, 1, 3, 4 }));
    EXPECT_TRUE(list.items[3].done);

    list.rename(itemID(1), "  renamed ");
    // A title that is blank after trimming is ignored, so item 2 keeps its old one.
    list.rename(itemID(2), "   ");
    EXPECT_EQ(list.items[1].title, "renamed");
    EXPECT_EQ(list.items[0].title, "item 2");

    EXPECT_EQ(list.clearDone(), 3u);
    EXPECT_EQ(numbers(list.items), (std::vector<int> { 1 }));
    EXPECT_EQ(list.clearDone(), 0u);
    list.remove(itemID(1));
    EXPECT_TRUE(list.items.empty());
}

TEST(SharedToDoList, MovingPlacesAnOpenItemAmongTheOpenOnes)
{
    struct Case
    {
        int moved;
        std::ptrdiff_t slot;
        std::vector<int> after;
    };
    // The slot counts open items with the moved one taken out, and is clamped: 99 becomes the end
    // of the open items, -5 the front. Item 4 is done and 7 is not in the list, so both rows leave
    // the order alone.
    const Case cases[] = {
        { 3, 0, { 3, 1, 2, 4 } },
        { 1, 99, { 2, 3, 1, 4 } },
        { 2, -5, { 2, 1, 3, 4 } },
        { 4, 0, { 1, 2, 3, 4 } },
        { 7, 0, { 1, 2, 3, 4 } },
    };
    for (const auto &[moved, slot, after] : cases) {
        auto list = listOf({ item(1), item(2), item(3), item(4, true) });
        list.move(itemID(moved), slot);
        EXPECT_EQ(numbers(list.items), after);
    }
    // With 1 taken out, 3 is the only open item, and slot 1 is behind it. The result is 3, 1, 2
    // and not 2, 3, 1, because the done item ends up behind the open ones.
    auto mixed = listOf({ item(1), item(2, true), item(3) });
    mixed.move(itemID(1), 1);
    EXPECT_EQ(numbers(mixed.items), (std::vector<int> { 3, 1, 2 }));
}

TEST(SharedToDos, ChangingAnUnknownListAppendsIt)
{
    SharedToDos value({ listOf({}) }, {});
    // The callback does nothing, yet the list is created under the requested id.
    value.change(widgetID, [](SharedToDoList &) {});
    ASSERT_EQ(value.lists.size(), 2u);
    EXPECT_EQ(value.lists[1].id, widgetID);
    value.change(listID, [](SharedToDoList &list) { list.add("a", itemID(1)); });
    EXPECT_EQ(value.list(listID)->items.size(), 1u);
    EXPECT_FALSE(value.list(itemID(77)));
}

TEST(SharedToDos, JettyWidgetsAreImportedOnceWithDerivedIds)
{
    const auto records
        = JettyWidgetRecord::recordsFromWidgetList(test::sharedFixtureText("jetty-widgets.json"));
    // The second call finds the source name in imported and adds nothing. The item ids are derived
    // from the widget's id rather than drawn at random, which is why they can be written down
    // here.
    SharedToDos value;
    value.adoptJettyWidgets(records, JettyWidgetRecord::jettyDefaultsDomain);
    value.adoptJettyWidgets(records, JettyWidgetRecord::jettyDefaultsDomain);
    EXPECT_EQ(value,
        SharedToDos(
            { { widgetID,
                { { xored(widgetID, 1), "Pack", false }, { xored(widgetID, 3), "Ship", true } },
                widgetID } },
            { "app.hollowmarsh.jetty" }));
}

TEST(SharedToDos, ImportedEntriesWithOneIdKeepTheFirst)
{
    const auto records = JettyWidgetRecord::recordsFromWidgetList(
        R"([{"id":"55555555-5555-4555-8555-555555555555","kind":"todo","options":{"items":"[{\"id\":\"11111111-1111-4111-8111-111111111101\",\"title\":\"a\"},{\"id\":\"11111111-1111-4111-8111-111111111101\",\"title\":\"b\"}]"}},)"
        R"({"id":"66666666-6666-4666-8666-666666666666","kind":"TODO","options":{"items":"[{\"title\":\"c\"}]"}},)"
        R"({"id":"77777777-7777-4777-8777-777777777777","kind":"todo","options":{"items":"{}"}}])");
    SharedToDos value;
    value.adoptJettyWidgets(records, "source");
    ASSERT_EQ(value.lists.size(), 1u);
    EXPECT_EQ(value.lists[0].items, (std::vector<SharedToDoItem> { { itemID(1), "a", false } }));
    EXPECT_EQ(value.imported, std::vector<std::string> { "source" });
}

// GoogleTest does not allow TEST and TEST_F in one suite, so the tests that need the store have a
// suite name of their own.
class SharedToDosImportTest : public test::SharedStoreTest
{
};

TEST_F(SharedToDosImportTest, TheFirstDocumentHoldsTheJettyLists)
{
    test::installJettyWidgets(test::sharedFixtureText("jetty-widgets.json"));
    // The widgets must be installed before this line, because opening a document that does not
    // exist yet takes its first value from migrated. No update is made here, and the revision is 1
    // already.
    SharedDocument<SharedToDos> document(
        std::string(SharedToDos::documentName), SharedToDos(), SharedToDos::migrated);
    EXPECT_EQ(document.revision(), 1);
    ASSERT_EQ(document.value().lists.size(), 1u);
    EXPECT_EQ(document.value().imported, std::vector<std::string> { "app.hollowmarsh.jetty" });

    // The widgets are still installed, but under a namespace name the migration offers nothing.
    SharedDocuments::setNamespaceName("N");
    EXPECT_FALSE(SharedToDos::migrated());
}

TEST_F(SharedToDosImportTest, WidgetsWithoutItemsImportNothing)
{
    // A to-do widget without an items option gives no value at all, rather than one with an empty
    // list.
    test::installJettyWidgets(
        R"([{"id":"55555555-5555-4555-8555-555555555555","kind":"todo","options":{}}])");
    EXPECT_FALSE(SharedToDos::migrated());
}

} // namespace
