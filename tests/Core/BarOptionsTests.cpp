/*
 * Pins down how the bar's settings are read from JSON and written back. Reading is lenient inside
 * an object: a key with an unusable value falls back to its default or is brought into range, and
 * the keys beside it are still read. A value that is not an object at all is refused with an empty
 * optional. The nested git, ping, everyday and place options follow the same two rules, and the
 * options object turns a refused nested value into that part's default. The writing tests compare
 * key counts, positions or whole dumped text, so the order of keys is part of what they hold
 * fixed.
 */
#include <TarnwickBarCore/Settings/BarOptions.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace tarnwick;


namespace {

// A refused decode is recorded as a failure, yet defaults are returned, so the calling loop goes
// on to its remaining rows instead of reading an empty optional.
BarOptions decodedOptions(const char *text)
{
    auto options = BarOptions::fromJSON(nlohmann::json::parse(text));
    EXPECT_TRUE(options) << text;
    return options.value_or(BarOptions {});
}

// One row of JSON and its effect. The change is applied to default options, so a lambda that does
// nothing states that the input falls back to the defaults.
struct LenientCase
{
    const char *name;
    const char *text;
    std::function<void(BarOptions &)> expectedChange;
};

const std::vector<std::string> defaultCities { "London, United Kingdom", "New York, United States",
    "Tokyo, Japan" };

using enum BarOverviewPart;

// Lists are filtered first and cut to their limit afterwards. In [30, 5, 30, 720, 1, 2, 3, 4, 90]
// the 720 is above the longest preset of 600 and the second 30 is a repeat; the first six of the
// rest are 30, 5, 1, 2, 3, 4, and 90 is cut. An element of the wrong type rejects its whole list,
// while an unknown name is merely skipped. An empty list of overview parts means the default, but
// an empty list of cities is kept as a real choice.
const LenientCase lenientCases[] {
    { "empty object", "{}", [](BarOptions &) {} },
    { "overview parts: repeats dropped, at most three",
        R"({"overviewParts": ["gpu", "cpu", "gpu", "memory", "disk"]})",
        [](BarOptions &o) { o.overviewParts = { gpu, cpu, memory }; } },
    { "overview parts: unknown names skipped before the limit",
        R"({"overviewParts": ["fan", "disk", "Disk", "gpu", "fan", "cpu", "memory"]})",
        [](BarOptions &o) { o.overviewParts = { disk, gpu, cpu }; } },
    { "overview parts: nothing known", R"({"overviewParts": ["fan"]})", [](BarOptions &) {} },
    { "overview parts: empty", R"({"overviewParts": []})", [](BarOptions &) {} },
    { "overview parts: one element of the wrong type", R"({"overviewParts": ["cpu", 1]})",
        [](BarOptions &) {} },
    { "overview parts: one part", R"({"overviewParts": ["disk"]})",
        [](BarOptions &o) { o.overviewParts = { disk }; } },
    { "figures matched exactly",
        R"({"memoryFigure": "PRESSURE", "batteryFigure": "timeLeft", "networkFigure": 2,
            "diskFigure": "used", "sensorFigure": "fan", "calendarFigure": "countdown"})",
        [](BarOptions &o) {
            // Only the four exact names are taken over. "PRESSURE" differs in case and the network
            // figure is a number, so those two keep their defaults without spoiling the rest.
            o.batteryFigure = BarBatteryFigure::timeLeft;
            o.diskFigure = BarDiskFigure::used;
            o.sensorFigure = BarSensorFigure::fan;
            o.calendarFigure = BarCalendarFigure::countdown;
        } },
    { "bits as a string", R"({"networkBits": "true"})", [](BarOptions &) {} },
    { "bits", R"({"networkBits": true})", [](BarOptions &o) { o.networkBits = true; } },
    { "disk volume null", R"({"diskVolume": null})", [](BarOptions &) {} },
    { "disk volume unchecked", R"({"diskVolume": "/Volumes/Photos"})",
        [](BarOptions &o) { o.diskVolume = "/Volumes/Photos"; } },
    { "disk volume empty", R"({"diskVolume": ""})", [](BarOptions &o) { o.diskVolume = ""; } },
    { "cities: empty stays empty", R"({"cityIDs": []})", [](BarOptions &o) { o.cityIDs = {}; } },
    { "cities: repeats dropped", R"({"cityIDs": ["Tokyo, Japan", "Lima, Peru", "Tokyo, Japan"]})",
        [](BarOptions &o) { o.cityIDs = { "Tokyo, Japan", "Lima, Peru" }; } },
    { "cities: not an array", R"({"cityIDs": "Tokyo, Japan"})", [](BarOptions &) {} },
    { "timers: nothing in range", R"({"timerPresets": [0, 601, -5]})", [](BarOptions &) {} },
    { "timers: range, repeats, then six",
        R"({"timerPresets": [30, 5, 30, 720, 1, 2, 3, 4, 90]})",
        [](BarOptions &o) { o.timerPresets = { 30, 5, 1, 2, 3, 4 }; } },
    { "timers: the longest", R"({"timerPresets": [600]})",
        [](BarOptions &o) { o.timerPresets = { 600 }; } },
    { "timers: one element with a fraction", R"({"timerPresets": [5, 2.5]})",
        [](BarOptions &) {} },
    { "timers: whole numbers written with a fraction", R"({"timerPresets": [5.0, 15]})",
        [](BarOptions &o) { o.timerPresets = { 5, 15 }; } },
    { "now playing: too short", R"({"nowPlayingLength": 5})",
        [](BarOptions &o) { o.nowPlayingLength = 10; } },
    { "now playing: too long", R"({"nowPlayingLength": 200})",
        [](BarOptions &o) { o.nowPlayingLength = 60; } },
    { "now playing: not an integer", R"({"nowPlayingLength": 26.5})", [](BarOptions &) {} },
    { "now playing: beyond 64 bits", R"({"nowPlayingLength": 1e30})", [](BarOptions &) {} },
    { "git: paths cleaned",
        R"({"git": {"repositories": ["/a", "relative", "/", "/a", "/b"]}})",
        [](BarOptions &o) { o.git.repositories = { "/a", "/b" }; } },
    { "git: not an object", R"({"git": ["/a"]})", [](BarOptions &) {} },
    { "ping: host cleaned", R"({"ping": {"host": "  [FE80::1] "}})",
        [](BarOptions &o) { o.ping.host = "fe80::1"; } },
    { "ping: not an object", R"({"ping": "example.com"})", [](BarOptions &) {} },
    { "everyday not an object, other keys still read", R"({"everyday": 5, "networkBits": true})",
        [](BarOptions &o) { o.networkBits = true; } },
};

