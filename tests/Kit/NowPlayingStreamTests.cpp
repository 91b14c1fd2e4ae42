/*
 * Checks how raw text from a now-playing source becomes the sources a monitor lists. Pieces of
 * text go through LineReader, which cuts them into lines; the stream parses lines as JSON and
 * passes the resulting state to the monitor it was made with, which tells its observers. The
 * fixture joins a real stream to a real monitor and counts publications, so a case can check what
 * is listed and how often it was announced. Cases hand their lines or elements straight to the
 * stream.
 */
#include "NowPlayingTestSupport.h"

#include <TarnwickKit/NowPlaying/NowPlayingStream.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarnwick::test {
namespace {

struct LineCase
{
    std::vector<std::string> reads;
    std::vector<std::string> lines;
};

TEST(NowPlayingLineReader, GivesWholeLinesOnlyAcrossReads)
{
    // The reads of a case go to one reader in turn. Text after the last newline is held back until
    // its end arrives, so "thr" and then "ee\n" give "three", while "no end" gives nothing. Empty
    // lines count, a carriage return stays in the line, and a byte that is not UTF-8 becomes the
    // replacement character U+FFFD.
    const std::vector<LineCase> cases = {
        { { "{\"a\":1}\n" }, { "{\"a\":1}" } },
        { { "{\"a\"", ":1}\n" }, { "{\"a\":1}" } },
        { { "one\ntwo\nthr", "ee\n" }, { "one", "two", "three" } },
        { { "\n\n" }, { "", "" } },
        { { "crlf\r\n" }, { "crlf\r" } },
        { { "bad \xFF byte\n" }, { "bad \xEF\xBF\xBD byte" } },
        { { "no end" }, {} },
    };
    for (const auto &c : cases) {
        // A new reader for each case, as a held tail would otherwise run into the next case's
        // first line.
        LineReader reader;
        std::vector<std::string> lines;
        for (const auto &read : c.reads) {
            const auto more = reader.append(read);
            lines.insert(lines.end(), more.begin(), more.end());
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(NowPlayingAppName, OnlyATrailingAppSuffixIsRemoved)
{
    // One suffix at the very end goes and no more: "My.apps.app" keeps ".apps", and a name that is
    // nothing but the suffix becomes empty.
    EXPECT_EQ(withoutAppSuffix("Music.app"), "Music");
    EXPECT_EQ(withoutAppSuffix("My.apps.app"), "My.apps");
    EXPECT_EQ(withoutAppSuffix("Whats.app Desktop"), "Whats.app Desktop");
    EXPECT_EQ(withoutAppSuffix(".app"), "");
}

// The member `stream` here hides the fake of the same name in the base fixture.
class NowPlayingStreamLinesTest : public NowPlayingMonitorTest
{
protected:
    void SetUp() override
    {
        // The monitor comes first because the stream is made from it. makeMonitor() gives it the
        // base fixture's fake stream control, which setStreamControl() below replaces with the
        // real stream.
        monitor = makeMonitor();
        NowPlayingStream::Environment environment;
        environment.activity = &activity;
        environment.clock = &clock();
        environment.artworkQueue = &workQueue;
        // The name found has the ".app" ending, so that its removal can be seen; any other bundle
        // is unknown.
        environment.applicationName = [](const std::string &bundle) -> std::optional<std::string> {
            if (bundle == "org.example.Player")
                return "Example Player.app";
            return std::nullopt;
        };
        stream = NowPlayingStream::make(monitor, environment);
        monitor->setStreamControl(stream);
        publications = monitor->observeSources([this](const std::vector<NowPlayingSource> &) { ++published; });
        // Set back after subscribing, so that a call made by the subscription itself is not
        // counted.
        published = 0;
    }

    // Reads the text as an element of the `players` list, which the second argument says; such an
    // element needs a key.
    std::optional<NowPlayingSource> player(const std::string &element) const
    {
        return stream->sourceFrom(nlohmann::json::parse(element), true);
    }

    std::shared_ptr<NowPlayingMonitor> monitor;
    std::shared_ptr<NowPlayingStream> stream;
    Subscription publications;
    int published = 0;
};

TEST_F(NowPlayingStreamLinesTest, APlayerElementTakesEachFieldOrItsDefault)
{
    // Both a bundle and a parent are given, and the parent becomes the app ID. The name in `app`
    // is taken without asking for the installed application.
    const auto full = player(R"({"key":"org.example.Player:12","bundle":"org.example.Player","parent":"org.example.Host",
        "app":"Player","title":"Song","artist":"Band","album":"ignored","duration":200.5,"elapsed":12,"rate":0.5,
        "stamp":1700000000.5,"playing":true,"commands":[4,5],"skip":30,"artworkKey":"k|Song|a"})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->origin, NowPlayingSource::Origin::player("org.example.Player:12"));
    EXPECT_EQ(full->appID, "org.example.Host");
    EXPECT_EQ(full->appName, "Player");
    EXPECT_EQ(full->title, "Song");
    EXPECT_EQ(full->artist, "Band");
    EXPECT_TRUE(full->isPlaying);
    EXPECT_EQ(full->duration, 200.5);
    EXPECT_EQ(full->elapsed, 12.0);
    EXPECT_EQ(full->stamp, Date { 1700000000.5 });
    EXPECT_EQ(full->rate, 0.5);
    EXPECT_EQ(full->commands, (std::set<int> { 4, 5 }));
    EXPECT_EQ(full->skipInterval, 30.0);
    EXPECT_EQ(full->artworkKey, "k|Song|a");

    // A value of the wrong type counts as missing: "yes" is no boolean, null no rate and 4.5 no
    // command number. Rate and skip interval then fall back to 1 and 15, and the times stay unset.
    const auto bare = player(R"({"key":"?:0","title":"Song","bundle":"org.example.Player","rate":null,
        "playing":"yes","commands":[4.5]})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->appID, "org.example.Player");
    EXPECT_EQ(bare->appName, "Example Player"); // from the installed application, ".app" removed
    EXPECT_FALSE(bare->isPlaying);
    EXPECT_EQ(bare->rate, 1.0);
    EXPECT_EQ(bare->skipInterval, 15.0);
    EXPECT_TRUE(bare->commands.empty());
    EXPECT_EQ(bare->duration, std::nullopt);
    EXPECT_EQ(bare->stamp, std::nullopt);
    EXPECT_EQ(bare->artworkKey, std::nullopt);

