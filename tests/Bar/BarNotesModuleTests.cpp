#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Controls/BarMenuStyle.h>
#include <TarnwickBar/Panels/BarPanelController.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Everyday/BarEverydayEngines.h>
#include <TarnwickBar/Everyday/BarNoteLayout.h>
#include <TarnwickBar/Everyday/BarNotesOptions.h>
#include <TarnwickBar/Everyday/BarNotesPanel.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarNotesEngine.h>
#include <TarnwickBarCore/Everyday/BarToDosEngine.h>
#include <TarnwickKit/Foundation/NotSavedWords.h>

#include <Kit/SharedDocumentTestSupport.h>
#include <Support/FileFailures.h>
#include <Support/TestEnvironment.h>
#include <QtSupport/Children.h>
#include <QtSupport/Mouse.h>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QAbstractTextDocumentLayout>
#include <QKeySequence>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include <unistd.h>

namespace tarnwick {
namespace {

const UUID first = test::uuid("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa");
const UUID second = test::uuid("bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb");

QuickNote note(const UUID &id, std::string text, Date modified, bool pinned = false)
{
    return QuickNote(id, std::move(text), modified.adding(-60), modified, pinned);
}

// Counts the drawings of the widget it watches.
class PaintCount final : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// The hub with its real notes engine (on the loop's clock) over a private shared folder; its
// options go through a stand-in for the settings, which hands them back on the next turn of the
// main queue as the root controller does. A second document over the same file stands in for a
// sibling app.
class BarNotesModuleTest : public test::SharedStoreTest
{
protected:
    void SetUp() override
    {
        SharedStoreTest::SetUp();
        startHub();
    }
    // A hub as the program makes one at each start.
    void startHub()
    {
        BarEveryday::Setup setup;
        setup.clock = &clock();
        setup.calendar = [] { return IcuCalendar::gregorian("UTC"); };
        setup.makeEngine = [this](BarModuleID id) -> std::shared_ptr<BarEverydayEngine> {
            if (id == BarModuleID::notes)
                return std::make_shared<BarNotesEngine>(clock());
            return BarEverydayEngines::make(id);
        };
        hub = BarEveryday::make(std::move(setup));
        hub->setSaveOptions([this](const BarEverydayOptions &saved) {
            options = saved;
            ++optionsSaved;
            Queue::main().async([this] { hub->setWanted(wanted, options); });
        });
    }
    void TearDown() override
    {
        hub->stop();
        SharedStoreTest::TearDown();
    }

    void want(bool notes)
    {
        wanted = notes ? std::set { BarModuleID::notes } : std::set<BarModuleID> {};
        hub->setWanted(wanted, options);
        advance(0);
    }
    std::shared_ptr<BarNotesEngine> engine() const { return BarNotesEngine::of(*hub); }
    SharedDocument<SharedNotes> &sibling()
    {
        if (!m_sibling)
            m_sibling = std::make_unique<SharedDocument<SharedNotes>>(
                std::string(SharedNotes::documentName), SharedNotes());
        return *m_sibling;
    }
    void siblingTypes(const UUID &id, const std::string &text)
    {
        sibling().update([&](SharedNotes &notes) { notes.setText(text, id, clock().now()); });
        advance(0);
    }
    void store(const std::vector<QuickNote> &notes)
    {
        sibling().update([&](SharedNotes &value) { value.notes = notes; });
    }
    // Opens the first note as one paragraph of at least `size` bytes, and returns its text.
    std::string openALongParagraph(std::size_t size)
    {
        std::string text;
        while (text.size() < size)
            text += "A sentence of a long pasted text that goes on without a break. ";
        store({ note(first, text, clock().now()) });
        options.noteID = first;
        want(true);
        return text;
    }
    std::optional<std::string> storedText(const UUID &id)
    {
        sibling().reload();
        const auto note = sibling().value().note(id);
        return note ? std::optional(note->text) : std::nullopt;
    }
    // Counts each time the editor's paragraphs are laid out again for a change.
    static void countLayouts(BarNotesPanel &panel, int &layouts)
    {
        const auto layout = panel.editor().document()->documentLayout();
        QObject::connect(layout, &QAbstractTextDocumentLayout::update, [&layouts](const QRectF &) { ++layouts; });
        QObject::connect(layout, &QAbstractTextDocumentLayout::updateBlock, [&layouts](const QTextBlock &) { ++layouts; });
    }
    static void type(BarNotesPanel &panel, const std::string &text)
    {
        panel.editor().setPlainText(QString::fromStdString(text));
    }

