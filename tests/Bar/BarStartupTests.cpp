/*
 * Covers how the bar starts, quits and reports trouble with its files: the delegate's launch
 * order, the notice about kept files, the login entry and the main queue on Qt's loop. The
 * delegate tests replace its services with callbacks that append a name to one list, so order is
 * checked by comparing lists. KeptFiles is state shared by the whole process, which say() fills
 * and take() empties, so tests that count on it drain it first. The notice tests mostly build
 * their entries by hand and compare the exact text.
 */
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickBar/App/AppDelegate.h>
#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/App/BarLoginItem.h>
#include <TarnwickBar/App/KeptFilesNotice.h>
#include <TarnwickBar/App/QtEventLoop.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

using namespace tarnwick;

namespace {

// Answers each read with a result built from nothing but the parts asked for, so the controller
// can sample without touching the machine.
class NoProbe final : public BarProbing
{
public:
    BarProbeResult read(BarParts parts, const BarProbeContext &) override { return BarProbeResult(parts); }
    void forget(BarParts) override { }
};

// Dereferences the encoded settings without a check, so it relies on default settings always being
// encodable.
std::string settingsDocument(bool welcomeFinished)
{
    BarSettings settings;
    settings.welcomeFinished = welcomeFinished;
    return *settings.encode();
}

// Runs the delegate against recording services.
class AppDelegateTest : public test::VirtualTimeTest
{
protected:
    // Replaces the fixture's controller on each call. The callbacks look the controller up when
    // they run, so a delegate made earlier would reach the newest one. They also capture the
    // fixture, which the delegate must not outlive. When store is set, welcomeFinished has no
    // effect, because the settings then come from that store.
    AppDelegate makeDelegate(LaunchReason reason, bool welcomeFinished)
    {
        controller = BarController::make({ store ? store : std::make_shared<BarMemoryStore>(settingsDocument(welcomeFinished)),
            BarModuleAvailability::all(), std::make_shared<NoProbe>(), nullptr,
            [this] { return loop.elapsed(); }, [] { return BarSampler::RunningApps {}; }, &activity, {}, {} });
        // The name is captured by value because the returned callback runs long after this call
        // has ended.
        const auto step = [this](std::string name) { return [this, name] { steps.push_back(name); }; };
        AppDelegate::Windows windows { step("start settings"), step("show settings"),
            step("welcome after launch"), [this] { return welcomeShowing; }, step("reset welcome"),
            step("show welcome") };
        return AppDelegate({ [this] {
                                steps.push_back("login item status");
                                return true;
                            },
            [this, reason](bool enabled) {
                // The recorded name shows which flag the delegate passed on. The status callback
                // above answers true, so a launch is expected to record the login item variant.
                steps.push_back(enabled ? "launch reason of a login item" : "launch reason");
                return reason;
            },
            step("offer move"), step("start updater"),
            [this]() -> BarController & {
                // Each request for the controller is recorded, so this step can turn up wherever
                // the delegate needs it.
                steps.push_back("controller");
                return *controller;
            },
            [this] {
                // Puts the controller's state into the name, so a menu bar set up before the
                // controller has started fails the list comparison.
                steps.push_back(controller->isStarted() ? "menu bar after start" : "menu bar");
            },
            windows, step("tell kept files") });
    }