    EXPECT_EQ(player(R"({"key":"a:1","title":"Song","bundle":"org.unknown"})")->appName, std::nullopt);
}

TEST_F(NowPlayingStreamLinesTest, APlayerElementWithoutKeyOrTitleTextGivesNoSource)
{
    EXPECT_FALSE(player(R"({"title":"Song"})"));
    EXPECT_FALSE(player(R"({"key":"a:1"})"));
    EXPECT_FALSE(player(R"({"key":"a:1","title":7})"));
    EXPECT_FALSE(player(R"({"key":null,"title":"Song"})"));
    // The same element without a key is accepted when it is not from the players list.
    EXPECT_TRUE(stream->sourceFrom(nlohmann::json::parse(R"({"title":"Song"})"), false));
}

TEST_F(NowPlayingStreamLinesTest, OnlyTheLastStateLineOfABatchIsAppliedWithOnePublish)
{
    // "One" and "Two" are overtaken by "Three", and the two lines that are not JSON objects
    // neither stop the batch nor count as its last state.
    stream->handleStreamLine({ R"({"title":"One","playing":true})", "not json", R"({"title":"Two"})", "[1,2]",
                               R"({"title":"Three","playing":true})" });
    ASSERT_EQ(monitor->sources().size(), 1u);
    EXPECT_EQ(monitor->sources()[0].title, "Three");
    EXPECT_EQ(monitor->sources()[0].origin, NowPlayingSource::Origin::system());
    EXPECT_EQ(published, 1);
}

TEST_F(NowPlayingStreamLinesTest, AnEmptyObjectOrANullTitleClearsTheSystemSource)
{
    // The third object has no title of its own, and its players leave no source in the list
    // either.
    for (const auto *clearing : { "{}", R"({"title":null})", R"({"players":[{"key":"a:1","title":"S"},3]})" }) {
        // Each round first puts a source in, so that the clearing line has something to remove.
        stream->handleStreamLine({ R"({"title":"Song"})" });
        ASSERT_EQ(monitor->sources().size(), 1u);
        stream->handleStreamLine({ clearing });
        EXPECT_TRUE(monitor->sources().empty()) << clearing;
    }
}

TEST_F(NowPlayingStreamLinesTest, LinesThatAreNotStateAreSkippedWithoutPublishing)
{
    // An object without a title would clear the source, so an artwork line has to be told apart
    // from a state line before that rule applies.
    stream->handleStreamLine({ "", "garbage", R"({"artworkKey":"k","artwork":"!!"})" });
    EXPECT_EQ(published, 0);
}

TEST_F(NowPlayingStreamLinesTest, WithoutABridgeCommandsAreNotWritten)
{
    // The fixture opens no bridge input; the caller learns from the false result that nothing was
    // written.
    EXPECT_FALSE(stream->sendBridgeCommand("cmd a:1 0"));
}

} // namespace
} // namespace tarnwick::test