    std::shared_ptr<BarEveryday> hub;
    std::set<BarModuleID> wanted;
    BarEverydayOptions options;
    int optionsSaved = 0;

private:
    std::unique_ptr<SharedDocument<SharedNotes>> m_sibling;
};

TEST_F(BarNotesModuleTest, AFirstStartWithNothingStoredShowsAFreshNoteAndKeepsItsID)
{
    want(true);

    ASSERT_NE(engine()->document(), nullptr);
    EXPECT_EQ(engine()->document()->value(), SharedNotes());
    const auto shown = hub->state().noteID;
    ASSERT_TRUE(shown);
    EXPECT_EQ(options.noteID, shown) << "the fresh id is written to the options";
    EXPECT_EQ(hub->state().noteID, shown) << "and stays once the options come back";

    BarNotesPanel panel(hub, true);
    EXPECT_EQ(panel.text(), "");
    EXPECT_EQ(panel.editor().placeholderText().toStdString(), BarNotesPanelModel::placeholder);
    EXPECT_EQ(panel.footer().toStdString(), BarNotesPanelModel::pendingFooter) << "an empty note is not saved";
    EXPECT_TRUE(panel.model().otherNotes.empty());

    BarNotesOptions section(hub);
    EXPECT_EQ(section.model().detail, BarNotesOptionsModel::newNoteDetail);
    EXPECT_FALSE(section.newNoteButton().isEnabled());
}

TEST_F(BarNotesModuleTest, WithoutAChoiceThePreferredNoteIsShownAndChosen)
{
    const Date now = clock().now();
    store({ note(first, "Newer", now), note(second, "Pinned", now.adding(-600), true) });
    want(true);
    EXPECT_EQ(hub->state().noteID, second);
    EXPECT_EQ(options.noteID, second);

    BarNotesOptions section(hub);
    EXPECT_EQ(section.model().detail, "Pinned");
    EXPECT_TRUE(section.newNoteButton().isEnabled());
}

TEST_F(BarNotesModuleTest, AChosenIDWithoutANoteStaysAndTheFirstSaveMakesTheNote)
{
    options.noteID = first;
    want(true);
    EXPECT_EQ(hub->state().noteID, first);
    EXPECT_EQ(optionsSaved, 0);

    BarNotesPanel panel(hub, true);
    type(panel, "Hello");
    advance(BarNotesEngine::saveDelay);
    EXPECT_EQ(storedText(first), "Hello");
}

TEST_F(BarNotesModuleTest, ABurstOfTypingIsOneWriteAfterTheLastKeystroke)
{
    store({ note(first, "a", clock().now()) });
    options.noteID = first;
    want(true);
    BarNotesPanel panel(hub, true);
    const auto revision = engine()->document()->revision();

    for (const std::string text : { "ab", "abc", "abcd" }) {
        type(panel, text);
        advance(0.2);
    }
    EXPECT_EQ(engine()->document()->revision(), revision);
    EXPECT_EQ(panel.footer().toStdString(), BarNotesPanelModel::pendingFooter);

    advance(BarNotesEngine::saveDelay - 0.2 - 0.01);
    EXPECT_EQ(engine()->document()->revision(), revision) << "not before 0.6 s of quiet";
    advance(0.02);
    EXPECT_EQ(engine()->document()->revision(), revision + 1);
    EXPECT_EQ(storedText(first), "abcd");
    EXPECT_EQ(panel.footer().toStdString(), BarNotesPanelModel::savedFooter);
}

// Typing that never pauses for the wait is still written, in the file itself, within a second of
// the first key not yet written, so a crash loses at most the last second.
TEST_F(BarNotesModuleTest, SteadyTypingReachesTheFileWithinASecondOfTheFirstUnsavedKey)
{
    options.noteID = first;
    want(true);
    BarNotesPanel panel(hub, true);
    constexpr double keyInterval = 0.15;
    std::string typed;
    for (int key = 1; key * keyInterval <= 5; ++key) {
        typed += static_cast<char>('a' + key % 26);
        type(panel, typed);
        advance(keyInterval);
        // Every key typed a second or more ago is in the file.
        const auto keysASecondAgo = static_cast<std::size_t>(std::max(0.0, key - 1 / keyInterval));
        const auto stored = storedText(first).value_or("");
        EXPECT_GE(stored.size(), keysASecondAgo) << "after " << key << " keys: \"" << stored << '"';
        EXPECT_EQ(typed.substr(0, stored.size()), stored);
    }
    EXPECT_EQ(panel.text().toStdString(), typed) << "a write while typing leaves the editor be";
}

TEST_F(BarNotesModuleTest, TypingAndDeletingWithinTheWaitLeavesTheDocumentAsItWas)
{
    store({ note(first, "Text", clock().now()) });
    options.noteID = first;
    want(true);
    BarNotesPanel panel(hub, true);
    const auto revision = engine()->document()->revision();

    type(panel, "Text!");
    type(panel, "Text");
    EXPECT_TRUE(panel.isPending()) << "the scheduled save stays in place";
    advance(BarNotesEngine::saveDelay);
    EXPECT_FALSE(panel.isPending());
    EXPECT_EQ(engine()->document()->revision(), revision);
}

TEST_F(BarNotesModuleTest, ASiblingsEditIsTakenInWhileNothingIsPending)
{
    store({ note(first, "Mine", clock().now()) });
    options.noteID = first;
    want(true);
    BarNotesPanel panel(hub, true);

    siblingTypes(first, "Theirs");
    panel.reevaluate();
    EXPECT_EQ(panel.text(), "Theirs");
}

TEST_F(BarNotesModuleTest, TwoAppsEditingTheSameNoteAtOnceLoseNeitherEdit)
{
    store({ note(first, "Shopping", clock().now()) });
    options.noteID = first;
    want(true);
    BarNotesPanel panel(hub, true);
    const auto follow = hub->subscribeToState([&](const BarEverydayState &) { panel.reevaluate(); });

    type(panel, "Shopping: milk");
    siblingTypes(first, "Shopping: bread");
    EXPECT_EQ(panel.text(), "Shopping: milk") << "a pending edit keeps the editor's text";

    advance(BarNotesEngine::saveDelay);

    EXPECT_EQ(storedText(first), "Shopping: bread") << "the other app's edit stays";
    const auto moved = hub->state().noteID;
    ASSERT_TRUE(moved);
    EXPECT_NE(*moved, first);
    EXPECT_EQ(storedText(*moved), "Shopping: milk") << "this edit became a note of its own";
    EXPECT_EQ(panel.editingID(), moved);
    EXPECT_EQ(panel.text(), "Shopping: milk");
    EXPECT_EQ(options.noteID, moved) << "and is the note shown from now on";
    EXPECT_EQ(hub->state().noteID, moved);

    type(panel, "Shopping: milk, eggs");
    advance(BarNotesEngine::saveDelay);
    EXPECT_EQ(storedText(*moved), "Shopping: milk, eggs");
    EXPECT_EQ(storedText(first), "Shopping: bread");
}

// An editor that goes on typing after its edit moved to a note of its own took in nothing of that
// note: the text the engine moved there is its own, so the next edit stays in that note.
TEST_F(BarNotesModuleTest, TypingPastAnEditMovedToANoteOfItsOwnStaysInThatNote)
{
    store({ note(first, "Shopping", clock().now()) });
    options.noteID = first;
    want(true);
    siblingTypes(first, "Shopping: bread");

    engine()->scheduleSave([] {
        return BarNotesEngine::Edit { first, "Shopping: milk", std::string("Shopping") };
    });
    ASSERT_EQ(engine()->saveNow(), BarNotesEngine::SaveOutcome::savedAsNewNote);
    const auto moved = options.noteID;
    ASSERT_TRUE(moved);
    EXPECT_TRUE(engine()->lastHanded(*moved, "Shopping: milk"));
    EXPECT_FALSE(engine()->lastHanded(first, "Shopping: milk"));

    engine()->scheduleSave([id = *moved] {
        return BarNotesEngine::Edit { id, "Shopping: milk, eggs", std::nullopt };
    });
    EXPECT_EQ(engine()->saveNow(), BarNotesEngine::SaveOutcome::saved);
    EXPECT_EQ(storedText(*moved), "Shopping: milk, eggs");
    EXPECT_EQ(storedText(first), "Shopping: bread");
    EXPECT_EQ(sibling().value().notes.size(), 2u);
}

TEST_F(BarNotesModuleTest, AnEditOverwritesTheNoteWhenOnlyOtherNotesChangedElsewhere)
{
    const Date now = clock().now();
    store({ note(first, "Mine", now), note(second, "Other", now) });
    options.noteID = first;
    want(true);
    BarNotesPanel panel(hub, true);

    type(panel, "Mine, edited");
    siblingTypes(second, "Other, edited");
    advance(BarNotesEngine::saveDelay);

    EXPECT_EQ(storedText(first), "Mine, edited");
    EXPECT_EQ(storedText(second), "Other, edited");
    EXPECT_EQ(hub->state().noteID, first);
    EXPECT_EQ(sibling().value().notes.size(), 2u);
}

TEST_F(BarNotesModuleTest, APendingChangeIsWrittenWhenThePanelClosesOrTheEngineStops)
{
    store({ note(first, "Draft", clock().now()) });
    options.noteID = first;
    want(true);
    {
        BarNotesPanel panel(hub, true);
        panel.show();
        type(panel, "Draft, closed");
        panel.hide();
        EXPECT_EQ(storedText(first), "Draft, closed") << "closing saves at once";
        EXPECT_FALSE(panel.isPending());
    }

    engine()->scheduleSave([] { return BarNotesEngine::Edit { first, "Draft, stopped", std::string("Draft, closed") }; });
    want(false);
    EXPECT_EQ(storedText(first), "Draft, stopped");
    EXPECT_TRUE(hub->state().notes.empty());
    EXPECT_EQ(hub->state().noteID, std::nullopt);
}

TEST_F(BarNotesModuleTest, AWriteThatCannotLockStaysPendingAndIsNotCalledSaved)
{
    store({ note(first, "Kept", clock().now()) });
    options.noteID = first;
    want(true);
    BarNotesPanel panel(hub, true);
    SharedDocuments::setLockWaitLimit(0.01);
    {
        const auto held = SharedDocumentFile(std::string(SharedNotes::documentName)).lock();
        ASSERT_TRUE(std::holds_alternative<SharedDocumentFile::Lock>(held));
        type(panel, "Kept, edited");
        EXPECT_EQ(engine()->saveNow(), BarNotesEngine::SaveOutcome::notSaved);
        EXPECT_EQ(panel.footer().toStdString(), NotSavedWords::line(AtomicFile::Failure::lockHeld));
        EXPECT_EQ(panel.text().toStdString(), "Kept, edited");
    }
    EXPECT_EQ(engine()->saveNow(), BarNotesEngine::SaveOutcome::saved);
    EXPECT_EQ(storedText(first), "Kept, edited");
}

// Another process holds the notes' lock: a write returns while it is held, the panel says who
// keeps the note from its file, and stopping (as at quit) waits only the short ending wait and
// says the note was not written. Once the lock is free, the note is written.
TEST_F(BarNotesModuleTest, ALockAnotherProcessHoldsNeverStallsTypingOrStopping)
{
    store({ note(first, "Kept", clock().now()) });
    options.noteID = first;
    want(true);
    BarNotesPanel panel(hub, true);
    const auto lockFile = SharedDocumentFile(std::string(SharedNotes::documentName)).lockURL();
    {
        test::LockHolder other(lockFile);
        ASSERT_TRUE(other.holding());
        type(panel, "Kept, edited");
        EXPECT_EQ(engine()->saveNow(), BarNotesEngine::SaveOutcome::notSaved);
        EXPECT_TRUE(other.holding()) << "the write returned while the lock was held";
        EXPECT_EQ(panel.footer().toStdString(), "Not saved: another program is holding its file");
        EXPECT_EQ(panel.text().toStdString(), "Kept, edited");
    }
    ASSERT_TRUE(runUntil([&] { return storedText(first) == "Kept, edited"; }));

    test::LockHolder other(lockFile);
    ASSERT_TRUE(other.holding());
    type(panel, "Kept, edited twice");
    SharedDocuments::setEndingLockWait(0.05);
    KeptFiles::take();
    want(false);
    EXPECT_TRUE(other.holding()) << "stopping returned while the lock was held";
    EXPECT_EQ(SharedDocuments::endingLockWait(), 0);
    const auto said = KeptFiles::take();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].outcome, KeptFiles::Kept::Outcome::keptForNextStart);
    other.release();
    EXPECT_EQ(storedText(first), "Kept, edited");
}

