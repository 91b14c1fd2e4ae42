/*
 * Drives an endpoint watch without a real network or clock, and checks what it asks for and what
 * it publishes. The plain tests feed results straight into a health record and read back its
 * verdict, latencies and start time. The fixture tests hand the watch a check function that only
 * queues each request; the test then ends a request by hand, moves virtual time or reports a
 * network change, and looks at the queue and the published states. A check stays under way until
 * the test finishes it, so the order of finishing and advancing decides what is asked next.
 */
#include <Support/VirtualTime.h>

#include <TarnwickKit/Developer/EndpointWatch.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const std::string a = "https://a.example.com/";
const std::string b = "https://b.example.com/";
const std::string c = "http://localhost:3000/";

// A network monitor the test drives.
class FakeReachability final : public NetworkReachability
{
public:
    Subscription start(Handler handler) override
    {
        // Counted per call, so a test can tell a monitor started again from one that was left
        // running.
        ++starts;
        m_handler = std::make_shared<Handler>(std::move(handler));
        // The returned subscription holds a bare pointer to this fake, so the fake has to outlive
        // it. Cancelling drops the handler, after which report does nothing.
        return Subscription([this] {
            ++cancels;
            m_handler.reset();
        });
    }

    void report(bool satisfied)
    {
        // Empty before the first start and after a cancel; a report then reaches nobody.
        if (m_handler)
            (*m_handler)(satisfied);
    }

    int starts = 0;
    int cancels = 0;

private:
    std::shared_ptr<Handler> m_handler;
};

struct Asked
{
    std::string url;
    bool preferGET;
    bool retry;
    double at;
    // Empty once the check has been answered, which is how finish tells answered entries from open
    // ones.
    std::function<void(EndpointCheck)> completion;
};

EndpointCheckResult answer(int status, double latency, double at)
{
    // An answer always has a status and a latency and no failure, even for a status such as 500
    // that counts as down.
    return { Date { at }, status, latency, std::nullopt };
}

EndpointCheckResult failure(EndpointCheckFailure failure, double at)
{
    return { Date { at }, std::nullopt, std::nullopt, failure };
}

class EndpointWatchTest : public test::VirtualTimeTest
{
protected:
    std::shared_ptr<EndpointWatch> makeWatch()
    {
        // The check function only records the request with its virtual start time and returns, so
        // no result arrives before the test calls finish.
        return EndpointWatch::make({
            [this](const std::string &url, bool preferGET, bool retry, std::function<void(EndpointCheck)> done) {
                asked.push_back({ url, preferGET, retry, loop.elapsed(), std::move(done) });
            },
            [this] { return network; },
            &activity,
            &clock(),
        });
    }

    // Ends the oldest unanswered check of the URL with the result.
    void finish(const std::string &url, const EndpointCheckResult &result, bool usedGET = false)
    {
        for (auto &check : asked) {
            if (check.url == url && check.completion) {
                // The completion is moved out before it runs. If it leads to a new check, asked
                // may grow and move its entries, so the entry must not be touched after the call.
                std::exchange(check.completion, {})({ result, usedGET });
                return;
            }
        }
        ADD_FAILURE() << "no check of " << url << " is under way";
    }

    std::vector<std::string> askedURLs() const
    {
        std::vector<std::string> urls;
        for (const auto &check : asked)
            urls.push_back(check.url);
        return urls;
    }

    std::optional<EndpointHealth> health(const std::string &url) const
    {
        const auto &states = watch->states().value();
        const auto found = states.find(url);
        // Returns a copy, which stays valid when the states change later; nothing means that the
        // URL has no published state.
        return found == states.end() ? std::nullopt : std::optional(found->second);
    }

    TarnwickActivity activity { nullptr };
    std::shared_ptr<FakeReachability> network = std::make_shared<FakeReachability>();
    // Entries are never removed, so size and order give the whole history of requests, answered or
    // not.
    std::vector<Asked> asked;
    // Declared last because its callbacks use the members above: it is made after them and
    // released before them.
    std::shared_ptr<EndpointWatch> watch = makeWatch();
};

