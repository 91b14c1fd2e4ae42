/*
 * Checks how tokens are counted from Claude's transcript files, where one reply may appear on
 * several lines and in several files. Tests append JSON lines to a project folder, run the counter
 * and compare it with a tally kept alongside. The counter remembers what it has read between
 * calls, so the order of appends and counts within a test matters. The first fixture tries one
 * situation at a time, such as a half-written line or a truncated file. The second builds a whole
 * tree with a fixed seed and compares the week's total with a plain recount.
 */
#include <TarnwickKit/AIUsage/ClaudeTranscriptCounter.h>

#include "Support/IsoTime.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

// Input tokens are zero, so the reply's total equals the output argument. The closing line feed
// matters, since a line without one is not counted yet. With the shared default request id, the
// message id alone tells replies apart.
std::string reply(const std::string &id, double at, int64_t output, const std::string &request = "r")
{
    return R"({"type":"assistant","requestId":")" + request + R"(","message":{"id":")" + id
        + R"(","role":"assistant","usage":{"input_tokens":0,"output_tokens":)"
        + std::to_string(output) + R"(}},"timestamp":")" + test::isoTime(at) + "\"}\n";
}

// The temporary stream closes at the end of its statement, so the text has reached the file before
// the next count reads it.
void append(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

class ClaudeTranscriptCounterTest : public ::testing::Test
{
protected:
    fs::path folder = test::testHome() / ".claude" / "projects";
    // Tests stamp their replies relative to the real clock, and countNow counts as of two minutes
    // later. A reply up to 120 seconds after start is therefore already due.
    double start = double(std::time(nullptr));
    // Lives for the whole test, so a second count shows what was remembered from the first. It
    // must be declared after folder, because members are initialised in the order of their
    // declaration.
    AIUsageClaudeCounter counter { folder.string(), { .seeksOldParts = true, .paces = false } };
    AIUsageMinuteTally expected;

    void SetUp() override { fs::create_directories(folder); }

    fs::path transcript(const std::string &name = "a.jsonl") const { return folder / "p" / name; }

    // Writes the reply and records what it should add.
    void write(const fs::path &path, const std::string &id, double at, int64_t output,
        int64_t counts)
    {
        append(path, reply(id, at, output));
        // Here counts is what the line should add, not what it says. A reply repeated with a lower
        // total adds 0.
        expected[AIUsageTokenUse::minuteIndex(Date { at })] += counts;
    }

    // With nullopt the counter looks through the whole folder; a set names the files that changed
    // since the last call.
    AIUsageTokenUse countNow(const std::optional<std::set<std::string>> &changed = std::nullopt)
    {
        return counter.count(changed, Date { start + 120 });
    }

    AIUsageTokenUse expectedUse() const
    {
        const Date now { start + 120 };
        AIUsageMinuteTally kept;
        // Writing a repeated reply can leave a minute holding zero. Such minutes are left out so
        // that they cannot make the comparison differ.
        for (const auto &[minute, tokens] : expected)
            if (tokens != 0)
                kept[minute] = tokens;
        return AIUsageTokenUse::counted(kept, AIUsageTokenUse::weekStartFor(now));
    }
};

} // namespace

