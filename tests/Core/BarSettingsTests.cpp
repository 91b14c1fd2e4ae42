/*
 * Checks the settings document: what encode writes, what decode accepts, and how damaged input
 * falls back. The default document is compared key by key, and a value with its fields changed
 * must survive encoding and decoding. A table of damaged texts pairs each with the edit that turns
 * default settings into the expected result. The remaining tests cover module order, resetting,
 * single module entries and the titles of the choices.
 */
#include <Core/BarTestHelpers.h>

#include <TarnwickBarCore/Settings/BarSettings.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::test;
using enum BarModuleID;
using nlohmann::ordered_json;

namespace {

// Relies on ordered_json keeping keys in the order of the text. The plain json type sorts them,
// which would hide a change in the written order.
std::vector<std::string> keysOf(const ordered_json &object)
{
    std::vector<std::string> keys;
    for (const auto &item : object.items())
        keys.push_back(item.key());
    return keys;
}

// A failed decode is recorded without ending the test, and default settings are returned so that
// the caller can carry on.
BarSettings decoded(std::string_view text)
{
    auto settings = BarSettings::decode(text);
    EXPECT_TRUE(settings) << text;
    return settings.value_or(BarSettings {});
}

TEST(BarSettings, TheDefaultDocumentIsWrittenWithItsKeysInOrder)
{
    const auto text = BarSettings().encode();
    ASSERT_TRUE(text);
    const auto json = ordered_json::parse(*text);
    EXPECT_EQ(text->find('\n'), std::string::npos);
    EXPECT_EQ(keysOf(json),
        (std::vector<std::string> { "version", "modules", "sampling", "appearance",
            "temperatureUnit", "options", "welcomeFinished" }));
    EXPECT_EQ(json["version"], 1);
    EXPECT_EQ(json["sampling"], "normal");
    EXPECT_EQ(json["appearance"], "system");
    EXPECT_EQ(json["temperatureUnit"], "automatic");
    EXPECT_EQ(json["welcomeFinished"], false);

    const auto &modules = json["modules"];
    // This has to stop the test on failure, since the lines below index into the list.
    ASSERT_EQ(modules.size(), 34u);
    EXPECT_EQ(modules[0].dump(), R"({"id":"overview","isOn":true,"style":"glyph"})");
    EXPECT_EQ(modules[1].dump(), R"({"id":"cpu","isOn":true,"style":"valueAndGraph"})");
    EXPECT_EQ(modules[2].dump(), R"({"id":"memory","isOn":true,"style":"value"})");
    // Past the first three, modules stand in the order of the enumeration, are off, and carry
    // their catalogue's default style.
    for (std::size_t index = 3; index < modules.size(); ++index) {
        const auto id = allCases<BarModuleID>()[index];
        EXPECT_EQ(modules[index]["id"], toString(id));
        EXPECT_EQ(modules[index]["isOn"], false);
        EXPECT_EQ(modules[index]["style"], toString(info(id).defaultStyle()));
    }
    // The disk volume, note and to-do list have no value by default, and their keys are left out
    // rather than written as null.
    EXPECT_EQ(json["options"].dump(),
        R"({"overviewParts":["cpu","memory","disk"],"memoryFigure":"percent",)"
        R"("networkFigure":"both","networkBits":false,"diskFigure":"free",)"
        R"("batteryFigure":"percent","sensorFigure":"cpu",)"
        R"("cityIDs":["London, United Kingdom","New York, United States","Tokyo, Japan"],)"
        R"("calendarFigure":"nextEvent","timerPresets":[1,5,10,25],"nowPlayingLength":26,)"
        R"("git":{"repositories":[]},"ping":{"host":"1.1.1.1"},)"
        R"("everyday":{"place":{"kind":"automatic"},"dateShowsWeekday":true,)"
        R"("dateShowsWeek":true,"remindersIncludeOverdue":true}})");
}

// Gives each written key a value other than its default and fills the optional ones too. A field
// added to the settings should be changed here as well; left at its default, it would pass the
// round trip even if encode or decode skipped it.
BarSettings changedSettings()
{
    BarSettings settings;
    settings.version = 7;
    settings.move(uptime, 0);
    settings.setOn(git, true);
    settings.setStyle(BarItemStyle::labelled, cpu);
    settings.sampling = BarSamplingRate::relaxed;
    settings.appearance = BarAppearance::dark;
    settings.temperatureUnit = BarTemperatureUnit::fahrenheit;
    settings.welcomeFinished = true;
    auto &options = settings.options;
    options.overviewParts = { BarOverviewPart::gpu };
    options.memoryFigure = BarMemoryFigure::pressure;
    options.networkFigure = BarNetworkFigure::up;
    options.networkBits = true;
    options.diskFigure = BarDiskFigure::activity;
    options.diskVolume = "/media/Photos";
    options.batteryFigure = BarBatteryFigure::timeLeft;
    options.sensorFigure = BarSensorFigure::fan;
    options.cityIDs = { "Tokyo, Japan" };
    options.calendarFigure = BarCalendarFigure::countdown;
    // Deliberately not in ascending order, so a decode that sorted the presets would break the
    // round trip.
    options.timerPresets = { 30, 2 };
    options.nowPlayingLength = 40;
    options.git = BarGitOptions({ "/home/me/src/app", "/srv/site" });
    options.ping = BarPingOptions("example.com");
    options.everyday.noteID = UUID::fromString("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    options.everyday.todoListID = UUID::fromString("00000000-0000-0000-0000-0000000000FF");
    options.everyday.place = BarPlace::city("Tokyo, Japan");
    options.everyday.dateShowsWeekday = false;
    options.everyday.dateShowsWeek = false;
    options.everyday.remindersIncludeOverdue = false;
    return settings;
}

TEST(BarSettings, AnEncodedDocumentDecodesToAnEqualValue)
{
    for (const auto &settings : { BarSettings(), changedSettings() }) {
        const auto text = settings.encode();
        ASSERT_TRUE(text);
        EXPECT_EQ(BarSettings::decode(*text), settings) << *text;
    }
    // Guards the loop above: if the two values were equal, the second pass would prove nothing
    // more than the first.
    EXPECT_NE(changedSettings(), BarSettings());
}

TEST(BarSettings, ReadingDependsNeitherOnKeyOrderNorOnWhitespace)
{
    const auto settings = decoded(R"(
        { "welcomeFinished" : true ,
          "modules" : [ { "style" : "graph" , "isOn" : true , "id" : "disk" } ],
          "version" : 3 })");
    EXPECT_EQ(settings.version, 3);
    EXPECT_TRUE(settings.welcomeFinished);
    // The one listed module comes first, ahead of those the decoder adds for the rest.
    EXPECT_EQ(settings.modules.front(), BarModuleConfig(disk, true, BarItemStyle::graph));
}

// One row of the table: a label for failure messages, the text to decode, and an edit applied to
// default settings to get the expected value. An edit that does nothing means the damaged key
// falls back to its default.
struct DamagedDocument
{
    const char *name;
    const char *text;
    std::function<void(BarSettings &)> expectedChange;
};

// Lets a row name just the leading modules. normalise adds the missing ones, so the expected list
// is as complete as a decoded one.
void modulesFirst(BarSettings &settings, std::vector<BarModuleConfig> first)
{
    settings.modules = BarSettings::normalise(std::move(first));
}

// Damage is contained at different levels. A module list that is empty, not an array or holds
// something other than objects gives way to the default list, while an object with an unknown or
// missing id is dropped alone. For the version, 7.0 is read as 7, but 7.5 and 9223372036854775808,
// one above the largest signed 64-bit number, leave the default of 1.
const DamagedDocument damagedDocuments[] {
    { "empty object", "{}", [](BarSettings &) {} },
    { "empty module list", R"({"modules": []})", [](BarSettings &) {} },
    { "null module list", R"({"modules": null})", [](BarSettings &) {} },
    { "module list not an array", R"({"modules": {"id": "cpu"}})", [](BarSettings &) {} },
    { "module list holding a number",
        R"({"modules": [{"id": "disk", "isOn": true}, 5, {"id": "gpu", "isOn": true}]})",
        [](BarSettings &) {} },
    { "one entry: the rest appended, all off", R"({"modules": [{"id": "cpu"}]})",
        [](BarSettings &s) { modulesFirst(s, { { cpu, false, BarItemStyle::valueAndGraph } }); } },
    { "unknown and numeric ids dropped",
        R"({"modules": [{"id": "clock"}, {"id": 3, "isOn": true}, {"isOn": true},
            {"id": "Memory"}, {"id": "disk", "isOn": true}]})",
        [](BarSettings &s) { modulesFirst(s, { { disk, true, std::nullopt } }); } },
    { "repeats: the first wins",
        R"({"modules": [{"id": "memory", "isOn": true, "style": "graph"}, {"id": "cpu"},
            {"id": "memory", "isOn": false, "style": "value"}]})",
        [](BarSettings &s) {
            // The second memory entry is ignored, so memory stays on with its graph. The cpu entry
            // has neither state nor style: it reads as off, and nullopt stands for the module's
            // default style.
            modulesFirst(
                s, { { memory, true, BarItemStyle::graph }, { cpu, false, std::nullopt } });
        } },
    { "styles checked against the catalogue",
        R"({"modules": [{"id": "memory", "isOn": true, "style": "labelled"},
            {"id": "overview", "style": "labelled"}, {"id": "disk", "style": 4},
            {"id": "gpu", "style": "Graph"}]})",
        [](BarSettings &s) {
            // Memory offers the labelled style and keeps it. Overview does not, so it gets glyph;
            // the number 4 and the wrongly cased "Graph" likewise give way to the default style,
            // value.
            modulesFirst(s,
                { { memory, true, BarItemStyle::labelled },
                    { overview, false, BarItemStyle::glyph }, { disk, false, BarItemStyle::value },
                    { gpu, false, BarItemStyle::value } });
        } },
    { "on states that are not booleans",
        R"({"modules": [{"id": "cpu", "isOn": "true"}, {"id": "memory", "isOn": 1}]})",
        [](BarSettings &s) {
            // Both modules are on by default, yet a state of the wrong type reads as off and not
            // as that default.
            modulesFirst(s, { { cpu, false, std::nullopt }, { memory, false, std::nullopt } });
        } },
    { "version kept whatever it is", R"({"version": 7})", [](BarSettings &s) { s.version = 7; } },
    { "version as a whole number written with a fraction", R"({"version": 7.0})",
        [](BarSettings &s) { s.version = 7; } },
    { "version with a fraction", R"({"version": 7.5})", [](BarSettings &) {} },
    { "version as a string", R"({"version": "7"})", [](BarSettings &) {} },
    { "version beyond 64 bits", R"({"version": 9223372036854775808})", [](BarSettings &) {} },
    { "negative version", R"({"version": -2})", [](BarSettings &s) { s.version = -2; } },
    { "choices matched case-sensitively",
        R"({"sampling": "Fast", "appearance": "Dark", "temperatureUnit": "Celsius"})",
        [](BarSettings &) {} },
    { "choices recognised",
        R"({"sampling": "fast", "appearance": "light", "temperatureUnit": "celsius"})",
        [](BarSettings &s) {
            s.sampling = BarSamplingRate::fast;
            s.appearance = BarAppearance::light;
            s.temperatureUnit = BarTemperatureUnit::celsius;
        } },
    { "choices of the wrong type", R"({"sampling": 1, "appearance": null, "temperatureUnit": []})",
        [](BarSettings &) {} },
    { "welcomeFinished as a number", R"({"welcomeFinished": 1})", [](BarSettings &) {} },
    { "options that are not an object, other keys still read",
        R"({"options": "x", "welcomeFinished": true})",
        [](BarSettings &s) { s.welcomeFinished = true; } },
    { "unknown keys ignored", R"({"extra": {"deep": [1, 2]}, "sampling": "relaxed"})",
        [](BarSettings &s) { s.sampling = BarSamplingRate::relaxed; } },
};