using URLs = std::vector<std::string>;

TEST(EndpointHealthTest, SinceFollowsRunsOfUpAndDown)
{
    struct Step
    {
        EndpointCheckResult result;
        double since;
    };
    // Each step gives a result and the since expected after it. Since moves when up turns to down
    // or back, and also when too long passes between two results: 200 s starts a new run, 180 s
    // does not. The gap counts from the previous result, not the run's start, so results at 0, 180
    // and 360 keep since at 0. Any down result continues a down run, whether a 500 or a refusal,
    // and 401, 403 and 302 count as up.
    const std::vector<std::vector<Step>> runs {
        { { answer(500, 0.1, 0), 0 }, { failure(EndpointCheckFailure::refused, 60), 0 }, { answer(200, 0.1, 120), 120 } },
        { { answer(200, 0.1, 0), 0 }, { answer(200, 0.1, 200), 200 } },
        { { answer(200, 0.1, 0), 0 }, { answer(401, 0.1, 180), 0 }, { answer(302, 0.1, 360), 0 } },
        { { answer(404, 0.1, 0), 0 }, { answer(403, 0.1, 10), 10 } },
    };
    for (const auto &run : runs) {
        EndpointHealth health;
        for (const auto &[result, since] : run) {
            health.record(result, EndpointWatch::sinceGap);
            EXPECT_EQ(health.since, Date { since }) << result.date.secondsSince1970;
            EXPECT_EQ(health.verdict, result);
        }
    }
}

TEST(EndpointHealthTest, LatenciesKeepTheLastTwentyAttempts)
{
    EndpointHealth health;
    // Latencies 0 to 20 are 21 attempts, one over the limit, so the 0 falls off the front.
    for (int i = 0; i < 21; ++i)
        health.record(answer(200, i, i), EndpointWatch::sinceGap);
    ASSERT_EQ(health.latencies.size(), EndpointHealth::latencyLimit);
    EXPECT_EQ(health.latencies.front(), 1.0);
    EXPECT_EQ(health.latencies.back(), 20.0);

    // A down answer leaves an empty slot although it carried a latency of 0.5, and so does a
    // failure. Both take a place among the twenty, which pushes out 1 and 2 and leaves 3 in front.
    health.record(answer(404, 0.5, 30), EndpointWatch::sinceGap);
    health.record(failure(EndpointCheckFailure::offline, 40), EndpointWatch::sinceGap);
    EXPECT_EQ(health.latencies.size(), EndpointHealth::latencyLimit);
    EXPECT_EQ(health.latencies[18], std::nullopt);
    EXPECT_EQ(health.latencies[19], std::nullopt);
    EXPECT_EQ(health.latencies.front(), 3.0);
}

TEST(EndpointHealthTest, AnOfflineFailureKeepsTheVerdictAndSince)
{
    EndpointHealth health;
    health.record(answer(200, 0.2, 0), EndpointWatch::sinceGap);
    health.record(failure(EndpointCheckFailure::offline, 60), EndpointWatch::sinceGap);
    EXPECT_TRUE(health.offline);
    EXPECT_EQ(health.verdict, answer(200, 0.2, 0));
    EXPECT_EQ(health.since, Date { 0 });
    // The kept verdict is still the 200, but the offline flag outranks it until a later result
    // clears it.
    EXPECT_EQ(verdictOf(health), EndpointVerdict::unknown);
    health.record(answer(200, 0.2, 120), EndpointWatch::sinceGap);
    EXPECT_FALSE(health.offline);
    EXPECT_EQ(verdictOf(health), EndpointVerdict::up);
}

