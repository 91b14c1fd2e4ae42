/*
 * Checks the functions that turn everyday module data into symbols, short item texts and spoken
 * labels. They are called directly with fixed dates, locales and calendars, so no hub, clock or
 * engine takes part. The cases concentrate on edges: values out of range, unreadable input, ties,
 * empty lists and the switch from singular to plural.
 */
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Role = AccessoryBattery::Part::Role;

// 2026-06-10 12:00:00 UTC, a Wednesday.
constexpr Date noon { 1781092800 };
// 2027-01-01 09:00:00 UTC.
constexpr Date newYearMorning { 1798794000 };

// Uses the name as the identifier too, so two devices in one test need different names to be told
// apart.
AccessoryBattery device(std::string name, std::vector<AccessoryBattery::Part> parts,
    AccessoryBatteryKind kind = AccessoryBatteryKind::mouse)
{
    return { name, name, kind, std::move(parts) };
}

// The day is plain text in year-month-day form and isn't checked here, which lets a test pass an
// unreadable one.
SharedCountdown countdown(std::string title, std::string day)
{
    return { UUID::random(), std::move(title), std::move(day), false, std::nullopt, std::nullopt,
        noon };
}

TEST(BarAppearanceText, SymbolsLabelsAndScript)
{
    EXPECT_EQ(BarAppearanceText::symbol(true), "moon");
    EXPECT_EQ(BarAppearanceText::symbol(false), "sun.max");
    EXPECT_EQ(BarAppearanceText::label(true, false), "Dark mode, click for light mode");
    EXPECT_EQ(BarAppearanceText::label(false, false), "Light mode, click for dark mode");
    // When switching is refused, the label reports that instead of the mode, even though dark is
    // passed as true.
    EXPECT_EQ(BarAppearanceText::label(true, true),
        "Appearance: the system doesn't let Tarnwick Pennant switch it");
    EXPECT_EQ(BarAppearanceText::script(true),
        "tell application \"System Events\" to tell appearance preferences to set dark mode to "
        "true");
    EXPECT_TRUE(BarAppearanceText::script(false).ends_with(" to false"));
}

TEST(BarColourText, HexCapsRoundsAndReadsBack)
{
    // Each part is capped to the range 0 to 1, then scaled to 255 and rounded: 1.2 becomes FF,
    // -0.1 becomes 00, and 0.5 gives 127.5, which rounds up to 128 or 80.
    EXPECT_EQ(BarColourText::hex(1.2, -0.1, 0.5), "#FF0080");
    EXPECT_EQ(BarColourText::hex(1.0, 0.5, 0.0), "#FF8000");
    // Reading accepts lower case and a missing hash sign. The value 80 comes back as 128/255, not
    // as the 0.5 that might have produced it.
    const auto components = BarColourText::components("ff0080");
    ASSERT_TRUE(components);
    EXPECT_EQ(*components, (BarColourText::Components { 1.0, 0.0, 128 / 255.0 }));
    // Five digits are too few, and G isn't a hexadecimal digit; both give no result, not a partial
    // colour.
    EXPECT_FALSE(BarColourText::components("#12345"));
    EXPECT_FALSE(BarColourText::components("#GG0000"));

    // The first entry is the latest. It is trimmed, capitalised and given its hash sign.
    EXPECT_EQ(BarColourText::latest({ " #1e90ff ", "#000000" }), "#1E90FF");
    // An unreadable first entry gives nothing; the readable second one isn't used in its place.
    EXPECT_FALSE(BarColourText::latest({ "blue", "#000000" }));
    EXPECT_FALSE(BarColourText::latest({}));
    EXPECT_EQ(BarColourText::label({ "1e90ff" }), "Colours, the latest #1E90FF");
    EXPECT_EQ(BarColourText::label({}), "Colours, pick one from the screen");
}

