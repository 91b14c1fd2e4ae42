#include <Support/TestEnvironment.h>

#include <TarnwickPlatform/RunningProgram.h>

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
    const fs::path bare = test::testHome() / "bare";
    fs::create_directories(bare / "bin");
    const fs::path records = test::testHome() / "dpkg-info";
    fs::create_directories(records);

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
        EXPECT_EQ(RunningProgram::installation(row.executable, records), row.expected) << row.name;

    std::ofstream(records / "tarnwick-pennant.list") << "/.\n" << prefix.string() << "/bin\n"
                                                      << (prefix / "bin" / "tarnwick-pennant").string() << "\n";
    EXPECT_EQ(RunningProgram::installation(prefix / "bin" / "tarnwick-pennant", records).origin, Origin::package);
    EXPECT_EQ(RunningProgram::installation(prefix / "bin" / ".." / "bin" / "tarnwick-pennant", records).program,
        prefix / "bin" / "tarnwick-pennant");
}

} // namespace