TEST(ClaudeTranscriptLine, ParsesOnlyCompleteAssistantReplies)
{
    const std::string stamp = "\"timestamp\":\"2026-01-02T03:04:05Z\"";
    const std::string role = "\"role\":\"assistant\"";
    // Each rejected row breaks one condition: no type, type "user", no message id, empty usage, no
    // timestamp, or a space after the colon in the role. The first row adds 1 + 2 + 3 + 4 = 10 and
    // ignores other_tokens. A fraction is cut, 12.7 to 12, and a total too large for 64 bits stops
    // at the maximum. A "}" inside a later string does no harm.
    const struct
    {
        std::string line;
        std::optional<int64_t> tokens;
    } cases[] = {
        { "{\"type\":\"assistant\",\"message\":{\"id\":\"m\"," + role
                + ",\"usage\":{\"input_tokens\":1,\"output_tokens\":2,\"cache_read_input_tokens\":3,"
                  "\"cache_creation_input_tokens\":4,\"other_tokens\":50}}," + stamp + "}",
            10 },
        { "{\"type\":\"assistant\",\"message\":{\"id\":\"m\"," + role
                + ",\"usage\":{\"output_tokens\":12.7}}," + stamp + "}",
            12 },
        { "{\"message\":{\"id\":\"m\"," + role + ",\"usage\":{\"output_tokens\":1}}," + stamp + "}",
            std::nullopt },
        { "{\"type\":\"user\",\"message\":{\"id\":\"m\"," + role
                + ",\"usage\":{\"output_tokens\":1}}," + stamp + "}",
            std::nullopt },
        { "{\"type\":\"assistant\",\"message\":{" + role + ",\"usage\":{\"output_tokens\":1}},"
                + stamp + "}",
            std::nullopt },
        { "{\"type\":\"assistant\",\"message\":{\"id\":\"m\"," + role + ",\"usage\":{}}," + stamp
                + "}",
            std::nullopt },
        { "{\"type\":\"assistant\",\"message\":{\"id\":\"m\"," + role
                + ",\"usage\":{\"output_tokens\":1}}}",
            std::nullopt },
        { "{\"type\":\"assistant\",\"message\":{\"id\":\"m\", \"role\": \"assistant\","
              "\"usage\":{\"output_tokens\":1}}," + stamp + "}",
            std::nullopt },
        { "{\"type\":\"assistant\",\"message\":{\"id\":\"m\"," + role
                + ",\"usage\":{\"output_tokens\":1}}," + stamp + ",\"rest\":[{\"a\":\"}\"}]}",
            1 },
        { "{\"type\":\"assistant\",\"message\":{\"id\":\"m\"," + role
                + ",\"usage\":{\"output_tokens\":99999999999999999999,\"input_tokens\":5}},"
                + stamp + "}",
            std::numeric_limits<int64_t>::max() },
    };
    for (const auto &c : cases) {
        const auto parsed = AIUsageClaudeCounter::parseLine(c.line);
        EXPECT_EQ(parsed ? std::optional(parsed->tokens) : std::nullopt, c.tokens) << c.line;
    }
}

TEST(ClaudeTranscriptLine, KeyJoinsMessageAndRequestIds)
{
    const auto key = [](const std::string &id, const std::string &request) {
        const auto line = reply(id, 1.8e9, 1, request);
        // parseLine takes a line without its line feed, so the one added by reply is cut off.
        return AIUsageClaudeCounter::parseLine(line.substr(0, line.size() - 1))->key;
    };
    EXPECT_EQ(key("m1", "r1"), key("m1", "r1"));
    EXPECT_NE(key("m1", "r1"), key("m1", "r2"));
    EXPECT_NE(key("m1", "r1"), key("m2", "r1"));
}

TEST_F(ClaudeTranscriptCounterTest, CountsEachReplyOnceAtItsHighestTotal)
{
    // Reply a first counts 100, then rises to 150, and the later 120 and 30 change nothing. The
    // whole 150 belongs to the minute of its first line, even if the higher line falls in the next
    // one. With b the total is 157.
    write(transcript(), "a", start, 100, 150);
    write(transcript(), "a", start + 1, 150, 0);
    write(transcript(), "a", start + 2, 120, 0);
    write(transcript(), "b", start + 61, 7, 7);
    write(transcript(), "a", start + 62, 30, 0); // the same reply later on counts no more
    EXPECT_EQ(countNow(), expectedUse());
    // Guards against a pass in which both sides are simply empty.
    EXPECT_GT(expectedUse().week, 0);
}

