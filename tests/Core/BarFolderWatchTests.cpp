/*
 * Runs BarFolderWatch against a hand-fed event source and a virtual clock, so no test waits for
 * real inotify events or real time. HandSource writes the folders it is asked to watch, and the
 * delivery callback it is given, into a Shared record that the fixture also holds. A test starts
 * the watch first, since that is what stores the callback, then pushes events through it and
 * advances the clock to see which batches come out.
 */
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickBarCore/Feeds/BarFolderWatch.h>

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <filesystem>

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;

// Events the test hands in by hand; records which paths were watched.
class HandSource final : public FolderEventSource
{
public:
    // Lives outside the source because the watch gets the source as a unique_ptr; through this
    // record the test can still reach it.
    struct Shared
    {
        std::vector<std::string> watched;
        Delivery deliver;
        int sources = 0;
    };

    explicit HandSource(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared))
    {
        ++m_shared->sources;
    }
    int addWatch(const std::string &path, uint32_t) override
    {
        m_shared->watched.push_back(path);
        // Numbers begin at 1 and follow the order of the calls, which watchOf relies on.
        return int(m_shared->watched.size());
    }
    void removeWatch(int) override { }
    bool start(Delivery deliver) override
    {
        m_shared->deliver = std::move(deliver);
        return true;
    }

private:
    std::shared_ptr<Shared> m_shared;
};

class FolderWatchTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        existing = (test::testHome() / "repo").string();
        fs::create_directories(existing);
    }

    std::unique_ptr<BarFolderWatch> makeWatch(std::vector<std::string> paths)
    {
        // The 1 is the latency in seconds. The callback captures the fixture by pointer, so a
        // watch must not outlive its test.
        return std::make_unique<BarFolderWatch>(
            std::move(paths), 1,
            [this](const std::vector<std::string> &paths, bool rescan) {
                batches.push_back({ paths, rescan });
            },
            [shared = source] { return std::make_unique<HandSource>(shared); });
    }

    // The watch number the source gave the folder.
    int watchOf(const std::string &path) const
    {
        const auto &watched = source->watched;
        // Index 0 gives 1, as addWatch does; a path that was not watched gives size + 1, a number
        // no folder has.
        return int(std::find(watched.begin(), watched.end(), path) - watched.begin()) + 1;
    }

    std::shared_ptr<HandSource::Shared> source = std::make_shared<HandSource::Shared>();
    std::string existing;
    std::vector<FolderTreeChange> batches;
};

TEST_F(FolderWatchTest, StartingARunningWatchMakesNoSecondStream)
{
    const auto watch = makeWatch({ existing });
    EXPECT_TRUE(watch->start());
    EXPECT_TRUE(watch->start());
    EXPECT_EQ(source->sources, 1);
}

TEST_F(FolderWatchTest, MissingFoldersGiveFalseAndNoCallback)
{
    const auto watch = makeWatch({ existing + "/gone", "/no/such/folder" });
    EXPECT_FALSE(watch->start());
    EXPECT_FALSE(watch->isRunning());
    EXPECT_EQ(source->sources, 0);
    advance(10);
    EXPECT_TRUE(batches.empty());
}

TEST_F(FolderWatchTest, OnlyExistingFoldersAreWatched)
{
    const auto watch = makeWatch({ "/no/such/folder", existing });
    ASSERT_TRUE(watch->start());
    EXPECT_EQ(watch->watchedPaths(), std::vector<std::string> { existing });
}

TEST_F(FolderWatchTest, ChangesArriveAfterTheLatency)
{
    const auto watch = makeWatch({ existing });
    ASSERT_TRUE(watch->start());
    // The event names the file relative to its folder, so the watch has to join the two into the
    // full path.
    source->deliver({ FolderEvent { watchOf(existing), IN_MODIFY, "readme.txt" } });
    advance(0.9);
    EXPECT_TRUE(batches.empty());
    advance(0.2);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], (FolderTreeChange { { existing + "/readme.txt" }, false }));
}

TEST_F(FolderWatchTest, DroppedEventsAskForARescan)
{
    const auto watch = makeWatch({ existing });
    ASSERT_TRUE(watch->start());
    // inotify reports a queue overflow with watch number -1, as it belongs to no folder. The lost
    // paths are unknown, hence the rescan flag.
    source->deliver({ FolderEvent { watchOf(existing), IN_MODIFY, "a" },
        FolderEvent { -1, IN_Q_OVERFLOW, "" } });
    advance(2);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(batches[0].rescan);
}

TEST_F(FolderWatchTest, ReleasingAWatchStopsItsCallbacks)
{
    auto watch = makeWatch({ existing });
    ASSERT_TRUE(watch->start());
    source->deliver({ FolderEvent { watchOf(existing), IN_MODIFY, "a" } });
    // Released while the event is still waiting out its latency, so the pending batch must be
    // discarded with the watch.
    watch.reset();
    advance(2);
    EXPECT_TRUE(batches.empty());
}

TEST(FolderWatchPaths, TrailingSlashIsDroppedExceptForTheRoot)
{
    // The root keeps its slash because dropping it would leave no path at all.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "/a/b/", "/a/b" },
        { "/a/b", "/a/b" },
        { "/", "/" },
        { "", "" },
    };
    for (const auto &[given, reported] : cases)
        EXPECT_EQ(BarFolderWatch::withoutTrailingSlash(given), reported) << given;
}

} // namespace
