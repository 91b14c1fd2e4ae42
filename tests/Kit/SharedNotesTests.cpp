/*
 * Follows quick notes from their JSON form through edits, merges and file rewrites to the first
 * import from two sibling apps. Reading is lenient field by field, while edits are settled by
 * comparing modification times, so most expectations turn on which of two times is later. The
 * editor helpers are tried separately, as pure functions on UTF-16 text. Tests that open a
 * document use the SharedStoreTest fixture; the rest work on plain values.
 */
#include "SharedDocumentTestSupport.h"

#include <TarnwickKit/Documents/QuickNote.h>

using namespace tarnwick;
using test::uuid;

namespace {

const UUID first = uuid("AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA");
const UUID second = uuid("BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB");
// The edit rules depend on created < later < now, which lie 60 and 3600 seconds apart from
// created. The later two are computed from created, so it has to be defined above them.
const Date created = Date::fromReferenceSeconds(700'000'000);
const Date later = created.adding(60);
const Date now = created.adding(3600);

// An empty result means either text that is not JSON or JSON that fromJSON refused; callers cannot
// tell the two apart.
std::optional<SharedNotes> read(std::string_view text)
{
    const auto json = SharedJSON::parse(text);
    return json ? SharedNotes::fromJSON(*json) : std::nullopt;
}

// The creation time is fixed to created, so cases that expect a note born at another time build it
// themselves.
SharedNotes withNote(std::string text, Date modified = created, bool pinned = false)
{
    return SharedNotes({ QuickNote(first, std::move(text), created, modified, pinned) });
}

TEST(SharedNotes, ReadsEachNoteOnItsOwnAndKeepsTheFirstOfAnId)
{
    // The bare 7 and the entry without an id are skipped without failing the rest. The last id
    // differs from the first only in letter case, so it is a repeat and its text is dropped.
    const auto notes = read(R"({"version":1,"notes":[
        {"id":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa","text":"keep","created":1,"modified":2,"pinned":true},
        7,
        {"text":"no id"},
        {"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA","text":"repeat"}]})");
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->notes,
        (std::vector<QuickNote> { QuickNote(
            first, "keep", Date::fromReferenceSeconds(1), Date::fromReferenceSeconds(2), true) }));
}

TEST(SharedNotes, MissingOrDamagedFieldsTakeTheirFallbacks)
{
    struct Case
    {
        const char *note;
        QuickNote expected;
    };
    const auto past = SharedJSON::distantPast;
    // A missing time is taken from the other one, so a note with only modified 5 also gets created
    // 5; with neither, both become distantPast. Values of the wrong type count as missing: the
    // text 12 reads as empty, \"yes\" as not pinned, and a date written as a string is not taken
    // for a number of seconds.
    const Case cases[] = {
        { R"({"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"})",
            QuickNote(first, "", past, past, false) },
        { R"({"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA","modified":5})",
            QuickNote(first, "", Date::fromReferenceSeconds(5), Date::fromReferenceSeconds(5)) },
        { R"({"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA","created":5,"modified":null})",
            QuickNote(first, "", Date::fromReferenceSeconds(5), Date::fromReferenceSeconds(5)) },
        { R"({"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA","text":12,"pinned":"yes","created":"2024-01-01T00:00:00Z"})",
            QuickNote(first, "", past, past, false) },
    };
    for (const auto &[note, expected] : cases) {
        SCOPED_TRACE(note);
        const auto notes = read(std::string(R"({"notes":[)") + note + "]}");
        ASSERT_TRUE(notes);
        EXPECT_EQ(notes->notes, std::vector<QuickNote> { expected });
    }
}

TEST(SharedNotes, OnlyAValueThatIsNotAnObjectFailsWhole)
{
    // A version or notes value of the wrong type falls back to its default, so this equals an
    // empty document, while a higher version number is kept as read.
    EXPECT_EQ(read(R"({"version":"2","notes":{}})"), SharedNotes());
    EXPECT_EQ(read(R"({"version":4})")->version, 4);
    EXPECT_FALSE(read(R"([{"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"}])"));
}