// Quitting while another program holds the notes' and the to-dos' locks returns without waiting
// for them and keeps the note and the to-do beside their files; the next start, once the locks
// are free, writes both, says so once and removes the copies.
TEST_F(BarNotesModuleTest, WhatAQuitUnderHeldLocksCouldNotWriteLandsAtTheNextStart)
{
    store({ note(first, "Kept", clock().now()) });
    options.noteID = first;
    wanted = { BarModuleID::notes, BarModuleID::todos };
    hub->setWanted(wanted, options);
    advance(0);
    const SharedDocumentFile notesFile(std::string(SharedNotes::documentName));
    const SharedDocumentFile toDosFile(std::string(SharedToDos::documentName));
    {
        test::LockHolder notesLock(notesFile.lockURL());
        test::LockHolder toDosLock(toDosFile.lockURL());
        ASSERT_TRUE(notesLock.holding() && toDosLock.holding());
        BarToDosEngine::of(*hub)->add("Post the letter");
        {
            BarNotesPanel panel(hub, true);
            type(panel, "Kept, and more");
            advance(1.2);
        }
        KeptFiles::take();
        hub->stop();
        EXPECT_TRUE(notesLock.holding() && toDosLock.holding())
            << "the quit returned while the locks were held";
        const auto said = KeptFiles::take();
        ASSERT_EQ(said.size(), 2u);
        for (const auto &kept : said)
            EXPECT_EQ(kept.outcome, KeptFiles::Kept::Outcome::keptForNextStart) << kept.what;
        EXPECT_TRUE(std::filesystem::exists(notesFile.pendingURL()));
        EXPECT_TRUE(std::filesystem::exists(toDosFile.pendingURL()));
    }
    EXPECT_EQ(fileText(notesFile.url()).find("and more"), std::string::npos)
        << "nothing written while the lock was held";

    for (const bool again : { false, true }) {
        SCOPED_TRACE(again ? "a start after that" : "the next start");
        startHub();
        hub->setWanted(wanted, options);
        advance(0);
        const auto said = KeptFiles::take();
        EXPECT_EQ(said.size(), again ? 0u : 2u);
        for (const auto &kept : said)
            EXPECT_EQ(kept.outcome, KeptFiles::Kept::Outcome::writtenAtStart) << kept.what;
        EXPECT_FALSE(std::filesystem::exists(notesFile.pendingURL()));
        EXPECT_FALSE(std::filesystem::exists(toDosFile.pendingURL()));
        EXPECT_EQ(storedText(first), "Kept, and more");
        const auto &lists = BarToDosEngine::of(*hub)->document()->value().lists;
        ASSERT_EQ(lists.size(), 1u);
        ASSERT_EQ(lists[0].items.size(), 1u);
        EXPECT_EQ(lists[0].items[0].title, "Post the letter");
        hub->stop();
    }
}

TEST_F(BarNotesModuleTest, ANotesFileBrokenWhileRunningLosesNoNoteAndIsNotCalledSaved)
{
    const Date made = clock().now();
    store({ note(first, "Shopping", made, true), note(second, "Ideas", made) });
    options.noteID = first;
    want(true);
    BarNotesPanel panel(hub, true);
    EXPECT_EQ(panel.footer().toStdString(), BarNotesPanelModel::savedFooter);

    AtomicFile::write(SharedNotes::fileURL(), R"({"revision":1,"value":{"notes":[{"id")");
    centre->post(SharedDocuments::changedNotification, "notes");
    advance(0);
    EXPECT_TRUE(engine()->isStored()) << "the notes held are written back once the file is set aside";
    EXPECT_EQ(panel.footer().toStdString(), BarNotesPanelModel::savedFooter);

    advance(10);
    type(panel, "Shopping, milk");
    EXPECT_EQ(engine()->saveNow(), BarNotesEngine::SaveOutcome::saved);
    EXPECT_EQ(panel.footer().toStdString(), BarNotesPanelModel::savedFooter);
    sibling().reload();
    const auto &notes = sibling().value().notes;
    ASSERT_EQ(notes.size(), 2u) << "the update starts from the notes last read, not from none";
    EXPECT_EQ(notes[0].text, "Shopping, milk");
    EXPECT_TRUE(notes[0].pinned);
    EXPECT_EQ(notes[0].created, made.adding(-60));
    EXPECT_EQ(notes[1], note(second, "Ideas", made));
}

// Another program holds the notes' lock for 3 s around the moment the write comes: the footer says
// "Not saved" while the write waits, typing goes on meanwhile, and the note is written as soon as
// the lock is let go, with no timer to wait for (the loop's clock stands still from the release);
// the footer's "Not saved" goes with it.
TEST_F(BarNotesModuleTest, ALockHeldAroundAWriteHoldsItBackOnlyUntilItIsFree)
{
    store({ note(first, "Kept", clock().now()) });
    options.noteID = first;
    want(true);
    BarNotesPanel panel(hub, true);
    const auto lockFile = SharedDocumentFile(std::string(SharedNotes::documentName)).lockURL();
    type(panel, "Kept, edited");
    advance(0.375);
    {
        // Taken before the write at 0.6 s, held for three seconds.
        test::LockHolder other(lockFile);
        ASSERT_TRUE(other.holding());
        advance(0.25);
        EXPECT_EQ(panel.footer().toStdString(), NotSavedWords::line(AtomicFile::Failure::lockHeld));
        type(panel, "Kept, edited twice");
        advance(2.75);
        EXPECT_EQ(storedText(first), "Kept");
        EXPECT_EQ(panel.footer().toStdString(), NotSavedWords::line(AtomicFile::Failure::lockHeld));
        EXPECT_TRUE(other.holding());
    }
    ASSERT_TRUE(runUntil([&] { return storedText(first) == "Kept, edited twice"; }));
    EXPECT_EQ(panel.footer().toStdString(), BarNotesPanelModel::savedFooter);
}

