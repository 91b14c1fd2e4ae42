/*
 * Checks what the bar's everyday items and the Wi-Fi item display and what they say to
 * accessibility tools. fullState supplies one filled state, contextFor wraps it with a fixed time,
 * locale and unit, and BarItemComposer turns module, style and context into pieces and a label
 * that are compared whole. The fallback tests start from that same context and damage one part of
 * it. Since the date item reads the process's default time zone, the fixtures replace that zone in
 * SetUp and restore it in TearDown. The last fixture also changes the zone while a watch is
 * running, over a private bus and through a link on disk.
 */
#include <TarnwickBarCore/Everyday/BarEverydayCatalogue.h>
#include <TarnwickBarCore/Everyday/BarEverydayItems.h>
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>
#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickBarCore/Items/BarItemComposer.h>
#include <TarnwickBarCore/System/BarWiFiModule.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Time/TimeZoneChangeWatch.h>
#include <Support/PrivateBus.h>
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <functional>
#include <limits>
#include <memory>
#include <set>

namespace tarnwick {
namespace {

using Piece = BarItemContent::Piece;
using Symbol = BarItemContent::Symbol;
using Text = BarItemContent::Text;
using enum BarItemStyle;

// 2026-06-10 12:00:00 UTC: 14:00 in Berlin, a Wednesday in week 24.
constexpr Date noon { 1781092800 };
constexpr std::string_view zone = "Europe/Berlin";

const BarResolvedPlace lyon { "Lyon", 45.764, 4.836, "Europe/Paris" };

// The id is made once and kept, because fullState needs the same value twice: in the note and in
// the state's choice of note.
const UUID &noteID()
{
    static const UUID id = UUID::random();
    return id;
}

// The title also serves as the id, and the due date counts as having a time of day.
BarReminder reminder(std::string title, Date due, bool done = false)
{
    return { title, title, due, true, "Home", std::nullopt, done };
}

// One of everything, as the engines would have written it.
BarEverydayState fullState()
{
    BarEverydayState state;
    // The chosen note stands second and begins with an empty line, so the label "Note: Shopping"
    // proves both the choice by id and the search for the first line with words.
    state.notes = { QuickNote(UUID::random(), "Other", noon),
        QuickNote(noteID(), "\nShopping\nmilk", noon) };
    state.noteID = noteID();
    // Two of the three entries are open, which gives the count 2.
    state.todoList = SharedToDoList { UUID::random(),
        { { UUID::random(), "Milk", false }, { UUID::random(), "Eggs", false },
            { UUID::random(), "Tea", true } },
        std::nullopt };
    state.countdowns
        = { { UUID::random(), "Trip", "2026-06-12", false, std::nullopt, std::nullopt, noon } };
    // Started 75 seconds before noon with 10 seconds already collected, so it reads 85 seconds, or
    // 1:25.
    state.stopwatch = SharedStopwatch { BarStopwatchText::stopwatchID(), noon.adding(-75), 10, {},
        std::nullopt };
    const SharedShelf::Item file { UUID::random(), "", "report.pdf", noon, false,
        "/home/report.pdf" };
    // The same file is put in twice: the shelf's count goes by entries, not by distinct ids.
    state.shelf = { file, file };
    // The first colour has blanks around it, lower-case letters and no hash sign, and must come
    // out as #1E90FF.
    state.colours = { " 1e90ff ", "#000000" };
    state.isDark = true;
    state.devices = { { "mouse", "Mouse", AccessoryBatteryKind::mouse,
        { { AccessoryBattery::Part::Role::main, 40, false } } } };
    // Enough drives to show the locale's grouping in the item and plain digits in the label.
    state.drives.assign(1200, ExternalDrive("/media/stick", "Stick", 1, 2));
    state.remindersAccess = AgendaAccess::granted;
    // The third reminder is done and must not be counted, so the item shows 2.
    state.reminders = { reminder("Call", noon.adding(3600)), reminder("Pay", noon.adding(7200)),
        reminder("Done", noon, true) };
    state.place = lyon;
    // 21.5 degrees must round up to 22. The report is ten minutes old, well inside the three hours
    // after which the item drops it.
    state.weather = BarWeatherReport { 21.5, "cloud.rain", "Rain", {}, {}, noon.adding(-600) };
    return state;
}

// Without a second argument the reading has no signal strength, a case that matters even in the
// connected state.
WiFiSignalReading reading(WiFiSignalReading::State state, std::optional<int> rssi = std::nullopt)
{
    WiFiSignalReading made;
    made.state = state;
    made.rssi = rssi;
    return made;
}

// Each call builds a fresh state with new random ids, so a test may change its context without
// touching another's.
BarItemComposer::Context contextFor(std::string locale)
{
    BarItemComposer::Context context;
    context.everyday = fullState();
    context.now = noon;
    context.locale = std::move(locale);
    // The unit is set explicitly, so the en_US rows expect the same 22 degrees as the de_DE ones.
    context.temperatureUnit = BarTemperatureUnit::celsius;
    context.snapshot.wifi = reading(WiFiSignalReading::State::connected, -62);
    return context;
}

// Takes the width template from BarFormat itself. The sunset rows need this because their text
// comes from ICU, while the other rows spell their template out.
Piece text(const std::string &value)
{
    return Text { value, BarFormat::widthTemplate(value) };
}

// Runs each test with the process's time zone pinned, so "today" and week numbers are fixed.
class BarEverydayItemsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The old zone is saved before anything can skip the test, because TearDown also runs
        // after a skip and dereferences it.
        m_saved.reset(icu::TimeZone::createDefault());
        icu::TimeZone::adoptDefault(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
        // For an unknown name ICU does not fail but hands back a substitute zone, so the name is
        // read back and compared.
        if (TimeZones::current() != zone)
            GTEST_SKIP() << "ICU does not know the time zone " << zone;
    }

