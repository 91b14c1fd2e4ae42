#include <Support/TestEnvironment.h>

#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Support/Base64.h>
#include <TarnwickPlatform/Files/UserDefaults.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

TEST(XdgPaths, FollowTheVariablesAndFallBackBelowHome)
{
    EXPECT_EQ(XdgPaths::dataHome(), test::testHome() / ".local/share");
    EXPECT_EQ(XdgPaths::defaultsFolder(), test::testHome() / ".config/tarnwick");
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(XdgPaths::applicationSupport(), test::testHome() / ".local/share");
    EXPECT_EQ(XdgPaths::configHome(), test::testHome() / ".config");
}

TEST(UserDefaults, EveryKindOfValueSurvivesAReopen)
{
    const auto file = UserDefaults::fileForDomain("app.hollowmarsh.test");
    const std::string bytes("\0\x01{\"a\":1}\xff", 10);
    {
        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.setData("data", bytes));
        EXPECT_TRUE(defaults.setString("text", "Grüße \"quoted\""));
        EXPECT_TRUE(defaults.setNumber("number", 2.5));
        EXPECT_TRUE(defaults.setBoolean("flag", true));
        EXPECT_TRUE(defaults.setDate("date", Date { 1'700'000'000.25 }));
        EXPECT_TRUE(defaults.setString("gone", "x"));
        EXPECT_TRUE(defaults.remove("gone"));
    }
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.data("data"), bytes);
    EXPECT_EQ(reopened.string("text"), "Grüße \"quoted\"");
    EXPECT_EQ(reopened.number("number"), 2.5);
    EXPECT_EQ(reopened.boolean("flag"), true);
    EXPECT_EQ(reopened.date("date"), Date { 1'700'000'000.25 });
    EXPECT_FALSE(reopened.string("gone"));
}

TEST(UserDefaults, AValueOfAnotherKindReadsAsAbsent)
{
    UserDefaults defaults;
    defaults.setString("key", "text");
    EXPECT_FALSE(defaults.data("key"));
    EXPECT_FALSE(defaults.number("key"));
    EXPECT_FALSE(defaults.boolean("key"));
    EXPECT_EQ(defaults.string("key"), "text");
}

TEST(UserDefaults, AFileThatCannotBeParsedIsMovedAsideAndTheDomainStartsEmpty)
{
    const auto file = UserDefaults::fileForDomain("app.hollowmarsh.test");
    ASSERT_TRUE(AtomicFile::write(file, "{ not json"));

    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.value("anything"));
    EXPECT_FALSE(fs::exists(file));

    int brokenCopies = 0;
    for (const auto &entry : fs::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with("app.hollowmarsh.test.json.broken-")) {
            ++brokenCopies;
            EXPECT_EQ(AtomicFile::read(entry.path()), "{ not json");
        }
    }
    EXPECT_EQ(brokenCopies, 1);

    defaults.setBoolean("fresh", true);
    EXPECT_EQ(UserDefaults(file).boolean("fresh"), true);
}

TEST(UserDefaults, AFailedWriteKeepsTheLastGoodFile)
{
    const auto file = UserDefaults::fileForDomain("app.hollowmarsh.test");
    UserDefaults defaults(file);
    ASSERT_TRUE(defaults.setString("key", "good"));

    // A file-size limit makes the next write fail part-way, as a full disk would.
    rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool written = defaults.setString("key", std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(UserDefaults(file).string("key"), "good");
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1);
}

TEST(AtomicFile, MovingAsideNeverReusesAName)
{
    const auto file = test::testHome() / "document.json";
    ASSERT_TRUE(AtomicFile::write(file, "one"));
    const auto first = AtomicFile::moveAside(file);
    ASSERT_TRUE(AtomicFile::write(file, "two"));
    const auto second = AtomicFile::moveAside(file);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(AtomicFile::read(*first), "one");
    EXPECT_EQ(AtomicFile::read(*second), "two");
}

TEST(Base64, RoundTripsEveryLengthAndRejectsBadText)
{
    const struct {
        std::string bytes, text;
    } cases[] = { { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" },
                  { "foob", "Zm9vYg==" }, { "\xff\xfe", "//4=" } };
    for (const auto &c : cases) {
        EXPECT_EQ(Base64::encode(c.bytes), c.text);
        EXPECT_EQ(Base64::decode(c.text), c.bytes);
    }
    for (const char *bad : { "Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "=Zg=" })
        EXPECT_FALSE(Base64::decode(bad)) << bad;
}

} // namespace
