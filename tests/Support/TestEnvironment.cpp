/*
 * Gives each test an empty home directory of its own through a GoogleTest listener. The listener
 * creates the directory and points the environment at it as a test starts, then deletes it as the
 * test ends. currentHome carries the path between the two steps and is empty outside a test.
 */
#include <Support/TestEnvironment.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tarnwick::test {

namespace {

std::filesystem::path currentHome;

class PrivateHome final : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo &) override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX");
        // mkdtemp fills in the X characters in place, so pattern then holds the real path. Going
        // on without a directory would leave the test on the previous HOME.
        if (!::mkdtemp(pattern.data()))
            std::abort();
        currentHome = pattern;
        const auto set = [](const char *name, const std::filesystem::path &path) {
            std::filesystem::create_directories(path);
            ::setenv(name, path.c_str(), 1);
        };
        set("HOME", currentHome);
        set("XDG_CONFIG_HOME", currentHome / ".config");
        set("XDG_DATA_HOME", currentHome / ".local/share");
        set("XDG_CACHE_HOME", currentHome / ".cache");
        set("XDG_STATE_HOME", currentHome / ".local/state");
        // Nothing is created at this path, so connecting to either bus fails until a test exports
        // a bus of its own.
        const std::string nowhere = "unix:path=" + (currentHome / "no-bus").string();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", nowhere.c_str(), 1);
    }

    void OnTestEnd(const testing::TestInfo &) override
    {
        std::error_code ignored;
        std::filesystem::remove_all(currentHome, ignored);
        currentHome.clear();
    }
};

} // namespace

void installPrivateHomeForEveryTest()
{
    // The listener list takes ownership of the object.
    testing::UnitTest::GetInstance()->listeners().Append(new PrivateHome);
}

const std::filesystem::path &testHome()
{
    return currentHome;
}

} // namespace tarnwick::test
