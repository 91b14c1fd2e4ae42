/*
 * Exercises the settings section that lists git repositories, from the add button to the stored
 * options. A click takes an answer from a queue of folders, the monitor asks git for the top
 * folder of that answer, and turning the test's loop delivers the result, which ends up as a
 * stored path or as a note on the page. The feed has a loop of its own that no test turns, so its
 * reads stay pending and cannot be what an addition waits for. Tests that need real repositories
 * skip when git is not installed; the others write paths straight into the registry.
 */
#include "BarSettingsPagesSupport.h"

#include <Support/TestEnvironment.h>

#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Controls/BarSearchField.h>
#include <TarnwickBar/Settings/BarGitSettings.h>
#include <TarnwickBarCore/Feeds/BarGitFeed.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickKit/Developer/GitRepositoryMonitor.h>
#include <TarnwickKit/Developer/GitRepositoryReader.h>

#include <QFileDialog>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// One fixed path for the feed, the monitor, the helper that creates repositories and the check
// that decides whether to skip, so they agree on which git is meant.
constexpr std::string_view systemGit = "/usr/bin/git";

// The git section over a controller whose git feed reads no repository and runs only when its own
// loop is turned, a repositories monitor that asks the system's git for top folders on the test's
// loop, and a folder chooser that answers from a queue.
class GitSettingsTest : public test::SettingsPageTest
{
protected:
    // Builds from the inside out: the feed goes into the setup before that is moved into the
    // controller, and the page comes last because it needs both the controller and the monitor.
    void SetUp() override
    {
        BarController::Setup setup { std::make_shared<BarMemoryStore>(document({ BarModuleID::git })),
            BarModuleAvailability::all(), std::make_shared<IdleProbe>(), nullptr, [] { return 0.0; },
            [] { return BarSampler::RunningApps {}; }, nullptr, {}, {} };
        BarGitFeed::Environment environment;
        environment.isAwake = [] { return true; };
        environment.activity = &activity;
        environment.clock = &clock();
        // Work queued here stays put because feedLoop is never run, which keeps the feed in its
        // reading state for as long as a test needs.
        environment.queue = std::make_shared<LoopQueue>("test.git.feed", feedLoop);
        environment.locateGit = [] { return std::optional<std::string>(systemGit); };
        environment.read = [](const std::string &, const std::string &, const std::optional<std::string> &) {
            return RepositoryState {};
        };
        feed = BarGitFeed::make({}, std::move(environment));
        setup.feeds.git = feed;
        controller = BarController::make(std::move(setup));
        repositories = RepositoriesMonitor::make({
            [] { return std::optional<std::string>(systemGit); },
            [](const std::string &, const std::string &, const std::optional<std::string> &) {
                return RepositoryState {};
            },
            [](const std::string &folder, const std::string &git) { return RepositoryReader::topFolder(folder, git); },
            std::make_shared<LoopQueue>("test.git.monitor", loop),
            &activity,
            &clock(),
        });
        page = std::make_unique<BarGitSettings>(*controller,
            BarGitSettings::Services {
                [this](QWidget *, std::function<void(const std::string &)> chosen) {
                    // front() on an empty queue is undefined, so an answer must be queued before
                    // the button is clicked. It is taken off before the callback runs, and an
                    // empty answer stands for a cancelled chooser, which never calls back.
                    const auto answer = choices.front();
                    choices.pop_front();
                    if (answer)
                        chosen(*answer);
                },
                repositories });
    }

    // The feed watches the activity, which dies with this fixture.
    void TearDown() override
    {
        // The controller is declared in the base class and would otherwise be destroyed after this
        // fixture's activity, still sharing the feed. Both the controller and the local pointer
        // have to let go of the feed here, and the page goes before the controller it refers to.
        page.reset();
        controller.reset();
        feed.reset();
        repositories.reset();
    }

    bool hasGit() const { return DevTool::firstExecutable({ std::string(systemGit) }).has_value(); }