TEST(BarCountdownText, HeadlineIsTheSoonestUpcomingElseNewYear)
{
    const auto calendar = IcuCalendar::gregorian("Europe/Berlin");
    const auto past = countdown("Holiday", "2026-05-01");
    const auto soon = countdown("Trip", "2026-06-12");
    const auto later = countdown("Party", "2026-08-01");
    const auto broken = countdown("Broken", "someday");

    // From 10 June to 12 June is two days. The past and the unreadable countdown are passed over,
    // whatever their position in the list.
    EXPECT_EQ(BarCountdownText::headline({ later, past, soon, broken }, noon, calendar),
        (BarCountdownText::Target { "Trip", 2, false }));
    // With nothing upcoming, New Year steps in: 20 days left in June, 184 from July to December
    // and one more to reach 1 January make 205.
    EXPECT_EQ(BarCountdownText::headline({ past }, noon, calendar),
        (BarCountdownText::Target { "New Year", 205, true }));
    // On 1 January itself the count is 0; it doesn't jump ahead to the next year.
    EXPECT_EQ(BarCountdownText::headline({}, newYearMorning, calendar),
        (BarCountdownText::Target { "New Year", 0, true }));

    const auto rows
        = BarCountdownText::rows({ past, later, broken, soon }, noon, calendar, "en_US");
    // Four go in and three come out, as the unreadable one gets no row. Upcoming rows come first,
    // the soonest at the top, and the past one goes last.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].first.title, "Trip");
    EXPECT_EQ(rows[0].second, "2 days to go");
    EXPECT_EQ(rows[2].first.title, "Holiday");
    EXPECT_EQ(BarCountdownText::dateText(soon, noon, calendar, "en_US"), "Jun 12, 2026");
    // A day that can't be read is shown as it was written.
    EXPECT_EQ(BarCountdownText::dateText(broken, noon, calendar, "en_US"), "someday");
}

TEST(BarCountdownText, DaysAndLabels)
{
    struct Row
    {
        std::int64_t days;
        const char *daysText;
        const char *label;
    };
    // Negative counts are treated as today. One day has its own wording in the label, and larger
    // numbers get the locale's grouping, as in 1,200.
    const Row rows[] {
        { -3, "Today", "Trip is today" },
        { 0, "Today", "Trip is today" },
        { 1, "1 day", "Trip is tomorrow" },
        { 2, "2 days", "Trip in 2 days" },
        { 1200, "1,200 days", "Trip in 1,200 days" },
    };
    for (const auto &row : rows) {
        EXPECT_EQ(BarCountdownText::daysText(row.days, "en_US"), row.daysText) << row.days;
        EXPECT_EQ(BarCountdownText::label("Trip", row.days, "en_US"), row.label) << row.days;
    }
}

TEST(BarDateText, ItemTextAndLabelInTheLocalesOrder)
{
    const auto us = IcuCalendar({ .timeZone = "Europe/Berlin", .locale = "en_US" });
    const auto de = IcuCalendar({ .timeZone = "Europe/Berlin", .locale = "de_DE" });
    // Noon UTC is 14:00 in Berlin, so the zone doesn't change the date. With both flags off, as on
    // the next line, the weekday and the week disappear.
    EXPECT_EQ(BarDateText::itemText(noon, true, true, "en_US", us), "Wed, Jun 10 \u00B7 Week 24");
    EXPECT_EQ(BarDateText::itemText(noon, false, false, "en_US", us), "Jun 10");
    // The locale sets the names and the order of the date, while the word Week stays English.
    EXPECT_EQ(BarDateText::itemText(noon, true, true, "de_DE", de), "Mi., 10. Juni \u00B7 Week 24");
    EXPECT_EQ(BarDateText::label(noon, true, "en_US", us), "Wednesday, June 10, week 24");
    EXPECT_EQ(BarDateText::label(noon, false, "de_DE", de), "Mittwoch, 10. Juni");
    EXPECT_EQ(BarDateText::monthTitle(noon, "en_US", us), "June 2026");
}

TEST(BarDateText, WeeksFollowTheCalendarsRules)
{
    // 2027-01-01 is a Friday: week 1 in the US, week 53 of 2026 by the ISO rule.
    const auto us = IcuCalendar({ .timeZone = "Europe/Berlin", .locale = "en_US" });
    const auto de = IcuCalendar({ .timeZone = "Europe/Berlin", .locale = "de_DE" });
    EXPECT_EQ(BarDateText::weekNumber(newYearMorning, us), 1);
    EXPECT_EQ(BarDateText::weekNumber(newYearMorning, de), 53);
    EXPECT_EQ(BarDateText::weekText(newYearMorning, de), "Week 53");

    // Seven months after June 2026 is January 2027. Its first row holds Friday 1 January and still
    // belongs to week 53; the row after it is week 1.
    const auto [grid, numbers] = BarDateText::weekNumbers(noon, 7, de);
    EXPECT_EQ(grid.month, de.date(2027, 1, 1));
    ASSERT_EQ(numbers.size(), grid.weeks.size());
    EXPECT_EQ(numbers.front(), 53);
    EXPECT_EQ(numbers[1], 1);

    const auto midnight = BarDateText::nextMidnight(noon, de);
    EXPECT_EQ(midnight, de.date(2026, 6, 11));
}

