#include "SharedDocumentTestSupport.h"

#include <csignal>
#include <cstdlib>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick;
using test::Tally;
namespace fs = std::filesystem;

namespace {

using Document = SharedDocument<Tally>;

// Many processes on one document, in a tmpfs folder as the store's root. Children do file work
// only (no bus) and leave with _exit().
class SharedDocumentStressTest : public test::SharedStoreTest
{
protected:
    void SetUp() override
    {
        SharedStoreTest::SetUp();
        if (!fs::is_directory("/dev/shm") || ::access("/dev/shm", W_OK) != 0)
            GTEST_SKIP() << "no writable tmpfs at /dev/shm";
        std::string pattern = "/dev/shm/tarnwick-shared-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        SharedDocuments::setRootOverride(m_root);
        // Eight writers queue for the lock; on a loaded machine that can take a while.
        SharedDocuments::setLockWaitLimit(60);
    }

    void TearDown() override
    {
        if (!m_root.empty())
            fs::remove_all(m_root);
        SharedStoreTest::TearDown();
    }

    // Runs the work in a child process; its result becomes the exit status.
    static pid_t spawn(const std::function<bool()> &work)
    {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(work() ? 0 : 1);
        return pid;
    }

    static int exitStatus(pid_t pid)
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A label whose length follows from the count, so a torn file cannot pass as whole.
    static std::string labelFor(std::int64_t count)
    {
        return std::string(4096 + count % 4096, 'x');
    }

    fs::path m_root;
};

TEST_F(SharedDocumentStressTest, ConcurrentIncrementsFromEightProcessesAreNeverLost)
{
    constexpr int processes = 8;
    constexpr int increments = 200;
    std::vector<pid_t> children;
    for (int child = 0; child < processes; ++child) {
        children.push_back(spawn([] {
            Document document(Tally::documentName, Tally {});
            for (int round = 0; round < increments; ++round) {
                std::int64_t seenRevision = -1;
                const auto result = document.update([&](Tally &tally) {
                    seenRevision = tally.count;
                    ++tally.count;
                });
                // The value counts the writes, so each write must land at the next revision.
                if (result != SharedDocumentWrite::written
                    || document.revision() != seenRevision + 1
                    || document.value().count != document.revision())
                    return false;
            }
            return true;
        }));
    }
    for (const auto child : children)
        EXPECT_EQ(exitStatus(child), 0);

    Document document(Tally::documentName, Tally {});
    EXPECT_EQ(document.value().count, processes * increments);
    EXPECT_EQ(document.revision(), processes * increments);
}

TEST_F(SharedDocumentStressTest, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewDocument)
{
    std::mt19937 random(20240501);
    std::int64_t lastSeen = 0;
    for (int round = 0; round < 40; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t writer = spawn([&] {
            Document mine(Tally::documentName, Tally {});
            for (bool first = true;; first = false) {
                mine.update([](Tally &tally) {
                    ++tally.count;
                    tally.label = labelFor(tally.count);
                });
                if (first) {
                    [[maybe_unused]] const auto sent = ::write(ready[1], "w", 1);
                }
            }
            return true;
        });
        ::close(ready[1]);
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // The writer is in its loop: stop it at a random moment of a write.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution(0, 2000)(random)));
        ::kill(writer, SIGKILL);
        exitStatus(writer);

        {
            Document document(Tally::documentName, Tally {});
            const auto json = SharedJSON::parse(fileText(document.url()));
            ASSERT_TRUE(json) << "torn document after round " << round;
            const auto stored = Tally::fromJSON(json->at("value"));
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->label, labelFor(stored->count));
            EXPECT_EQ(json->at("revision").get<std::int64_t>(), stored->count);
            EXPECT_GT(stored->count, lastSeen);
            lastSeen = stored->count;
            // The dead writer's lock went with it.
            EXPECT_EQ(document.update([](Tally &) {}), SharedDocumentWrite::unchanged);
        }
        // A document watches its file on a thread, and the watch ends on the loop's next turn. It
        // must be gone before the next writer is forked: a thread that holds a lock as the process
        // forks leaves the child that lock held for good.
        loop.runUntilIdle();
    }
}

TEST_F(SharedDocumentStressTest, ABrokenFileIsMovedAsideOnceWhileProcessesRace)
{
    const auto folder = SharedDocuments::folderURL();
    AtomicFile::write(folder / "tally.json", "{broken");
    std::vector<pid_t> children;
    for (int child = 0; child < 4; ++child) {
        children.push_back(spawn([] {
            Document document(Tally::documentName, Tally {});
            return document.update([](Tally &tally) { ++tally.count; })
                == SharedDocumentWrite::written;
        }));
    }
    for (const auto child : children)
        EXPECT_EQ(exitStatus(child), 0);

    Document document(Tally::documentName, Tally {});
    EXPECT_EQ(document.value().count, 4);
    EXPECT_EQ(document.revision(), 4);
    std::vector<std::string> aside;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("tally.json.broken-"))
            aside.push_back(fileText(entry.path()));
    }
    EXPECT_EQ(aside, (std::vector<std::string> { "{broken" }));
}

} // namespace