// Another program writes garbage over the notes file and says nothing: the change of the file
// itself is noticed, the damaged file kept as a copy and the notes written back, before any key.
TEST_F(BarNotesModuleTest, ANotesFileDamagedSilentlyIsSetAsideAndTheNotesWrittenBackWithoutAKey)
{
    {
        // Gone before the damage, so the engine's document alone can notice it.
        SharedDocument<SharedNotes> writer(std::string(SharedNotes::documentName), SharedNotes());
        writer.update([&](SharedNotes &notes) {
            notes.notes = { note(first, "Shopping", clock().now()), note(second, "Ideas", clock().now()) };
        });
    }
    options.noteID = first;
    want(true);
    BarNotesPanel panel(hub, true);
    advance(1);
    KeptFiles::take();
    std::ofstream(SharedNotes::fileURL(), std::ios::trunc) << "garbage";

    const auto writtenBack = [&] { return fileText(SharedNotes::fileURL()).find("Ideas") != std::string::npos; };
    for (int turn = 0; turn < 200 && !writtenBack(); ++turn) {
        advance(0.1);
        usleep(20'000);
    }
    ASSERT_TRUE(writtenBack()) << fileText(SharedNotes::fileURL());
    EXPECT_EQ(storedText(first), "Shopping");
    EXPECT_EQ(storedText(second), "Ideas");
    std::vector<std::string> copies;
    for (const auto &entry : std::filesystem::directory_iterator(SharedNotes::fileURL().parent_path())) {
        if (entry.path().filename().string().starts_with("notes.json.broken-"))
            copies.push_back(fileText(entry.path()));
    }
    EXPECT_EQ(copies, std::vector<std::string> { "garbage" });
    std::vector<KeptFiles::Kept::Outcome> said;
    for (const auto &kept : KeptFiles::take())
        said.push_back(kept.outcome);
    EXPECT_EQ(said, (std::vector { KeptFiles::Kept::Outcome::startedAfresh, KeptFiles::Kept::Outcome::restored }));
    EXPECT_TRUE(engine()->isStored());
    EXPECT_EQ(panel.text(), "Shopping");
    EXPECT_EQ(panel.footer().toStdString(), BarNotesPanelModel::savedFooter);
}

TEST_F(BarNotesModuleTest, EmptyingTheNoteRemovesItAndKeepsItsID)
{
    store({ note(first, "Gone soon", clock().now()) });
    options.noteID = first;
    want(true);
    BarNotesPanel panel(hub, true);
    BarNotesOptions section(hub);

    type(panel, "  \n");
    advance(BarNotesEngine::saveDelay);

    EXPECT_EQ(storedText(first), std::nullopt);
    EXPECT_EQ(panel.editingID(), first);
    EXPECT_EQ(hub->state().noteID, first);
    EXPECT_EQ(section.model().detail, BarNotesOptionsModel::newNoteDetail);
}

TEST_F(BarNotesModuleTest, OpeningAnotherNoteSavesThePendingChangeFirst)
{
    const Date now = clock().now();
    store({ note(first, "One", now), note(second, "Two", now) });
    options.noteID = first;
    want(true);
    BarNotesPanel panel(hub, true);
    const auto follow = hub->subscribeToState([&](const BarEverydayState &) { panel.reevaluate(); });

    type(panel, "One, edited");
    panel.open(second);
    EXPECT_EQ(storedText(first), "One, edited");
    advance(0);
    EXPECT_EQ(panel.editingID(), second);
    EXPECT_EQ(panel.text(), "Two");
}

TEST_F(BarNotesModuleTest, NewNoteTwiceWithNothingTypedLeavesNoEmptyNote)
{
    store({ note(first, "Only", clock().now()) });
    options.noteID = first;
    want(true);
    BarNotesOptions section(hub);

    section.newNote();
    advance(0);
    const auto fresh = hub->state().noteID;
    EXPECT_NE(fresh, first);
    BarNotesPanel panel(hub, true);
    panel.newNote();
    advance(0);
    EXPECT_NE(hub->state().noteID, fresh);
    EXPECT_EQ(sibling().value().notes.size(), 1u);
    EXPECT_EQ(section.model().detail, BarNotesOptionsModel::newNoteDetail);
}

TEST_F(BarNotesModuleTest, AReadOnlyPanelNeitherEditsNorSaves)
{
    store({ note(first, "Fixed", clock().now()) });
    options.noteID = first;
    want(true);
    BarNotesPanel panel(hub, false);
    EXPECT_FALSE(panel.editor().isEnabled());
    type(panel, "Changed");
    EXPECT_FALSE(panel.isPending());
    advance(BarNotesEngine::saveDelay);
    EXPECT_EQ(storedText(first), "Fixed");
}

// An empty note over a file that could not be read is not the user's note: before any key the
// panel says the notes cannot be read and why, never the bare placeholder over "Saved".
TEST_F(BarNotesModuleTest, BeforeAnyKeyNotesThatCannotBeReadAreSaidSoAndWhy)
{
    namespace fs = std::filesystem;
    const auto url = SharedNotes::fileURL();
    const auto saysUnread = [&](const std::string &why) {
        want(true);
        bool said = false;
        {
            BarNotesPanel panel(hub, true);
            said = panel.text().isEmpty()
                && panel.editor().placeholderText().toStdString()
                    == std::string(BarNotesPanelModel::unreadableTitle) + "\n" + why
                && panel.footer().toStdString() != BarNotesPanelModel::savedFooter;
        }
        want(false);
        return said;
    };
    fs::create_directories(url.parent_path());
    const auto elsewhere = url.parent_path() / "elsewhere.json";
    const struct
    {
        const char *name;
        std::function<void()> make;
        AtomicFile::Failure why;
    } cases[] = {
        { "a file too large",
            [&] {
                AtomicFile::write(url, "{}");
                fs::resize_file(url, 17 * 1024 * 1024);
            },
            AtomicFile::Failure::tooLarge },
        { "a link to nothing", [&] { fs::create_symlink(elsewhere, url); }, AtomicFile::Failure::danglingLink },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        fs::remove(url);
        row.make();
        EXPECT_TRUE(saysUnread(NotSavedWords::unreadSentence(row.why)));
    }
    fs::remove(url);
    want(true);
    {
        BarNotesPanel panel(hub, true);
        EXPECT_EQ(panel.editor().placeholderText().toStdString(), BarNotesPanelModel::placeholder)
            << "no file yet: an empty note to type in";
    }
    want(false);

    // A link to a file the user may not read; root reads every file, so the panel is opened by
    // an unprivileged user, to whom the folder is handed.
    fs::remove(url);
    AtomicFile::write(elsewhere, R"({"revision":1,"value":{"notes":[]}})");
    fs::permissions(elsewhere, fs::perms::none);
    fs::create_symlink(elsewhere, url);
    for (auto path = url.parent_path(); path != test::testHome().parent_path(); path = path.parent_path())
        fs::permissions(path, fs::perms::others_exec, fs::perm_options::add);
    ASSERT_EQ(::chown(url.parent_path().c_str(), test::childUser(), test::childUser()), 0);
    for (const auto &entry : fs::directory_iterator(url.parent_path())) {
        if (entry.path() != elsewhere) {
            ASSERT_EQ(::lchown(entry.path().c_str(), test::childUser(), test::childUser()), 0);
        }
    }
    const auto answer = test::inUnprivilegedChild(
        [&] { return saysUnread(NotSavedWords::unreadSentence(AtomicFile::Failure::noPermission)); });
    fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write);
    if (!answer)
        GTEST_SKIP() << "cannot switch to an unprivileged user, for whom the file is unreadable";
    EXPECT_TRUE(*answer) << "a link to a file that may not be read";
}