    // Declared before the controller, which is given its address: members are destroyed in reverse
    // order, so the activity outlives the fixture's hold on the controller.
    TarnwickActivity activity { nullptr };
    std::shared_ptr<BarSettingsStore> store;
    std::shared_ptr<BarController> controller;
    std::vector<std::string> steps;
    bool welcomeShowing = false;
};

TEST_F(AppDelegateTest, LaunchBringsTheSystemUpInOrderAndPicksTheWindow)
{
    struct Case
    {
        const char *name;
        LaunchReason reason;
        bool welcomeFinished;
        std::string window;
    };
    // A launch by login or relaunch opens no window, whatever the welcome state. A launch by the
    // user opens the welcome while it is unfinished and the settings afterwards.
    const Case cases[] = {
        { "login", LaunchReason::login, false, "" },
        { "relaunch", LaunchReason::relaunch, true, "" },
        { "first run", LaunchReason::opened, false, "welcome after launch" },
        { "opened later", LaunchReason::opened, true, "show settings" },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        steps.clear();
        // The delegate is a temporary and is gone after this line; the controller checked below
        // lives on in the fixture.
        makeDelegate(row.reason, row.welcomeFinished).applicationDidFinishLaunching();
        // Seven steps are common to all rows. The window, if there is one, comes next and the kept
        // files come last, so the login row expects eight steps and the first run nine.
        std::vector<std::string> expected { "login item status", "launch reason of a login item",
            "offer move", "start updater", "controller", "start settings", "menu bar after start" };
        if (!row.window.empty())
            expected.push_back(row.window);
        expected.push_back("tell kept files");
        EXPECT_EQ(steps, expected);
        EXPECT_TRUE(controller->isStarted());
    }
}

TEST_F(AppDelegateTest, ReopenShowsTheWelcomeUntilItIsFinished)
{
    struct Case
    {
        const char *name;
        bool showing;
        bool welcomeFinished;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        { "welcome window open", true, false, { "show welcome" } },
        { "welcome closed, unfinished", false, false, { "reset welcome", "show welcome" } },
        { "welcome finished", false, true, { "show settings" } },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        auto delegate = makeDelegate(LaunchReason::opened, row.welcomeFinished);
        // Can be set after the delegate is made, because the callback reads the member when it is
        // asked.
        welcomeShowing = row.showing;
        steps.clear();
        EXPECT_FALSE(delegate.applicationShouldHandleReopen());
        // How often the controller is fetched does not matter here; what remains is the window
        // steps.
        std::erase(steps, "controller");
        EXPECT_EQ(steps, row.steps);
    }
}

TEST_F(AppDelegateTest, QuittingWithdrawsTheDemand)
{
    auto delegate = makeDelegate(LaunchReason::login, true);
    delegate.applicationDidFinishLaunching();
    // Without this check the test would also pass if sampling had never begun.
    ASSERT_TRUE(controller->sampler().isRunning());
    delegate.applicationWillTerminate();
    EXPECT_FALSE(controller->sampler().isRunning());
    EXPECT_FALSE(controller->sampler().demand().has_value());
}

// A settings file damaged just before quitting is set aside as the quit writes the settings again,
// when no notice can show any more: the next start says so, once.
TEST_F(AppDelegateTest, ASettingsFileSetAsideAtQuitIsSaidAtTheNextStartOnce)
{
    const auto file = UserDefaults::fileForDomain("app.hollowmarsh.bar");
    // Clears what an earlier run may have left, so the copy found later comes from this test.
    std::filesystem::remove_all(file.parent_path());
    auto defaults = std::make_shared<UserDefaults>(file);
    store = std::make_shared<BarDefaultsStore>(defaults);
    store->save(settingsDocument(true));
    auto delegate = makeDelegate(LaunchReason::login, true);
    delegate.applicationDidFinishLaunching();
    // Drops anything said during the launch, so that the next take() speaks for the quit alone.
    KeptFiles::take();
    // Written past the store while the program runs, so the damage is first met when quitting
    // writes the settings.
    ASSERT_TRUE(AtomicFile::write(file, "{ half written"));
    delegate.applicationWillTerminate();
    EXPECT_TRUE(KeptFiles::take().empty()) << "nothing is left for a notice that cannot show";

    // From here makeDelegate() falls back to a memory store, so the new controller does not load
    // its settings from the file again.
    store.reset();
    makeDelegate(LaunchReason::login, true).applicationDidFinishLaunching();
    const auto said = KeptFiles::take();
    // Searches by outcome instead of taking the first entry, since other files may have been
    // reported too.
    const auto copy = std::ranges::find(said, KeptFiles::Kept::Outcome::startedAfresh, &KeptFiles::Kept::outcome);
    ASSERT_NE(copy, said.end()) << "the next start says the copy kept";
    // The copy must hold the damaged bytes themselves, not the settings written afterwards.
    EXPECT_EQ(AtomicFile::read(copy->where), "{ half written");
    EXPECT_NE(KeptFilesNotice::make(said).details.find(copy->where.string()), std::string::npos);

    makeDelegate(LaunchReason::login, true).applicationDidFinishLaunching();
    EXPECT_TRUE(KeptFiles::take().empty()) << "said once";
}

TEST(KeptFilesNotice, NamesEachFileKeptAndWhetherTheProgramStartedAfresh)
{
    // Each entry gives one line, joined by a line break, and its name is capitalised because it
    // opens the sentence. The heading is plural because there are two files.
    const auto notice = KeptFilesNotice::make({
        { "the settings", "/home/a/.config/tarnwick/bar.settings.json.broken-1-0",
            KeptFiles::Kept::Outcome::startedAfresh },
        { "the shared document \"notes\"", "/home/a/notes.json.before-rewrite-1-0",
            KeptFiles::Kept::Outcome::copyKept },
    });
    EXPECT_EQ(notice.message, "Some files were kept as they were.");
    EXPECT_EQ(notice.details,
        "The settings could not be read, so Tarnwick Pennant started afresh. The old file is kept "
        "as "
        "/home/a/.config/tarnwick/bar.settings.json.broken-1-0.\n"
        "The shared document \"notes\" held parts Tarnwick Pennant cannot read. The file as it was "
        "is "
        "kept as /home/a/notes.json.before-rewrite-1-0.");
}

TEST(KeptFilesNotice, AFileSaidWhileRunningReachesTheOneOpenNoticeOnce)
{
    const KeptFiles::Kept notes { "the shared document \"notes\"", "/home/a/notes.json",
        KeptFiles::Kept::Outcome::restored };
    const KeptFiles::Kept settings { "the preferences app.hollowmarsh.bar.json",
        "/home/a/.config/tarnwick/app.hollowmarsh.bar.json",
        KeptFiles::Kept::Outcome::leftUnreadable };
    // Entries left by earlier tests would otherwise show up in the take() below.
    KeptFiles::take();
    int told = 0;
    KeptFiles::setListener([&] { ++told; });
    KeptFiles::say(notes);
    KeptFiles::say(notes);
    // The listener refers to a local counter, so it has to be removed before this test returns.
    KeptFiles::setListener({});
    EXPECT_EQ(told, 1);
    EXPECT_EQ(KeptFiles::take(), std::vector { notes }) << "said again while waiting: said once";

    KeptFilesNoticeBox notice;
    notice.show({ notes });
    QMessageBox *box = notice.box();
    ASSERT_TRUE(box && box->isVisible() && !box->isModal());
    // Passes the first file again along with the new one. The text must equal that of the
    // two-entry list, so the first line is not repeated.
    notice.show({ notes, settings });
    EXPECT_EQ(notice.box(), box) << "one notice, not one per file";
    EXPECT_EQ(box->informativeText().toStdString(),
        KeptFilesNotice::make({ notes, settings }).details);
    EXPECT_EQ(box->text(), "Some files need your attention.") << "one written again, one left unread";

    box->close();
    // Closing leaves the box to a deferred deletion, and no event loop runs here to carry it out.
    // After this the old box pointer is dangling, so the code below asks the notice again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(notice.box());
    // A notice opened after the old one was closed starts from the list given now; the settings
    // line does not come back.
    notice.show({ notes });
    ASSERT_TRUE(notice.box());
    EXPECT_EQ(notice.box()->informativeText().toStdString(), KeptFilesNotice::make({ notes }).details);
    notice.box()->close();
}

// Six rounds of damage and six rewrites by another program: the copies stop at three, and the
// notice says one thing per file, naming the newest copy, which is there.
TEST(KeptFilesNotice, SaysOneTrueLinePerFileAndNamesOnlyCopiesThatAreThere)
{
    namespace fs = std::filesystem;
    const auto folder = test::testHome() / "kept-notice";
    fs::create_directories(folder);
    const auto notes = folder / "notes.json";
    const auto todos = folder / "todos.json";
    std::vector<KeptFiles::Kept> said;
    for (int round = 0; round < 6; ++round) {
        AtomicFile::write(notes, "damaged " + std::to_string(round));
        const auto aside = AtomicFile::moveAside(notes);
        ASSERT_TRUE(aside);
        said.push_back({ "the shared document \"notes\"", *aside, KeptFiles::Kept::Outcome::startedAfresh });
        said.push_back({ "the shared document \"notes\"", notes, KeptFiles::Kept::Outcome::restored });
        const auto copy = AtomicFile::keepCopy(todos, "before-rewrite", "rewritten " + std::to_string(round));
        ASSERT_TRUE(copy);
        AtomicFile::pruneCopies(todos, "before-rewrite", 3);
        said.push_back({ "the shared document \"todos\"", *copy, KeptFiles::Kept::Outcome::copyKept });
    }
    std::size_t copies = 0;
    for (const auto &entry : fs::directory_iterator(folder))
        copies += entry.path().filename().string().starts_with("notes.json.broken-") ? 1 : 0;
    EXPECT_EQ(copies, AtomicFile::keptBrokenCopies);

    KeptFilesNoticeBox notice;
    notice.show(said);
    ASSERT_TRUE(notice.box());
    const auto details = notice.box()->informativeText().toStdString();
    const auto newestNotesCopy = said[said.size() - 3].where.string();
    const auto newestToDosCopy = said.back().where.string();
    // For notes, the entries about starting afresh and restoring merge into one sentence that
    // names both the file and its newest copy.
    EXPECT_EQ(details,
        "The shared document \"notes\" was damaged by another program. What Tarnwick Pennant held "
        "is saved again to " + notes.string() + ", and the damaged file is kept as " + newestNotesCopy
            + ".\n"
        "The shared document \"todos\" held parts Tarnwick Pennant cannot read. The file as it "
        "was is kept as " + newestToDosCopy + ".");
    EXPECT_TRUE(fs::exists(newestNotesCopy));
    EXPECT_TRUE(fs::exists(newestToDosCopy));
    notice.box()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The list still names this path, so the notice has to look at the disk when it is shown.
    fs::remove(newestToDosCopy);
    notice.show(said);
    ASSERT_TRUE(notice.box());
    EXPECT_EQ(notice.box()->informativeText().toStdString().find(newestToDosCopy), std::string::npos)
        << "a copy removed since is not named";
    notice.box()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fs::remove_all(folder);
}

TEST(KeptFilesNotice, AFileTooLargeIsSaidToBeTooLargeNotForbidden)
{
    // Unlike a file that cannot be read, this text promises no later saving: it ends without the
    // words about waiting until it can be read.
    const auto notice = KeptFilesNotice::make(
        { { "the shared document \"notes\"", "/home/a/notes.json", KeptFiles::Kept::Outcome::leftTooLarge } });
    EXPECT_EQ(notice.details,
        "The shared document \"notes\" is too large for Tarnwick Pennant. /home/a/notes.json is left "
        "as it is, and nothing is saved over it.");
}

// The heading says what the lines below it say happened: kept, written again, left unread or not
// saved, and for files that met different fates, that they need a look.
TEST(KeptFilesNotice, TheHeadingSaysWhatHappenedToTheFiles)
{
    using Outcome = KeptFiles::Kept::Outcome;
    // Derives the path from the name, so two entries with the same name are about the same file.
    const auto kept = [](const char *what, Outcome outcome) {
        return KeptFiles::Kept { what, std::string("/home/a/") + what, outcome };
    };
    // Singular or plural follows the number of files, not of entries: notes started afresh and
    // then restored is one file, and restored decides the heading. Outcomes that share a heading,
    // such as unreadable and too large, still share it in the plural. Two files with different
    // headings get the general one.
    const struct
    {
        std::vector<KeptFiles::Kept> said;
        const char *heading;
    } cases[] = {
        { { kept("notes", Outcome::copyKept) }, "A file was kept as it was." },
        { { kept("notes", Outcome::startedAfresh) }, "A file was kept as it was." },
        { { kept("notes", Outcome::restored) }, "A file was written again." },
        { { kept("notes", Outcome::startedAfresh), kept("notes", Outcome::restored) },
            "A file was written again." },
        { { kept("notes", Outcome::leftUnreadable) }, "A file could not be read." },
        { { kept("notes", Outcome::leftTooLarge) }, "A file could not be read." },
        { { kept("notes", Outcome::notWritten) }, "A change could not be saved." },
        { { kept("notes", Outcome::keptForNextStart) }, "A change could not be saved." },
        { { kept("notes", Outcome::writtenAtStart) }, "A change from the last run was saved." },
        { { kept("notes", Outcome::partlyWrittenAtStart) }, "A change was kept in a file of its own." },
        { { kept("notes", Outcome::copyKept), kept("todos", Outcome::startedAfresh) },
            "Some files were kept as they were." },
        { { kept("notes", Outcome::restored), kept("todos", Outcome::restored) },
            "Some files were written again." },
        { { kept("notes", Outcome::leftUnreadable), kept("todos", Outcome::leftTooLarge) },
            "Some files could not be read." },
        { { kept("notes", Outcome::notWritten), kept("todos", Outcome::notWritten) },
            "Some changes could not be saved." },
        { { kept("notes", Outcome::restored), kept("todos", Outcome::copyKept) },
            "Some files need your attention." },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.heading);
        EXPECT_EQ(KeptFilesNotice::make(row.said).message, row.heading);
    }
}