    // setDefault copies the zone, so m_saved keeps its ownership; adoptDefault in SetUp takes over
    // the zone it is given.
    void TearDown() override { icu::TimeZone::setDefault(*m_saved); }

private:
    // Owned here because createDefault returns a copy that the caller must delete.
    std::unique_ptr<icu::TimeZone> m_saved;
};

TEST_F(BarEverydayItemsTest, EveryModuleInEveryStyleItOffers)
{
    // Lyon's sunset as the day kit puts it, in each locale's short time.
    const auto sunset
        = *SolarCalculator::day(noon, lyon.latitude, lyon.longitude, lyon.timeZone).sunset;
    // The time is formatted in Lyon's zone, not the process's. ICU may put a narrow no-break space
    // before PM, so the expected text gets plain blanks, as the item's does.
    const auto sunsetText = [&](const char *locale) {
        return withPlainSpaces(
            IcuCalendar::gregorian(lyon.timeZone).formatShortTime(sunset, locale));
    };
    const auto mouse = std::string(AccessoryBatteryKinds::symbolName(AccessoryBatteryKind::mouse));

    struct Row
    {
        BarModuleID id;
        BarItemStyle style;
        const char *locale;
        std::vector<Piece> pieces;
        std::string label;
    };
    // The second string of a Text is its width template, in which digits become 8: "40%" gives
    // "88%" and "1:25" gives "8:88". Templates are part of the comparison, so a change in how
    // width is reserved fails here too. Labels stay in English with plain digits even in the de_DE
    // rows, apart from the names and times that the locale formats.
    const std::vector<Row> rows {
        { BarModuleID::deviceBatteries, value, "en_US", { Symbol { mouse }, Text { "40%", "88%" } },
            "Mouse 40%" },
        { BarModuleID::deviceBatteries, glyph, "en_US", { Symbol { mouse } }, "Mouse 40%" },
        { BarModuleID::eject, glyph, "en_US", { Symbol { "eject" } }, "Eject, 1200 drives" },
        { BarModuleID::eject, value, "en_US", { Symbol { "eject" }, Text { "1,200", "8,888" } },
            "Eject, 1200 drives" },
        { BarModuleID::eject, value, "de_DE", { Symbol { "eject" }, Text { "1.200", "8.888" } },
            "Eject, 1200 drives" },
        { BarModuleID::appearance, glyph, "en_US", { Symbol { "moon" } },
            "Dark mode, click for light mode" },
        { BarModuleID::date, value, "en_US",
            { Text { "Wed, Jun 10 \u00B7 Week 24", "Wed, Jun 88 \u00B7 Week 88" } },
            "Wednesday, June 10, week 24" },
        { BarModuleID::date, value, "de_DE",
            { Text { "Mi., 10. Juni \u00B7 Week 24", "Mi., 88. Juni \u00B7 Week 88" } },
            "Mittwoch, 10. Juni, week 24" },
        { BarModuleID::weather, value, "en_US",
            { Symbol { "cloud.rain" }, Text { "22\u00B0", "88\u00B0" } },
            "Weather, Lyon, 22\u00B0, Rain" },
        { BarModuleID::weather, glyph, "de_DE", { Symbol { "cloud.rain" } },
            "Weather, Lyon, 22\u00B0, Rain" },
        { BarModuleID::sunMoon, value, "en_US", { Symbol { "sunset" }, text(sunsetText("en_US")) },
            "Sunset at " + sunsetText("en_US") + ", Lyon" },
        { BarModuleID::sunMoon, value, "de_DE", { Symbol { "sunset" }, text(sunsetText("de_DE")) },
            "Sunset at " + sunsetText("de_DE") + ", Lyon" },
        { BarModuleID::sunMoon, glyph, "en_US", { Symbol { "sunset" } },
            "Sunset at " + sunsetText("en_US") + ", Lyon" },
        { BarModuleID::notes, glyph, "en_US", { Symbol { "note.text" } }, "Note: Shopping" },
        { BarModuleID::todos, value, "en_US", { Symbol { "checklist" }, Text { "2", "8" } },
            "To-Dos, 2 open" },
        { BarModuleID::todos, glyph, "en_US", { Symbol { "checklist" } }, "To-Dos, 2 open" },
        { BarModuleID::reminders, value, "en_US",
            { Symbol { "list.bullet.circle" }, Text { "2", "8" } }, "Reminders, 2 due today" },
        { BarModuleID::reminders, glyph, "en_US", { Symbol { "list.bullet.circle" } },
            "Reminders, 2 due today" },
        { BarModuleID::countdown, value, "en_US",
            { Symbol { "hourglass" }, Text { "2 days", "8 days" } }, "Trip in 2 days" },
        { BarModuleID::countdown, glyph, "en_US", { Symbol { "hourglass" } }, "Trip in 2 days" },
        { BarModuleID::stopwatch, value, "en_US",
            { Symbol { "stopwatch.fill" }, Text { "1:25", "8:88" } }, "Stopwatch running, 1:25" },
        { BarModuleID::stopwatch, glyph, "de_DE", { Symbol { "stopwatch.fill" } },
            "Stopwatch running, 1:25" },
        { BarModuleID::shelf, value, "en_US", { Symbol { "tray.full" }, Text { "2", "8" } },
            "Shelf, 2 files" },
        { BarModuleID::shelf, glyph, "en_US", { Symbol { "tray.full" } }, "Shelf, 2 files" },
        { BarModuleID::colours, value, "en_US", { BarItemContent::Swatch { "#1E90FF" } },
            "Colours, the latest #1E90FF" },
        { BarModuleID::colours, glyph, "en_US", { Symbol { "eyedropper" } },
            "Colours, the latest #1E90FF" },
    };
    // Collects the pairs that were tried, so the loop at the end can find a style that has no row.
    std::set<std::pair<BarModuleID, BarItemStyle>> covered;
    for (const auto &row : rows) {
        const auto context = contextFor(row.locale);
        const auto content = BarItemComposer::compose({ row.id, true, row.style }, context);
        const auto where = std::string(toString(row.id)) + " " + std::string(toString(row.style))
            + " " + row.locale;
        // The inner parentheses keep the commas of the braced value from being read as further
        // macro arguments.
        EXPECT_EQ(content, (BarItemContent { row.pieces, row.label }))
            << where << ": " << content.accessibilityLabel;
        covered.insert({ row.id, row.style });
    }
    // Walks the catalogue instead of the rows: a module that gains a style fails here until a row
    // for it is added.
    for (const auto id : allCases<BarModuleID>()) {
        const auto record = BarEverydayCatalogue::info(id);
        // Ids whose record carries the question mark are passed over, so they need no rows here.
        if (record.symbol == "questionmark")
            continue;
        for (const auto style : record.styles)
            EXPECT_TRUE(covered.contains({ id, style })) << toString(id) << " " << toString(style);
    }
}

TEST_F(BarEverydayItemsTest, WiFiInEveryStyle)
{
    // A strength of -62 lies between -65 and -56, the good range, and so fills the symbol to 0.7.
    const Piece level = BarItemContent::Level { "wifi", 0.7 };
    // The sign is the real minus character U+2212, not a hyphen, and it stays in the width
    // template while the digits become 8.
    const Piece signal = Text { "\u221262 dBm", "\u221288 dBm" };
    const std::string label = "Wi-Fi: good signal, \u221262 dBm";
    struct Row
    {
        BarItemStyle style;
        std::vector<Piece> pieces;
    };
    // The five styles come down to two results: the level alone, or the level followed by the
    // strength. A symbol that already shows the level leaves nothing to add for the graph styles.
    const Row rows[] {
        { glyph, { level } },
        { graph, { level } },
        { value, { level, signal } },
        { valueAndGraph, { level, signal } },
        { labelled, { level, signal } },
    };
    for (const auto *locale : { "en_US", "de_DE" }) {
        for (const auto &row : rows) {
            const auto content
                = BarWiFiModule::content(BarModuleID::wifi, row.style, contextFor(locale));
            EXPECT_EQ(content, (BarItemContent { row.pieces, label }))
                << toString(row.style) << " " << locale;
        }
    }
}

TEST_F(BarEverydayItemsTest, WiFiWithoutASignal)
{
    using State = WiFiSignalReading::State;
    struct Row
    {
        std::optional<WiFiSignalReading> reading;
        std::string symbol;
        std::string label;
    };
    // No reading at all keeps the plain symbol and the bare name, whereas a reading in one of the
    // other states gets the slash. Connected without a strength is treated like not connected, so
    // no level is made up.
    const Row rows[] {
        { std::nullopt, "wifi", "Wi-Fi" },
        { reading(State::off), "wifi.slash", "Wi-Fi off" },
        { reading(State::none), "wifi.slash", "No Wi-Fi" },
        { reading(State::notConnected), "wifi.slash", "Wi-Fi not connected" },
        { reading(State::connected), "wifi.slash", "Wi-Fi not connected" },
    };
    for (const auto &row : rows) {
        auto context = contextFor("en_US");
        context.snapshot.wifi = row.reading;
        EXPECT_EQ(BarItemComposer::compose({ BarModuleID::wifi, true, value }, context),
            (BarItemContent { { Symbol { row.symbol } }, row.label }))
            << row.label;
    }
}

TEST(BarWiFiModule, QualityBoundaries)
{
    struct Row
    {
        int rssi;
        BarWiFiModule::Quality quality;
    };
    // The lower bounds belong to the better grade: -55 is still excellent, -56 is good. The pairs
    // on either side of -55, -65 and -75 catch a comparison that is off by one.
    const Row rows[] {
        { -40, { "Excellent", 1.0 } },
        { -55, { "Excellent", 1.0 } },
        { -56, { "Good", 0.7 } },
        { -65, { "Good", 0.7 } },
        { -66, { "Fair", 0.45 } },
        { -75, { "Fair", 0.45 } },
        { -76, { "Weak", 0.2 } },
    };
    for (const auto &row : rows)
        EXPECT_EQ(BarWiFiModule::quality(row.rssi), row.quality) << row.rssi;
}

TEST_F(BarEverydayItemsTest, FallbacksWhenDataIsMissingOrStale)
{
    struct Row
    {
        const char *name;
        BarModuleID id;
        BarItemStyle style;
        // Applied to a fresh full context just before composing, so a row describes only what
        // differs from the normal case.
        std::function<void(BarItemComposer::Context &)> change;
        BarItemContent expected;
    };
    // The weather rows fix the age limit: at 10800 seconds the report is dropped, at 10799 it is
    // still shown. With no countdowns the item counts to New Year, 205 days from June 10: 20 days
    // left in June, 184 from July to December, and one more to January 1.
    const std::vector<Row> rows {
        { "weather fetched three hours ago", BarModuleID::weather, value,
            [](auto &c) { c.everyday.weather->fetched = noon.adding(-10800); },
            { { Symbol { "cloud.sun" } }, "Weather" } },
        { "weather fetched just under three hours ago", BarModuleID::weather, value,
            [](auto &c) { c.everyday.weather->fetched = noon.adding(-10799); },
            { { Symbol { "cloud.rain" }, Text { "22\u00B0", "88\u00B0" } },
                "Weather, Lyon, 22\u00B0, Rain" } },
        { "weather without a temperature", BarModuleID::weather, value,
            [](auto &c) {
                // Not a number stands for a missing temperature. A dash is shown, but the template
                // stays at two digits, so the item does not change width when a value arrives.
                c.everyday.weather->temperature = std::numeric_limits<double>::quiet_NaN();
                // With the place gone too, the label has neither city nor temperature and goes
                // from the dash straight to the condition.
                c.everyday.place.reset();
            },
            { { Symbol { "cloud.rain" }, Text { "\u2013", "88\u00B0" } },
                "Weather, \u2013, Rain" } },
        { "reminders without access", BarModuleID::reminders, value,
            [](auto &c) { c.everyday.remindersAccess = AgendaAccess::denied; },
            { { Symbol { "list.bullet.circle" } }, "Reminders" } },
        { "reminders with nothing due", BarModuleID::reminders, value,
            [](auto &c) { c.everyday.reminders.clear(); },
            { { Symbol { "list.bullet.circle" } }, "Reminders, nothing due today" } },
        { "one drive", BarModuleID::eject, value,
            [](auto &c) {
                // Keeps the first drive only. A single drive is named in the label and gets no
                // count beside the symbol.
                c.everyday.drives.erase(c.everyday.drives.begin() + 1, c.everyday.drives.end());
            },
            { { Symbol { "eject" } }, "Eject Stick" } },
        { "an invalid colour", BarModuleID::colours, value,
            [](auto &c) { c.everyday.colours = { "blue" }; },
            { { Symbol { "eyedropper" } }, "Colours, pick one from the screen" } },
        { "no countdowns", BarModuleID::countdown, value,
            [](auto &c) { c.everyday.countdowns.clear(); },
            { { Symbol { "hourglass" }, Text { "205 days", "888 days" } },
                "New Year in 205 days" } },
        { "all to-dos done", BarModuleID::todos, value,
            [](auto &c) { c.everyday.todoList->items.resize(0); },
            { { Symbol { "checklist.checked" } }, "To-Dos, nothing left to do" } },
        { "a chosen note that is gone", BarModuleID::notes, glyph,
            [](auto &c) { c.options.everyday.noteID = UUID::random(); },
            { { Symbol { "note.text" } }, "Notes" } },
        { "no place for the sun", BarModuleID::sunMoon, value,
            [](auto &c) { c.everyday.place.reset(); },
            { { Symbol { "sunrise" } }, "Sun and Moon" } },
        { "no headline battery", BarModuleID::deviceBatteries, value,
            [](auto &c) { c.everyday.devices.clear(); },
            { { Symbol { "battery.100percent.circle" } }, "Device Batteries, none connected" } },
        { "an empty shelf", BarModuleID::shelf, value, [](auto &c) { c.everyday.shelf.clear(); },
            { { Symbol { "tray" } }, "Shelf, empty" } },
        { "the date without weekday or week", BarModuleID::date, glyph,
            [](auto &c) {
                // With both options off, the weekday leaves the visible text but stays in the
                // label, while the week number leaves both.
                c.options.everyday.dateShowsWeekday = false;
                c.options.everyday.dateShowsWeek = false;
            },
            { { Text { "Jun 10", "Jun 88" } }, "Wednesday, June 10" } },
    };
    for (const auto &row : rows) {
        auto context = contextFor("en_US");
        row.change(context);
        const auto content = BarItemComposer::compose({ row.id, true, row.style }, context);
        EXPECT_EQ(content, row.expected) << row.name << ": " << content.accessibilityLabel;
    }
}

// The date's texts are kept between redraws: they still turn at midnight, and a clock set back
// across one gets the earlier day again.
TEST_F(BarEverydayItemsTest, TheDateTurnsAtMidnightInEitherDirection)
{
    constexpr double day = 86400;
    // Midnight in the pinned Berlin zone, 22:00 UTC on June 10. Adding 86400 seconds is exact
    // because no clock change falls on these days.
    const Date midnight = IcuCalendar().startOfDay(noon).adding(day);
    const auto dateText = [](Date now) {
        auto context = contextFor("en_US");
        context.now = now;
        const auto content = BarItemComposer::compose({ BarModuleID::date, true, value }, context);
        return std::get<Text>(content.pieces.at(0)).value;
    };
    // The order of these calls is the test: two calls within one day, one across midnight, one
    // back across it, then a jump of two days. A text kept without a check in both directions
    // would fail at the fourth.
    EXPECT_EQ(dateText(midnight.adding(-30)), "Wed, Jun 10 \u00B7 Week 24");
    EXPECT_EQ(dateText(midnight.adding(-1)), "Wed, Jun 10 \u00B7 Week 24");
    EXPECT_EQ(dateText(midnight), "Thu, Jun 11 \u00B7 Week 24");
    EXPECT_EQ(dateText(midnight.adding(-1)), "Wed, Jun 10 \u00B7 Week 24");
    // Week 24 runs from Monday, June 8 to Sunday, June 14, so the number stays while the day
    // changes.
    EXPECT_EQ(dateText(midnight.adding(day)), "Fri, Jun 12 \u00B7 Week 24");
}

TEST(BarEverydayVisibility, OnlyTheEjectItemHidesWithoutDrives)
{
    BarEverydayState state;
    EXPECT_TRUE(BarEverydayVisibility::isHidden(BarModuleID::eject, state));
    // The shelf is empty as well, but an empty shelf is still shown.
    EXPECT_FALSE(BarEverydayVisibility::isHidden(BarModuleID::shelf, state));
    state.drives.emplace_back("/media/stick", "Stick", 1, 2);
    EXPECT_FALSE(BarEverydayVisibility::isHidden(BarModuleID::eject, state));
}

// The system's zone changes while the bar runs (a laptop that travels): the date item shows the
// new zone's day from the first redraw the change causes.
class BarDateZoneChangeTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        // Saved before the first possible skip, since TearDown restores it in either case.
        m_saved.reset(icu::TimeZone::createDefault());
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8("Europe/Berlin")));
        if (std::getenv("TZ"))
            GTEST_SKIP() << "TZ fixes this process's zone";
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon cannot run here";
        // Must come before the connection is opened, so that BusKind::system leads to the private
        // bus and not to the machine's own.
        bus.exportAsSystemBus();
        timedated = DBusConnection::open(BusKind::system);
        ASSERT_TRUE(timedated);
        // The test takes the name of the system's time service, so its signals come from the
        // expected sender. sd_bus_request_name returns a negative error code on failure, hence the
        // check for zero or more.
        const auto owned = timedated->performAndWait([](sd_bus *connection) {
            return sd_bus_request_name(connection, "org.freedesktop.timedate1", 0);
        });
        ASSERT_TRUE(owned && *owned >= 0);
        std::filesystem::create_directories(etc);
    }

    void TearDown() override { icu::TimeZone::setDefault(*m_saved); }

    void announce(const char *zone)
    {
        // Sends what the real service sends when the zone is set. After the signature come the
        // interface name, a dictionary with one entry whose variant holds a string, and an empty
        // list of invalidated properties, the closing 0.
        timedated->performAndWait([zone](sd_bus *connection) {
            return sd_bus_emit_signal(connection, "/org/freedesktop/timedate1",
                "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as",
                "org.freedesktop.timedate1", 1, "Timezone", "s", zone, 0);
        });
    }

    void linkZone(const std::string &zone)
    {
        // The link is made under another name and then renamed over the old one. Creating it in
        // place would fail if localtime already existed, and the rename means that localtime is
        // never absent in between.
        std::filesystem::create_symlink("/usr/share/zoneinfo/" + zone, etc / "localtime.new");
        std::filesystem::rename(etc / "localtime.new", etc / "localtime");
    }

    // Declared before the connection, so it is destroyed after it and the connection does not
    // outlive its bus.
    test::PrivateBus bus;
    std::shared_ptr<DBusConnection> timedated;
    std::filesystem::path etc = test::testHome() / "etc";