// Opened again, the panel puts the insertion point where the user left it, carried over what
// changed in the note meanwhile, or at the end of a note it was never placed in: new words go
// after the note, not in front of it.
TEST_F(BarNotesModuleTest, ReopeningThePanelKeepsTheInsertionPoint)
{
    const Date now = clock().now();
    store({ note(first, "hello from here", now), note(second, "another", now) });
    options.noteID = first;
    want(true);
    const auto caret = [](const BarNotesPanel &panel) { return panel.editor().textCursor().position(); };
    {
        BarNotesPanel panel(hub, true);
        EXPECT_EQ(caret(panel), 15) << "never placed: at the end";
        QTextCursor placed = panel.editor().textCursor();
        placed.setPosition(5);
        panel.editor().setTextCursor(placed);
    }
    {
        BarNotesPanel panel(hub, true);
        EXPECT_EQ(caret(panel), 5) << "where the user left it";
    }
    siblingTypes(first, "well, hello from here");
    {
        BarNotesPanel panel(hub, true);
        EXPECT_EQ(caret(panel), 11) << "carried over the words put in front of it elsewhere";
        panel.open(second);
        advance(0);
        panel.reevaluate();
        EXPECT_EQ(panel.text(), "another");
        EXPECT_EQ(caret(panel), 7) << "another note: at its end";
    }
}

// A long note enters the editor only once the panel has been drawn, so that the panel shows, and
// takes the keyboard, as soon as a short note's would. A key that comes first still lands where
// the user left off in the note's text, and a panel closed before it was drawn writes nothing.
TEST_F(BarNotesModuleTest, ALongNoteWaitsForThePanelsFirstDrawingYetEveryKeyLandsInItsText)
{
    const std::string text = openALongParagraph(100u << 10);
    const auto typeKey = [](BarNotesPanel &panel, char letter) {
        const auto key = static_cast<Qt::Key>(Qt::Key_A + (letter - 'a'));
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar::fromLatin1(letter)));
        QApplication::sendEvent(&panel.editor(), &press);
    };
    {
        BarNotesPanel panel(hub, true);
        EXPECT_TRUE(panel.editor().document()->isEmpty()) << "laid out before the panel could show";
        EXPECT_EQ(panel.editor().placeholderText(), "") << "no empty-note words over a note that has words";
        EXPECT_EQ(panel.footer().toStdString(), BarNotesPanelModel::savedFooter);
        typeKey(panel, 'x');
        EXPECT_EQ(panel.text().toStdString(), text + "x");
        advance(BarNotesPanel::longParagraphGathering);
        EXPECT_EQ(panel.editor().toPlainText().toStdString(), text + "x");
    }
    advance(BarNotesEngine::saveDelay);
    EXPECT_EQ(storedText(first), text + "x");
    {
        BarNotesPanel panel(hub, true);
    }
    advance(BarNotesEngine::saveDelay);
    EXPECT_EQ(storedText(first), text + "x") << "closed before it was drawn";
    {
        BarNotesPanel panel(hub, true);
        panel.resize(300, 300);
        panel.show();
        for (int turn = 0; turn < 20 && panel.isTextHeld(); ++turn)
            QCoreApplication::processEvents();
        EXPECT_EQ(panel.editor().toPlainText().toStdString(), text + "x") << "taken in once drawn";
        EXPECT_EQ(panel.editor().textCursor().position(), panel.editor().document()->characterCount() - 1);
        typeKey(panel, 'y');
    }
    advance(BarNotesEngine::saveDelay);
    EXPECT_EQ(storedText(first), text + "xy");
}


// Taking a long note in keeps the program busy, and the window manager hands the panel the keyboard
// only after its first drawing: the note waits for the keyboard, so that the hand-over, and the
// keys typed after it, do not wait behind it. Without the keyboard it goes in a while after the
// drawing.
TEST_F(BarNotesModuleTest, ALongNoteEntersTheEditorOnceItsDrawnPanelHasTheKeyboard)
{
    const std::string text = openALongParagraph(100u << 10);
    // Shown as a window the offscreen platform does not activate when shown, as the window
    // manager hands the keyboard over only after the drawing.
    const auto showDrawnWithoutTheKeyboard = [&](BarNotesPanel &panel) {
        PaintCount paints;
        panel.editor().viewport()->installEventFilter(&paints);
        panel.setWindowFlags(Qt::ToolTip);
        panel.resize(300, 300);
        panel.show();
        for (int turn = 0; turn < 20 && paints.count == 0; ++turn)
            QCoreApplication::processEvents();
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        panel.editor().viewport()->removeEventFilter(&paints);
        return paints.count > 0 && !panel.isActiveWindow();
    };

    BarNotesPanel panel(hub, true);
    ASSERT_TRUE(showDrawnWithoutTheKeyboard(panel));
    EXPECT_TRUE(panel.isTextHeld()) << "taken in after the drawing, before the panel had the keyboard";
    advance(BarNotesPanel::keyboardWait * 0.9);
    EXPECT_TRUE(panel.isTextHeld());
    panel.activateWindow();
    for (int turn = 0; turn < 20 && panel.isTextHeld(); ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(panel.isTextHeld()) << "not taken in once the panel had the keyboard";
    EXPECT_EQ(panel.editor().toPlainText().toStdString(), text);

    BarNotesPanel unreached(hub, true);
    ASSERT_TRUE(showDrawnWithoutTheKeyboard(unreached));
    advance(BarNotesPanel::keyboardWait * 0.9);
    EXPECT_TRUE(unreached.isTextHeld());
    advance(BarNotesPanel::keyboardWait * 0.2);
    EXPECT_FALSE(unreached.isTextHeld()) << "a panel the keyboard never reaches still takes its note in";
    EXPECT_EQ(unreached.editor().toPlainText().toStdString(), text);
}

// Keys that come while the editor is busy wait for the turn after them and go in together, as one
// edit laid out once, in the order typed: a key of another kind (a deletion, a shortcut) takes the
// keys before it in first. The text the panel saves has every key typed, in the editor or not yet.
TEST_F(BarNotesModuleTest, KeysSentAtOnceGoInTogetherInTheOrderTyped)
{
    store({ note(first, "Note", clock().now()) });
    options.noteID = first;
    want(true);
    BarNotesPanel panel(hub, true);
    QTextCursor end = panel.editor().textCursor();
    end.movePosition(QTextCursor::End);
    panel.editor().setTextCursor(end);
    int edits = 0;
    QObject::connect(panel.editor().document(), &QTextDocument::contentsChange, [&edits](int, int, int) { ++edits; });
    const auto send = [&](Qt::Key key, const QString &text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&panel.editor(), &press);
    };
    const auto typeLetters = [&](std::string_view letters) {
        for (const char letter : letters) {
            const auto key = letter == ' ' ? Qt::Key_Space : static_cast<Qt::Key>(Qt::Key_A + (letter - 'a'));
            send(key, QString(QChar::fromLatin1(letter)));
        }
    };

    typeLetters("s to");
    EXPECT_EQ(edits, 0) << "nothing went into the editor while the keys came";
    EXPECT_EQ(panel.text(), "Notes to");
    advance(0);
    EXPECT_EQ(panel.editor().toPlainText(), "Notes to");
    EXPECT_EQ(edits, 1);

    typeLetters("o");
    send(Qt::Key_Backspace, {});
    typeLetters("do");
    EXPECT_EQ(panel.text(), "Notes todo");
    advance(0);
    EXPECT_EQ(panel.editor().toPlainText(), "Notes todo");
    EXPECT_EQ(edits, 4) << "the key, the deletion, then the two keys after it";

    typeLetters(" x");
    send(Qt::Key_A, "a", Qt::ControlModifier);
    typeLetters("done");
    EXPECT_EQ(panel.text(), "done") << "typed over everything the shortcut selected";
    advance(BarNotesEngine::saveDelay);
    EXPECT_EQ(storedText(first), "done");
    EXPECT_EQ(panel.editor().toPlainText(), "done");
}