// A file left alone says why it could not be read, and a copy that pushed older ones out says
// that only the newest are kept.
TEST(KeptFilesNotice, SaysWhyAFileWasLeftAloneAndWhenOlderCopiesWent)
{
    using Outcome = KeptFiles::Kept::Outcome;
    // The fourth field gives the reason for a failed read, and other stands for no particular
    // reason. The fifth is the number of copies kept: 3 adds the closing sentence, and leaving it
    // out adds nothing.
    const struct
    {
        KeptFiles::Kept kept;
        const char *details;
    } cases[] = {
        { { "notes", "/a/notes.json", Outcome::leftUnreadable, AtomicFile::Failure::danglingLink },
            "Notes is a link to a file that is gone. /a/notes.json is left as it is, and nothing is "
            "saved over it until it can be read." },
        { { "notes", "/a/notes.json", Outcome::leftUnreadable, AtomicFile::Failure::noPermission },
            "Notes may not be read by Tarnwick Pennant. /a/notes.json is left as it is, and nothing is "
            "saved over it until it can be read." },
        { { "notes", "/a/notes.json.broken-1-0", Outcome::startedAfresh, AtomicFile::Failure::other, 3 },
            "Notes could not be read, so Tarnwick Pennant started afresh. The old file is kept as "
            "/a/notes.json.broken-1-0. Only the three newest copies are kept." },
        { { "notes", "/a/notes.json.before-rewrite-1-0", Outcome::copyKept, AtomicFile::Failure::other, 3 },
            "Notes held parts Tarnwick Pennant cannot read. The file as it was is kept as "
            "/a/notes.json.before-rewrite-1-0. Only the three newest copies are kept." },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.details);
        EXPECT_EQ(KeptFilesNotice::make({ row.kept }).details, row.details);
    }
}