TEST(SharedNotes, WritesEveryKey)
{
    nlohmann::json json;
    SharedNotes({ QuickNote(first, "a/b", created, later, true) }).toJSON(json);
    EXPECT_EQ(SharedJSON::encode(json),
        R"({"notes":[{"created":700000000.0,"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA","modified":700000060.0,"pinned":true,"text":"a\/b"}],"version":1})");
}

TEST(SharedNotes, TypingFollowsTheBlankAndLaterChangeRules)
{
    struct Case
    {
        const char *name;
        SharedNotes before;
        std::string text;
        Date at;
        SharedNotes after;
    };
    // An edit older than the stored change is dropped, even a blank one that would otherwise
    // remove the note. The exception is a stored time beyond now: with now + 10 stored, an edit at
    // later still gets in and the note's time moves back to later. Without that, a clock that once
    // ran fast would block edits until real time caught up.
    const Case cases[] = {
        { "blank text removes", withNote("hello"), " \n\t", later, SharedNotes() },
        { "blank text for a new id adds nothing", SharedNotes(), "  \n", later, SharedNotes() },
        { "same text keeps the time", withNote("hello"), "hello", later, withNote("hello") },
        { "canonically equal text keeps the time", withNote("caf\u00e9"), "cafe\u0301", later,
            withNote("caf\u00e9") },
        { "new text takes the edit's time", withNote("hello", created, true), "hello!", later,
            withNote("hello!", later, true) },
        { "a later stored change wins", withNote("stored", later), "older edit", created,
            withNote("stored", later) },
        { "a later stored change wins over a blank edit", withNote("stored", later), "", created,
            withNote("stored", later) },
        { "a stored time in the future does not block", withNote("stored", now.adding(10)), "edit",
            later, withNote("edit", later) },
        { "a new id adds the text untrimmed", SharedNotes(), "  spaced \n", later,
            SharedNotes({ QuickNote(first, "  spaced \n", later, later, false) }) },
    };
    for (const auto &[name, before, text, at, after] : cases) {
        SCOPED_TRACE(name);
        auto value = before;
        value.setText(text, first, at, now);
        EXPECT_EQ(value, after);
    }
}

TEST(SharedNotes, PuttingAWholeNoteMergesByModificationTime)
{
    auto value = withNote("stored", later);
    // The incoming note is older, so the stored text and time stay, but its pin is still taken
    // over. The steps below go on with the same value, so their order matters.
    value.put(QuickNote(first, "older", created, created, true), now);
    EXPECT_EQ(value, withNote("stored", later, true));

    value.put(QuickNote(first, "newer", created, now, false), now);
    EXPECT_EQ(value, withNote("newer", now, false));
    EXPECT_EQ(value.notes[0].created, created);

    // The stored time is now as well, and an equal time does not protect the note: the blank text
    // removes it.
    value.put(QuickNote(first, " ", created, now, false), now);
    EXPECT_TRUE(value.notes.empty());

    value.put(QuickNote(second, "\n", created), now);
    EXPECT_TRUE(value.notes.empty());
    value.put(QuickNote(second, "new", created, later, true), now);
    EXPECT_EQ(
        value.notes, std::vector<QuickNote> { QuickNote(second, "new", created, later, true) });
}

TEST(SharedNotes, RemovingDropsEveryNoteWithTheId)
{
    // The id is given twice, so remove has to go through the whole list instead of stopping at the
    // first match.
    SharedNotes value({ QuickNote(first, "a", created), QuickNote(second, "b", created),
        QuickNote(first, "c", created) });
    value.remove(first);
    EXPECT_EQ(value.notes, std::vector<QuickNote> { QuickNote(second, "b", created) });
    EXPECT_EQ(value.note(second)->text, "b");
    EXPECT_FALSE(value.note(first));
}