// Keys typed into a paragraph that takes the text engine longer to lay out again than the save's
// pause are written before it is laid out: the file has them at once, whatever the time the
// paragraph then takes. The keys of a burst are gathered until they pause, even when they arrive
// spread out, so that none waits behind the layout.
TEST_F(BarNotesModuleTest, KeysIntoAParagraphSlowToLayOutAreWrittenBeforeItIsLaidOut)
{
    const std::string text = openALongParagraph(1u << 20);
    BarNotesPanel panel(hub, true);
    // As the program's panel follows the hub: the write's own publication reaches the panel while
    // the keys wait to go in.
    const auto following = hub->subscribeToState([&](const BarEverydayState &) { panel.reevaluate(); });
    const auto typeKey = [&](char letter) {
        const auto key = static_cast<Qt::Key>(Qt::Key_A + (letter - 'a'));
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar::fromLatin1(letter)));
        QApplication::sendEvent(&panel.editor(), &press);
    };
    typeKey('a');
    typeKey('b');
    int layouts = 0;
    countLayouts(panel, layouts);
    advance(BarNotesPanel::burstPause * 0.8);
    typeKey('c');
    EXPECT_EQ(storedText(first), text) << "nothing written before the keys pause";
    advance(BarNotesPanel::burstPause);
    EXPECT_EQ(storedText(first), text + "abc");
    EXPECT_EQ(panel.editor().toPlainText().toStdString(), text + "abc");
    EXPECT_EQ(layouts, 1) << "the paragraph laid out once, for the keys alone";
    EXPECT_EQ(panel.footer().toStdString(), BarNotesPanelModel::savedFooter);

    // Keys that never pause long go in at the gathering's limit.
    const int keysInTheLimit = static_cast<int>(BarNotesPanel::burstGatheringLimit / (BarNotesPanel::burstPause / 2));
    for (int key = 0; key < keysInTheLimit; ++key) {
        typeKey('d');
        advance(BarNotesPanel::burstPause / 2);
    }
    EXPECT_EQ(storedText(first), text + "abc" + std::string(keysInTheLimit, 'd'));
    EXPECT_EQ(layouts, 2);
}

// Every key that changes a long paragraph takes the typed keys' path: a line break, a deletion
// either way, a character outside the basic plane, paste, cut, undo and redo go into the text with
// its layout held until the keys pause, and the file holds the text before it is laid out again.
TEST_F(BarNotesModuleTest, EveryKeyIntoAParagraphSlowToLayOutIsWrittenBeforeItIsLaidOut)
{
    const std::string text = openALongParagraph(1u << 20);
    BarNotesPanel panel(hub, true);
    const auto send = [&](QKeyCombination key, const QString &typed = {}) {
        QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers(), typed);
        QApplication::sendEvent(&panel.editor(), &press);
    };
    const auto typeText = [&](const QString &typed) {
        for (const char32_t character : typed.toUcs4())
            send(Qt::Key_unknown, QString::fromUcs4(&character, 1));
    };
    const auto standard = [](QKeySequence::StandardKey key) { return QKeySequence(key)[0]; };
    const auto selectLast = [&](int characters) {
        QTextCursor cursor = panel.editor().textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, characters);
        panel.editor().setTextCursor(cursor);
    };
    typeText("x");
    advance(BarNotesPanel::burstPause);
    ASSERT_EQ(storedText(first), text + "x");
    std::optional<std::string> writtenWhenLaidOut;
    const auto layout = panel.editor().document()->documentLayout();
    QObject::connect(layout, &QAbstractTextDocumentLayout::update, [&](const QRectF &) { writtenWhenLaidOut = storedText(first); });
    QObject::connect(layout, &QAbstractTextDocumentLayout::updateBlock, [&](const QTextBlock &) { writtenWhenLaidOut = storedText(first); });

    struct Case
    {
        const char *keys;
        std::function<void()> press;
        // The note's last characters after them.
        std::string ending;
    };
    const Case cases[] = {
        { "abcd, two BackSpaces, yz", [&] { typeText("abcd"); send(Qt::Key_Backspace); send(Qt::Key_Backspace); typeText("yz"); },
            "xabyz" },
        { "Delete before the last two", [&] { QTextCursor cursor = panel.editor().textCursor(); cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 2); panel.editor().setTextCursor(cursor); send(Qt::Key_Delete); },
            "xabz" },
        { "a character outside the basic plane", [&] { typeText(QString::fromUtf8("\U0001F600")); }, "xab\U0001F600z" },
        { "cut", [&] { selectLast(3); send(standard(QKeySequence::Cut)); }, "xa" },
        { "paste", [&] { send(standard(QKeySequence::Paste)); }, "xab\U0001F600z" },
        { "undo of the paste", [&] { send(standard(QKeySequence::Undo)); }, "xa" },
        { "redo of the paste", [&] { send(standard(QKeySequence::Redo)); }, "xab\U0001F600z" },
        // Last: the keys after the line break go into a short paragraph, which a BackSpace at its
        // start joins to the long one again.
        { "abc, Return, def", [&] { QTextCursor cursor = panel.editor().textCursor(); cursor.movePosition(QTextCursor::End); panel.editor().setTextCursor(cursor); typeText("abc"); send(Qt::Key_Return, "\r"); typeText("def"); },
            "xab\U0001F600zabc\ndef" },
        { "BackSpace at the short paragraph's start, joining it to the long one", [&] { QTextCursor cursor = panel.editor().textCursor(); cursor.movePosition(QTextCursor::StartOfBlock); panel.editor().setTextCursor(cursor); send(Qt::Key_Backspace); },
            "xab\U0001F600zabcdef" },
        { "Return before def again", [&] { send(Qt::Key_Return, "\r"); }, "xab\U0001F600zabc\ndef" },
        // The cursor is in the short line: the undo joins it back onto the long paragraph.
        { "undo of the Return from the short line", [&] { send(standard(QKeySequence::Undo)); }, "xab\U0001F600zabcdef" },
        { "Delete before a character outside the basic plane, both its halves", [&] { QTextCursor cursor = panel.editor().textCursor(); cursor.movePosition(QTextCursor::End); panel.editor().setTextCursor(cursor); typeText(QString::fromUtf8("\U0001F600z")); cursor = panel.editor().textCursor(); cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 2); panel.editor().setTextCursor(cursor); send(Qt::Key_Delete); },
            "xab\U0001F600zabcdefz" },
    };
    for (const auto &[keys, press, ending] : cases) {
        SCOPED_TRACE(keys);
        const QString before = panel.editor().toPlainText();
        writtenWhenLaidOut.reset();
        press();
        EXPECT_TRUE(panel.isLayoutHeld());
        EXPECT_NE(panel.editor().toPlainText(), before) << "the keys are in the text at once";
        advance(BarNotesPanel::burstPause);
        EXPECT_FALSE(panel.isLayoutHeld());
        const std::string shown = panel.editor().toPlainText().toStdString();
        EXPECT_EQ(storedText(first), shown);
        EXPECT_EQ(writtenWhenLaidOut, shown) << "written before it was laid out again";
        EXPECT_TRUE(shown.ends_with(text + ending)) << shown.substr(shown.size() - 40);
    }
}

