/*
 * Checks the lyrics lookup at three depths: picking a record from a list, encoding requests and
 * decoding answers, and whole lookups against a local HTTP server. The small record builders feed
 * the choice table directly and, turned into JSON, the server's replies. A lookup test fills the
 * reply table first, runs the lookup, then compares the outcome and the request targets the server
 * saw. The library tests add caching and shared fetches, with work run through a queue or a plain
 * list of tasks, so the test decides when a fetch proceeds by running the loop or calling the
 * task.
 */
#include <TarnwickKit/NowPlaying/Lyrics.h>

#include <Support/LocalHttpServer.h>
#include <Support/VirtualTime.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>

namespace tarnwick {
namespace {

using TarnwickLyrics::Content;
using TarnwickLyrics::Track;

// The default text has words after its tag on purpose: a record whose tags carry no words is
// passed over, as the tagsWithoutWords case shows.
LRCLIB::Record synced(double duration, const std::string &text = "[00:01.00]words")
{
    LRCLIB::Record record;
    record.duration = duration;
    record.syncedLyrics = text;
    return record;
}

// The duration may be left out because a plain record without one is still accepted for a track of
// known length, whereas a length too far off rules it out.
LRCLIB::Record plain(std::optional<double> duration, const std::string &text = "words")
{
    LRCLIB::Record record;
    record.duration = duration;
    record.plainLyrics = text;
    return record;
}

LRCLIB::Record instrumental(double duration)
{
    LRCLIB::Record record;
    record.duration = duration;
    record.instrumental = true;
    return record;
}

// An empty duration means the track's length is unknown. An empty expected value means that no
// record in the list is good enough, which differs from Content::none().
struct ChoiceCase
{
    const char *name;
    std::vector<LRCLIB::Record> records;
    std::optional<double> duration;
    std::optional<Content> expected;
};

class LyricsChoice : public testing::TestWithParam<ChoiceCase> { };

TEST_P(LyricsChoice, PicksTheBestRecord)
{
    EXPECT_EQ(LRCLIB::choose(GetParam().records, GetParam().duration), GetParam().expected);
}

// Gives the content for a single line at second 1, so the synced texts expected through it must be
// stamped [00:01].
Content line(const std::string &text)
{
    return Content::synced({ { 1, text } });
}

// With a track of 200, plain text 15 off (215) is taken and 20 off (220) is refused. Synced text 5
// off (205) is taken and 7 off (207) refused. Records at 202 and 198 are both 2 off, so the one
// listed first wins. Kind comes before closeness: a synced record 5 off beats an exact
// instrumental one, which in turn beats plain text.
INSTANTIATE_TEST_SUITE_P(Cases, LyricsChoice, testing::Values(
    ChoiceCase { "plainWithinFifteen", { plain(215) }, 200.0, Content::plain("words") },
    ChoiceCase { "plainTwentyOff", { plain(220) }, 200.0, std::nullopt },
    ChoiceCase { "plainWithoutDuration", { plain(std::nullopt, " kept as is \n") }, 200.0, Content::plain(" kept as is \n") },
    ChoiceCase { "nearestCloseSynced", { synced(202, "[00:01]two"), synced(205, "[00:01]five"), synced(201, "[00:01]one") },
                 200.0, line("one") },
    ChoiceCase { "nearestWithinSix", { synced(204, "[00:01]four"), synced(205, "[00:01]five") }, 200.0, line("four") },
    ChoiceCase { "tieTakesTheEarliest", { synced(202, "[00:01]first"), synced(198, "[00:01]second") }, 200.0, line("first") },
    ChoiceCase { "syncedTooFar", { synced(207) }, 200.0, std::nullopt },
    ChoiceCase { "tagsWithoutWords", { synced(200, "[00:01]\n[00:02]") }, 200.0, std::nullopt },
    ChoiceCase { "instrumentalBeatsPlain", { plain(200), instrumental(202) }, 200.0, Content::instrumental() },
    ChoiceCase { "syncedBeatsInstrumental", { instrumental(200), synced(205) }, 200.0, line("words") },
    ChoiceCase { "withoutDurationFirstSyncedWins", { synced(100, "[00:01]first"), synced(200, "[00:01]second") },
                 std::nullopt, line("first") }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Lyrics, QueryEncodesEverythingButUnreservedBytes)
{
    // Escaping works on bytes, so é becomes its two UTF-8 bytes, %C3%A9. A space becomes %20
    // rather than a plus sign, and the underscore in the key stays as it is.
    EXPECT_EQ(LRCLIB::encodedQuery({ { "track_name", "A+B & C=D/é" }, { "duration", "200" } }),
              "track_name=A%2BB%20%26%20C%3DD%2F%C3%A9&duration=200");
}

TEST(Lyrics, RecordsDecodeWithNullsAndRefuseWrongTypes)
{
    // A JSON null decodes like a missing field, so instrumental ends up empty instead of false.
    const auto records = LRCLIB::decodeRecords(R"([{"trackName":"Song","duration":200,"instrumental":null}])");
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front().trackName, "Song");
    EXPECT_EQ(records->front().duration, 200.0);
    EXPECT_EQ(records->front().instrumental, std::nullopt);
    // One field of the wrong type refuses the whole list, and so does a top level that is an
    // object instead of an array.
    EXPECT_EQ(LRCLIB::decodeRecords(R"([{"duration":"long"}])"), std::nullopt);
    EXPECT_EQ(LRCLIB::decodeRecords("{}"), std::nullopt);
}

nlohmann::json recordJSON(const LRCLIB::Record &record)
{
    // Starting from object() matters: a default json value is null, so a record with no fields
    // would be dumped as null instead of {}. Fields without a value are left out, not written as
    // null.
    nlohmann::json json = nlohmann::json::object();
    if (record.duration)
        json["duration"] = *record.duration;
    if (record.syncedLyrics)
        json["syncedLyrics"] = *record.syncedLyrics;
    if (record.plainLyrics)
        json["plainLyrics"] = *record.plainLyrics;
    if (record.instrumental)
        json["instrumental"] = *record.instrumental;
    return json;
}

// A lyrics service answering from a table of request targets; anything else is a 404.
class LyricsService : public test::VirtualTimeTest
{
protected:
    // The mutex is shared with the server's handler, which reads the same table. A second answer
    // for the same target replaces the first, which lets a test change a reply between two
    // lookups.
    void answer(const std::string &target, int status, const std::string &body, double delay = 0)
    {
        std::lock_guard lock(m_mutex);
        m_replies[target] = { status, {}, body, delay };
    }
    void answerRecords(const std::string &target, const std::vector<LRCLIB::Record> &records)
    {
        // Made as an array from the start, so an empty list of records is sent as [] and not as
        // null.
        nlohmann::json array = nlohmann::json::array();
        for (const auto &record : records)
            array.push_back(recordJSON(record));
        answer(target, 200, array.dump());
    }
    // Gives the targets in the order the server lists its requests, so a test can compare the
    // whole sequence of a lookup, not just its result.
    std::vector<std::string> targets() const
    {
        std::vector<std::string> result;
        for (const auto &request : server.requests())
            result.push_back(request.target);
        return result;
    }
    // Takes the library's own session and changes nothing but the base address, so the user agent
    // and time limits under test are the ones makeSession() sets.
    LRCLIB::Session session() const
    {
        LRCLIB::Session session = TarnwickLyrics::Library::makeSession();
        session.baseAddress = server.url("/api/");
        return session;
    }