TEST(BarLoginItem, TheEntryStartsThisProgramWithTheLoginSwitch)
{
    struct Case
    {
        const char *path;
        std::optional<std::string> exec;
        // So that a session skips the entry once the program is gone.
        std::optional<std::string> tryExec;
    };
    // Exec is escaped twice. Quoting puts a backslash before a quote, dollar, backtick or
    // backslash, then the entry's string rules double every backslash, so one backslash in the
    // path becomes four. A percent sign is doubled because it starts a field code in Exec. TryExec
    // takes the string rules alone: one backslash becomes two and the percent sign stays single. A
    // line break, a byte that is not UTF-8 and an empty path give no entry at all.
    const Case cases[] = {
        { "/opt/tarnwick/TarnwickBar", R"(Exec="/opt/tarnwick/TarnwickBar" --login-item)",
            "TryExec=/opt/tarnwick/TarnwickBar" },
        { "/home/a b/100%/Bar", R"(Exec="/home/a b/100%%/Bar" --login-item)", "TryExec=/home/a b/100%/Bar" },
        { R"(/odd/"$`\/Bar)", R"(Exec="/odd/\\"\\$\\`\\\\/Bar" --login-item)", R"(TryExec=/odd/"$`\\/Bar)" },
        { "/bad\nExec=/bin/evil", std::nullopt, std::nullopt },
        { "/bad/\xff", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.path);
        const auto text = BarLoginItem::entryText(row.path);
        ASSERT_EQ(text.has_value(), row.exec.has_value());
        if (text) {
            // The line breaks on both sides make the whole line match, not just a part of a longer
            // one. A row that sets exec must set tryExec as well, since both are dereferenced
            // here.
            EXPECT_NE(text->find("\n" + *row.exec + "\n"), std::string::npos) << *text;
            EXPECT_NE(text->find("\n" + *row.tryExec + "\n"), std::string::npos) << *text;
        }
    }
}

TEST(BarLoginItem, RegisteringWritesTheAutostartEntryAndUnregisteringRemovesIt)
{
    // set() returns an error if there is one, so an empty optional means success.
    EXPECT_EQ(BarLoginItem::set(true, "/opt/tarnwick/TarnwickBar"), std::nullopt);
    EXPECT_TRUE(LaunchReason::isRegisteredLoginItem());
    EXPECT_EQ(BarLoginItem::set(false), std::nullopt);
    EXPECT_FALSE(LaunchReason::isRegisteredLoginItem());
    // Removing an entry that is already gone counts as success, so callers need not check first.
    EXPECT_EQ(BarLoginItem::set(false), std::nullopt);
}

TEST(BarLoginItem, AFolderThatCannotBeMadeIsAnError)
{
    // A plain file takes the place of the autostart folder, so creating the folder fails whatever
    // rights the user running the test has. The folder must not exist yet, or this write itself
    // would fail.
    const auto autostart = BarLoginItem::entryPath().parent_path();
    std::filesystem::create_directories(autostart.parent_path());
    ASSERT_TRUE(AtomicFile::write(autostart, "a file where the folder goes"));
    EXPECT_TRUE(BarLoginItem::set(true, "/opt/tarnwick/TarnwickBar").has_value());
}

TEST(BarLoginItem, TheProgramOfAnEntryIsReadBackAsItWasWritten)
{
    // The same paths as in the escaping test, so reading has to undo the quoting, the doubled
    // percent sign and both layers of backslashes.
    for (const char *path : { "/opt/tarnwick/TarnwickBar", "/home/a b/100%/Bar", R"(/odd/"$`\/Bar)" }) {
        SCOPED_TRACE(path);
        const auto text = BarLoginItem::entryText(path);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(BarLoginItem::programOfEntry(*text), std::filesystem::path(path));
    }
    // Without quotes the program ends at the first space and the arguments are dropped. An
    // unclosed quote or a missing Exec line gives no program.
    EXPECT_EQ(BarLoginItem::programOfEntry("[Desktop Entry]\nExec=/usr/bin/bar --flag\n"), "/usr/bin/bar");
    EXPECT_EQ(BarLoginItem::programOfEntry("[Desktop Entry]\nExec=\"/unterminated\n"), std::nullopt);
    EXPECT_EQ(BarLoginItem::programOfEntry("[Desktop Entry]\nName=No command\n"), std::nullopt);
}