TEST(SharedNotes, FindingANotePointsIntoTheNotesHeldAndNoteCopiesIt)
{
    const SharedNotes value({ QuickNote(first, "a", created), QuickNote(second, "b", created) });
    // The pointer is the address of the element inside the vector, so it must not be kept across a
    // change to notes.
    EXPECT_EQ(value.find(second), &value.notes[1]);
    EXPECT_EQ(value.find(uuid("CCCCCCCC-CCCC-4CCC-8CCC-CCCCCCCCCCCC")), nullptr);
    EXPECT_EQ(value.note(second), value.notes[1]);
}

TEST(SharedNotes, TheDocumentLivesInTheSharedFolder)
{
    EXPECT_EQ(SharedNotes::fileURL(),
        XdgPaths::applicationSupport() / "Tarnwick" / "Shared" / "notes.json");
}

TEST(SharedNoteEditing, DifferencesCoverWholeCharacters)
{
    using NoteEditing::TextRange;
    struct Case
    {
        std::u16string from;
        std::u16string to;
        TextRange old;
        TextRange now;
    };
    // Ranges are a start and a length in UTF-16 units. For abcdef and af, the shared a and f are
    // set aside, leaving four units from index 1 in the old text and none in the new.
    const Case cases[] = {
        { u"abc", u"abXc", { 2, 0 }, { 2, 1 } },
        { u"", u"", { 0, 0 }, { 0, 0 } },
        { u"abcdef", u"af", { 1, 4 }, { 1, 0 } },
        // Changing the second half of a surrogate pair changes the whole emoji.
        { u"a\U0001F600b", u"a\U0001F601b", { 1, 2 }, { 1, 2 } },
        // Adding a combining mark changes the letter it joins.
        { u"ae", u"ae\u0301", { 1, 1 }, { 1, 2 } },
        { u"e\u0301x", u"e\u0300x", { 0, 2 }, { 0, 2 } },
    };
    for (const auto &[from, to, old, now] : cases) {
        const auto [oldRange, newRange] = NoteEditing::difference(from, to);
        EXPECT_EQ(oldRange, old);
        EXPECT_EQ(newRange, now);
    }
}

TEST(SharedNoteEditing, SelectionsAreCarriedAcrossAChange)
{
    using NoteEditing::TextRange;
    struct Case
    {
        TextRange selection;
        const char16_t *from;
        const char16_t *to;
        TextRange carried;
    };
    // hello and hey hello share he at the start and llo at the end, so the change is four units
    // put in at index 2. A caret at 5 moves to 9, one at 2 stays, and a selection from 1 to 4
    // grows to end at 8. A caret inside removed text goes to where the removal began, and a
    // selection past the end is pulled back to the end of the new text.
    const Case cases[] = {
        { { 5, 0 }, u"hello", u"hey hello", { 9, 0 } },
        { { 0, 0 }, u"hello", u"hey hello", { 0, 0 } },
        { { 2, 0 }, u"hello", u"hey hello", { 2, 0 } },
        { { 1, 3 }, u"hello", u"hey hello", { 1, 7 } },
        { { 3, 0 }, u"abcdef", u"af", { 1, 0 } },
        { { 9, 4 }, u"abc", u"ab", { 2, 0 } },
    };
    for (const auto &[selection, from, to, carried] : cases)
        EXPECT_EQ(NoteEditing::carry(selection, from, to), carried);
}

class SharedNotesImportTest : public test::SharedStoreTest
{
protected:
    // The migration callback captures this for the clock, so the returned document should not
    // outlive the test.
    SharedDocument<SharedNotes> open()
    {
        return SharedDocument<SharedNotes>(std::string(SharedNotes::documentName), SharedNotes(),
            [this] { return SharedNotes::migrated(clock()); });
    }
};

using SharedNotesDocumentTest = test::SharedStoreTest;

