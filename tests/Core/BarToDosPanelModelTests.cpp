/*
 * Checks how a shared to-do list becomes panel rows. make takes an optional list and whether the
 * panel reacts to clicks, and returns the header detail, the ordered rows with their texts, and
 * the height they need.
 */
#include <Core/SharedToDoLists.h>
#include <TarnwickBarCore/Panels/BarToDosPanelModel.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using test::item;
using test::listOf;

TEST(BarToDosPanelModel, ShowsTheListAsThePanelDrawsIt)
{
    struct Case
    {
        const char *name;
        std::optional<SharedToDoList> list;
        bool interactive;
        std::string detail;
        bool isEmpty;
        std::vector<std::string> rows;
        bool showsClearDone;
    };
    // Open items move ahead of done ones and each group keeps its own order: A, C, E, then B, D.
    const auto mixed = listOf({ item("A"), item("B", true), item("C"), item("D", true), item("E") });
    // A missing list and an empty one look the same. Clearing needs both a done item and an
    // interactive panel, so the inert copy of the mixed list does not offer it.
    const std::vector<Case> cases {
        { "no list", std::nullopt, true, "", true, {}, false },
        { "empty list", listOf({}), true, "", true, {}, false },
        { "mixed", mixed, true, "3 open", false, { "A", "C", "E", "B", "D" }, true },
        { "mixed, inert", mixed, false, "3 open", false, { "A", "C", "E", "B", "D" }, false },
        { "all done", listOf({ item("A", true) }), true, "All done", false, { "A" }, true },
        { "none done", listOf({ item("A") }), true, "1 open", false, { "A" }, false },
    };
    for (const auto &entry : cases) {
        const auto model = BarToDosPanelModel::make(entry.list, entry.interactive);
        EXPECT_EQ(model.detail, entry.detail) << entry.name;
        EXPECT_EQ(model.isEmpty, entry.isEmpty) << entry.name;
        std::vector<std::string> rows;
        for (const auto &row : model.rows)
            rows.push_back(row.title);
        EXPECT_EQ(rows, entry.rows) << entry.name;
        EXPECT_EQ(model.showsClearDone, entry.showsClearDone) << entry.name;
    }
}

TEST(BarToDosPanelModel, RowsSayWhatAClickDoesAndNineShowBeforeScrolling)
{
    // The done item is put first so that its place at the back of the rows proves the reordering.
    SharedToDoList twelve = listOf({ item("Done one", true) });
    for (int index = 0; index < 11; ++index)
        twelve.items.push_back(item("Task"));
    const auto model = BarToDosPanelModel::make(twelve, true);

    // Rows are 34 high: the twelve here are cut to nine, 9 * 34 = 306, while two rows take 68.
    EXPECT_EQ(model.rowsHeight, 306);
    EXPECT_EQ(model.rows.back().help, "Mark as not done");
    EXPECT_EQ(model.rows.back().accessibilityLabel, "Done one, done");
    EXPECT_EQ(model.rows.front().help, "Mark as done");
    EXPECT_EQ(model.rows.front().accessibilityLabel, "Task, not done");
    EXPECT_EQ(BarToDosPanelModel::make(listOf({ item("A"), item("B") }), true).rowsHeight, 68);
}

} // namespace
} // namespace tarnwick