TEST(BarSettings, DamagedDocumentsFallBackKeyByKey)
{
    for (const auto &document : damagedDocuments) {
        // Names the row in each failure reported below, including those raised inside helper
        // functions.
        SCOPED_TRACE(document.name);
        BarSettings expected;
        document.expectedChange(expected);
        const auto settings = decoded(document.text);
        EXPECT_EQ(settings, expected);
        expectEveryModuleOnce(settings);
    }
}

TEST(BarSettings, OnlyTextThatIsNoJSONObjectFailsAsAWhole)
{
    // Some of these are valid JSON but not objects, and even an array holding a known key is
    // refused. Text after a complete object and an object left open fail too, so nothing is read
    // from part of a document.
    for (const auto *text : { "", "not json", "[]", R"(["modules"])", "5", "null", "\"x\"",
             R"({"version": 1} trailing)", "{\"version\": 1" })
        EXPECT_FALSE(BarSettings::decode(text)) << text;
}

TEST(BarSettings, UnknownKeysAreNotWrittenBack)
{
    const auto text = decoded(R"({"extra": 1})").encode();
    ASSERT_TRUE(text);
    EXPECT_FALSE(ordered_json::parse(*text).contains("extra"));
}

TEST(BarSettings, ModuleOrderIsPartOfEquality)
{
    BarSettings moved;
    moved.move(memory, 0);
    EXPECT_NE(moved, BarSettings());
    // Memory stands at index 2 by default, after overview and cpu. The index is the place the
    // module ends up at: from memory, overview, cpu, moving it to 2 restores the default order.
    moved.move(memory, 2);
    EXPECT_EQ(moved, BarSettings());
}