TEST_F(SharedNotesDocumentTest, AnEditKeepsTheFileAsItWasBeforeDroppingWhatItCouldNotRead)
{
    // Three kinds of loss wait here: a text that is a number, an id that is not a UUID, and the
    // unknown keys colour and sync. Rewriting the file from the parsed notes would drop them all.
    const std::string stored
        = R"({"revision":3,"value":{"notes":[)"
          R"({"created":1.0,"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA","modified":2.0,"pinned":true,"text":5},)"
          R"({"id":"Shopping","text":"milk"},)"
          R"({"colour":"red","created":1.0,"id":"BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB","modified":2.0,"pinned":false,"sync":{"at":1},"text":"Ideas"}],"version":1}})";
    AtomicFile::write(SharedNotes::fileURL(), stored);
    SharedDocument<SharedNotes> document(std::string(SharedNotes::documentName), SharedNotes());
    document.update([](SharedNotes &notes) {
        // The stored modified time, 2 seconds into 2001, is 978307202 seconds after 1970. 1e9 is
        // later, so the edit is accepted and the file rewritten.
        notes.setText(
            "Ideas, more", test::uuid("BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB"), Date { 1e9 });
    });
    std::vector<std::string> kept;
    for (const auto &entry :
        std::filesystem::directory_iterator(SharedNotes::fileURL().parent_path())) {
        if (entry.path().filename().string().starts_with("notes.json.before-rewrite-"))
            kept.push_back(AtomicFile::read(entry.path()).value_or(""));
    }
    // Comparing the whole list checks both that the copy is byte for byte and that there is
    // exactly one.
    EXPECT_EQ(kept, std::vector { stored });
}

TEST_F(SharedNotesImportTest, BothSiblingsNotesBecomeTheFirstDocument)
{
    test::installJettyWidgets(test::sharedFixtureText("jetty-widgets.json"));
    test::installOrrery();
    const auto linked = uuid("AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA");
    const auto unlinked = uuid("33333333-3333-4333-8333-333333333333");
    const auto stamp = clock().now();
    const auto orreryOnly = SharedJSON::internetDate("2024-02-01T09:00:00Z").value();

    const auto document = open();
    EXPECT_EQ(document.revision(), 1);
    // Call Ana is third in the widget list, after a blank one that gives no note but still counts
    // as a place, so its time is two seconds before the import. The last note has no widget and
    // keeps its own time.
    EXPECT_EQ(document.value().notes,
        (std::vector<QuickNote> { QuickNote(linked, "Buy milk", stamp, stamp, true),
            QuickNote(unlinked, "Call Ana", stamp.adding(-2), stamp.adding(-2), true),
            QuickNote(uuid("CCCCCCCC-CCCC-4CCC-8CCC-CCCCCCCCCCCC"), "Only in Orrery", orreryOnly,
                orreryOnly, false) }));
}

TEST_F(SharedNotesImportTest, NothingFoundMeansNoFileAndATryNextTime)
{
    const auto empty = open();
    EXPECT_EQ(empty.revision(), 0);
    EXPECT_FALSE(std::filesystem::exists(empty.url()));

    // A blank widget is still something found, so the import counts as done: revision 1 with no
    // notes. Above, where nothing was found, no file is written and the next open tries again.
    test::installJettyWidgets(
        R"([{"id":"11111111-1111-4111-8111-111111111111","kind":"note","options":{"text":" "}}])");
    const auto blank = open();
    EXPECT_EQ(blank.revision(), 1);
    EXPECT_EQ(blank.value(), SharedNotes());
}

TEST_F(SharedNotesImportTest, ANamespaceImportsNothing)
{
    // The list is the one the import test reads notes from, so the empty result comes from the
    // namespace.
    test::installJettyWidgets(test::sharedFixtureText("jetty-widgets.json"));
    SharedDocuments::setNamespaceName("N");
    EXPECT_FALSE(SharedNotes::migrated(clock()));
}

