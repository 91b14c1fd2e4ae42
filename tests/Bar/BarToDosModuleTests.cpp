/*
 * Exercises the to-dos module from the shared file up to its widgets. A hub runs the engine, the
 * engine edits a shared document, and the panel and the options view show what the hub's state and
 * that document hold. Tests put lists in place through a second document, start the engine, act on
 * it or on a widget, and then compare the list shown with the one on disk. The file's revision
 * serves as proof that an action wrote nothing. Announcements wait on the main queue until a test
 * calls deliver, which lets it act on stale data on purpose.
 */
#include <QtSupport/Children.h>
#include <TarnwickBar/Everyday/BarToDosModule.h>

#include <Core/SharedToDoLists.h>
#include <Support/FakeLocation.h>
#include <Support/FileFailures.h>
#include <Support/TestEnvironment.h>

#include <Support/VirtualTime.h>
#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickBar/Panels/BarPanelText.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickPlatform/Bus/DistributedNotifications.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/fsuid.h>
#include <unistd.h>

#include "EverydaySetup.h"

namespace tarnwick {
namespace {

using test::item;
using test::listOf;

std::vector<std::string> titles(const SharedToDoList &list)
{
    std::vector<std::string> result;
    for (const auto &entry : list.items)
        result.push_back(entry.title);
    return result;
}

bool holdsTitle(const std::optional<SharedToDoList> &list, const std::string &title)
{
    // Exactly one, so a retry that stored the same to-do twice fails as surely as one that lost
    // it. No list at all counts as not holding the title.
    return list && std::ranges::count(titles(*list), title) == 1;
}

// While alive, the folder may be read but not written, as after `chmod 0555`. Root writes
// whatever the modes, so as root the folder is handed to an unprivileged user and this thread
// opens files as that user meanwhile.
class ReadOnlyFolder
{
public:
    // The order matters: ownership and modes are changed while the thread still acts as root, and
    // only then does it take on the unprivileged identity, under which it could no longer hand
    // files over.
    explicit ReadOnlyFolder(std::filesystem::path folder)
        : m_folder(std::move(folder))
        , m_asRoot(::geteuid() == 0)
    {
        namespace fs = std::filesystem;
        if (m_asRoot) {
            // Lets other users pass through each folder from this one up to the test home, or the
            // unprivileged user could not reach the files. The folder must lie inside the test
            // home, since the walk ends only at that home's parent.
            for (auto path = m_folder; path != test::testHome().parent_path(); path = path.parent_path())
                fs::permissions(path, fs::perms::others_exec, fs::perm_options::add);
            ::chown(m_folder.c_str(), test::unprivilegedUser, test::unprivilegedUser);
            // Only the direct entries change hands, not what lies in folders below.
            for (const auto &entry : fs::directory_iterator(m_folder))
                ::chown(entry.path().c_str(), test::unprivilegedUser, test::unprivilegedUser);
        }
        // Replaces all the modes with read and search for the owner. As root, the owner is by now
        // the unprivileged user, so these bits are the ones that apply to it.
        fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec);
        if (m_asRoot)
            ::setfsuid(test::unprivilegedUser);
    }
    ~ReadOnlyFolder()
    {
        // Takes the root identity back before the modes are opened again. The unprivileged user
        // stays the owner, which doesn't hinder root.
        if (m_asRoot)
            ::setfsuid(0);
        std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all);
    }
    // A copy would restore the modes and the identity a second time, perhaps while the other
    // object still needs them.
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    // Whether the folder's modes bind this thread.
    bool binds() const
    {
        // setfsuid reports failure only through its return value, the previous id. Called with -1,
        // which is no valid id, it changes nothing and so tells the current one. If the switch in
        // the constructor was refused, the answer is still root and the modes don't bind.
        return !m_asRoot || ::setfsuid(static_cast<uid_t>(-1)) == test::unprivilegedUser;
    }

private:
    std::filesystem::path m_folder;
    bool m_asRoot;
};