TEST(BarSettings, ResettingModulesKeepsEverythingElse)
{
    auto settings = changedSettings();
    // The changed settings have uptime first, git on and another cpu style, all of which must go,
    // while the version, choices and options stay.
    settings.resetModules();
    auto expected = changedSettings();
    expected.modules = BarSettings::defaultModules();
    EXPECT_EQ(settings, expected);
}

TEST(BarSettings, ADocumentWithTextThatIsNotUTF8CannotBeEncoded)
{
    BarSettings settings;
    // The bytes ff and fe cannot occur in UTF-8, which JSON text requires. encode has to report
    // this with an empty result; an exception would fail the test as well.
    settings.options.diskVolume = std::string("/media/\xff\xfe");
    EXPECT_FALSE(settings.encode());
}

TEST(BarModuleConfig, KeepsAStyleOnlyWhenTheModuleOffersIt)
{
    EXPECT_EQ(BarModuleConfig(cpu, true, BarItemStyle::graph).style, BarItemStyle::graph);
    // wifi does not offer the labelled style, so the constructor replaces it with the module's
    // default instead of refusing the entry.
    EXPECT_EQ(BarModuleConfig(wifi, true, BarItemStyle::labelled).style, BarItemStyle::glyph);
    EXPECT_EQ(BarModuleConfig(cpu, false, std::nullopt).style, BarItemStyle::valueAndGraph);
}

