#include <TarnwickBarCore/System/BarBoundedRead.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace tarnwick;

namespace {

// A read that blocks until the test opens it, counting how often it was started.
struct Gate
{
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    int started = 0;

    int read()
    {
        std::unique_lock guard(lock);
        const int number = ++started;
        opened.wait(guard, [this] { return open; });
        return number;
    }
    void release()
    {
        std::lock_guard guard(lock);
        open = true;
        opened.notify_all();
    }
    int startedCount()
    {
        std::lock_guard guard(lock);
        return started;
    }
};

} // namespace

TEST(BarProbeBoundedRead, QuickReadGivesItsFreshValue)
{
    int next = 0;
    BarBoundedRead<int> reader("quick", [&] { return ++next; });
    EXPECT_EQ(reader.value(60), 1);
    EXPECT_EQ(reader.value(60), 2);
}

TEST(BarProbeBoundedRead, StalledReadIsNotWaitedForAndItsLateValueIsKept)
{
    auto gate = std::make_shared<Gate>();
    BarBoundedRead<int> reader("stalled", [gate] { return gate->read(); });
    EXPECT_EQ(reader.value(0), std::nullopt);
    EXPECT_EQ(reader.value(-1), std::nullopt); // no second read while the first runs
    gate->release();
    std::optional<int> value;
    while (!value)
        value = reader.value(60);
    // The late value of the first read, or the quick second read's own value.
    EXPECT_TRUE(*value == 1 || *value == 2);
    EXPECT_LE(gate->startedCount(), 2);
    const int startedSoFar = gate->startedCount();
    EXPECT_EQ(reader.value(60), startedSoFar + 1);
}

TEST(BarProbeBoundedRead, ReadRunningPastItsAgeMarksTheValueStale)
{
    double now = 100;
    auto gate = std::make_shared<Gate>();
    // Shared, not borrowed: the stuck read may only begin once the test has returned.
    auto first = std::make_shared<std::atomic<bool>>(true);
    BarBoundedRead<int> reader("stuck", [gate, first] {
        if (first->exchange(false))
            return 0;
        return gate->read();
    }, 10, [&now] { return now; });
    ASSERT_EQ(reader.value(60), 0);
    EXPECT_FALSE(reader.isStale());

    EXPECT_EQ(reader.value(0), 0); // starts the read that never returns
    now += 9.9;
    EXPECT_FALSE(reader.isStale());
    now += 0.1;
    EXPECT_TRUE(reader.isStale());
    EXPECT_EQ(reader.value(0), 0); // still answered at once, with the held value
    EXPECT_LE(gate->startedCount(), 1);
    gate->release();
}

TEST(BarProbeBoundedRead, ReleasingTheReaderDoesNotWaitForAStuckRead)
{
    auto gate = std::make_shared<Gate>();
    {
        BarBoundedRead<int> reader("released", [gate] { return gate->read(); });
        EXPECT_EQ(reader.value(0), std::nullopt);
    }
    gate->release();
}