// The hub running the real to-dos engine, and a second document over the same files standing in
// for another app of the family. Changes are announced through an in-process centre, delivered
// on the main queue in virtual time.
class BarToDosTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override { SharedDocuments::setNotifications(centre); }
    void TearDown() override
    {
        // The hub stops while the notification centre is still set, and only then is the centre
        // taken away.
        hub->stop();
        SharedDocuments::setNotifications(nullptr);
    }

    std::shared_ptr<BarEveryday> makeHub()
    {
        auto setup = test::everydaySetup(clock());
        return BarEveryday::make(std::move(setup));
    }

    void start(BarEverydayOptions options = {})
    {
        // The engine exists only while the module is wanted, so this call has to come before the
        // lookup. A test that needs lists at the start stores them before calling start.
        hub->setWanted({ BarModuleID::todos }, options);
        engine = BarToDosEngine::of(*hub);
        // A fatal check in a helper leaves only the helper. The test itself would go on with a
        // null engine.
        ASSERT_NE(engine, nullptr);
    }

    // What another app stores; its announcement reaches the engine once the queue runs.
    void storeElsewhere(const SharedDocument<SharedToDos>::Mutation &change)
    {
        other().update(change);
    }

    SharedDocument<SharedToDos> &other()
    {
        // Opened at first use, which is after SetUp has set the centre, and then kept. It holds
        // its own copy of the value between calls, as another running app would.
        if (!m_other)
            m_other = std::make_unique<SharedDocument<SharedToDos>>(
                std::string(SharedToDos::documentName), SharedToDos {});
        return *m_other;
    }

    // Runs what is already due on the main queue without moving the clock on, so no retry timer is
    // brought nearer.
    void deliver() { advance(0); }

    SharedToDos stored() const
    {
        // A new document is opened for each call, so the answer is what the disk holds and not
        // what the engine or other() has in memory.
        return SharedDocument<SharedToDos>(std::string(SharedToDos::documentName), SharedToDos {})
            .value();
    }

    std::int64_t storedRevision() const
    {
        // Goes up by one with each stored change, so an equal number before and after an action
        // means that nothing was written.
        return SharedDocument<SharedToDos>(std::string(SharedToDos::documentName), SharedToDos {})
            .revision();
    }

    std::optional<SharedToDoList> shown() const { return hub->state().todoList; }

    std::shared_ptr<DistributedNotifications> centre
        = std::make_shared<DistributedNotifications>(nullptr);
    std::shared_ptr<BarEveryday> hub = makeHub();
    // Null until start() has run. Holding it here keeps the engine object alive even after the hub
    // has dropped it.
    std::shared_ptr<BarToDosEngine> engine;

private:
    std::unique_ptr<SharedDocument<SharedToDos>> m_other;
};

TEST_F(BarToDosTest, AnAddWithNoListsMakesOneAndShowsItWithoutChoosingIt)
{
    start();
    EXPECT_FALSE(shown());

    engine->add("Buy milk");

    ASSERT_TRUE(shown());
    EXPECT_EQ(titles(*shown()), std::vector<std::string> { "Buy milk" });
    EXPECT_EQ(stored().lists, std::vector { *shown() });
    // The new list is shown because it is the first one, not because it was chosen: the option
    // stays unset.
    EXPECT_FALSE(hub->options().todoListID);
}

TEST_F(BarToDosTest, TitlesAreCleanedAndEmptyOnesChangeNothing)
{
    struct Case
    {
        std::string typed;
        std::optional<std::string> kept;
    };
    // The refused titles come first, while there is no list yet, so they also cover the case where
    // an add would have to make one. Space and line breaks are cut from both ends, and a title of
    // 250 letters keeps its first 200.
    const std::vector<Case> cases {
        { "   \n ", std::nullopt },
        { "", std::nullopt },
        { "  Water the plants\n", "Water the plants" },
        { std::string(250, 'a'), std::string(200, 'a') },
    };
    start();
    for (const auto &entry : cases) {
        const auto before = stored();
        const auto revision = storedRevision();
        engine->add(entry.typed);
        if (!entry.kept) {
            // Not even an empty list is made for a refused title.
            EXPECT_EQ(storedRevision(), revision) << entry.typed;
            EXPECT_EQ(stored(), before) << entry.typed;
            continue;
        }
        ASSERT_TRUE(shown());
        EXPECT_EQ(titles(*shown()).back(), *entry.kept);
    }
}

