/*
 * Checks that a notes panel model made from a bar state shows the chosen note and lists the others
 * newest first, without blank ones and up to eight of them.
 */
#include <TarnwickBarCore/Panels/BarNotesPanelModel.h>

#include <gtest/gtest.h>

#include <Kit/SharedDocumentTestSupport.h>

namespace tarnwick {
namespace {

const UUID first = test::uuid("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa");

QuickNote note(const UUID &id, std::string text, Date modified, bool pinned = false)
{
    return QuickNote(id, std::move(text), modified.adding(-60), modified, pinned);
}

TEST(BarNotesPanelModel, TheMenuListsTheEightNewestOtherNotesWithoutBlankOnes)
{
    BarEverydayState state;
    const Date now { 1'800'000'000.0 };
    for (int index = 0; index < 10; ++index)
        state.notes.push_back(note(UUID::random(), "Note " + std::to_string(index), now.adding(index)));
    // This blank note is newer than the ten numbered ones. Were it dropped after the limit of
    // eight instead of before, seven labels would be left.
    state.notes.push_back(note(UUID::random(), "   ", now.adding(100)));
    state.notes.push_back(note(first, "Shown", now.adding(200)));
    state.noteID = first;

    const auto model = BarNotesPanelModel::make(state);

    ASSERT_TRUE(model.shownNote);
    EXPECT_EQ(model.shownNote->text, "Shown");
    std::vector<std::string> labels;
    for (const auto &entry : model.otherNotes)
        labels.push_back(entry.label);
    // Ten numbered notes compete for eight places, so the two oldest, 0 and 1, fall out.
    EXPECT_EQ(labels, (std::vector<std::string> { "Note 9", "Note 8", "Note 7", "Note 6", "Note 5",
                          "Note 4", "Note 3", "Note 2" }));
}

} // namespace
} // namespace tarnwick