TEST_F(ClaudeTranscriptCounterTest, AppendedLinesCountOnlyOnce)
{
    write(transcript(), "a", start, 100, 100);
    countNow();
    write(transcript(), "b", start + 1, 20, 20);
    write(transcript("b.jsonl"), "c", start + 2, 3, 3);
    // The first pass has read a, so this one adds only b and c: 100 + 20 + 3 = 123. Naming the
    // first file again with nothing new in it must leave that unchanged.
    EXPECT_EQ(countNow(std::set { transcript().string(), transcript("b.jsonl").string() }),
        expectedUse());
    EXPECT_EQ(countNow(std::set { transcript().string() }), expectedUse());
}

TEST_F(ClaudeTranscriptCounterTest, HalfWrittenLineWaitsForItsLineFeed)
{
    write(transcript(), "a", start, 100, 100);
    const auto line = reply("b", start + 1, 40);
    append(transcript(), line.substr(0, line.size() / 2));
    EXPECT_EQ(countNow(), expectedUse());
    append(transcript(), line.substr(line.size() / 2));
    // Recorded by hand because the line was appended in two halves, without write. It counts once
    // the second half brings the line feed.
    expected[AIUsageTokenUse::minuteIndex(Date { start + 1 })] += 40;
    EXPECT_EQ(countNow(std::set { transcript().string() }), expectedUse());
}

TEST_F(ClaudeTranscriptCounterTest, TruncatedFileIsReadAgainFromItsStart)
{
    write(transcript(), "a", start, 100, 100);
    write(transcript(), "b", start, 100, 100);
    countNow();
    // The file ends up with one line where two had been read, so it is shorter than the position
    // already reached. Reading must start over, yet a and b stay counted: 200 + 5 = 205.
    fs::resize_file(transcript(), 0);
    write(transcript(), "c", start + 1, 5, 5);
    EXPECT_EQ(countNow(std::set { transcript().string() }), expectedUse());
}

TEST_F(ClaudeTranscriptCounterTest, ToolResultsAndHiddenFoldersAreNotCounted)
{
    write(transcript(), "a", start, 100, 100);
    // These three replies have ids of their own, so counting any of them by mistake would raise
    // the total by 9.
    append(folder / "p" / "tool-results" / "x.jsonl", reply("t", start, 9));
    append(folder / ".hidden" / "x.jsonl", reply("h", start, 9));
    append(folder / "p" / "notes.json", reply("n", start, 9));
    EXPECT_EQ(countNow(), expectedUse());
    EXPECT_FALSE(counter.accepts((folder / "p" / "tool-results" / "x.jsonl").string()));
    EXPECT_FALSE(counter.accepts((folder / "p" / "notes.json").string()));
    EXPECT_TRUE(counter.accepts(transcript().string()));
}

TEST_F(ClaudeTranscriptCounterTest, ForgetMakesTheNextPassWalkEverything)
{
    write(transcript(), "a", start, 100, 100);
    countNow();
    counter.forget();
    write(transcript("b.jsonl"), "b", start, 10, 10);
    // An empty set normally says that nothing changed. After forget it must still find both files,
    // and a must not be counted twice: 110 in all.
    EXPECT_EQ(countNow(std::set<std::string> {}), expectedUse());
}

TEST_F(ClaudeTranscriptCounterTest, OverlongLineIsDroppedAndReadingGoesOn)
{
    write(transcript(), "a", start, 100, 100);
    // Ten bytes over the limit, and ended by a line feed, which lets reading pick up again at b.
    append(transcript(), std::string(AIUsageFiles::longestLine + 10, 'x') + "\n");
    write(transcript(), "b", start, 5, 5);
    EXPECT_EQ(countNow(), expectedUse());
}

TEST_F(ClaudeTranscriptCounterTest, SumsSaturate)
{
    const auto most = std::numeric_limits<int64_t>::max();
    append(transcript(), reply("a", start, most - 1));
    append(transcript(), reply("b", start, 5));
    // The true sum, most + 4, does not fit in 64 bits, so the expected value is assigned and not
    // added up. Overflow of a signed integer would be undefined.
    expected[AIUsageTokenUse::minuteIndex(Date { start })] = most;
    EXPECT_EQ(countNow().week, expectedUse().week);
}