TEST_F(BarToDosTest, AFullListTakesNoMore)
{
    SharedToDoList full = listOf({});
    for (std::size_t index = 0; index < SharedToDoList::maximumCount; ++index)
        full.items.push_back(item("Task " + std::to_string(index)));
    storeElsewhere([&](SharedToDos &value) { value.lists = { full }; });
    start();
    // Taken after the full list is stored, so only the add below could change it.
    const auto revision = storedRevision();

    engine->add("One more");

    EXPECT_EQ(storedRevision(), revision);
    EXPECT_EQ(shown()->items.size(), SharedToDoList::maximumCount);
}

TEST_F(BarToDosTest, NewToDosGoBeforeTheDoneOnesAndTickingKeepsTheStoredOrder)
{
    storeElsewhere([&](SharedToDos &value) { value.lists = { listOf({ item("A"), item("B", true) }) }; });
    start();

    // The new to-do goes after the open ones and before the first done one, so A, B (done) becomes
    // A, C, B.
    engine->add("C");
    EXPECT_EQ(titles(*shown()), (std::vector<std::string> { "A", "C", "B" }));

    // A is ticked in place. It doesn't move down to the done ones, either in what is shown or in
    // the file.
    engine->setDone(true, shown()->items.front().id);
    EXPECT_EQ(titles(*shown()), (std::vector<std::string> { "A", "C", "B" }));
    EXPECT_TRUE(shown()->items.front().done);
    EXPECT_EQ(titles(stored().lists.front()), (std::vector<std::string> { "A", "C", "B" }));
}

TEST_F(BarToDosTest, AChosenListThatWasDeletedFallsBackToTheFirst)
{
    // A random id that matches neither list, as is left behind when the chosen list is deleted.
    const UUID deleted = UUID::random();
    const auto first = listOf({ item("First") });
    const auto second = listOf({ item("Second") });
    storeElsewhere([&](SharedToDos &value) { value.lists = { first, second }; });
    BarEverydayOptions options;
    options.todoListID = deleted;
    start(options);

    EXPECT_EQ(shown()->id, first.id);
    engine->add("Into the first");
    EXPECT_EQ(titles(stored().lists.front()), (std::vector<std::string> { "First", "Into the first" }));

    // Now no list is left to fall back to, while the options still name the deleted one. The add
    // must make a list with an id of its own and not bring the old id back.
    storeElsewhere([](SharedToDos &value) { value.lists.clear(); });
    deliver();
    EXPECT_FALSE(shown());
    engine->add("Fresh");
    ASSERT_EQ(stored().lists.size(), 1u);
    EXPECT_NE(stored().lists.front().id, deleted);
    EXPECT_EQ(shown()->id, stored().lists.front().id);
}

TEST_F(BarToDosTest, ChoosingAnotherListShowsItAtOnce)
{
    const auto first = listOf({ item("First") });
    const auto second = listOf({ item("Second") });
    storeElsewhere([&](SharedToDos &value) { value.lists = { first, second }; });
    start();
    EXPECT_EQ(shown()->id, first.id);

    BarEverydayOptions options;
    options.todoListID = second.id;
    // The same module is wanted again with other options. The new list has to show without
    // deliver, so the change can't be waiting on the queue.
    hub->setWanted({ BarModuleID::todos }, options);

    EXPECT_EQ(shown()->id, second.id);
}