TEST(BarModuleConfig, OnItsOwnAnEntryNeedsAllThreeKeysAndKeepsItsStyle)
{
    // Reading a single entry does not check the style against the catalogue: labelled is kept
    // here, although the constructor would turn it into glyph for wifi.
    const auto entry = BarModuleConfig::fromJSON(
        nlohmann::json::parse(R"({"id": "wifi", "isOn": true, "style": "labelled"})"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->style, BarItemStyle::labelled);
    EXPECT_EQ(entry->toJSON().dump(), R"({"id":"wifi","isOn":true,"style":"labelled"})");
    // A missing style or a state that is no boolean rejects the whole entry here, whereas a
    // settings document fills in a default style or reads the state as off.
    EXPECT_FALSE(
        BarModuleConfig::fromJSON(nlohmann::json::parse(R"({"id": "wifi", "isOn": true})")));
    EXPECT_FALSE(BarModuleConfig::fromJSON(
        nlohmann::json::parse(R"({"id": "wifi", "isOn": 1, "style": "glyph"})")));
}

TEST(BarSettings, EnumerationsHaveTheirTitlesAndIntervals)
{
    EXPECT_EQ(seconds(BarSamplingRate::fast), 1.0);
    EXPECT_EQ(seconds(BarSamplingRate::normal), 2.0);
    EXPECT_EQ(seconds(BarSamplingRate::relaxed), 5.0);
    // The title spells out the interval, so it has to change together with the 5.0 seconds above.
    EXPECT_EQ(title(BarSamplingRate::relaxed), "Every 5 seconds");
    EXPECT_EQ(title(BarAppearance::system), "Automatic");
    EXPECT_EQ(title(BarTemperatureUnit::automatic), "As your region");
}

} // namespace