TEST_F(ClaudeTranscriptCounterTest, RepliesCopiedIntoAResumedSessionCountOnce)
{
    write(transcript(), "a", start - 600, 100, 100);
    write(transcript(), "b", start, 40, 40);
    // A resumed session begins with copies of the earlier session's lines.
    write(transcript("resumed.jsonl"), "a", start - 600, 100, 0);
    write(transcript("resumed.jsonl"), "b", start, 60, 0);
    write(transcript("resumed.jsonl"), "c", start + 1, 5, 5);
    // The copy of b says 60 where the original says 40, so only the difference is added, in the
    // minute of b. The total is 100 + 60 + 5 = 165, and the further copy of a below adds nothing.
    expected[AIUsageTokenUse::minuteIndex(Date { start })] += 20; // b's higher total
    EXPECT_EQ(countNow(), expectedUse());
    write(transcript("resumed.jsonl"), "a", start - 600, 100, 0);
    EXPECT_EQ(countNow(std::set { transcript("resumed.jsonl").string() }), expectedUse());
}

TEST_F(ClaudeTranscriptCounterTest, RepliesStampedAheadOfTheClockWaitForTheirTime)
{
    write(transcript(), "a", start, 100, 100);
    const double now = start + 120;
    append(transcript(), reply("soon", now + 1, 7));
    append(transcript(), reply("later", now + 600, 9));
    EXPECT_EQ(countNow(), expectedUse());
    // The week may turn over within these ten minutes. If it does, only the 9 tokens of the later
    // reply belong to the new week; otherwise both waiting replies are added, 7 + 9 = 16.
    const bool sameWeek = AIUsageTokenUse::weekStartFor(Date { now + 600 }) == AIUsageTokenUse::weekStartFor(Date { now });
    // The empty set names no changed file, so the waiting replies must come from what the first
    // pass kept. A reply stamped exactly at the given time already counts.
    EXPECT_EQ(counter.count(std::set<std::string> {}, Date { now + 1 }).week, expectedUse().week + 7);
    EXPECT_EQ(counter.count(std::set<std::string> {}, Date { now + 600 }).week, sameWeek ? expectedUse().week + 16 : 9);
}

TEST_F(ClaudeTranscriptCounterTest, LargeOldFileIsEnteredNearTheCutoff)
{
    const double later = start + 20 * 86400;
    const double old = start + 86400;
    // The reply's first line lies far before the cutoff; entered by bisection, its line near
    // the end is read as a reply of its own and counts.
    std::string text = reply("x", old, 100);
    const std::string pad(1000, 'p');
    // About ten megabytes of dated lines separate the two lines of x, all stamped 19 days before
    // the time of counting. Stamps never go down through the file, which a search by halving
    // needs.
    for (int i = 0; i < 10000; ++i)
        text += R"({"timestamp":")" + test::isoTime(old) + R"(","pad":")" + pad + "\"}\n";
    text += R"({"timestamp":")" + test::isoTime(later - 60) + "\"}\n" + reply("x", later - 60, 200);
    append(transcript(), text);
    // Moves the file's modification time to the moment of counting, 20 days ahead of the real
    // clock, so that it agrees with the last lines.
    const timespec times[2] = { { std::time_t(later), 0 }, { std::time_t(later), 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, transcript().c_str(), times, 0), 0);
    EXPECT_EQ(counter.count(std::nullopt, Date { later }).week, 200);

    // Reading from the start meets x at its old stamp first. The later 200 then only raises a
    // reply that belongs to a past week, so this week gets 0.
    AIUsageClaudeCounter fromStart(folder.string(), { .seeksOldParts = false, .paces = false });
    EXPECT_EQ(fromStart.count(std::nullopt, Date { later }).week, 0);
}