TEST(BarOptions, EveryKeyFallsBackOrIsBroughtIntoRangeOnItsOwn)
{
    for (const auto &lenient : lenientCases) {
        // Names the row in each failure below, including one raised inside decodedOptions.
        SCOPED_TRACE(lenient.name);
        BarOptions expected;
        lenient.expectedChange(expected);
        // Whole objects are compared, so a bad value that disturbed some other key would show up
        // as well.
        EXPECT_EQ(decodedOptions(lenient.text), expected);
    }
}

TEST(BarOptions, AValueThatIsNotAnObjectFails)
{
    // The text null parses to a JSON null, which is refused like an array or a number and not
    // taken for an empty object.
    for (const auto *text : { "[]", "5", "\"options\"", "null" })
        EXPECT_FALSE(BarOptions::fromJSON(nlohmann::json::parse(text))) << text;
}

TEST(BarOptions, AWrittenObjectHoldsADiskVolumeOnlyWhenOneIsSet)
{
    BarOptions options;
    auto json = options.toJSON();
    // An unset volume leaves its key out instead of writing null, hence 14 keys here and 15 once
    // it is set.
    EXPECT_EQ(json.size(), 14u);
    EXPECT_FALSE(json.contains("diskVolume"));
    options.diskVolume = "/media/Photos";
    json = options.toJSON();
    EXPECT_EQ(json.size(), 15u);
    // Position counts, not just presence: five steps from the beginning is the sixth key.
    EXPECT_EQ(std::next(json.begin(), 5).key(), "diskVolume");
}

TEST(BarOptions, FiguresHaveTheirTitles)
{
    EXPECT_EQ(title(BarMemoryFigure::used), "Memory used, GB");
    EXPECT_EQ(title(BarDiskFigure::used), "Space used, %");
    EXPECT_EQ(title(BarSensorFigure::battery), "Battery temperature");
    EXPECT_EQ(title(BarCalendarFigure::countdown), "Next event and how long until it");
    EXPECT_EQ(title(BarOverviewPart::gpu), "GPU");
}

