/*
 * Checks a folder watch that gathers inotify events into batches of changed paths, or asks for a
 * rescan when paths are not enough. Files change on the real disk and the kernel's events are
 * real, while the latency runs on a virtual clock. A test therefore makes a change, waits for its
 * events to reach the loop, then advances the clock to release the batch into `batches`. The order
 * matters: time advanced before the events are in would not count towards their latency.
 */
#include <Platform/KernelEventWait.h>
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickPlatform/Files/FolderTreeWatch.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <atomic>
#include <filesystem>
#include <fstream>

using namespace tarnwick;
using testing::Contains;
using testing::Not;

namespace fs = std::filesystem;

namespace {

// Append mode creates a missing file and keeps the text of an existing one, so a repeated call is
// a further change to the same file.
void write(const fs::path &path, const std::string &text = "x")
{
    std::ofstream(path, std::ios::app) << text;
}

// Passes the kernel's events through, or holds them back as a full kernel queue would, and can
// report the overflow that follows.
class LossySource final : public FolderEventSource
{
public:
    // Shares the caller's flag by reference, so a test can switch dropping on and off after the
    // source has been handed to the watch.
    explicit LossySource(std::atomic<bool> &dropping) : m_real(FolderEventSource::inotify()), m_dropping(dropping)
    {
    }
    int addWatch(const std::string &path, uint32_t mask) override
    {
        return m_real->addWatch(path, mask);
    }
    void removeWatch(int watch) override { m_real->removeWatch(watch); }
    bool start(Delivery deliver) override
    {
        // Keeps a copy of the callback so that overflow() can later send an event of its own
        // through it.
        m_deliver = deliver;
        return m_real->start([this, deliver](std::vector<FolderEvent> events) {
            // Events that arrive while the flag is set are discarded and not replayed, so the
            // watch must learn of those changes in another way.
            if (!m_dropping)
                deliver(std::move(events));
        });
    }
    // Imitates the kernel's overflow event, which belongs to no watch and so carries descriptor
    // -1. It ignores the dropping flag and needs start() to have run, since that stores the
    // callback.
    void overflow() { m_deliver({ FolderEvent { -1, IN_Q_OVERFLOW, "" } }); }

private:
    std::unique_ptr<FolderEventSource> m_real;
    std::atomic<bool> &m_dropping;
    Delivery m_deliver;
};

class FolderTreeWatchTest : public test::VirtualTimeTest
{
protected:
    static constexpr double latency = 2;

    void watch(std::vector<fs::path> paths, FolderTreeWatch::Options options = { .latency = latency })
    {
        std::vector<std::string> texts;
        for (const auto &path : paths)
            texts.push_back(path.string());
        // Batches are stored in order of arrival, so tests can count them as well as read them.
        watcher = FolderTreeWatch::start(std::move(texts), std::move(options),
            [this](const FolderTreeChange &change) { batches.push_back(change); });
        ASSERT_TRUE(watcher) << "inotify is not available here";
    }

    // Makes the change, lets its events in and lets the latency pass: the batch it gave.
    FolderTreeChange batchAfter(const std::function<void()> &change)
    {
        // The count beforehand lets the check demand exactly one new batch, and keeps an older
        // batch from being returned when none arrived.
        const auto seen = batches.size();
        EXPECT_TRUE(test::changeAndAwaitEvents(loop, change)) << "no inotify event arrived";
        advance(latency);
        EXPECT_EQ(batches.size(), seen + 1);
        return batches.size() > seen ? batches.back() : FolderTreeChange {};
    }