// The main queue's work, run one item at a time by the test, as the program's loop runs it between
// the keys.
class ItemByItemLoop final : public EventLoop
{
public:
    void post(WorkItemHandle item, double) override { m_items.push_back(std::move(item)); }
    bool runOne()
    {
        if (m_items.empty())
            return false;
        const WorkItemHandle item = m_items.front();
        m_items.pop_front();
        item->perform();
        return true;
    }
    void runAll()
    {
        while (runOne()) { }
    }

private:
    std::deque<WorkItemHandle> m_items;
};

// A long paragraph laid out a slice at a time takes a key between two slices: the key stops them,
// the paragraph stays held, and once the slices run to the end the lines are the plain editor's.
TEST(BarNoteLayoutTest, ALongParagraphLaidOutInSlicesTakesKeysBetweenThemAndEndsAsThePlainEditorsLines)
{
    ItemByItemLoop loop;
    const MainLoopBinding binding(loop);
    QString text;
    while (text.size() < (256 << 10))
        text += "A sentence of a long pasted text that goes on without a break. ";
    QPlainTextEdit plain;
    plain.resize(320, 200);
    plain.show();
    const double width = plain.viewport()->width();
    QTextDocument document;
    auto *layout = new BarNoteLayout(&document);
    document.setDocumentLayout(layout);
    layout->hold();
    document.setPlainText(text);
    int laidOut = 0;
    layout->resumeInSteps([width] { return width; }, [&laidOut] { ++laidOut; });
    ASSERT_TRUE(loop.runOne());
    EXPECT_TRUE(layout->isHeld()) << "more than one slice";
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText("x");
    loop.runAll();
    EXPECT_TRUE(layout->isHeld()) << "the key stopped the slices";
    EXPECT_EQ(document.firstBlock().layout()->lineCount(), 0) << "no lines from before the key";
    EXPECT_EQ(laidOut, 0);

    layout->resumeInSteps([width] { return width; }, [&laidOut] { ++laidOut; });
    loop.runAll();
    EXPECT_FALSE(layout->isHeld());
    EXPECT_EQ(laidOut, 1);
    plain.setPlainText(text + "x");
    const QTextBlock expected = plain.document()->firstBlock();
    const QTextBlock sliced = document.firstBlock();
    EXPECT_EQ(layout->blockBoundingRect(sliced), plain.document()->documentLayout()->blockBoundingRect(expected));
    ASSERT_EQ(sliced.layout()->lineCount(), expected.layout()->lineCount());
    EXPECT_GT(sliced.layout()->lineCount(), 100);
    EXPECT_EQ(document.lineCount(), plain.document()->lineCount());
    const int last = sliced.layout()->lineCount() - 1;
    EXPECT_EQ(sliced.layout()->lineAt(last).textStart(), expected.layout()->lineAt(last).textStart());
}

// Between two slices the editor and a screen reader may ask where the cursor is, scroll to it or
// move it, and the panel may be resized: none of them reads a paragraph half laid out, and the
// slices end with the lines of the editor's width at the end.
TEST(BarNoteLayoutTest, BetweenSlicesTheEditorIsAskedMovedAndResizedAndEndsLaidOutToItsLastWidth)
{
    ItemByItemLoop loop;
    const MainLoopBinding binding(loop);
    QString text;
    while (text.size() < (1 << 20))
        text += "A sentence of a long pasted text that goes on without a break. ";
    QTextDocument document;
    auto *layout = new BarNoteLayout(&document);
    document.setDocumentLayout(layout);
    QPlainTextEdit editor;
    editor.setDocument(&document);
    editor.resize(320, 200);
    editor.show();
    layout->hold();
    editor.setPlainText(text);
    editor.moveCursor(QTextCursor::End);
    const std::vector<std::pair<const char *, std::function<void()>>> asks {
        { "the cursor's place", [&editor] { (void)editor.cursorRect(); } },
        { "scrolling to the cursor", [&editor] { editor.ensureCursorVisible(); } },
        { "a screen reader's text queries", [&editor, &text] {
             QAccessibleTextInterface *reader = QAccessible::queryAccessibleInterface(&editor)->textInterface();
             ASSERT_NE(reader, nullptr);
             int start = 0;
             int end = 0;
             (void)reader->characterRect(int(text.size()) - 1);
             (void)reader->textAtOffset(int(text.size()) - 1, QAccessible::LineBoundary, &start, &end);
             (void)reader->offsetAtPoint(QPoint(10, 10));
             reader->setCursorPosition(int(text.size()) - 1);
         } },
        { "a resize", [&editor] { editor.resize(240, 200); } },
    };
    int laidOut = 0;
    layout->resumeInSteps([&editor] { return double(editor.viewport()->width()); }, [&laidOut] { ++laidOut; });
    for (const auto &[what, ask] : asks) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(loop.runOne());
        ASSERT_TRUE(layout->isHeld()) << "still laying out";
        ask();
        EXPECT_TRUE(layout->blockBoundingRect(document.firstBlock()).isNull()) << "placed by the lines made so far";
    }
    loop.runAll();
    EXPECT_FALSE(layout->isHeld());
    EXPECT_EQ(laidOut, 1);

    QPlainTextEdit plain;
    plain.resize(editor.size());
    plain.show();
    plain.setPlainText(text);
    const QTextBlock expected = plain.document()->firstBlock();
    const QTextBlock sliced = document.firstBlock();
    EXPECT_EQ(layout->blockBoundingRect(sliced), plain.document()->documentLayout()->blockBoundingRect(expected));
    ASSERT_EQ(sliced.layout()->lineCount(), expected.layout()->lineCount());
    for (const int line : { 0, 1, sliced.layout()->lineCount() - 1 }) {
        EXPECT_EQ(sliced.layout()->lineAt(line).textStart(), expected.layout()->lineAt(line).textStart()) << line;
        EXPECT_EQ(sliced.layout()->lineAt(line).y(), expected.layout()->lineAt(line).y()) << line;
    }
    QTextCursor cursor = plain.textCursor();
    cursor.setPosition(editor.textCursor().position());
    plain.setTextCursor(cursor);
    plain.ensureCursorVisible();
    editor.ensureCursorVisible();
    EXPECT_EQ(editor.cursorRect(), plain.cursorRect()) << "the cursor where the plain editor has it";
}

// The notes panel as the program opens it: under its item, in the panel window, with the live
// dismissal; whether the program is active is told through `activation`.
class BarNotesPanelWindowTest : public BarNotesModuleTest
{
protected:
    void SetUp() override
    {
        BarNotesModuleTest::SetUp();
        strip.setGeometry(0, 0, 300, BarStrip::itemHeight);
        item = BarStatusItem::make(BarModuleID::notes, "bar.notes.1", strip);
        controller = BarPanelController::make(environment());
    }