TEST(SharedNotesMerge, WidgetsBecomeNotesNewestFirstAndMatchOnlyOnce)
{
    const Date importTime = Date::fromReferenceSeconds(800'000'000);
    const auto widget = [](const char *id, std::optional<UUID> note, const char *text) {
        return SharedNotes::JettyWidget { uuid(id), note, text };
    };
    // Each widget's time is the import time less its position, giving -1 for the second and -3 for
    // the fourth. Two widgets name the id first, so the second of them gets a new one, while
    // unlinked widgets keep their own ids. The text \" two \" matches two once trimmed.
    const auto merged = SharedNotes::merged(
        { widget("11111111-1111-4111-8111-111111111111", first, "one"),
            widget("22222222-2222-4222-8222-222222222222", first, "two"),
            widget("33333333-3333-4333-8333-333333333333", std::nullopt, "same"),
            widget("44444444-4444-4444-8444-444444444444", std::nullopt, "same") },
        { QuickNote(second, " two ", created, created, true),
            QuickNote(second, "other", created, created, false) },
        importTime);
    ASSERT_EQ(merged.notes.size(), 5u);
    EXPECT_EQ(merged.notes[0], QuickNote(first, "one", importTime, importTime, false));
    EXPECT_NE(merged.notes[1].id, first);
    EXPECT_EQ(merged.notes[1].text, "two");
    EXPECT_TRUE(merged.notes[1].pinned);
    EXPECT_EQ(merged.notes[1].created, importTime.adding(-1));
    EXPECT_EQ(merged.notes[2].id, uuid("33333333-3333-4333-8333-333333333333"));
    EXPECT_EQ(merged.notes[3].id, uuid("44444444-4444-4444-8444-444444444444"));
    EXPECT_EQ(merged.notes[3].created, importTime.adding(-3));
    // The first Orrery note only pinned its match; the second, unmatched, is added as read.
    EXPECT_EQ(merged.notes[4], QuickNote(second, "other", created, created, false));
}

TEST(SharedNotesMerge, WidgetReadingKeepsOnlyUsableNoteWidgets)
{
    const auto widgets
        = SharedNotes::jettyWidgetsFromWidgetList(test::sharedFixtureText("jetty-widgets.json"));
    // The blank widget is kept at this stage; it is the import that leaves it out.
    EXPECT_EQ(widgets,
        (std::vector<SharedNotes::JettyWidget> {
            { uuid("11111111-1111-4111-8111-111111111111"), first, "Buy milk" },
            { uuid("22222222-2222-4222-8222-222222222222"), std::nullopt, "  \n " },
            { uuid("33333333-3333-4333-8333-333333333333"), std::nullopt, "Call Ana" } }));
    EXPECT_TRUE(SharedNotes::jettyWidgetsFromWidgetList(R"({"a":1})").empty());
    // One option that is not a string costs the widget its text too, though the widget itself is
    // kept.
    const auto numberOption = SharedNotes::jettyWidgetsFromWidgetList(
        R"([{"id":"11111111-1111-4111-8111-111111111111","kind":"note","options":{"text":"x","size":2}}])");
    EXPECT_EQ(numberOption,
        (std::vector<SharedNotes::JettyWidget> {
            { uuid("11111111-1111-4111-8111-111111111111"), std::nullopt, "" } }));
}

TEST(SharedNotesMerge, OrreryFilesReadTheirTimesAsInternetDates)
{
    EXPECT_FALSE(SharedNotes::orreryNotes(R"([{"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"}])"));
    // Neither time is readable here: the first has a fraction of a second, and the second is a
    // number, which the shared document would accept but this format does not.
    const auto notes = SharedNotes::orreryNotes(
        R"({"notes":[{"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA","text":"x","created":"2024-01-01T00:00:00.25Z","modified":700000000}]})");
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->at(0).created, SharedJSON::distantPast);
    EXPECT_EQ(notes->at(0).modified, SharedJSON::distantPast);
}

} // namespace