    // Creates a repository with a src folder inside, so tests can choose a folder below the top.
    // Call it after the hasGit check, since it runs git.
    fs::path repository(const std::string &name)
    {
        const fs::path folder = root / name;
        fs::create_directories(folder / "src");
        const auto run = DevTool::run(std::string(systemGit), { "init", "-q", folder.string() },
            RepositoryReader::gitEnvironment(), std::nullopt, 30);
        // An ASSERT cannot be used in a function that returns a value, so a failed init is
        // recorded and the test carries on.
        EXPECT_TRUE(run && run->succeeded()) << "git init failed";
        return folder;
    }

    // Queues the answer and then clicks, in that order, because the chooser replies during the
    // click. No folder means cancel. The result still needs a run of the loop.
    void choose(std::optional<fs::path> folder)
    {
        choices.push_back(folder ? std::optional(folder->string()) : std::nullopt);
        page->addButton()->click();
    }

    // Replaces the stored list directly, without the chooser or git, so the paths need not exist.
    void pick(const Paths &paths)
    {
        controller->registry().updateOptions([&paths](BarOptions &options) { options.git = BarGitOptions(paths); });
    }

    const Paths &picked() const { return controller->registry().options().git.repositories; }

    // Finds a row's button by its exact tooltip, or returns null when the row has none. Tests use
    // the null to prove that a button is absent.
    static BarIconButton *button(BarListRow *row, const std::string &help)
    {
        for (auto *found : test::childrenOfType<BarIconButton>(*row))
            if (found->toolTip().toStdString() == help)
                return found;
        return nullptr;
    }

    // Git reports top folders with symbolic links resolved, so the expected paths are resolved as
    // well. The weak form accepts a path whose last parts do not exist yet.
    fs::path root = fs::weakly_canonical(test::testHome()) / "code";
    // Declared before the feed that keeps its address, since members are destroyed in reverse
    // order.
    TarnwickActivity activity { nullptr };
    ManualLoop feedLoop;
    std::shared_ptr<BarGitFeed> feed;
    std::shared_ptr<RepositoriesMonitor> repositories;
    std::deque<std::optional<std::string>> choices;
    std::unique_ptr<BarGitSettings> page;
};

TEST_F(GitSettingsTest, EmptyListShowsOnlyTheProminentAddRow)
{
    EXPECT_TRUE(page->rows().empty());
    EXPECT_EQ(page->model().addRowTitle, "No repositories yet");
    EXPECT_TRUE(page->model().addIsProminent);
    EXPECT_TRUE(page->addButton()->isEnabled());
    EXPECT_EQ(page->addButton()->text().toStdString(), "Add Repository…");
}

TEST_F(GitSettingsTest, AddingAsksGitForTheTopFolder)
{
    if (!hasGit())
        GTEST_SKIP() << "git is not installed at " << systemGit;
    const auto first = repository("first");
    const auto second = repository("second");
    fs::create_directories(root / "plain");

    // Chooses a folder below the top; the stored path must be the repository itself and not src.
    choose(second / "src");
    EXPECT_EQ(page->note(), "Looking…");
    EXPECT_TRUE(showsText(*page, "Looking…"));
    loop.runUntilIdle();
    EXPECT_EQ(picked(), (Paths { second.string() }));
    EXPECT_EQ(page->note(), std::nullopt);

    struct Case
    {
        std::optional<fs::path> chosen;
        std::optional<std::string> note;
    };
    // Three refusals that leave the list unchanged: a repeat, a folder outside any repository and
    // one that was never created. The second relies on the test home not lying inside a
    // repository.
    for (const auto &row : { Case { second, "Already in the list" }, Case { root / "plain", "That folder isn't in a git repository" },
             Case { root / "missing", "That folder isn't in a git repository" } }) {
        choose(row.chosen);
        loop.runUntilIdle();
        EXPECT_EQ(page->note(), row.note) << *row.chosen;
        EXPECT_EQ(picked(), (Paths { second.string() })) << *row.chosen;
    }

    choose(std::nullopt); // cancelled: the note stays
    EXPECT_EQ(page->note(), "That folder isn't in a git repository");

    // A new repository goes to the end, so the one already in the menu bar keeps its place.
    choose(first);
    loop.runUntilIdle();
    EXPECT_EQ(picked(), (Paths { second.string(), first.string() }));
}