TEST(BarDeviceBatteryText, HeadlineIsTheLowestDeviceFirstOnTies)
{
    // Mouse and keyboard both stand at 40 percent to create a tie, while every part of the earbuds
    // is above that.
    const auto mouse = device("Mouse", { { Role::main, 40, false } });
    const auto keyboard
        = device("Keyboard", { { Role::main, 40, true } }, AccessoryBatteryKind::keyboard);
    const auto buds = device("Buds",
        { { Role::left, 80, false }, { Role::right, 75, false },
            { Role::chargingCase, 50, false } },
        AccessoryBatteryKind::earbuds);
    const auto unread = device("Unread", {});

    // Between equal levels the headline takes the device that comes first in the list, here the
    // mouse. The label check below has the keyboard first and so names the keyboard.
    EXPECT_EQ(BarDeviceBatteryText::headline({ buds, mouse, keyboard })->name, "Mouse");
    EXPECT_FALSE(BarDeviceBatteryText::headline({ unread }));
    EXPECT_EQ(BarDeviceBatteryText::item({ buds, mouse }),
        (BarSymbolAndText {
            std::string(AccessoryBatteryKinds::symbolName(AccessoryBatteryKind::mouse)), "40%" }));
    // A device without any reading can't be the headline, so the item falls back to a general
    // symbol with no text.
    EXPECT_EQ(BarDeviceBatteryText::item({ unread }),
        (BarSymbolAndText { "battery.100percent.circle", std::nullopt }));
    EXPECT_EQ(BarDeviceBatteryText::label({ keyboard, mouse }), "Keyboard 40%, charging");
    EXPECT_EQ(BarDeviceBatteryText::label({}), "Device Batteries, none connected");
    // Several parts are named and separated by two spaces; a single main part needs no name.
    EXPECT_EQ(BarDeviceBatteryText::levelsText(buds), "Left 80%  Right 75%  Case 50%");
    EXPECT_EQ(BarDeviceBatteryText::levelsText(mouse), "40%");
    EXPECT_EQ(BarDeviceBatteryText::levelsText(unread), "");

    // Here the tie doesn't follow the list: the mouse is passed before the keyboard but comes out
    // after it. Devices without a reading go last.
    const auto sorted = BarDeviceBatteryText::sorted({ unread, buds, mouse, keyboard });
    std::vector<std::string> names;
    for (const auto &each : sorted)
        names.push_back(each.name);
    EXPECT_EQ(names, (std::vector<std::string> { "Keyboard", "Mouse", "Buds", "Unread" }));
}

TEST(BarDeviceBatteryText, SymbolByLevel)
{
    struct Row
    {
        std::int64_t percent;
        bool charging;
        const char *symbol;
    };
    // The level goes to the nearest quarter: 12/25 is 0.48 and gives 0, 13/25 is 0.52 and gives
    // 25, 87/25 is 3.48 and gives 75. Charging wins over the level, so 5 percent shows the full
    // battery with a bolt.
    const Row rows[] {
        { -4, false, "battery.0percent" },
        { 12, false, "battery.0percent" },
        { 13, false, "battery.25percent" },
        { 37, false, "battery.25percent" },
        { 38, false, "battery.50percent" },
        { 63, false, "battery.75percent" },
        { 87, false, "battery.75percent" },
        { 88, false, "battery.100percent" },
        { 5, true, "battery.100percent.bolt" },
    };
    for (const auto &row : rows)
        EXPECT_EQ(BarDeviceBatteryText::symbol(row.percent, row.charging), row.symbol)
            << row.percent;
}

TEST(BarEjectText, CountsOnlyFromTwoDrives)
{
    // The two numbers are free and total bytes. Sizes are shown in decimal units, so 1,500,000,000
    // bytes read as 1.5 GB.
    const ExternalDrive stick("/media/stick", "Stick", 1'500'000'000, 64'000'000'000);
    const ExternalDrive empty("/media/empty", "Empty", 0, 0);
    // A single drive shows the symbol alone, as a count of one would say nothing more.
    EXPECT_EQ(BarEjectText::item({ stick }), (BarSymbolAndText { "eject", std::nullopt }));
    EXPECT_EQ(
        BarEjectText::item({ stick, stick, stick }, "en_US"), (BarSymbolAndText { "eject", "3" }));
    EXPECT_EQ(BarEjectText::label({}), "Eject, no drives");
    EXPECT_EQ(BarEjectText::label({ stick }), "Eject Stick");
    EXPECT_EQ(BarEjectText::label({ stick, stick, stick }), "Eject, 3 drives");
    EXPECT_EQ(BarEjectText::driveText(stick, "en_US"), "1.5 GB free of 64 GB");
    // With a total of zero there is no size to report, so the text is empty instead of "0 of 0".
    EXPECT_EQ(BarEjectText::driveText(empty, "en_US"), "");
}

} // namespace
} // namespace tarnwick