TEST_F(BarToDosTest, TickingOrClearingAListAnotherAppJustDeletedLeavesItDeleted)
{
    const auto kept = listOf({ item("Kept") });
    const auto doomed = listOf({ item("Done", true) });
    storeElsewhere([&](SharedToDos &value) { value.lists = { doomed, kept }; });
    start();
    ASSERT_EQ(shown()->id, doomed.id);

    // The other app deletes the list; this one acts before its announcement arrives.
    storeElsewhere([&](SharedToDos &value) { value.lists = { kept }; });
    const auto revision = storedRevision();
    // The engine still shows the deleted list here, since its announcement has not been delivered.
    // Both edits must be judged by what is stored, where that list is gone, or they would write it
    // back.
    engine->setDone(false, doomed.items.front().id);
    engine->clearDone();

    EXPECT_EQ(storedRevision(), revision);
    EXPECT_EQ(stored().lists, std::vector { kept });
    deliver();
    EXPECT_EQ(shown()->id, kept.id);
}

TEST_F(BarToDosTest, EditsFromTwoAppsAreBothKept)
{
    storeElsewhere([&](SharedToDos &value) { value.lists = { listOf({ item("Ours") }) }; });
    start();
    const UUID id = shown()->id;

    // Written to the file but not yet delivered, so the engine doesn't know of "Theirs" when it
    // adds "Mine". Its edit must build on the stored value and not on its own older copy, or
    // "Theirs" would be lost.
    storeElsewhere([&](SharedToDos &value) {
        value.change(id, [](SharedToDoList &list) { list.add("Theirs", UUID::random()); });
    });
    engine->add("Mine");

    EXPECT_EQ(titles(stored().lists.front()), (std::vector<std::string> { "Ours", "Theirs", "Mine" }));
    EXPECT_EQ(titles(*shown()), (std::vector<std::string> { "Ours", "Theirs", "Mine" }));
    // Brings the announcement of the engine's edit to the other document, which then holds the
    // same value as the file.
    deliver();
    EXPECT_EQ(other().value(), stored());
}

TEST_F(BarToDosTest, ClearingWithoutDoneToDosWritesNothing)
{
    storeElsewhere([&](SharedToDos &value) { value.lists = { listOf({ item("Open") }) }; });
    start();
    const auto revision = storedRevision();

    engine->clearDone();
    EXPECT_EQ(storedRevision(), revision);

    engine->setDone(true, shown()->items.front().id);
    engine->clearDone();
    EXPECT_TRUE(shown()->items.empty());
    // One write for the tick and one for the clearing that found something to remove. The first
    // clearing added none.
    EXPECT_EQ(storedRevision(), revision + 2);
}

TEST_F(BarToDosTest, AStoppedEngineDoesNothingAndItsPartIsCleared)
{
    storeElsewhere([&](SharedToDos &value) { value.lists = { listOf({ item("Open") }) }; });
    start();
    // Wanting no modules ends the engine's work, but the fixture still holds the object. The calls
    // below therefore reach a stopped engine, which has no document and must write nothing.
    hub->setWanted({}, {});

    EXPECT_FALSE(shown());
    EXPECT_EQ(BarToDosEngine::of(*hub), nullptr);
    EXPECT_EQ(engine->document(), nullptr);
    const auto revision = storedRevision();
    engine->add("Late");
    engine->clearDone();
    EXPECT_EQ(storedRevision(), revision);
}

