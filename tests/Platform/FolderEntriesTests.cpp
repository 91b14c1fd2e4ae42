/*
 * Checks that listing a folder gives its direct entries, and that a missing folder or a read error
 * ends the loop quietly and shows in failed() instead of throwing. Both tests build a real folder
 * in the temporary directory, and the second makes the kernel's reads fail midway.
 */
#include <Support/FailingFolderReads.h>

#include <TarnwickPlatform/Files/FolderEntries.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace tarnwick;

namespace {

TEST(FolderEntries, ListsAFoldersOwnEntriesAndNothingOfAMissingOne)
{
    // The process id keeps test processes running at the same time apart; remove_all clears what
    // an earlier run with the same id left.
    const auto folder
        = std::filesystem::temp_directory_path() / ("entries-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "inner");
    std::ofstream(folder / "a.txt") << "a";
    std::ofstream(folder / "inner" / "b.txt") << "b";
    std::vector<std::string> names;
    FolderEntries entries(folder);
    for (const auto &entry : entries)
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "a.txt", "inner" }));
    EXPECT_FALSE(entries.failed());
    FolderEntries missing(folder / "missing");
    EXPECT_TRUE(missing.begin() == missing.end());
    // Both an empty and a missing folder give an empty range; failed() tells them apart.
    EXPECT_TRUE(missing.failed());
    std::filesystem::remove_all(folder);
}

// A read error after the first entries ends the range-for with the entries read so far where
// a plain directory_iterator throws.
TEST(FolderEntries, AReadErrorPartOfTheWayEndsTheRangeWithoutThrowing)
{
    const auto folder
        = std::filesystem::temp_directory_path() / ("failing-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (int index = 0; index < 5; ++index)
        std::ofstream(folder / (std::to_string(index) + ".txt")) << index;
    const auto outcome = test::runWithFailingFolderReads([&](const auto &failReads) {
        FolderEntries entries(folder);
        // begin() must run before reads start failing, so that the first kernel read has already
        // fetched a block of entries. Five short names fit in that block: the loop counts 5, then
        // the next read fails.
        auto next = entries.begin();
        if (!failReads())
            return std::string();
        int read = 0;
        for (; next != entries.end(); ++next)
            ++read;
        return "read " + std::to_string(read) + (entries.failed() ? ", failed" : ", ended");
    });
    // Cleans up before the possible skip, which returns from the test.
    std::filesystem::remove_all(folder);
    if (!outcome)
        GTEST_SKIP() << "seccomp filters cannot be installed here";
    EXPECT_EQ(*outcome, "read 5, failed");
}

} // namespace