    void TearDown() override
    {
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BarNotesModuleTest::TearDown();
    }

    BarPanelController::Environment environment()
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        return {
            .makeContent = [this](BarModuleID, BarPanelController::SizeChanged) -> QWidget * {
                panel = new BarNotesPanel(hub, true);
                return panel;
            },
            .setOpenPanel = [](BarModuleID) { },
            .clearOpenPanel = [] { },
            .statusItems = [this] { return std::vector { item }; },
            .showSettings = [](std::optional<BarModuleID>) { },
            .terminate = [] { },
            .mouseLocation = [] { return QPointF(); },
            .buttonWindowFrame = [this](const BarStatusItem &) -> std::optional<QRectF> { return itemFrame; },
            .buttonScreen = [screen](const BarStatusItem &) { return screen; },
            .screens = [screen] { return std::vector { screen }; },
            .mainScreen = [screen] { return screen; },
            .visibleFrame = [this](QScreen *) { return visibleFrame; },
            .windowFrame = BarPanelController::placedFrame,
            .screenSpaceBottom = [this] { return visibleFrame.bottom(); },
            // Dropped from inside its own event filter when Escape closes the panel, as the program's are.
            .makeEvents = [this](QWidget *window) {
                return std::shared_ptr<BarLivePanelEvents>(
                    new BarLivePanelEvents(window, nullptr,
                        [this](std::function<void(bool)> observer) {
                            activation = std::move(observer);
                            return Subscription();
                        }),
                    [](BarLivePanelEvents *events) {
                        events->stop();
                        events->deleteLater();
                    });
            },
        };
    }

    BarRoundButton *menuButton() const
    {
        const auto buttons = test::childrenOfType<BarRoundButton>(*panel);
        EXPECT_EQ(buttons.size(), 1);
        return buttons.isEmpty() ? nullptr : buttons.front();
    }

    // Opens the "…" menu, with a click or (`fromTheKeyboard`) pressed as Space does on the button
    // Tab reached, and, once the menu shows, does `meanwhile` from the event loop.
    QPointer<QMenu> openMenuThen(std::function<void(QMenu &)> meanwhile, bool fromTheKeyboard = false)
    {
        BarRoundButton *button = menuButton();
        if (!button)
            return {};
        QPointer<QMenu> menu;
        QTimer::singleShot(0, [&menu, meanwhile] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (menu)
                meanwhile(*menu);
        });
        if (fromTheKeyboard) {
            button->setFocus(Qt::TabFocusReason);
            button->press();
        } else {
            test::click(*button);
        }
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return menu;
    }

    // The panel's screen below the bar, and its item there.
    QRectF visibleFrame { 0, 24, 1440, 876 };
    QRectF itemFrame { 1300, 0, 30, 24 };
    BarStrip strip;
    std::shared_ptr<BarStatusItem> item;
    std::shared_ptr<BarPanelController> controller;
    QPointer<BarNotesPanel> panel;
    std::function<void(bool)> activation;
};

// Another program becoming active closes the panel while its "…" menu is open: the menu goes with
// it, and the program goes on.
TEST_F(BarNotesPanelWindowTest, ThePanelClosesWithItsMenuOpen)
{
    want(true);
    controller->open(*item);
    ASSERT_TRUE(panel);
    bool shown = false;
    const QPointer<QMenu> menu = openMenuThen([&](QMenu &menu) {
        shown = menu.isVisible();
        activation(false);
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(controller->panel(), nullptr);
    EXPECT_FALSE(panel) << "the panel is gone";
    EXPECT_FALSE(menu) << "and its menu with it";
}

// Escape in the menu closes the menu alone, opened from the keyboard or with a click: the panel
// stays, and the keyboard is back where it was as the menu opened (on the button Tab reached).
// The menu opens on its first entry, which a screen reader says with the menu.
TEST_F(BarNotesPanelWindowTest, EscapeInTheMenuClosesOnlyTheMenu)
{
    want(true);
    controller->open(*item);
    ASSERT_TRUE(panel);
    for (const bool fromTheKeyboard : { true, false }) {
        SCOPED_TRACE(fromTheKeyboard ? "opened with Space" : "opened with a click");
        QAction *chosenAtFirst = nullptr;
        if (!fromTheKeyboard)
            panel->editor().setFocus(Qt::MouseFocusReason);
        const QPointer<QMenu> menu = openMenuThen(
            [&](QMenu &menu) {
                chosenAtFirst = menu.activeAction();
                EXPECT_EQ(menu.actions().front()->text().toStdString(), BarNotesPanelModel::newNoteLabel);
                EXPECT_EQ(chosenAtFirst, menu.actions().front());
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(menu.windowHandle(), &escape);
            },
            fromTheKeyboard);
        QApplication::processEvents();
        EXPECT_NE(chosenAtFirst, nullptr) << "the menu showed with its first entry chosen";
        EXPECT_FALSE(menu) << "the menu closed";
        ASSERT_TRUE(panel) << "the panel stays";
        EXPECT_NE(controller->panel(), nullptr);
        if (fromTheKeyboard)
            EXPECT_EQ(panel->window()->focusWidget(), menuButton()) << "the keyboard is back on the button";
        else
            EXPECT_EQ(panel->window()->focusWidget(), &panel->editor()) << "a click left the keyboard in the note";
    }
}

// With the card at the screen's right edge the menu opens below its button, flush with the
// button's right edge, and wholly on the screen.
TEST_F(BarNotesPanelWindowTest, TheMenuOpensBelowItsButtonWhollyOnTheScreen)
{
    BarMenuStyle::install();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    visibleFrame = QRectF(screen).adjusted(0, BarStrip::itemHeight, 0, 0);
    itemFrame = QRectF(screen.right() + 1 - 30, 0, 30, BarStrip::itemHeight);
    store({ note(first, "Shown", clock().now()), note(second, std::string(40, 'W'), clock().now().adding(-5)) });
    options.noteID = first;
    want(true);
    controller->open(*item);
    ASSERT_TRUE(panel);
    QApplication::processEvents();
    BarRoundButton *button = menuButton();
    ASSERT_NE(button, nullptr);
    const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
    QRect menuFrame;
    const QPointer<QMenu> menu = openMenuThen([&](QMenu &menu) {
        menuFrame = menu.geometry();
        menu.hide();
    });
    ASSERT_FALSE(menuFrame.isEmpty());
    EXPECT_TRUE(screen.contains(menuFrame)) << "the menu " << menuFrame.x() << "," << menuFrame.y() << " "
                                            << menuFrame.width() << "x" << menuFrame.height();
    EXPECT_EQ(menuFrame.top(), at.bottom() + 1 + BarMenus::gap) << "below the button";
    EXPECT_EQ(menuFrame.right(), std::min(at.right(), screen.right())) << "flush with the button's right edge, or the screen's";
    EXPECT_GT(menuFrame.width(), at.width());
}

TEST_F(BarNotesPanelWindowTest, TheMenusNewNoteStillBeginsANote)
{
    store({ note(first, "Only", clock().now()) });
    options.noteID = first;
    want(true);
    controller->open(*item);
    ASSERT_TRUE(panel);
    const QPointer<QMenu> menu = openMenuThen([](QMenu &menu) {
        test::click(menu, QRectF(menu.actionGeometry(menu.actions().front())).center());
    });
    advance(0);
    EXPECT_NE(hub->state().noteID, first);
    EXPECT_FALSE(menu) << "a closed menu is not kept";
    EXPECT_TRUE(panel);
}

} // namespace
} // namespace tarnwick
