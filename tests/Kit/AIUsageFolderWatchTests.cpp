/*
 * Drives two watchers against real files in the test home and checks how often their handlers run.
 * Each test makes a change on disk, lets the resulting events in through the loop, moves virtual
 * time with advance, and only then counts. The folder watch hands over event objects that the
 * tests collect, while the file watch merely signals, so its fixture keeps a counter and compares
 * it before and after a change.
 */
#include <Platform/KernelEventWait.h>
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/AIUsage/AIUsageFolderWatch.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tarnwick;

namespace fs = std::filesystem;

namespace {

// Appends, so a repeated call on the same path still changes the file. Parent folders are not made
// here, so a test creates them first.
void write(const fs::path &path, const std::string &text = "x")
{
    std::ofstream(path, std::ios::app) << text;
}

class AIUsageFolderWatchTest : public test::VirtualTimeTest
{
protected:
    const fs::path home = test::testHome();
    std::vector<AIUsageWatchEvent> events;
};

TEST_F(AIUsageFolderWatchTest, StartsOnlyOnceAPathExistsAndNeverTwice)
{
    const auto sessions = home / ".codex" / "sessions";
    AIUsageFolderWatch watch({ sessions.string() }, 3,
        [&](const AIUsageWatchEvent &event) { events.push_back(event); });

    // The path does not exist yet, so start refuses; the same object is started again once the
    // folder is there.
    EXPECT_FALSE(watch.start());
    EXPECT_FALSE(watch.isRunning());

    fs::create_directories(sessions);
    EXPECT_TRUE(watch.start());
    EXPECT_TRUE(watch.start());
    ASSERT_TRUE(test::changeAndAwaitEvents(loop, [&] { write(sessions / "one.jsonl"); }));
    // Matches the 3 handed to the constructor, so the change has been reported by the time the
    // events are counted.
    advance(3);
    ASSERT_EQ(events.size(), 1u) << "a second start would have made a second stream";
    EXPECT_EQ(events[0].paths, std::vector<std::string> { (sessions / "one.jsonl").string() });

    watch.stop();
    EXPECT_FALSE(watch.isRunning());
    // A stopped watch should bring nothing, so this settles instead of awaiting events, and the
    // count must stay at 1.
    test::changeAndSettle(loop, [&] { write(sessions / "two.jsonl"); });
    advance(3);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(AIUsageFolderWatchTest, TheSlotStarterGivesNoWatchForMissingFolders)
{
    const auto starter = AIUsageFolderWatch::starter();
    const auto handler = [](const AIUsageWatchEvent &) { };
    EXPECT_EQ(starter({ (home / "missing").string() }, 4, handler), nullptr);
    // One existing path among several is enough for a watch.
    EXPECT_NE(starter({ home.string(), (home / "missing").string() }, 4, handler), nullptr);
}

// One file under watch, with a count of handler calls.
class AIUsageFileWatchTest : public test::VirtualTimeTest
{
protected:
    // The folder must exist before this call, but the file need not. A failed ASSERT returns from
    // this helper only, not from the calling test.
    void startWatch()
    {
        watch = std::make_unique<AIUsageFileWatch>(file, [this] { ++calls; });
        watch->start();
        ASSERT_TRUE(watch->isArmed());
    }
    // Makes the change and lets its events in; the handler calls it caused. Every change here
    // touches the watched folder, so its first events are waited for however slow the kernel's
    // hand-over on a busy machine, and then any stragglers.
    int callsAfter(const std::function<void()> &change)
    {
        const int before = calls;
        // The result goes unchecked because the count of calls decides, which also lets a stopped
        // watch be asked and answer 0.
        test::changeAndAwaitEvents(loop, change);
        test::changeAndSettle(loop, [] {});
        advance(0);
        return calls - before;
    }

    const fs::path folder = test::testHome() / ".claude";
    // Built from folder, so it must stay declared after it: members are initialised in declaration
    // order.
    const fs::path file = folder / "settings.json";
    std::unique_ptr<AIUsageFileWatch> watch;
    int calls = 0;
};

TEST_F(AIUsageFileWatchTest, WithoutItsFolderNothingIsWatched)
{
    AIUsageFileWatch missing(test::testHome() / "none" / "file.json", [&] { ++calls; });
    missing.start();
    EXPECT_FALSE(missing.isArmed());
    EXPECT_FALSE(missing.stamp());
}

TEST_F(AIUsageFileWatchTest, ReportsEachRealChangeOnce)
{
    fs::create_directories(folder);
    startWatch();
    // The watch is armed on the folder alone here; the file gets its own arming once it appears.
    EXPECT_FALSE(watch->isFileArmed());
    EXPECT_EQ(calls, 0);

    struct Step
    {
        const char *what;
        std::function<void()> change;
        int calls;
        bool fileArmed;
    };
    // The steps share one folder and run in order, each starting from what the last one left.
    // Writing after the replacement, for instance, shows that the watch follows the new file under
    // the old name.
    const std::vector<Step> steps {
        { "created", [&] { write(file, "{}"); }, 1, true },
        { "appended", [&] { write(file, "\n"); }, 1, true },
        { "another file of the folder", [&] { write(folder / "other.json"); }, 0, true },
        { "permissions alone", [&] { fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write); }, 0, true },
        { "replaced by a rename over it",
            [&] {
                // Writing the temporary file touches only the folder, so this step's single call
                // belongs to the rename.
                write(folder / "settings.json.tmp", "{\"a\":1}");
                fs::rename(folder / "settings.json.tmp", file);
            },
            1, true },
        { "written after the replacement", [&] { write(file, " "); }, 1, true },
        { "deleted", [&] { fs::remove(file); }, 1, false },
        { "folder busy while it is missing", [&] { write(folder / "other.json"); }, 0, false },
        { "back again", [&] { write(file, "{}"); }, 1, true },
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(callsAfter(step.change), step.calls);
        EXPECT_EQ(watch->isFileArmed(), step.fileArmed);
        // Compared after the silent steps and the deletion as well, so the stamp held must agree
        // with the disk even when no call was made.
        EXPECT_EQ(watch->stamp(), AIUsageFileWatch::stampOf(file));
    }
}

TEST_F(AIUsageFileWatchTest, AStoppedWatchIsSilentAndCanStartAgain)
{
    fs::create_directories(folder);
    // With the file present before the start, folder and file are both armed at once.
    write(file);
    startWatch();
    EXPECT_TRUE(watch->isFileArmed());

    watch->stop();
    EXPECT_FALSE(watch->isArmed());
    EXPECT_FALSE(watch->isFileArmed());
    EXPECT_FALSE(watch->stamp());
    EXPECT_EQ(callsAfter([&] { write(file); }), 0);

    watch->start();
    EXPECT_TRUE(watch->isArmed());
    EXPECT_TRUE(watch->isFileArmed());
    EXPECT_EQ(callsAfter([&] { write(file); }), 1);
}

} // namespace
