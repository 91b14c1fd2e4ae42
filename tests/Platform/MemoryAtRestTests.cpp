#include <TarnwickPlatform/Program/MemoryAtRest.h>

#include <Support/TestEnvironment.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace tarnwick;

namespace {

int writtenAfterStart = 0;
const std::string &readOnlyText()
{
    static const std::string text = "kept";
    return text;
}

TEST(MemoryAtRest, GivesBackFilePagesAndLosesNothingWritten)
{
    writtenAfterStart = 42;
    EXPECT_GT(MemoryAtRest::release(), 0u);
    EXPECT_EQ(writtenAfterStart, 42);
    EXPECT_EQ(readOnlyText(), "kept");
}

TEST(MemoryAtRest, SkipsWhatIsNotAReadOnlyFileMapping)
{
    const auto maps = test::testHome() / "maps";
    std::ofstream(maps) << "7f0000000000-7f0000001000 rw-p 00000000 08:01 1234 /usr/lib/writable.so\n"
                        << "7f0000002000-7f0000003000 r--p 00000000 00:00 0 \n"
                        << "not a mapping\n"
                        << "zz-yy r--p 00000000 08:01 1234 /usr/lib/broken.so\n";
    EXPECT_EQ(MemoryAtRest::release(maps), 0u);
    EXPECT_EQ(MemoryAtRest::release(test::testHome() / "missing"), 0u);
}

} // namespace