TEST(BarToDosOptionsModel, OffersEveryListAndSelectsTheOneShown)
{
    const auto longTitle = listOf({ item("Pack the boxes for the move on Friday") });
    const auto empty = listOf({});
    SharedToDos two({ longTitle, empty }, {});
    SharedToDos one({ longTitle }, {});

    // The section needs a choice to offer: it stays away without a document and also with a single
    // list.
    EXPECT_FALSE(BarToDosOptionsModel::make(nullptr, std::nullopt).showsSection());
    EXPECT_FALSE(BarToDosOptionsModel::make(&one, std::nullopt).showsSection());

    const auto model = BarToDosOptionsModel::make(&two, std::nullopt);
    ASSERT_TRUE(model.showsSection());
    // A list is named by its first to-do, cut short with an ellipsis when it is long. One without
    // to-dos is named by its position counted from 1, so the second becomes "List 2".
    EXPECT_EQ(model.choices,
        (std::vector<BarToDosOptionsModel::Choice> {
            { longTitle.id, "Pack the boxes for the move\u2026" }, { empty.id, "List 2" } }));
    EXPECT_EQ(model.selection, longTitle.id);
    EXPECT_EQ(BarToDosOptionsModel::make(&two, empty.id).selection, empty.id);
    // A chosen list that is gone: the list the panel shows instead.
    EXPECT_EQ(BarToDosOptionsModel::make(&two, UUID::random()).selection, longTitle.id);
}

TEST_F(BarToDosTest, ThePanelHandsItsFieldToTheEngineAndKeepsTheField)
{
    start();
    BarToDosPanel panel(hub, true);
    EXPECT_TRUE(panel.model().isEmpty);

    panel.addField().setText("  Call the bank ");
    // Sends the signal that the Return key would, without needing a focused window.
    Q_EMIT panel.addField().returnPressed();

    EXPECT_TRUE(panel.addField().text().isEmpty());
    ASSERT_TRUE(shown());
    EXPECT_EQ(titles(*shown()), std::vector<std::string> { "Call the bank" });
    // The panel is told to read the hub's state again, so that the model checked below includes
    // the new to-do.
    panel.reevaluate();
    ASSERT_EQ(panel.model().rows.size(), 1u);
    EXPECT_EQ(panel.model().detail, "1 open");
}

// Space ticks the to-do the keyboard is on, and the keyboard stays on its row, now read done.
TEST_F(BarToDosTest, TickingARowFromTheKeyboardKeepsTheKeyboardOnItsToDo)
{
    start();
    BarToDosPanel panel(hub, true);
    panel.addField().setText("Call the bank");
    Q_EMIT panel.addField().returnPressed();
    panel.addField().setText("Water the plants");
    Q_EMIT panel.addField().returnPressed();
    panel.reevaluate();
    ASSERT_EQ(panel.model().rows.size(), 2u);
    panel.show();
    // Makes the panel the active window directly, because keyboard focus needs one and the test
    // can't count on a window manager.
    QApplication::setActiveWindow(&panel);
    // Finds a row as a screen reader would, by its accessible name. Hidden widgets are passed
    // over, and null means that no visible one has the name.
    const auto rowNamed = [&panel](const std::string &name) -> QWidget * {
        for (QWidget *view : panel.findChildren<QWidget *>()) {
            if (view->isVisible() && KitAccessibility::nameOf(view).toStdString() == name)
                return view;
        }
        return nullptr;
    };
    // A copy, because the tick and the update change the model's rows. Its id finds the to-do
    // again later, when the label may read differently.
    const auto first = panel.model().rows.front();
    QWidget *row = rowNamed(first.accessibilityLabel);
    ASSERT_NE(row, nullptr);
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Space);
    deliver();
    panel.reevaluate();

    const auto ticked = std::ranges::find(panel.model().rows, first.id, &BarToDosPanelModel::Row::id);
    ASSERT_NE(ticked, panel.model().rows.end());
    ASSERT_TRUE(ticked->done);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Compared with the label after the tick, so the focus must be on a widget that already reads
    // as done and not on a leftover of the old row.
    EXPECT_EQ(KitAccessibility::nameOf(QApplication::focusWidget()).toStdString(), ticked->accessibilityLabel);
}

TEST_F(BarToDosTest, AnInertPanelHasADisabledFieldAndNoClearLink)
{
    // The one to-do is done, so there is something to clear. Both panels share a hub, and the link
    // and the field differ only through the interactive flag.
    storeElsewhere([&](SharedToDos &value) { value.lists = { listOf({ item("A", true) }) }; });
    start();
    BarToDosPanel inert(hub, false);
    BarToDosPanel live(hub, true);

    EXPECT_FALSE(inert.addField().isEnabled());
    EXPECT_FALSE(inert.model().showsClearDone);
    EXPECT_TRUE(live.addField().isEnabled());
    EXPECT_TRUE(live.model().showsClearDone);
}