TEST(BarLoginItem, AnEntryIsStaleWhenItsProgramIsGone)
{
    // Needs a home without an entry, so it has to come before set() below.
    EXPECT_EQ(BarLoginItem::entryState(), BarLoginItem::EntryState::absent);
    const auto program = test::testHome() / "bin" / "tarnwick-pennant";
    std::filesystem::create_directories(program.parent_path());
    ASSERT_TRUE(AtomicFile::write(program, "#!/bin/sh\n"));
    ASSERT_EQ(BarLoginItem::set(true, program), std::nullopt);
    EXPECT_EQ(BarLoginItem::entryState(), BarLoginItem::EntryState::current);
    std::filesystem::remove(program);
    EXPECT_EQ(BarLoginItem::entryState(), BarLoginItem::EntryState::stale);
    // An entry that names no program is stale, not absent: the file is there but can start
    // nothing.
    ASSERT_TRUE(AtomicFile::write(BarLoginItem::entryPath(), "[Desktop Entry]\nType=Application\n"));
    EXPECT_EQ(BarLoginItem::entryState(), BarLoginItem::EntryState::stale);
}

// Spins Qt's loop until the condition holds or a short real limit passes.
bool spinUntil(const std::function<bool()> &done)
{
    // Measures real time, because the loop under test is Qt's own and not the virtual one used
    // above.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks once more, so a condition met during the last pass still counts after the time has run
    // out.
    return done();
}

