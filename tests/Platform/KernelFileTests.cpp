#include <TarnwickPlatform/Support/LinuxProcFS.h>

#include <Support/TestEnvironment.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace tarnwick;

namespace {

TEST(KernelFile, EveryReadOfAKernelFileIsWholeAndFresh)
{
    LinuxProcFS::KernelFile io("/proc/self/io");
    const auto first = io.read();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->starts_with("rchar:"));
    // The second read starts from the top again rather than where the first one ended, and counts
    // the bytes the first one read.
    const auto second = io.read();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->starts_with("rchar:"));
    EXPECT_NE(*second, *first);
}

TEST(KernelFile, AnOrdinaryFileIsOpenedAgainSoAReplacementOrARemovalShows)
{
    const auto path = test::testHome() / "meminfo";
    std::ofstream(path) << "first\n";
    LinuxProcFS::KernelFile file(path);
    EXPECT_EQ(file.read(), "first\n");

    const auto replacement = test::testHome() / "meminfo.new";
    std::ofstream(replacement) << "second\n";
    std::filesystem::rename(replacement, path);
    EXPECT_EQ(file.read(), "second\n");

    std::filesystem::remove(path);
    EXPECT_EQ(file.read(), std::nullopt);
    std::ofstream(path) << "third\n";
    EXPECT_EQ(file.read(), "third\n");
}

} // namespace
