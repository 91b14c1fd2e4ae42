/*
 * Checks the rules that choose, order and word the entries of the notes, reminders, shelf and
 * to-do modules. The helpers at the top build small inputs around one fixed noon, with ids picked
 * by number so that an expected order can be written down. Most checks pass plain values in and
 * compare the result, with the calendar and locale given explicitly where days or number formats
 * matter. Only the shelf test touches the disk.
 */
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarnwick {
namespace {

// 2026-06-10 12:00:00 UTC.
constexpr Date noon { 1781092800 };

// The ids are random but stay the same for the whole run, so equal numbers mean equal ids. Valid
// numbers are 0 to 7; beyond that, at() throws.
const UUID &idOf(int n)
{
    static const std::vector<UUID> ids = [] {
        std::vector<UUID> made;
        for (int i = 0; i < 8; ++i)
            made.push_back(UUID::random());
        return made;
    }();
    return ids.at(n);
}

// The modification time is given in seconds relative to noon, so a larger number means a newer
// note.
QuickNote note(int n, std::string text, double modified, bool pinned = false)
{
    return QuickNote(idOf(n), std::move(text), Date { 0 }, noon.adding(modified), pinned);
}

// The title is used as the id too, which lets the tests name a reminder by its title alone.
BarReminder reminder(
    std::string title, std::optional<Date> due, bool hasTime = true, bool done = false)
{
    return { title, title, due, hasTime, "List", std::nullopt, done };
}

std::vector<std::string> titles(const std::vector<BarReminder> &reminders)
{
    std::vector<std::string> result;
    for (const auto &each : reminders)
        result.push_back(each.title);
    return result;
}

TEST(BarNoteText, TitleIsTheFirstLineWithWords)
{
    struct Row
    {
        std::string text;
        std::int64_t limit;
        std::string title;
    };
    const std::string longLine(10000, 'x');
    // The limit includes the ellipsis: with 5, ten letters become four and the ellipsis. U+2028
    // and U+2029 end a line just as a line feed does. The row with 4090 line feeds puts its 27
    // characters across byte 4096, so a search that works in blocks of that size must join them.
    // Where the cut falls among blanks, they are removed before the ellipsis.
    const Row rows[] {
        { "\n\n   \t\n  Buy milk  \nsecond", 40, "Buy milk" },
        { "\r\n\u2028First\u2029Second", 40, "First" },
        { " \t\n \r\n", 40, "" },
        { "abcdefghij", 5, "abcd\u2026" },
        // However far down the first words are, and however far their line goes.
        { std::string(5000, '\n') + "Late words", 40, "Late words" },
        { std::string(4090, '\n') + "crossing the four kilobytes", 40, "crossing the four kilobytes" },
        { "\u3000 \u00A0\nWords" + std::string(5000, ' ') + "after", 40, "Words\u2026" },
        { "  " + longLine + "\n", 40, longLine.substr(0, 39) + "\u2026" },
    };
    for (const auto &row : rows)
        EXPECT_EQ(BarNoteText::title(row.text, row.limit), row.title) << row.text;
}

TEST(BarNoteText, PinnedThenLatestThenFirstInList)
{
    const std::vector<QuickNote> notes { note(0, "old pinned", -86400, true), note(1, "fresh", 0),
        note(2, "twin pinned", -86400, true) };
    // Notes 0 and 2 are both pinned and equally old, so their order in the list decides. Note 1 is
    // newer but not pinned.
    EXPECT_EQ(BarNoteText::preferredNote(notes)->id, idOf(0));
    EXPECT_EQ(BarNoteText::preferredNote({ note(1, "a", 0), note(3, "b", 10) })->id, idOf(3));
    EXPECT_FALSE(BarNoteText::preferredNote({}));

    // A chosen note that is gone gives nothing, not the preferred note; that one is used only when
    // no choice was made.
    EXPECT_FALSE(BarNoteText::note(notes, idOf(5)));
    EXPECT_EQ(BarNoteText::note(notes, idOf(1))->id, idOf(1));
    EXPECT_EQ(BarNoteText::note(notes, std::nullopt)->id, idOf(0));

    const auto fresh = [] { return idOf(7); };
    // Unlike note(), this keeps a chosen id even when no such note exists. The callback supplies
    // an id when there is neither a choice nor a note.
    EXPECT_EQ(BarNoteText::noteID(notes, idOf(5), fresh), idOf(5));
    EXPECT_EQ(BarNoteText::noteID(notes, std::nullopt, fresh), idOf(0));
    EXPECT_EQ(BarNoteText::noteID({}, std::nullopt, fresh), idOf(7));
}

TEST(BarNoteText, OtherNotesAreNewestFirstWithoutBlanks)
{
    const std::vector<QuickNote> notes { note(0, "a", 10), note(1, "  \n", 50), note(2, "b", 30),
        note(3, "c", 30), note(4, "d", 40) };
    // Note 4 is left out because it is the one given, and note 1 because it holds only blanks.
    // Notes 2 and 3 are equally new and keep their order in the list.
    const auto others = BarNoteText::otherNotes(notes, idOf(4), 8);
    std::vector<UUID> ids;
    for (const auto &each : others)
        ids.push_back(each.id);
    EXPECT_EQ(ids, (std::vector<UUID> { idOf(2), idOf(3), idOf(0) }));
    // The last argument caps the result: four notes have text, but two are returned.
    EXPECT_EQ(BarNoteText::otherNotes(notes, std::nullopt, 2).size(), 2u);

    EXPECT_EQ(BarNoteText::label(std::nullopt), "Notes");
    EXPECT_EQ(BarNoteText::label(note(0, " \n", 0)), "Notes");
    EXPECT_EQ(BarNoteText::label(note(0, "\nCall Sam\nabout it", 0)), "Note: Call Sam");
}

TEST(BarReminderText, VisibleAreTodaysOpenRemindersByDueThenTitle)
{
    const auto calendar = IcuCalendar::gregorian("Europe/Berlin");
    const Date today = calendar.startOfDay(noon);
    // Noon UTC is 14:00 in Berlin. The entry for tomorrow lies exactly on the next midnight and is
    // already outside today, while the one on today's midnight is inside.
    const std::vector<BarReminder> reminders { reminder("later", noon.adding(3600)),
        reminder("midnight", today), reminder("yesterday", today.adding(-60)),
        reminder("done", noon, true, true), reminder("undated", std::nullopt),
        reminder("tomorrow", today.adding(86400)), reminder("apple", noon.adding(3600)),
        reminder("Zebra", noon.adding(3600)) };
    // The flag concerns earlier days, not earlier hours: "midnight" is already past but shows
    // without it, while "yesterday", one minute older, needs it. Equal due times are ordered by
    // title with capitals first, so Zebra precedes apple.
    EXPECT_EQ(titles(BarReminderText::visible(reminders, noon, false, calendar)),
        (std::vector<std::string> { "midnight", "Zebra", "apple", "later" }));
    EXPECT_EQ(titles(BarReminderText::visible(reminders, noon, true, calendar)),
        (std::vector<std::string> { "yesterday", "midnight", "Zebra", "apple", "later" }));
}

TEST(BarReminderText, DueTextsAndOverdue)
{
    const auto calendar = IcuCalendar::gregorian("Europe/Berlin");
    const Date today = calendar.startOfDay(noon);
    EXPECT_EQ(BarReminderText::dueText(reminder("x", std::nullopt), noon, "en_US", calendar), "");
    EXPECT_EQ(BarReminderText::dueText(reminder("x", today.adding(-3600)), noon, "en_US", calendar),
        "Overdue");
    EXPECT_EQ(
        BarReminderText::dueText(reminder("x", today, false), noon, "en_US", calendar), "Today");
    // 15:30 in Berlin; the narrow no-break space before PM is a plain blank.
    EXPECT_EQ(BarReminderText::dueText(reminder("x", noon.adding(5400)), noon, "en_US", calendar),
        "3:30 PM");
    EXPECT_EQ(BarReminderText::dueText(reminder("x", noon.adding(5400)), noon, "de_DE", calendar),
        "15:30");

    // A reminder with a time is overdue once that moment has passed. Without a time it is overdue
    // only when its whole day has passed, so the same due date gives opposite answers here.
    EXPECT_TRUE(BarReminderText::isOverdue(reminder("x", noon.adding(-60)), noon, calendar));
    EXPECT_FALSE(
        BarReminderText::isOverdue(reminder("x", noon.adding(-60), false), noon, calendar));
    EXPECT_TRUE(BarReminderText::isOverdue(reminder("x", today.adding(-1), false), noon, calendar));
    EXPECT_FALSE(BarReminderText::isOverdue(reminder("x", std::nullopt), noon, calendar));
}

TEST(BarReminderText, CountsGroupInTheItemOnly)
{
    // Zero and negative counts yield no text at all, so the item shows just its symbol.
    EXPECT_FALSE(BarReminderText::countText(0, "en_US"));
    EXPECT_FALSE(BarReminderText::countText(-2, "en_US"));
    EXPECT_EQ(BarReminderText::countText(4200, "en_US"), "4,200");
    EXPECT_EQ(BarReminderText::countText(4200, "de_DE"), "4.200");
    EXPECT_EQ(BarReminderText::label(0), "Reminders, nothing due today");
    EXPECT_EQ(BarReminderText::label(1), "Reminders, 1 due today");
    EXPECT_EQ(BarReminderText::label(4200), "Reminders, 4200 due today");
}

TEST(BarShelfText, ItemsAreMadeOnlyFromFileURLs)
{
    // The random part of the name keeps runs that happen at the same time out of each other's
    // folder.
    const auto folder
        = std::filesystem::temp_directory_path() / ("shelf-" + UUID::random().uuidString());
    std::filesystem::create_directories(folder);
    const auto file = folder / "report.pdf";
    // The stream is a temporary, closed at the end of this statement, so the content is on disk
    // before the items are made.
    std::ofstream(file) << "pdf";
    const auto items
        = BarShelfText::items({ "https://example.com/a.pdf", "file://" + file.string() }, noon);
    // Removed before the first assertion that can end the test, so a failure leaves no folder
    // behind. The texts below need only the items, not the file.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "report.pdf");
    EXPECT_EQ(items[0].added, noon);
    EXPECT_FALSE(items[0].made);
    EXPECT_TRUE(BarShelfText::items({}, noon).empty());

    // The item shows the bare number, while countText adds the word and its plural. For an empty
    // shelf countText is empty, but the label says so in words.
    EXPECT_EQ(BarShelfText::item({}), (BarSymbolAndText { "tray", std::nullopt }));
    EXPECT_EQ(BarShelfText::item({ items[0], items[0] }, "en_US"),
        (BarSymbolAndText { "tray.full", "2" }));
    EXPECT_EQ(BarShelfText::countText({}), "");
    EXPECT_EQ(BarShelfText::countText({ items[0] }), "1 file");
    EXPECT_EQ(BarShelfText::label({}), "Shelf, empty");
    EXPECT_EQ(BarShelfText::label({ items[0] }), "Shelf, 1 file");
    EXPECT_EQ(BarShelfText::label({ items[0], items[0], items[0] }), "Shelf, 3 files");
}

TEST(BarToDoText, ChosenListFallsBackToTheFirst)
{
    const SharedToDoList first { idOf(0),
        { { idOf(3), "Milk", false }, { idOf(4), "Bread", true } }, std::nullopt };
    const SharedToDoList allDone { idOf(1), { { idOf(5), "Eggs", true } }, std::nullopt };
    const SharedToDoList empty { idOf(2), {}, std::nullopt };
    const SharedToDos todos({ first, allDone, empty }, {});
    const auto fresh = [] { return idOf(7); };

    EXPECT_EQ(BarToDoText::list(todos, idOf(1))->id, idOf(1));
    // An unknown id falls back to the first list, unlike a chosen note that is gone.
    EXPECT_EQ(BarToDoText::list(todos, idOf(6))->id, idOf(0));
    EXPECT_FALSE(BarToDoText::list(SharedToDos(), idOf(1)));
    // The returned id follows that fallback, so it belongs to a list that exists. With no lists at
    // all the callback's id is used and the chosen one is dropped.
    EXPECT_EQ(BarToDoText::listID(todos, idOf(6), fresh), idOf(0));
    EXPECT_EQ(BarToDoText::listID(SharedToDos(), idOf(1), fresh), idOf(7));

    struct Row
    {
        std::optional<SharedToDoList> list;
        std::optional<std::string> count;
        const char *summary;
        const char *label;
    };
    // A list with everything done and a list without entries share the label and have no count,
    // but only the first gets the summary "All done". No list at all reads like an empty one.
    const Row rows[] {
        { first, "1", "1 open", "To-Dos, 1 open" },
        { allDone, std::nullopt, "All done", "To-Dos, nothing left to do" },
        { empty, std::nullopt, "", "To-Dos, nothing left to do" },
        { std::nullopt, std::nullopt, "", "To-Dos, nothing left to do" },
    };
    for (const auto &row : rows) {
        EXPECT_EQ(BarToDoText::countText(row.list, "en_US"), row.count) << row.summary;
        EXPECT_EQ(BarToDoText::summary(row.list), row.summary);
        EXPECT_EQ(BarToDoText::label(row.list), row.label);
    }
}

} // namespace
} // namespace tarnwick