namespace {

// A small transcript tree with the shape the tools write: several lines per reply repeating its
// ids and usage, user lines, resumed sessions that begin with a copy of an earlier session of
// their project, and lines from before the week's start to after the last `now`, some stamped
// exactly at each `now` and some seconds either side of it.
class ClaudeTranscriptTally : public ::testing::Test
{
protected:
    fs::path folder = test::testHome() / ".claude" / "projects";
    // The moments at which the week is counted. Replies are placed exactly on and close around
    // them.
    std::vector<double> nows;
    double weekStart = 0;

    void SetUp() override
    {
        const double tuesday = 1797292800; // 2026-12-15T00:00:00Z
        weekStart = AIUsageTokenUse::weekStartFor(Date { tuesday }).secondsSince1970;
        nows = { weekStart + 3600, weekStart + 86400 + 7 * 3600 + 1800, tuesday, tuesday + 86400 + 600 };
        // Must come last, since the stamps are derived from weekStart and nows.
        writeTree();
    }

    // A time between two days before the week's start and a day after the last now.
    double randomTime(std::mt19937 &random) const
    {
        std::uniform_real_distribution<double> spread(weekStart - 2 * 86400, nows.back() + 86400);
        // Rounded down to whole milliseconds because the stamp text holds three decimals.
        return std::floor(spread(random) * 1000) / 1000;
    }

    // Replaces the closing Z of the whole-second text with the milliseconds, so a fraction of .75
    // ends in ".750Z". The remainder by 1000 keeps a fraction that rounds up to 1000 within three
    // digits.
    static std::string stamp(double at)
    {
        char millis[8];
        std::snprintf(millis, sizeof millis, ".%03dZ", int(std::lround((at - std::floor(at)) * 1000)) % 1000);
        std::string text = test::isoTime(at);
        return text.substr(0, text.size() - 1) + millis;
    }

    std::vector<std::string> session(std::mt19937 &random, int number) const
    {
        std::vector<std::string> lines;
        std::uniform_int_distribution<int> tokens(0, 50000);
        std::uniform_int_distribution<int> copies(1, 3);
        for (int turn = 0; turn < 40; ++turn) {
            // Some replies are stamped exactly at a now, some a few seconds before or after one.
            const double near = nows[std::size_t(turn / 10) % nows.size()];
            // Of every ten turns the first three sit near one now and the rest are random. Turn 10
            // is stamped exactly at nows[1], turn 11 comes 2.5 seconds later and turn 12 a quarter
            // second earlier.
            const double at = turn % 10 == 0 ? near : turn % 10 == 1 ? near + 2.5 : turn % 10 == 2 ? near - 0.25 : randomTime(random);
            lines.push_back(nlohmann::json { { "type", "user" }, { "timestamp", stamp(at) },
                { "message", { { "role", "user" }, { "content", "please" } } } }.dump());
            const nlohmann::json usage { { "input_tokens", tokens(random) }, { "output_tokens", tokens(random) },
                { "cache_creation_input_tokens", tokens(random) }, { "cache_read_input_tokens", tokens(random) },
                { "service_tier", "standard" } };
            // Session and turn make the id unique, so only copied lines share an id across files.
            const std::string id = "msg_" + std::to_string(number) + "_" + std::to_string(turn);
            const int blocks = copies(random);
            for (int block = 0; block < blocks; ++block) {
                // The lines of one reply repeat its ids and usage half a second apart. A reply
                // stamped just before a now can thus have later lines after it, and it is the
                // first line's time that must decide.
                lines.push_back(nlohmann::json { { "type", "assistant" }, { "requestId", "req_" + id },
                    { "timestamp", stamp(at + block * 0.5) }, { "uuid", std::to_string(block) },
                    { "message", { { "id", id }, { "role", "assistant" }, { "usage", usage },
                                     { "content", { { { "type", "text" }, { "text", "done" } } } } } } }.dump());
            }
        }
        return lines;
    }