TEST(QtEventLoop, RunsWorkOnQtsLoopInOrderAndSkipsCancelledWork)
{
    QtEventLoop loop;
    // Sends Queue::main() to this loop while it lives. Being declared after the loop, it is
    // destroyed first and never refers to a dead one.
    MainLoopBinding binding(loop);
    std::vector<std::string> ran;
    Queue::main().asyncAfter(0.02, [&] { ran.push_back("later"); });
    Queue::main().async([&] { ran.push_back("first"); });
    // Due before the later item, so if cancelling had no effect it would be among the first three
    // to run and spoil the order below.
    Queue::main().asyncAfter(0.01, [&] { ran.push_back("cancelled"); })->cancel();
    Queue::main().async([&] { ran.push_back("second"); });
    // Posting must not run the work on the spot, even from the loop's own thread.
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string> { "first", "second", "later" }));
}

TEST(QtEventLoop, WorkPostedFromAnotherThreadRunsOnTheLoopsThread)
{
    QtEventLoop loop;
    MainLoopBinding binding(loop);
    std::optional<std::thread::id> ranOn;
    // The thread has ended before the loop is spun, and the work runs during the spin on this
    // thread, so the variable needs no lock.
    std::thread([&] { Queue::main().async([&] { ranOn = std::this_thread::get_id(); }); }).join();
    ASSERT_TRUE(spinUntil([&] { return ranOn.has_value(); }));
    EXPECT_EQ(*ranOn, std::this_thread::get_id());
}

TEST(QtEventLoop, DelayedWorkRunsOnTheLoopsThreadWhereverItWasPosted)
{
    QtEventLoop loop;
    MainLoopBinding binding(loop);
    std::vector<std::thread::id> ranOn;
    Queue::main().asyncAfter(0.01, [&] { ranOn.push_back(std::this_thread::get_id()); });
    std::thread([&] {
        // The posting thread is gone before the delay is over and runs no Qt loop of its own, so a
        // timer belonging to that thread would never fire.
        Queue::main().asyncAfter(0.01, [&] { ranOn.push_back(std::this_thread::get_id()); });
    }).join();
    EXPECT_TRUE(ranOn.empty());
    ASSERT_TRUE(spinUntil([&] { return ranOn.size() == 2; }));
    // Expects two entries, both with this thread's id, one for each place the work was posted
    // from.
    EXPECT_EQ(ranOn, (std::vector<std::thread::id>(2, std::this_thread::get_id())));
}

} // namespace