TEST(BarGitOptions, CleaningKeepsTheFirstEightDistinctAbsolutePaths)
{
    // "relative" and the empty text do not begin with a slash, the bare root is dropped too, and
    // the second "/a" is a repeat. Two paths remain, in the order they were first seen.
    EXPECT_EQ(BarGitOptions::cleanedPaths({ "relative", "/", "/a", "/b", "/a", "" }),
        (std::vector<std::string> { "/a", "/b" }));
    std::vector<std::string> ten;
    for (int index = 0; index < 10; ++index)
        ten.push_back("/repo" + std::to_string(index));
    const auto cleaned = BarGitOptions::cleanedPaths(ten);
    EXPECT_EQ(cleaned, std::vector<std::string>(ten.begin(), ten.begin() + 8));
    // The constructor cleans its paths in the same way, so options built in code obey the same
    // limit as decoded ones.
    EXPECT_EQ(BarGitOptions(ten).repositories, cleaned);
}

TEST(BarGitOptions, DecodingIsLenientInsideAnObject)
{
    // Returns the optional as it is. A comparison with plain options therefore also demands that
    // decoding succeeded.
    const auto read = [](const char *text) {
        return BarGitOptions::fromJSON(nlohmann::json::parse(text));
    };
    EXPECT_EQ(read("{}"), BarGitOptions());
    EXPECT_EQ(read(R"({"repositories": "/a"})"), BarGitOptions());
    // A number among the paths discards the list, whereas the next row shows that an unusable path
    // or a repeat costs just that entry.
    EXPECT_EQ(read(R"({"repositories": ["/a", 1]})"), BarGitOptions());
    EXPECT_EQ(read(R"({"repositories": ["/a", "a", "/a"]})"), BarGitOptions({ "/a" }));
    EXPECT_FALSE(read("[]"));
    EXPECT_EQ(BarGitOptions({ "/a" }).toJSON().dump(), R"({"repositories":["/a"]})");
}

TEST(BarPingOptions, HostsAreCleanedOrRejected)
{
    struct Row
    {
        std::string text;
        std::optional<std::string> cleaned;
    };
    // Cleaning trims white space at both ends, including the no-break space and the paragraph
    // separator, takes off a matching pair of square brackets and lowers the case. What is left
    // must be a usable name or address of 1 to 253 characters: 253 letters pass and 254 do not.
    // Empty labels, a leading hyphen or dot, inner spaces, underscores and letters outside ASCII
    // are refused, as is a bracket without its partner.
    const Row rows[] {
        { " \t[FE80::1]\n ", "fe80::1" },
        { "  Example.COM  ", "example.com" },
        { "\u00A0host.lan\u2029", "host.lan" },
        { "192.168.1.1", "192.168.1.1" },
        { std::string(253, 'a'), std::string(253, 'a') },
        { std::string(254, 'a'), std::nullopt },
        { "Example..com", std::nullopt },
        { "-host", std::nullopt },
        { ".host", std::nullopt },
        { "a host", std::nullopt },
        { "a_host", std::nullopt },
        { "h\u00F6st", std::nullopt },
        { "", std::nullopt },
        { "  ", std::nullopt },
        { "[]", std::nullopt },
        { "[::1", std::nullopt },
    };
    for (const auto &row : rows)
        EXPECT_EQ(BarPingOptions::cleanedHost(row.text), row.cleaned) << row.text;
}

TEST(BarPingOptions, DecodingFallsBackToTheDefaultHost)
{
    const auto read = [](const char *text) {
        return BarPingOptions::fromJSON(nlohmann::json::parse(text));
    };
    EXPECT_EQ(BarPingOptions().host, "1.1.1.1");
    EXPECT_EQ(read(R"({"host": 5})"), BarPingOptions());
    EXPECT_EQ(read("{}"), BarPingOptions());
    EXPECT_EQ(read(R"({"host": "a b"})"), BarPingOptions());
    // Decoding runs the text through the same cleaning, so a stored host with spaces and capitals
    // comes back tidy. In the row before, a host that cannot be cleaned gives the default.
    EXPECT_EQ(read(R"({"host": " Example.COM "})")->host, "example.com");
    EXPECT_FALSE(read(R"("example.com")"));
    EXPECT_EQ(BarPingOptions("x.org").toJSON().dump(), R"({"host":"x.org"})");
}

