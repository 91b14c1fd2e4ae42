/*
 * Checks the settings list of git repositories: the rows and the add row that
 * BarGitSettingsModel::make builds, the shortening of paths below the home folder, and the adding
 * of a folder. Adding runs the real git: RepositoryReader::topFolder finds the top of the
 * repository around the chosen folder, then applyTopFolder stores it in the registry or answers
 * with a note. The fixture shares one memory store with its registry, so tests can compare both
 * the list and the number of saves.
 */
#include <Support/TestEnvironment.h>

#include <TarnwickBarCore/Feeds/BarGitPresenter.h>
#include <TarnwickBarCore/Settings/BarGitSettingsModel.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickKit/Developer/GitRepositoryReader.h>

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// Used for the check in SetUp and for the git runs alike, so the tests skip or run on account of
// the same executable.
constexpr std::string_view systemGit = "/usr/bin/git";

RepositoryState readState()
{
    RepositoryState state;
    state.read = true;
    state.status = RepositoryStatus { "main", "abc1234" };
    return state;
}

TEST(BarGitSettingsModel, RowsFollowTheListAndTheFeed)
{
    const Paths paths { "/home/ann/work/bar", "/srv/lib", "/home/ann" };

    // Without a feed the detail line is the shortened path; once a feed is given, it is the
    // repository's status.
    const auto idle = BarGitSettingsModel::make(paths, std::nullopt, std::nullopt, "/home/ann");
    ASSERT_EQ(idle.rows.size(), 3u);
    EXPECT_EQ(idle.rows[0], (BarGitSettingsModel::Row { "/home/ann/work/bar", "bar", "~/work/bar", true,
                                "Show bar in the menu bar", "Remove bar" }));
    EXPECT_EQ(idle.rows[1].detail, "/srv/lib");
    EXPECT_FALSE(idle.rows[1].first);
    EXPECT_EQ(idle.rows[2].detail, "~");

    // The feed knows only the second path. Its entry sits at index 0 but must show in row 1, so
    // rows are matched by path and not by position, and row 0 has to say that it is still reading.
    const std::vector<BarGitRepository> feedRows { BarGitRepository("/srv/lib", readState()) };
    const auto running = BarGitSettingsModel::make(paths, feedRows, std::nullopt, "/home/ann");
    EXPECT_EQ(running.rows[0].detail, "Reading…");
    EXPECT_EQ(running.rows[1].detail, BarGitModule::statusText(feedRows[0]));
    // Keeps the comparison above from passing with the placeholder on both sides.
    EXPECT_NE(running.rows[1].detail, "Reading…");
}

TEST(BarGitSettingsModel, AddRowByCount)
{
    struct Case
    {
        std::size_t count;
        std::string title;
        bool prominent;
        bool enabled;
    };
    // The counts sit at the edges of the limit: 0 has its own title and a prominent button, 7 is
    // the last count that still allows an add, and 8 turns it off.
    for (const auto &row : { Case { 0, "No repositories yet", true, true }, Case { 1, "Up to 8", false, true },
             Case { 7, "Up to 8", false, true }, Case { 8, "Up to 8", false, false } }) {
        Paths paths;
        for (std::size_t index = 0; index < row.count; ++index)
            paths.push_back("/r" + std::to_string(index));
        const auto model = BarGitSettingsModel::make(paths, std::nullopt, "Looking…", "/home/ann");
        EXPECT_EQ(model.rows.size(), row.count);
        EXPECT_EQ(model.addRowTitle, row.title) << row.count;
        EXPECT_EQ(model.addIsProminent, row.prominent) << row.count;
        EXPECT_EQ(model.addIsEnabled, row.enabled) << row.count;
        EXPECT_EQ(model.addRowDetail, "Looking…");
    }
}

TEST(BarGitSettingsModel, TildeOnlyForTheHomeFolderItself)
{
    // The home folder must match whole path components: /home/anna begins with the text /home/ann
    // but lies outside it. A trailing slash on the home folder makes no difference, and a home of
    // / or an empty one shortens nothing.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases {
        { "/home/ann/src", "/home/ann", "~/src" },
        { "/home/ann", "/home/ann/", "~" },
        { "/home/anna/src", "/home/ann", "/home/anna/src" },
        { "/srv/x", "/home/ann", "/srv/x" },
        { "/src", "/", "/src" },
        { "/src", "", "/src" },
    };
    for (const auto &[path, home, shown] : cases)
        EXPECT_EQ(BarGitSettingsModel::abbreviatedPath(path, home), shown) << path << " in " << home;
}