    // The key is the whole target with its query, so a reply is found only when path, parameter
    // order and escaping match byte for byte.
    test::LocalHttpServer server { [this](const test::HttpRequestSeen &request) {
        std::lock_guard lock(m_mutex);
        const auto found = m_replies.find(request.target);
        return found == m_replies.end() ? test::HttpReply { 404, {}, "", 0 } : found->second;
    } };

private:
    std::mutex m_mutex;
    std::map<std::string, test::HttpReply> m_replies;
};

TEST_F(LyricsService, AFoundSearchEndsTheLookup)
{
    answerRecords("/api/search?track_name=Song&artist_name=Band", { synced(200) });
    EXPECT_EQ(std::get<Content>(LRCLIB::lyrics(Track("Song", std::string_view("Band"), 200.0), session())), line("words"));
    // One request in all: the search result was good enough, so no exact request followed.
    EXPECT_EQ(targets().size(), 1u);
    EXPECT_EQ(server.requests().front().headers.at("user-agent"), TarnwickLyrics::Library::userAgent());
}

TEST_F(LyricsService, CleanedSearchThenExactRequest)
{
    answerRecords("/api/search?track_name=Song%20%2B%20More&artist_name=Band", {});
    // With no artist given, the first search uses the raw title. The second takes Band from before
    // the dash and drops (Live). The exact request then needs a whole number for the duration, and
    // 200.5 becomes 201.
    const Track track("Band - Song + More (Live)", std::nullopt, 200.5);
    EXPECT_EQ(std::get<Content>(LRCLIB::lyrics(track, session())), Content::none());
    EXPECT_EQ(targets(), (std::vector<std::string> {
        "/api/search?track_name=Band%20-%20Song%20%2B%20More%20%28Live%29",
        "/api/search?track_name=Song%20%2B%20More&artist_name=Band",
        "/api/get?track_name=Song%20%2B%20More&artist_name=Band&duration=201" }));
}

TEST_F(LyricsService, TheExactRequestCanAnswer)
{
    nlohmann::json record = recordJSON(plain(200, "exact"));
    // The search target is not in the table and gets a 404, which does not end the lookup as the
    // 500 in the next test does. The exact request answers with a single object, not an array.
    answer("/api/get?track_name=Song&artist_name=Band&duration=200", 200, record.dump());
    EXPECT_EQ(std::get<Content>(LRCLIB::lyrics(Track("Song", std::string_view("Band"), 200.0), session())),
              Content::plain("exact"));
}

TEST_F(LyricsService, ARefusedSearchIsAnErrorButABrokenAnswerIsNot)
{
    answer("/api/search?track_name=Song&artist_name=Band", 500, "");
    const auto refused = LRCLIB::lyrics(Track("Song", std::string_view("Band"), std::nullopt), session());
    ASSERT_TRUE(std::holds_alternative<LRCLIB::Error>(refused));
    EXPECT_EQ(std::get<LRCLIB::Error>(refused), LRCLIB::Error(LRCLIB::Failure { 500 }));

    answer("/api/search?track_name=Song&artist_name=Band", 200, "not json");
    EXPECT_EQ(std::get<Content>(LRCLIB::lyrics(Track("Song", std::string_view("Band"), std::nullopt), session())),
              Content::none());
    // The count covers both lookups, with one search each.
    EXPECT_EQ(targets().size(), 2u); // no duration: no exact request
}

TEST_F(LyricsService, ARequestThatStallsEndsAtTheRequestLimitWellBeforeTheWholeLimit)
{
    const auto made = TarnwickLyrics::Library::makeSession();
    EXPECT_EQ(made.idleTimeLimit, 10.0);
    EXPECT_EQ(made.timeLimit, 20.0);

    // The reply is held back for 8 seconds while the idle limit is 1 and the whole limit stays at
    // 20. Ending in under 6 seconds therefore shows that neither the late reply nor the whole
    // limit ended the request.
    answer("/api/search?track_name=Song", 200, "[]", 8);
    auto stalling = session();
    stalling.idleTimeLimit = 1;
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = LRCLIB::lyrics(Track("Song", std::nullopt, std::nullopt), stalling);
    ASSERT_TRUE(std::holds_alternative<LRCLIB::Error>(outcome));
    EXPECT_EQ(std::get<LRCLIB::Error>(outcome), LRCLIB::Error(HttpError::timedOut));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
}

// Member order counts here: the library's executor uses fetchQueue, so the queue is built before
// the library and destroyed after it. The server that session() asks for its address belongs to
// the base class and already exists by then.
class LyricsLibrary : public LyricsService
{
protected:
    LoopQueue fetchQueue { "test.lyrics.fetch", loop };
    TarnwickLyrics::Library library { session(), [this](std::function<void()> work) { fetchQueue.async(std::move(work)); } };
};

TEST_F(LyricsService, EachTrackIsFetchedAsATaskOfItsOwnSoAStalledOneHoldsUpNoOther)
{
    answerRecords("/api/search?track_name=Second", { plain(std::nullopt, "second") });
    std::vector<std::function<void()>> tasks;
    // This executor just collects the tasks, so the test can run them in an order of its choosing.
    TarnwickLyrics::Library library { session(), [&tasks](std::function<void()> work) { tasks.push_back(std::move(work)); } };
    std::vector<std::string> answered;
    const auto note = [&answered](const std::string &track) {
        return [&answered, track](const LRCLIB::Outcome<Content> &) { answered.push_back(track); };
    };
    // Three lookups give two tasks, because the third asks for the same track as the second and
    // joins its fetch.
    library.lyrics(Track("First", std::nullopt, std::nullopt), note("first"));
    library.lyrics(Track("Second", std::nullopt, std::nullopt), note("second"));
    library.lyrics(Track("Second", std::nullopt, std::nullopt), note("second again"));
    ASSERT_EQ(tasks.size(), 2u);
    // The first track's fetch has not even begun: the second's answer comes all the same.
    tasks[1]();
    loop.runUntilIdle();
    EXPECT_EQ(answered, (std::vector<std::string> { "second", "second again" }));
    EXPECT_EQ(library.cached(Track("Second", std::nullopt, std::nullopt)), Content::plain("second"));
    // No reply is set for First, so its search gets a 404. Its callback is called all the same.
    tasks[0]();
    loop.runUntilIdle();
    EXPECT_EQ(answered.back(), "first");
}

TEST_F(LyricsLibrary, ConcurrentLookupsShareOneFetch)
{
    answerRecords("/api/search?track_name=Song&artist_name=Band", { synced(200) });
    const Track track("Song", std::string_view("Band"), 200.0);
    std::vector<Content> answers;
    const auto collect = [&answers](const LRCLIB::Outcome<Content> &outcome) { answers.push_back(std::get<Content>(outcome)); };
    library.lyrics(track, collect);
    // Different letter case and a duration 0.2 away still count as the same track, so this lookup
    // joins the fetch already under way.
    library.lyrics(Track("SONG", std::string_view("band"), 200.2), collect);
    loop.runUntilIdle();
    EXPECT_EQ(answers, (std::vector<Content> { line("words"), line("words") }));
    EXPECT_EQ(targets().size(), 1u);
    // A cached answer is delivered before lyrics() returns: the third answer is there without
    // running the loop again.
    library.lyrics(track, collect);
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_EQ(targets().size(), 1u);
}

TEST_F(LyricsLibrary, ErrorsAreNotCached)
{
    answer("/api/search?track_name=Song", 503, "");
    std::optional<LRCLIB::Outcome<Content>> outcome;
    library.lyrics(Track("Song", std::nullopt, std::nullopt), [&outcome](const auto &o) { outcome = o; });
    loop.runUntilIdle();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(std::get<LRCLIB::Error>(*outcome), LRCLIB::Error(LRCLIB::Failure { 503 }));
    // The failure reaches the caller but leaves no entry behind, so it cannot be served later as
    // if it were an answer.
    EXPECT_EQ(library.count(), 0u);
}

TEST_F(LyricsLibrary, TheFirstStoredIsEvictedFirstWhateverIsRead)
{
    const auto track = [](int i) { return Track("Song " + std::to_string(i), std::nullopt, std::nullopt); };
    // Running the loop in each round stores the tracks strictly in order. The cache holds 64, so
    // storing Song 64 pushes out Song 0, even though Song 0 was read at round 30. Eviction by last
    // use would have kept it and dropped Song 1.
    for (int i = 0; i < 65; ++i) {
        library.lyrics(track(i), [](const auto &) { });
        loop.runUntilIdle();
        if (i == 30) {
            EXPECT_TRUE(library.cached(track(0)));
        }
    }
    EXPECT_EQ(library.count(), 64u);
    EXPECT_EQ(library.cached(track(0)), std::nullopt);
    // These lookups all ended in 404, and "no lyrics" is itself a cached answer. An empty optional
    // means not cached, while Content::none() means looked up and not found.
    EXPECT_EQ(library.cached(track(1)), Content::none());
    library.clear();
    EXPECT_EQ(library.count(), 0u);
}

} // namespace
} // namespace tarnwick