TEST_F(GitSettingsTest, AddingDoesNotWaitForAFeedRead)
{
    if (!hasGit())
        GTEST_SKIP() << "git is not installed at " << systemGit;
    const auto folder = repository("busy");
    // If additions shared the feed's queue, this read would block them and the list below would
    // stay empty.
    feed->setWanted(true, { folder.string() }); // a read the feed's queue never gets to
    choose(folder / "src");
    loop.runUntilIdle();
    EXPECT_EQ(picked(), (Paths { folder.string() }));
    EXPECT_EQ(page->note(), std::nullopt);
}

TEST_F(GitSettingsTest, ALateAnswerStillAddsAfterThePageHasGone)
{
    if (!hasGit())
        GTEST_SKIP() << "git is not installed at " << systemGit;
    const auto folder = repository("late");
    choose(folder);
    // The page goes while git's answer is still pending, so storing the path must not depend on
    // the page being alive.
    page.reset();
    loop.runUntilIdle();
    EXPECT_EQ(picked(), (Paths { folder.string() }));
}

TEST_F(GitSettingsTest, RowButtonsMoveAndRemove)
{
    pick({ "/w/a", "/w/b", "/w/c" });
    ASSERT_EQ(page->rows().size(), 3u);
    EXPECT_TRUE(showsText(*page->rows()[0], "In the menu bar"));
    // The first row is the one in the menu bar already, so it offers no button to put it there.
    EXPECT_EQ(button(page->rows()[0], "Show a in the menu bar"), nullptr);
    EXPECT_TRUE(page->model().rows[0].first);
    EXPECT_FALSE(page->model().rows[1].first);

    // Moving c to the front keeps the others in order: a, b, c becomes c, a, b.
    button(page->rows()[2], "Show c in the menu bar")->click();
    EXPECT_EQ(picked(), (Paths { "/w/c", "/w/a", "/w/b" }));

    // The rows are fetched again because the order has changed. Removing the first one hands the
    // menu bar to a, the next in line.
    button(page->rows()[0], "Remove c")->click();
    EXPECT_EQ(picked(), (Paths { "/w/a", "/w/b" }));
    EXPECT_TRUE(showsText(*page->rows()[0], "In the menu bar"));
}

TEST_F(GitSettingsTest, EightRepositoriesDisableTheAddButton)
{
    Paths eight;
    // Paths r0 to r7 make exactly eight, the count at which adding stops.
    for (int index = 0; index < 8; ++index)
        eight.push_back("/w/r" + std::to_string(index));
    pick(eight);
    EXPECT_EQ(page->model().addRowTitle, "Up to 8");
    EXPECT_FALSE(page->addButton()->isEnabled());
    EXPECT_FALSE(page->model().addIsProminent);
}

TEST_F(GitSettingsTest, PathsUntilTheFeedRunsThenStatusLines)
{
    const std::string home = fs::path(test::testHome()).string();
    pick({ home + "/src/app" });
    ASSERT_EQ(page->rows().size(), 1u);
    // Until the feed is wanted a row shows its path, with the home folder shortened to a tilde.
    EXPECT_EQ(page->rows()[0]->detail()->text().toStdString(), "~/src/app");

    feed->setWanted(true, picked());
    // This turns the page's loop and not the feed's, so the read stays queued and the row reports
    // that it is in progress.
    loop.runUntilIdle();
    ASSERT_EQ(page->rows().size(), 1u);
    EXPECT_EQ(page->rows()[0]->detail()->text().toStdString(), "Reading…");
}

TEST(GitSettingsFolderChooser, OpensInTheHomeFolderNotTheWorkingFolder)
{
    // If the two folders were the same, the check below would pass even for a chooser left at its
    // default, the working folder.
    ASSERT_NE(std::filesystem::current_path(), test::testHome());
    const auto chooser = BarGitSettings::folderChooser(nullptr);
    EXPECT_EQ(std::filesystem::path(chooser->directory().absolutePath().toStdString()), test::testHome());
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
}

} // namespace
} // namespace tarnwick