TEST(EndpointHealthTest, Verdicts)
{
    const auto recorded = [](const EndpointCheckResult &result) {
        EndpointHealth health;
        health.record(result, EndpointWatch::sinceGap);
        return health;
    };
    // No record at all and a record without results both read as checking. An offline failure
    // reads as unknown even when it is the first result.
    const std::vector<std::tuple<std::optional<EndpointHealth>, EndpointVerdict, const char *>> cases {
        { std::nullopt, EndpointVerdict::checking, "Checking" },
        { EndpointHealth {}, EndpointVerdict::checking, "Checking" },
        { recorded(answer(403, 0.1, 0)), EndpointVerdict::up, "Up" },
        { recorded(answer(404, 0.1, 0)), EndpointVerdict::down, "Down" },
        { recorded(failure(EndpointCheckFailure::timedOut, 0)), EndpointVerdict::down, "Down" },
        { recorded(failure(EndpointCheckFailure::offline, 0)), EndpointVerdict::unknown, "Not known" },
    };
    for (const auto &[health, verdict, text] : cases) {
        EXPECT_EQ(verdictOf(health), verdict) << text;
        EXPECT_EQ(title(verdictOf(health)), text);
    }
}

TEST_F(EndpointWatchTest, AURLOnTwoListsIsOneEndpoint)
{
    watch->setWanted(URLs { a, b }, "first");
    watch->setWanted(URLs { b, c }, "second");
    EXPECT_EQ(askedURLs(), (URLs { a, b, c }));
    // All three must end first, since a URL whose check is still running is not asked again.
    finish(a, answer(200, 0.1, 0));
    finish(b, answer(200, 0.1, 0));
    finish(c, answer(200, 0.1, 0));
    // This replaces the second list, so c is on no list. b stays wanted through the first list,
    // and c's state is kept although it is no longer checked.
    watch->setWanted(URLs { a }, "second");
    advance(EndpointWatch::interval);
    EXPECT_EQ(askedURLs(), (URLs { a, b, c, a, b }));
    EXPECT_EQ(watch->states().value().size(), 3u);
}

TEST_F(EndpointWatchTest, AURLIsCheckedOnceWhileItsCheckRuns)
{
    watch->setWanted(URLs { a }, "panel");
    EXPECT_EQ(askedURLs(), URLs { a });
    watch->refresh();
    advance(EndpointWatch::interval);
    EXPECT_EQ(askedURLs(), URLs { a });
    finish(a, answer(200, 0.1, 60));
    // No time has passed since the finish: refresh asks at once and is held back only by a running
    // check.
    watch->refresh();
    EXPECT_EQ(askedURLs(), (URLs { a, a }));
}

TEST_F(EndpointWatchTest, AURLIsDueFortyFiveSecondsAfterItsLastCheckStarted)
{
    watch->setWanted(URLs { a }, "panel");
    finish(a, answer(200, 0.1, 0));
    advance(20);
    // Only the new b is asked here; a started 20 s ago and is not due yet.
    watch->setWanted(URLs { a, b }, "panel");
    finish(b, answer(200, 0.1, 20));
    advance(40); // the look at 60: b started 40 s ago
    finish(a, answer(200, 0.1, 60));
    // By 120 a last started 60 s ago and b 100 s ago, both past 45.
    advance(60); // the look at 120: both are due
    std::vector<std::pair<std::string, double>> seen;
    for (const auto &check : asked)
        seen.emplace_back(check.url, check.at);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, double>> { { a, 0 }, { b, 20 }, { a, 60 }, { a, 120 }, { b, 120 } }));
}

TEST_F(EndpointWatchTest, AnEndpointThatNeedsGetIsAskedWithGetUntilForgotten)
{
    watch->setWanted(URLs { a }, "panel");
    finish(a, answer(200, 0.1, 0), true);
    watch->refresh();
    EXPECT_TRUE(asked.back().preferGET);
    finish(a, answer(200, 0.1, 0));
    // Forgetting removes the published state but leaves the URL wanted, so the next refresh still
    // asks for it.
    watch->forget(a);
    EXPECT_FALSE(health(a));
    watch->refresh();
    EXPECT_FALSE(asked.back().preferGET);
}

