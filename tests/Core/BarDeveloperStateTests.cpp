/*
 * Checks how repositories and the combined developer state are named and compared. Equality has to
 * cover each field, since a field left out would make a changed state look unchanged.
 */
#include <TarnwickBarCore/Feeds/BarDeveloperState.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(BarDeveloperState, RepositoryIsNamedByItsLastFolderAndComparedByPathAndState)
{
    EXPECT_EQ(BarGitRepository("/home/me/src/app").name(), "app");
    // A trailing slash must not turn the name into an empty string.
    EXPECT_EQ(BarGitRepository("/home/me/src/app/").name(), "app");

    RepositoryState read;
    read.read = true;
    EXPECT_EQ(BarGitRepository("/a"), BarGitRepository("/a"));
    EXPECT_NE(BarGitRepository("/a"), BarGitRepository("/b"));
    // The same path with and without a reading is unequal, so a first read counts as a change.
    EXPECT_NE(BarGitRepository("/a"), BarGitRepository("/a", read));
    EXPECT_EQ(BarGitRepository("/a", read), BarGitRepository("/a", read));
}

TEST(BarDeveloperState, StartsEmptyAndComparesBothFields)
{
    const BarDevState empty;
    EXPECT_FALSE(empty.aiUsage.looked);
    EXPECT_TRUE(empty.aiUsage.installed.empty());
    EXPECT_TRUE(empty.repositories.empty());

    AIUsageSnapshot looked;
    looked.looked = true;
    // Each of the two fields is changed on its own, so neither can be skipped by the comparison.
    EXPECT_NE(BarDevState(looked, {}), empty);
    EXPECT_NE(BarDevState({}, { BarGitRepository("/a") }), empty);
    EXPECT_EQ(
        BarDevState({}, { BarGitRepository("/a") }), BarDevState({}, { BarGitRepository("/a") }));
}

} // namespace
} // namespace tarnwick