TEST_F(BarToDosTest, WithoutAnEngineASubmitKeepsTheTypedText)
{
    // start() is not called, so there is no engine to take the title. The field may be emptied
    // only once its text has been taken, or the user's words would be lost.
    BarToDosPanel panel(hub, true);
    panel.addField().setText("Kept");
    Q_EMIT panel.addField().returnPressed();

    EXPECT_EQ(panel.addField().text().toStdString(), "Kept");
    EXPECT_EQ(storedRevision(), 0);
}

// What the user typed survives a disk that refuses it: the to-do joins the list, the footer says
// it is not saved and why, and the retry saves it once the disk takes it again, nothing more typed.
TEST_F(BarToDosTest, AToDoTheDiskRefusesStaysInTheListSaysWhyAndTheRetrySavesIt)
{
    enum class Refusal { fullDisk, readOnlyFolder };
    const struct
    {
        Refusal refusal;
        const char *title;
        const char *footer;
    } cases[] = {
        { Refusal::fullDisk, "Buy stamps", "Not saved: the disk is full" },
        { Refusal::readOnlyFolder, "Book the dentist", "Not saved: no permission for its file or folder" },
    };
    using Document = SharedDocument<SharedToDos>;
    start();
    BarToDosPanel panel(hub, true);
    // A first to-do is saved while the disk still works. It makes the one list that both cases add
    // to and gives the usual footer to compare with.
    panel.addField().setText("Water the plants");
    Q_EMIT panel.addField().returnPressed();
    // Looks through the texts the panel really draws, not its model, and wants the whole text to
    // match.
    const auto says = [&](std::string_view words) {
        const auto drawn = test::childrenOfType<BarPanelText>(panel);
        return std::ranges::any_of(drawn, [&](const auto *text) { return text->text().toStdString() == words; });
    };
    ASSERT_TRUE(says(BarToDosPanelModel::footer));

    for (const auto &row : cases) {
        SCOPED_TRACE(row.title);
        panel.addField().setText(row.title);
        {
            // One of the two is filled in per case. Leaving this block destroys it, which makes
            // the disk writable again.
            std::optional<test::FullDisk> full;
            std::optional<ReadOnlyFolder> readOnly;
            if (row.refusal == Refusal::fullDisk)
                full.emplace();
            else
                readOnly.emplace(SharedDocuments::folderURL());
            // If the thread still acts as root, the write would succeed and there would be no
            // refusal to test.
            if (readOnly && !readOnly->binds())
                GTEST_SKIP() << "cannot open files as an unprivileged user here";
            Q_EMIT panel.addField().returnPressed();
            // Lets the first retry come due while the disk still refuses, so the footer must go on
            // saying why after a failed retry as well.
            advance(Document::firstRetry);
            panel.reevaluate();
            EXPECT_TRUE(panel.addField().text().isEmpty());
            EXPECT_TRUE(says(row.footer));
        }
        EXPECT_TRUE(std::ranges::any_of(
            panel.model().rows, [&](const auto &shownRow) { return shownRow.title == row.title; }));
        // The disk works again, but no time has passed since, so the file must still lack the
        // title. This shows that the save further down comes from the retry.
        ASSERT_EQ(stored().lists.size(), 1u);
        EXPECT_FALSE(holdsTitle(stored().lists.front(), row.title));

        // No wait between retries should be longer than this, so one is bound to have run by now,
        // with nothing typed or clicked.
        advance(Document::longestRetry);
        EXPECT_TRUE(holdsTitle(stored().lists.front(), row.title));
        EXPECT_TRUE(says(BarToDosPanelModel::footer));
    }
}

