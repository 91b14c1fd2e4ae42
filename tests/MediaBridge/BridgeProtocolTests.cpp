/*
 * Checks the line-based text protocol of the media bridge in both directions. Outgoing, players
 * are named by key, written as one line of JSON, and passed through a gate that decides whether
 * the line is worth writing again. Incoming, bytes are cut into pieces by CommandPieces, and
 * parseCommandLine turns a piece into a command or refuses it. The two directions meet in the
 * player key, which the outgoing lines list and the commands name.
 */
#include <TarnwickMediaBridge/BridgeProtocol.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>

namespace tarnwick {
namespace {

using BridgeProtocol::CommandLine;
using BridgeProtocol::Player;

TEST(BridgeKeys, PlayerKeyUsesQuestionMarkAndZeroForMissingParts)
{
    EXPECT_EQ(BridgeProtocol::playerKey("com.example.player", 812), "com.example.player:812");
    EXPECT_EQ(BridgeProtocol::playerKey(std::nullopt, 812), "?:812");
    // An empty bundle counts as missing, while a negative process number is kept as it is.
    EXPECT_EQ(BridgeProtocol::playerKey("", 7), "?:7");
    EXPECT_EQ(BridgeProtocol::playerKey("vlc", std::nullopt), "vlc:0");
    EXPECT_EQ(BridgeProtocol::playerKey("vlc", -3), "vlc:-3");
}

// The parts are player key, title and picture identity. The album is used only when there is no
// identity, and (null) fills whatever is still missing.
TEST(BridgeKeys, ArtworkKeyFallsBackFromIdentityToAlbumToNull)
{
    EXPECT_EQ(BridgeProtocol::artworkKey("p:1", "Song", "file:///a.jpg", "Album"), "p:1|Song|file:///a.jpg");
    EXPECT_EQ(BridgeProtocol::artworkKey("p:1", "Song", std::nullopt, "Album"), "p:1|Song|Album");
    EXPECT_EQ(BridgeProtocol::artworkKey("p:1", std::nullopt, std::nullopt, std::nullopt), "p:1|(null)|(null)");
}

// Sets only the key and title. The other fields keep their defaults, so a test sees in the output
// just what it adds itself.
Player titled(const std::string &key, const std::string &title)
{
    Player player;
    player.key = key;
    player.title = title;
    return player;
}

TEST(BridgePlayersLine, NoPlayersGivesAnEmptyArrayAndNoCurrent)
{
    EXPECT_EQ(BridgeProtocol::playersLine({}, std::nullopt), R"({"players":[]})");
}

// The player c:3 has an empty title and is not listed, yet it is still named as current. A reader
// must therefore cope with a current key that matches no entry.
TEST(BridgePlayersLine, ListsTitledPlayersByKeyAndKeepsACurrentThatIsNotListed)
{
    const auto line = BridgeProtocol::playersLine(
        { titled("b:2", "Two"), titled("B:9", "Upper"), titled("a:1", "One"), titled("c:3", "") }, "c:3");
    const auto json = nlohmann::json::parse(line);
    ASSERT_EQ(json["players"].size(), 3u);
    EXPECT_EQ(json["players"][0]["key"], "B:9"); // plain byte order: capitals first
    EXPECT_EQ(json["players"][1]["key"], "a:1");
    EXPECT_EQ(json["players"][2]["key"], "b:2");
    EXPECT_EQ(json["current"], "c:3");
}

TEST(BridgePlayersLine, WritesEveryPresentFieldAndLeavesAbsentAndEmptyOnesOut)
{
    Player player = titled("vlc:5", "Song");
    player.bundle = "vlc";
    player.app = "VLC";
    // An empty text is left out like an absent one, but this does not extend to other types: the
    // empty command list is written as [] and a false playing flag as false.
    player.artist = "";
    player.duration = 215.5;
    player.elapsed = 12.5;
    player.rate = 1.0;
    player.stamp = 1700000000.25;
    player.playing = false;
    player.commands = std::vector<int> {};
    player.artworkKey = "vlc:5|Song|x";
    const auto json = nlohmann::json::parse(BridgeProtocol::playersLine({ player }, std::nullopt))["players"][0];
    EXPECT_EQ(json, nlohmann::json::parse(R"({"key":"vlc:5","title":"Song","bundle":"vlc","app":"VLC",
        "duration":215.5,"elapsed":12.5,"rate":1.0,"stamp":1700000000.25,"playing":false,"commands":[],
        "artworkKey":"vlc:5|Song|x"})"));
}

TEST(BridgePlayersLine, IsOneCompactLineWhateverTheText)
{
    Player player = titled("p:1", "Line\nbreak \"quoted\" / slash \xC3\xA9");
    // A lone 0xFF is not valid UTF-8, and nlohmann's dump throws on such text by default. Here the
    // byte has to come out as U+FFFD, so that one bad tag cannot cost the whole line.
    player.artist = std::string("bad \xFF byte");
    const auto line = BridgeProtocol::playersLine({ player }, std::nullopt);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto json = nlohmann::json::parse(line);
    EXPECT_EQ(json["players"][0]["title"], "Line\nbreak \"quoted\" / slash \xC3\xA9");
    EXPECT_EQ(json["players"][0]["artist"], "bad \xEF\xBF\xBD byte");
}

// The gate is given the finished text, so equal players have to produce equal bytes or an
// unchanged state would look like a change.
TEST(BridgePlayersLine, SameContentGivesTheSameText)
{
    Player first = titled("p:1", "Song");
    first.commands = std::vector<int> { 0, 1 };
    first.rate = 1.0;
    Player second = first;
    EXPECT_EQ(BridgeProtocol::playersLine({ first }, "p:1"), BridgeProtocol::playersLine({ second }, "p:1"));
}

TEST(BridgeArtworkLine, HoldsKeyAndPicture)
{
    const auto json = nlohmann::json::parse(BridgeProtocol::artworkLine("p:1|S|a", "QUJD"));
    EXPECT_EQ(json, nlohmann::json::parse(R"({"artworkKey":"p:1|S|a","artwork":"QUJD"})"));
}

struct CommandCase
{
    const char *piece;
    std::optional<CommandLine> expected;
};

// The last field, the seconds, stays 0 for this verb; seek in turn leaves the number at 0.
CommandLine cmd(const char *key, int number)
{
    return { CommandLine::Verb::cmd, key, number, 0 };
}

CommandLine seek(const char *key, double seconds)
{
    return { CommandLine::Verb::seek, key, 0, seconds };
}

TEST(BridgeCommandLines, ParseOnlyThreeWordsWithAKnownVerbAndANumber)
{
    // Space around the whole line is dropped, but a double space between words makes the line
    // unfit. The number is read as far as it goes, so 17abc gives 17 and 93,50 gives 93. A value
    // too large for int, such as 99999999999, is refused and not clipped, and so are nan and inf.
    const std::vector<CommandCase> cases = {
        { "cmd vlc:5 4\n", cmd("vlc:5", 4) },
        { "  cmd vlc:5 4 \r\n", cmd("vlc:5", 4) },
        { "cmd vlc:5 +2", cmd("vlc:5", 2) },
        { "cmd vlc:5 17abc", cmd("vlc:5", 17) },
        { "cmd vlc:5 -1", cmd("vlc:5", -1) },
        { "seek vlc:5 93.50\n", seek("vlc:5", 93.5) },
        { "seek vlc:5 -3", seek("vlc:5", -3) },
        { "seek vlc:5 7", seek("vlc:5", 7) },
        { "seek ?:0 0.00", seek("?:0", 0) },
        // Not a command:
        { "cmd vlc:5\n", std::nullopt },
        { "cmd  vlc:5 4", std::nullopt },
        { "CMD vlc:5 4", std::nullopt },
        { "play vlc:5 4", std::nullopt },
        { "cmd vlc:5 4 extra", std::nullopt },
        { "", std::nullopt },
        { "cmd vlc:5 99999999999", std::nullopt },
        { "seek vlc:5 93,50", seek("vlc:5", 93) },
        { "cmd \xFF\xFE 4", std::nullopt },
        // A word without a number is refused rather than read as 0 (which would mean play).
        { "cmd vlc:5 next", std::nullopt },
        { "cmd vlc:5 -", std::nullopt },
        { "seek vlc:5 later", std::nullopt },
        { "seek vlc:5 nan", std::nullopt },
        { "seek vlc:5 inf", std::nullopt },
        { "seek vlc:5 --3", std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(BridgeProtocol::parseCommandLine(c.piece), c.expected) << '"' << c.piece << '"';
}

TEST(BridgeCommandLines, SeekTextsReadWithAPointWhateverTheLocale)
{
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the text behind this pointer, so the name is copied
    // first.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    // Under a decimal comma, a parser that follows the locale would stop at the point and read 93.
    const auto parsed = BridgeProtocol::parseCommandLine("seek p:1 93.50");
    // The locale belongs to the whole process, so it is put back before the check and later tests
    // do not inherit it.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(parsed, seek("p:1", 93.5));
}

TEST(BridgeCommandPieces, CutAtLineFeedsAndAtThe511thByte)
{
    BridgeProtocol::CommandPieces pieces;
    EXPECT_TRUE(pieces.append("cmd a:1 ").empty());
    // The first piece joins text from two calls, and each line feed stays with its piece. The
    // unfinished cmd is held back until finish, which hands it over once and leaves nothing
    // behind.
    EXPECT_EQ(pieces.append("4\nseek a:1 2\ncmd"), (std::vector<std::string> { "cmd a:1 4\n", "seek a:1 2\n" }));
    EXPECT_EQ(pieces.finish(), "cmd");
    EXPECT_EQ(pieces.finish(), std::nullopt);

    const std::string longLine = std::string(600, 'x') + "\n";
    const auto cut = pieces.append(longLine);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].size(), BridgeProtocol::commandPieceLimit);
    // With the limit of 511 in the test's name, 600 letters and a line feed make pieces of 511 and
    // 600 - 511 + 1 = 90 bytes.
    EXPECT_EQ(cut[1].size(), 600 - BridgeProtocol::commandPieceLimit + 1);
}

TEST(BridgeCommandPieces, ALongLineEndingInACommandIsTakenAsSeveralLines)
{
    BridgeProtocol::CommandPieces pieces;
    // The spaces fill the first piece exactly, so the command starts the second one and is read as
    // though it had stood on its own line.
    const auto cut = pieces.append(std::string(BridgeProtocol::commandPieceLimit, ' ') + "cmd a:1 4\n");
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(BridgeProtocol::parseCommandLine(cut[1]), cmd("a:1", 4));
}

TEST(BridgePlayersLineGate, WritesChangesAtOnceAndRepeatsOnlyAfterTenSeconds)
{
    BridgeProtocol::PlayersLineGate gate;
    EXPECT_TRUE(gate.admit("A", false, 100.0)); // nothing written yet
    EXPECT_FALSE(gate.admit("A", false, 105.0));
    EXPECT_FALSE(gate.admit("A", false, 110.0)); // exactly ten seconds is not more than ten
    EXPECT_TRUE(gate.admit("B", false, 110.5));
    // The true argument lets an unchanged line through early, and the ten seconds start again from
    // it. That is why 121.0 is refused: it is exactly ten after 111.0, although 10.5 after the
    // change at 110.5.
    EXPECT_TRUE(gate.admit("B", true, 111.0));
    EXPECT_FALSE(gate.admit("B", false, 121.0));
    EXPECT_TRUE(gate.admit("B", false, 121.5));
}

TEST(BridgePollInterval, FasterWhileAnyPlayerPlays)
{
    Player paused = titled("a:1", "A");
    paused.playing = false;
    Player playing = titled("b:2", "B");
    playing.playing = true;
    EXPECT_EQ(BridgeProtocol::pollInterval({}), 5.0);
    EXPECT_EQ(BridgeProtocol::pollInterval({ paused }), 5.0);
    // One playing client is enough for the short interval, whatever the others do; an empty list
    // counts as nothing playing.
    EXPECT_EQ(BridgeProtocol::pollInterval({ paused, playing }), 2.0);
}

} // namespace
} // namespace tarnwick