TEST(BarEverydayOptions, DecodingIsLenientKeyByKey)
{
    // Here a refusal counts as a failure, since these inputs are objects; the one that is not an
    // object is passed to fromJSON directly at the end.
    const auto read = [](const char *text) {
        auto options = BarEverydayOptions::fromJSON(nlohmann::json::parse(text));
        EXPECT_TRUE(options) << text;
        return options.value_or(BarEverydayOptions {});
    };
    EXPECT_EQ(read("{}"), BarEverydayOptions());
    EXPECT_EQ(read(R"({"place": null})").place, BarPlace::automatic());
    // The text "no" is not a boolean, so the default of true stands.
    EXPECT_TRUE(read(R"({"dateShowsWeek": "no"})").dateShowsWeek);
    EXPECT_FALSE(read(R"({"remindersIncludeOverdue": false})").remindersIncludeOverdue);

    // The malformed identifier becomes an unset one, and the false beside it is still read.
    const auto noUUID = read(R"({"noteID": "not-a-uuid", "dateShowsWeekday": false})");
    EXPECT_FALSE(noUUID.noteID);
    EXPECT_FALSE(noUUID.dateShowsWeekday);

    // A place must be an object. The bare text is refused by the place's own decoder, and here
    // that refusal turns into the automatic place.
    const auto bareText = read(R"({"place": "automatic", "dateShowsWeek": false})");
    EXPECT_EQ(bareText.place, BarPlace::automatic());
    EXPECT_FALSE(bareText.dateShowsWeek);

    const auto lowerCase = read(R"({"todoListID": "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"})");
    ASSERT_TRUE(lowerCase.todoListID);
    // Identifiers are read in either case and written in capitals.
    EXPECT_EQ(lowerCase.todoListID->uuidString(), "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    EXPECT_FALSE(BarEverydayOptions::fromJSON(nlohmann::json::parse("5")));
}

TEST(BarPlace, DecodesAnyObjectFallingBackToAutomatic)
{
    struct Row
    {
        const char *text;
        BarPlace place;
    };
    // Both the kind and the city must match exactly, case included, and the city must be one the
    // table knows. Anything less gives the automatic place, and a city beside the kind "automatic"
    // is ignored.
    const Row rows[] {
        { R"({"kind": "city", "city": "Tokyo, Japan"})", BarPlace::city("Tokyo, Japan") },
        { R"({"kind": "city"})", BarPlace::automatic() },
        { R"({"kind": "city", "city": "Atlantis, Nowhere"})", BarPlace::automatic() },
        { R"({"kind": "city", "city": "tokyo, japan"})", BarPlace::automatic() },
        { R"({"kind": "city", "city": 5})", BarPlace::automatic() },
        { R"({"kind": "location"})", BarPlace::currentLocation() },
        { R"({"kind": "Location"})", BarPlace::automatic() },
        { R"({"kind": "automatic", "city": "Tokyo, Japan"})", BarPlace::automatic() },
        { R"({"kind": "moon"})", BarPlace::automatic() },
        { "{}", BarPlace::automatic() },
    };
    for (const auto &row : rows)
        EXPECT_EQ(BarPlace::fromJSON(nlohmann::json::parse(row.text)), row.place) << row.text;
    EXPECT_FALSE(BarPlace::fromJSON(nlohmann::json::parse(R"("automatic")")));
}

TEST(BarEverydayOptions, WritesIdentifiersOnlyWhenSetAndKeysInOrder)
{
    // The dumped text is compared, which fixes the order of keys and shows that unset identifiers
    // are left out instead of written as null.
    EXPECT_EQ(BarEverydayOptions().toJSON().dump(),
        R"({"place":{"kind":"automatic"},"dateShowsWeekday":true,"dateShowsWeek":true,)"
        R"("remindersIncludeOverdue":true})");
    BarEverydayOptions options;
    options.noteID = UUID::fromString("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    options.todoListID = UUID::fromString("00000000-0000-0000-0000-000000000001");
    options.place = BarPlace::city("Lima, Peru");
    // Once set, the identifiers come before the place, and the city follows the kind inside it.
    EXPECT_EQ(options.toJSON().dump(),
        R"({"noteID":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",)"
        R"("todoListID":"00000000-0000-0000-0000-000000000001",)"
        R"("place":{"kind":"city","city":"Lima, Peru"},"dateShowsWeekday":true,)"
        R"("dateShowsWeek":true,"remindersIncludeOverdue":true})");
    EXPECT_EQ(BarPlace::currentLocation().toJSON().dump(), R"({"kind":"location"})");
}

} // namespace