TEST_F(BarToDosTest, TheListPickerShowsWithTwoListsAndStoresTheChoice)
{
    const auto first = listOf({ item("First") });
    const auto second = listOf({});
    storeElsewhere([&](SharedToDos &value) { value.lists = { first }; });
    start();
    auto registry = BarModuleRegistry::create(std::make_shared<BarMemoryStore>(), BarModuleAvailability {});
    BarToDosOptions options(hub, *registry);
    EXPECT_TRUE(test::childrenOfType<BarPopUp>(options).isEmpty());

    // Goes into the first list, the one shown. The second list is then stored empty by the other
    // app and has to be delivered before the picker can appear.
    engine->add("Second list's first");
    storeElsewhere([&](SharedToDos &value) { value.lists.push_back(second); });
    deliver();
    ASSERT_TRUE(options.model().showsSection());
    auto popUps = test::childrenOfType<BarPopUp>(options);
    ASSERT_EQ(popUps.size(), 1);
    EXPECT_EQ(popUps.front()->currentIndex(), 0);

    // Sends the signal of a user's pick. Index 1 is the second list, as the entries follow the
    // order of the stored lists.
    Q_EMIT popUps.front()->activated(1);

    // The choice is stored in the registry's options, and the model read after it selects the same
    // list.
    EXPECT_EQ(registry->options().everyday.todoListID, second.id);
    EXPECT_EQ(options.model().selection, second.id);
}

} // namespace
} // namespace tarnwick

namespace {

// The words every panel text of the widget shows.
std::vector<std::string> panelWords(const QWidget &panel)
{
    // Gathers the texts from the widgets themselves, so a message that is in the model but never
    // drawn would be missing.
    std::vector<std::string> words;
    for (const auto *text : test::childrenOfType<BarPanelText>(panel))
        words.push_back(text->text().toStdString());
    return words;
}

bool shows(const std::vector<std::string> &words, std::string_view text)
{
    // The whole text must be equal. A sentence that merely contains the words doesn't count.
    return std::ranges::find(words, text) != words.end();
}

} // namespace

// An empty list over a file the program cannot read is not the user's list: before any edit the
// panel says the list cannot be read and why, never "Nothing to do".
TEST_F(BarToDosTest, BeforeAnyEditAListThatCannotBeReadIsSaidSoAndWhyNotEmpty)
{
    namespace fs = std::filesystem;
    const auto url = SharedDocuments::folderURL() / (std::string(SharedToDos::documentName) + ".json");
    const struct
    {
        const char *name;
        const char *why;
    } cases[] = {
        { "a FIFO", "Its file is not a regular file." },
        { "a link to nothing", "Its file is a link to a file that is gone." },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Clears away what the round before left. Removing a missing file is no error, and for a
        // link it is the link that goes, not its target.
        fs::remove(url);
        if (std::string_view(row.name) == "a FIFO")
            ASSERT_EQ(::mkfifo(url.c_str(), 0600), 0);
        else
            fs::create_symlink(url.parent_path() / "elsewhere.json", url);
        // Started only once the odd file is in place, so it meets the engine's first read. Opening
        // a FIFO in the plain way would wait for a writer, so a reader has to notice the kind of
        // file instead of hanging.
        start();
        BarToDosPanel panel(hub, true);
        panel.reevaluate();
        const auto words = panelWords(panel);
        EXPECT_TRUE(shows(words, BarToDosPanelModel::unreadableTitle));
        EXPECT_TRUE(shows(words, row.why));
        EXPECT_FALSE(shows(words, BarToDosPanelModel::emptyTitle));
        // Drops the engine, so that the next round's start makes a new one that reads the file
        // afresh.
        hub->setWanted({}, {});
    }
    // With no file at all the panel does say that it is empty: a missing file is the normal first
    // state, unlike one that is there but can't be read.
    fs::remove(url);
    start();
    BarToDosPanel panel(hub, true);
    panel.reevaluate();
    EXPECT_TRUE(shows(panelWords(panel), BarToDosPanelModel::emptyTitle)) << "a list not yet made is empty";
}
