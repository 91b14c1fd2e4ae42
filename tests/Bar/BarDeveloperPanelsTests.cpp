/*
 * Checks that the git panel follows its feed from empty, through the rows still being read, to the
 * finished result. The feed gets a stubbed git and a queue on the virtual loop, so a reading
 * completes only when the test runs that loop.
 */
#include <Core/GitRepositoryStates.h>
#include <Support/VirtualTime.h>

#include <TarnwickBar/Panels/BarGitPanel.h>
#include <TarnwickBarCore/Feeds/BarGitFeed.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using test::onBranch;
using test::stateWith;

// The panels' models are tested with the core; here the views follow their feeds.

class DeveloperPanelViewTest : public test::VirtualTimeTest
{
protected:
    TarnwickActivity activity { nullptr };
};

TEST_F(DeveloperPanelViewTest, GitPanelFollowsTheFeedAndActs)
{
    BarGitFeed::Environment environment;
    environment.activity = &activity;
    environment.clock = &clock();
    environment.queue = std::make_shared<LoopQueue>("test.git", loop);
    environment.locateGit = [] { return std::optional<std::string>("/usr/bin/git"); };
    // Gives the same clean branch state for whichever repository is asked about, so both rows end
    // up alike.
    environment.read = [](const std::string &, const std::string &,
                           const std::optional<std::string> &) { return stateWith(onBranch()); };
    const auto feed = BarGitFeed::make({}, std::move(environment));
    std::vector<std::string> revealed;
    int added = 0;
    BarGitPanel panel(
        feed, { [&](const std::string &path) { revealed.push_back(path); }, [&] { ++added; } });
    EXPECT_TRUE(panel.model().isEmpty);

    // The rows appear at once, before any reading has run, which is why the caption can be checked
    // here.
    feed->setWanted(true, { "/w/a", "/w/b" });
    EXPECT_EQ(panel.model().rows.size(), 2u);
    EXPECT_EQ(panel.model().rows[0].caption, "Reading…");
    loop.runUntilIdle();
    EXPECT_EQ(panel.model().rows[0].figure, (BarGitPanelModel::Figure { "Clean", false }));
    EXPECT_EQ(panel.model().detail, "2 repositories");
}

} // namespace
} // namespace tarnwick