    // Not created by the fixture: some tests create it before watching, while another starts with
    // it missing on purpose.
    const fs::path root = test::testHome() / "tree";
    std::unique_ptr<FolderTreeWatch> watcher;
    std::vector<FolderTreeChange> batches;
};

TEST_F(FolderTreeWatchTest, ANewSubfolderIsFollowedAndWhatItAlreadyHoldsIsReported)
{
    fs::create_directories(root);
    watch({ root });

    // The folders and the file are made in one go, so early.jsonl may exist before a watch is
    // placed on its folder and then causes no event. It has to be found by listing the new folder.
    // Contains is used because other paths may be in the batch.
    const auto created = batchAfter([&] {
        fs::create_directories(root / "sub" / "deeper");
        write(root / "sub" / "deeper" / "early.jsonl");
    });
    EXPECT_FALSE(created.rescan);
    EXPECT_THAT(created.paths, Contains((root / "sub").string()));
    EXPECT_THAT(created.paths, Contains((root / "sub" / "deeper" / "early.jsonl").string()));

    // Now the exact list is compared: a single path shows that the nested folder has a watch of
    // its own and that earlier finds are not reported again.
    const auto later = batchAfter([&] { write(root / "sub" / "deeper" / "later.jsonl"); });
    EXPECT_EQ(later.paths, std::vector<std::string> { (root / "sub" / "deeper" / "later.jsonl").string() });
}

TEST_F(FolderTreeWatchTest, AFolderMadeLaterIsTakenOverFromItsParent)
{
    const auto folder = root / "a" / "b";
    // Neither the folder nor its parents below the test home are created yet. Starting must still
    // succeed, with isFollowing() false until the folder appears.
    watch({ folder });
    EXPECT_FALSE(watcher->isFollowing(folder.string()));

    const auto appeared = batchAfter([&] {
        fs::create_directories(folder);
        write(folder / "first.jsonl");
    });
    EXPECT_THAT(appeared.paths, Contains((folder / "first.jsonl").string()));
    EXPECT_TRUE(watcher->isFollowing(folder.string()));

    const auto later = batchAfter([&] { write(folder / "second.jsonl"); });
    EXPECT_EQ(later.paths, std::vector<std::string> { (folder / "second.jsonl").string() });
}

TEST_F(FolderTreeWatchTest, ADeletedFolderGivesARescanAndIsFollowedAgainWhenRecreated)
{
    fs::create_directories(root / "sub");
    watch({ root });

    // Removes the watched folder itself, not just its contents, so the watch on it is lost and has
    // to be set up anew later.
    const auto deleted = batchAfter([&] { fs::remove_all(root); });
    EXPECT_TRUE(deleted.rescan);
    EXPECT_FALSE(watcher->isFollowing(root.string()));

    const auto recreated = batchAfter([&] {
        fs::create_directories(root);
        write(root / "again.jsonl");
    });
    // Recreation is reported by path, without a second rescan.
    EXPECT_FALSE(recreated.rescan);
    EXPECT_THAT(recreated.paths, Contains((root / "again.jsonl").string()));
    EXPECT_TRUE(watcher->isFollowing(root.string()));
}

TEST_F(FolderTreeWatchTest, EventsWithinTheLatencyMakeOneBatch)
{
    fs::create_directories(root);
    watch({ root });

    ASSERT_TRUE(test::changeAndAwaitEvents(loop, [&] { write(root / "one"); }));
    // Stops at 1.5 of the 2 units, so the batch is still pending when the next writes arrive.
    advance(latency - 0.5);
    EXPECT_TRUE(batches.empty());
    ASSERT_TRUE(test::changeAndAwaitEvents(loop, [&] { write(root / "two"); }));
    ASSERT_TRUE(test::changeAndAwaitEvents(loop, [&] { write(root / "one"); }));
    // Reaches 2.0 counted from the first write. Had the later writes restarted the wait, the batch
    // would not be due until 3.5 and the next check would fail.
    advance(0.5);

    ASSERT_EQ(batches.size(), 1u);
    // "one" was written twice but is listed once.
    EXPECT_EQ(batches[0].paths,
        (std::vector<std::string> { (root / "one").string(), (root / "two").string() }));
    // Gives a separate batch for the repeated write ample time to show up.
    advance(latency * 3);
    EXPECT_EQ(batches.size(), 1u);
}

TEST_F(FolderTreeWatchTest, AFolderOnlyWatchLeavesSubfoldersAlone)
{
    fs::create_directories(root / "sub");
    watch({ root }, { .latency = latency, .depth = FolderTreeWatch::Depth::folderOnly });

    // Uses changeAndSettle because no event is expected from inside the subfolder; waiting for one
    // would fail.
    test::changeAndSettle(loop, [&] { write(root / "sub" / "inside"); });
    advance(latency);
    EXPECT_TRUE(batches.empty());

    // Shows that the watch is alive, so the silence before was due to the depth option.
    const auto beside = batchAfter([&] { write(root / "beside"); });
    EXPECT_EQ(beside.paths, std::vector<std::string> { (root / "beside").string() });
}

TEST_F(FolderTreeWatchTest, AnOverflowGivesARescanAndFollowsWhatAppearedMeanwhile)
{
    fs::create_directories(root);
    std::atomic<bool> dropping = false;
    auto source = std::make_unique<LossySource>(dropping);
    // Taken before the move, so the test can still reach the source once the watch owns it.
    auto &lossy = *source;
    watch({ root }, { .latency = latency, .source = std::move(source) });

    // The flag stays set until the events have settled. Otherwise the new folder's event could get
    // through, and the test would no longer show that the overflow alone leads to its discovery.
    dropping = true;
    test::changeAndSettle(loop, [&] { fs::create_directories(root / "missed"); });
    dropping = false;
    lossy.overflow();
    // Lets the loop handle the injected event before the clock moves, so that its latency has
    // started.
    loop.runUntilIdle();
    advance(latency);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(batches[0].rescan);

    // An event from inside "missed" can arrive only if the overflow handling put a watch on that
    // folder.
    const auto after = batchAfter([&] { write(root / "missed" / "file.jsonl"); });
    EXPECT_FALSE(after.rescan);
    EXPECT_EQ(after.paths, std::vector<std::string> { (root / "missed" / "file.jsonl").string() });
}

TEST_F(FolderTreeWatchTest, NothingArrivesOnceTheWatchIsGone)
{
    fs::create_directories(root);
    watch({ root });
    // The event is in but its latency has not passed, so a batch is waiting when the watch is
    // destroyed. Neither it nor the later write may reach the callback.
    ASSERT_TRUE(test::changeAndAwaitEvents(loop, [&] { write(root / "pending"); }));

    watcher.reset();
    test::changeAndSettle(loop, [&] { write(root / "after"); });
    advance(latency);
    EXPECT_TRUE(batches.empty());
}

} // namespace