    void writeTree()
    {
        // A fixed seed gives the same tree on each run with the same standard library.
        std::mt19937 random(40);
        std::map<int, std::vector<std::string>> firstSessionOf;
        for (int number = 0; number < 12; ++number) {
            const int project = number % 3;
            auto lines = session(random, number);
            // Sessions 3, 5, 7, 9 and 11 start with the first half of their project's first
            // session. Session 1 does not, because it is the first of its project.
            if (firstSessionOf.contains(project) && number % 2 == 1) {
                const auto &earlier = firstSessionOf[project];
                lines.insert(lines.begin(), earlier.begin(), earlier.begin() + std::ptrdiff_t(earlier.size() / 2));
            }
            // Keeps the first session of each project; for later ones the call changes nothing.
            firstSessionOf.try_emplace(project, lines);
            const auto path = folder / ("project-" + std::to_string(project)) / ("session-" + std::to_string(number) + ".jsonl");
            std::string text;
            for (const auto &line : lines)
                text += line + "\n";
            append(path, text);
            // Set after writing, which would reset it. One day past the last now is also the upper
            // end of the random stamps.
            const timespec times[2] = { { std::time_t(nows.back() + 86400), 0 }, { std::time_t(nows.back() + 86400), 0 } };
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
    }

    // One count per message id and request id: the sum of the four token counts, for the
    // replies stamped from the week's start up to and including `now`.
    int64_t tally(double now) const
    {
        struct Seen
        {
            double at;
            int64_t tokens;
        };
        std::map<std::string, Seen> replies;
        for (const auto &entry : fs::recursive_directory_iterator(folder)) {
            if (entry.path().extension() != ".jsonl")
                continue;
            std::ifstream file(entry.path());
            std::string line;
            while (std::getline(file, line)) {
                const auto record = nlohmann::json::parse(line);
                if (record["type"] != "assistant")
                    continue;
                const auto &usage = record["message"]["usage"];
                const int64_t tokens = usage["input_tokens"].get<int64_t>() + usage["output_tokens"].get<int64_t>()
                    + usage["cache_creation_input_tokens"].get<int64_t>() + usage["cache_read_input_tokens"].get<int64_t>();
                const auto key = record["message"]["id"].get<std::string>() + "|" + record["requestId"].get<std::string>();
                const auto at = AIUsageJSON::seconds(record["timestamp"].get<std::string>());
                // Keeps the first line met for a key. A copy is the leading part of a session, so
                // it holds a reply's first line whenever it holds any of its lines. The order in
                // which files are visited therefore does not change the result.
                replies.try_emplace(key, Seen { *at, tokens });
            }
        }
        int64_t week = 0;
        for (const auto &[key, reply] : replies) {
            // Both ends are included, so a reply stamped exactly at the week's start or at now
            // counts.
            if (reply.at >= weekStart && reply.at <= now)
                week += reply.tokens;
        }
        return week;
    }
};

TEST_F(ClaudeTranscriptTally, WeekAgreesWithAnIndependentTallyForEveryNow)
{
    // Kept across all the moments, whereas fresh starts anew for each. Its calls name no changed
    // files, yet the first must read the whole tree, and later ones must bring in replies held
    // back until their time.
    AIUsageClaudeCounter following(folder.string(), { .seeksOldParts = true, .paces = false });
    for (const double now : nows) {
        SCOPED_TRACE(stamp(now));
        const int64_t expected = tally(now);
        // Without this, a tree with no replies in the week would let the comparisons pass on
        // zeros.
        EXPECT_GT(expected, 0);
        AIUsageClaudeCounter fresh(folder.string(), { .seeksOldParts = true, .paces = false });
        EXPECT_EQ(fresh.count(std::nullopt, Date { now }).week, expected);
        EXPECT_EQ(following.count(std::set<std::string> {}, Date { now }).week, expected);
    }
    EXPECT_LT(tally(nows[2] - 1), tally(nows[2])); // lines stamped exactly at a now count
}

} // namespace
