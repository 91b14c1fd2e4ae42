/*
 * Checks how a program's own path is turned into an installation, that is, an origin and the
 * program path that goes with it. The first test builds small prefixes under the test home and
 * asks installation() about paths in them and elsewhere. The second feeds link texts to
 * programOfLink() and passes one result on to installation(), which is the order in which the two
 * fit together. Real folders and files are laid out first, because the answers change with what
 * exists on disk.
 */
#include <Support/TestEnvironment.h>

#include <TarnwickPlatform/Program/RunningProgram.h>

#include <gtest/gtest.h>

#include <fstream>


using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

using RunningProgram::Origin;

TEST(RunningProgramInstallation, FollowsWhereTheProgramLies)
{
    const fs::path prefix = test::testHome() / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "tarnwick-pennant");
    // This prefix has a bin folder but no share/tarnwick-pennant, so the right program name alone
    // must not count as installed.
    const fs::path bare = test::testHome() / "bare";
    fs::create_directories(bare / "bin");

    struct Case
    {
        const char *name;
        fs::path executable;
        RunningProgram::Installation expected;
    };
    const Case cases[] = {
        { "build tree", "/src/clone/build/release/TarnwickBar/TarnwickBar",
            { Origin::buildTree, "/src/clone/build/release/TarnwickBar/TarnwickBar" } },
        { "installed by hand", prefix / "bin" / "tarnwick-pennant",
            { Origin::installed, prefix / "bin" / "tarnwick-pennant" } },
        { "installed name without its resources", bare / "bin" / "tarnwick-pennant",
            { Origin::buildTree, bare / "bin" / "tarnwick-pennant" } },
        { "another name in an install", prefix / "bin" / "TarnwickBar",
            { Origin::buildTree, prefix / "bin" / "TarnwickBar" } },
    };
    for (const auto &row : cases)
        EXPECT_EQ(RunningProgram::installation(row.executable, "/usr"), row.expected) << row.name;

    // The same layout in the system's own prefix is the package's.
    EXPECT_EQ(RunningProgram::installation(prefix / "bin" / "tarnwick-pennant", prefix).origin, Origin::package);
    // The path comes back normalised: bin/../bin collapses to bin, so the same program compares
    // equal however it was reached.
    EXPECT_EQ(RunningProgram::installation(prefix / "bin" / ".." / "bin" / "tarnwick-pennant", prefix).program,
        prefix / "bin" / "tarnwick-pennant");
}

// Once a package upgrade replaced the running program, the link to it reads with a mark after
// its path; the program is where it was installed.
TEST(RunningProgramInstallation, AReplacedProgramIsTheOneInstalledAtItsPath)
{
    const fs::path prefix = test::testHome() / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "tarnwick-pennant");
    const fs::path named = test::testHome() / "tool (deleted)";
    // The file has to exist. With it on disk the mark is part of the name and stays, while "tool
    // (deleted) (deleted)", which is not there, loses just its last mark.
    std::ofstream(named) << "#!/bin/sh\n";
    const struct
    {
        fs::path link;
        fs::path program;
    } cases[] = {
        { prefix / "bin" / "tarnwick-pennant (deleted)", prefix / "bin" / "tarnwick-pennant" },
        { prefix / "bin" / "tarnwick-pennant", prefix / "bin" / "tarnwick-pennant" },
        { named, named }, // a program named with the mark, still there
        { test::testHome() / "tool (deleted) (deleted)", named },
        { "/gone/TarnwickBar (deleted)", "/gone/TarnwickBar" },
        { "", "" },
    };
    for (const auto &row : cases)
        EXPECT_EQ(RunningProgram::programOfLink(row.link), row.program) << row.link;
    const auto upgraded = RunningProgram::installation(
        RunningProgram::programOfLink(prefix / "bin" / "tarnwick-pennant (deleted)"), prefix);
    EXPECT_EQ(upgraded, (RunningProgram::Installation { Origin::package, prefix / "bin" / "tarnwick-pennant" }));
}

} // namespace