TEST_F(EndpointWatchTest, OnlyAnEndpointThatWasUpOrNeverCheckedMayRetry)
{
    watch->setWanted(URLs { a }, "panel");
    EXPECT_TRUE(asked.back().retry);
    finish(a, answer(200, 0.1, 0));
    watch->refresh();
    EXPECT_TRUE(asked.back().retry);
    finish(a, answer(500, 0.1, 0));
    watch->refresh();
    EXPECT_FALSE(asked.back().retry);
}

TEST_F(EndpointWatchTest, PublishesOnlyRealChanges)
{
    int published = 0;
    auto subscription = watch->states().subscribe([&](const auto &) { ++published; });
    watch->setWanted(URLs { a }, "panel");
    finish(a, answer(200, 0.25, 0));
    // Only the result publishes; neither subscribing nor wanting a URL calls the subscriber.
    EXPECT_EQ(published, 1);
    EXPECT_EQ(health(a)->latencies, (std::vector<std::optional<double>> { 0.25 }));
    EXPECT_EQ(verdictOf(health(a)), EndpointVerdict::up);
}

TEST_F(EndpointWatchTest, OfflineEndpointsAreRecheckedWhenTheNetworkReturns)
{
    watch->setWanted(URLs { a, b }, "panel");
    EXPECT_TRUE(watch->isWatchingNetwork());
    EXPECT_EQ(network->starts, 1);
    finish(a, failure(EndpointCheckFailure::offline, 0));
    finish(b, answer(200, 0.1, 0));
    EXPECT_EQ(verdictOf(health(a)), EndpointVerdict::unknown);
    network->report(false);
    EXPECT_EQ(asked.size(), 2u);
    // No virtual time has passed, so nothing is due; a is asked because its last check was
    // offline, and b, which was up, is left alone.
    network->report(true);
    EXPECT_EQ(askedURLs(), (URLs { a, b, a }));
}

TEST_F(EndpointWatchTest, TheLastKeyGoingStopsPollingAndTheNetworkButKeepsStates)
{
    watch->setWanted(URLs { a }, "panel");
    finish(a, answer(200, 0.1, 0));
    watch->setWanted(URLs {}, "panel");
    EXPECT_FALSE(watch->isWatchingNetwork());
    EXPECT_EQ(network->cancels, 1);
    advance(5 * EndpointWatch::interval);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(health(a));
    watch->setWanted(URLs { a }, "panel");
    // Wanting a URL again starts a fresh network subscription, as the earlier one was cancelled.
    EXPECT_EQ(network->starts, 2);
}

TEST_F(EndpointWatchTest, DemoModeShowsGivenStatesAndChecksNothing)
{
    watch->setWanted(URLs { a }, "panel");
    EndpointHealth shown;
    shown.record(answer(200, 0.05, 0), EndpointWatch::sinceGap);
    watch->setDemo(EndpointWatch::States { { b, shown } });
    EXPECT_TRUE(watch->isDemo());
    finish(a, answer(500, 0.1, 0)); // dropped, but a is no longer being checked
    watch->refresh();
    advance(2 * EndpointWatch::interval);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(watch->states().value(), (EndpointWatch::States { { b, shown } }));

    // Leaving demo mode clears the shown states and checks the still wanted a afresh, without
    // waiting for the next interval.
    watch->setDemo(std::nullopt);
    EXPECT_FALSE(watch->isDemo());
    EXPECT_TRUE(watch->states().value().empty());
    EXPECT_EQ(askedURLs(), (URLs { a, a }));
}

TEST_F(EndpointWatchTest, AResultForAWatchThatIsGoneIsDropped)
{
    watch->setWanted(URLs { a }, "panel");
    const std::weak_ptr<EndpointWatch> gone = watch;
    watch.reset();
    // The queued completion is still held in asked, so it must not own the watch. Calling it
    // afterwards has to be harmless.
    EXPECT_TRUE(gone.expired()); // nothing under way keeps the watch alive
    finish(a, answer(200, 0.1, 0));
}

} // namespace