// The add flow's answer, with top folders asked of the system's git about folders made here.
class GitAddTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip raised in SetUp keeps the test body from running, so no test here starts a
        // missing git.
        if (!DevTool::firstExecutable({ std::string(systemGit) }))
            GTEST_SKIP() << "git is not installed at " << systemGit;
    }

    fs::path repository(const std::string &name)
    {
        const fs::path folder = root / name;
        fs::create_directories(folder / "src" / "deep");
        // With -q a successful git init prints nothing, so the check below expects empty text.
        const auto run = DevTool::run(std::string(systemGit), { "init", "-q", folder.string() },
            RepositoryReader::gitEnvironment(), std::nullopt, 30);
        EXPECT_TRUE(run && run->text().empty()) << "git init failed";
        return folder;
    }

    // Returns nothing when the folder was added, otherwise the note that explains the refusal. The
    // answer of topFolder is passed on as it is, also for a folder outside a repository.
    std::optional<std::string> add(const fs::path &chosen)
    {
        const auto top = RepositoryReader::topFolder(chosen.string(), std::string(systemGit));
        return BarGitSettingsModel::applyTopFolder(*registry, top);
    }

    const Paths &picked() const { return registry->options().git.repositories; }

    // Links are resolved first, because the stored paths are compared as text with a top folder
    // that git reports with its links resolved.
    fs::path root = fs::weakly_canonical(test::testHome()) / "code";
    // Has to stay above the registry: members are initialised in the order of declaration, and the
    // registry is created from this store.
    std::shared_ptr<BarMemoryStore> store = std::make_shared<BarMemoryStore>();
    std::shared_ptr<BarModuleRegistry> registry = BarModuleRegistry::create(store, BarModuleAvailability::all());
};

TEST_F(GitAddTest, StoresTheTopFolderOfWhateverFolderInsideWasChosen)
{
    const auto first = repository("first");
    const auto second = repository("second");
    EXPECT_EQ(add(first), std::nullopt);
    EXPECT_EQ(add(second / "src" / "deep"), std::nullopt);
    EXPECT_EQ(picked(), (Paths { first.string(), second.string() }));
    // One save for each folder that was added.
    EXPECT_EQ(store->saves(), 2);
}

TEST_F(GitAddTest, RefusalsLeaveTheListAlone)
{
    const auto picked = repository("picked");
    // Gets no git init, so it counts as outside a repository as long as none of its parents is
    // one.
    fs::create_directories(root / "plain");
    ASSERT_EQ(add(picked), std::nullopt);
    const int saves = store->saves();

    // The src folder resolves to the top folder already in the list, so it is refused like the top
    // folder itself. A folder that doesn't exist gets the same note as a plain one.
    const std::vector<std::pair<fs::path, std::string>> cases {
        { picked / "src", "Already in the list" },
        { picked, "Already in the list" },
        { root / "plain", "That folder isn't in a git repository" },
        { root / "missing", "That folder isn't in a git repository" },
    };
    for (const auto &[chosen, note] : cases)
        EXPECT_EQ(add(chosen), note) << chosen;
    // The local variable picked hides the method of that name, hence the this.
    EXPECT_EQ(this->picked(), (Paths { picked.string() }));
    EXPECT_EQ(store->saves(), saves);
}

TEST_F(GitAddTest, TheListStopsAtEight)
{
    // r0 to r7 fill the list and r8 is refused, so r7 must be the last entry.
    for (int index = 0; index < 9; ++index)
        add(repository("r" + std::to_string(index)));
    ASSERT_EQ(picked().size(), 8u);
    EXPECT_EQ(picked().back(), (root / "r7").string());
    EXPECT_FALSE(BarGitSettingsModel::make(picked(), std::nullopt, std::nullopt, "").addIsEnabled);
}

} // namespace