private:
    std::unique_ptr<icu::TimeZone> m_saved;
};

TEST_F(BarDateZoneChangeTest, TheDateItemSeesTheNewZoneAtOnce)
{
    // 2026-06-10 20:00 UTC: Wednesday evening in Berlin and Los Angeles, Thursday in Tokyo.
    const Date evening = noon.adding(8 * 3600);
    // Composes the item anew on each call with the moment unchanged, so a different day can only
    // come from the zone.
    const auto dateText = [evening] {
        auto context = contextFor("en_US");
        context.now = evening;
        const auto content = BarItemComposer::compose({ BarModuleID::date, true, value }, context);
        return std::get<Text>(content.pieces.at(0)).value;
    };
    // This first call also fills the kept date texts for Berlin. Without it, the later checks
    // would not show that kept texts are given up when the zone changes.
    ASSERT_EQ(dateText(), "Wed, Jun 10 \u00B7 Week 24");
    TimeZoneChangeWatch watch(etc, DBusConnection::open(BusKind::system));
    std::vector<std::string> redrawn;
    // The text is composed inside the callback, so the process's zone must already be the new one
    // when subscribers are called.
    auto subscription = watch.subscribe([&] { redrawn.push_back(dateText()); });

    announce("Asia/Tokyo");
    ASSERT_TRUE(runUntil([&] { return !redrawn.empty(); }, std::chrono::seconds(1)));
    EXPECT_EQ(redrawn.back(), "Thu, Jun 11 \u00B7 Week 24");

    // Emptied so that the next wait ends with a new redraw and not with the one left from Tokyo.
    redrawn.clear();
    // This change arrives through the link alone, with no signal on the bus, so both ways of
    // noticing a new zone are covered.
    linkZone("America/Los_Angeles");
    ASSERT_TRUE(runUntil([&] { return !redrawn.empty(); }, std::chrono::seconds(1)));
    EXPECT_EQ(redrawn.back(), "Wed, Jun 10 \u00B7 Week 24");
    // Berlin and Los Angeles show the same day here, so the date text alone would not tell them
    // apart; the zone's name does.
    EXPECT_EQ(TimeZones::current(), "America/Los_Angeles");
}

} // namespace
} // namespace tarnwick
