/*
 * Pins the catalogue of bar modules: identifiers, styles, labels, groups, permissions, texts and
 * the availability rules. Most tests go through allCases and compare each module with a rule plus
 * a short list of exceptions, so a new module must either fit the rule or be added to the
 * exceptions. A few records are also checked word for word. The availability test switches off one
 * flag at a time to show that it affects its own module and no other.
 */
#include <TarnwickBarCore/Everyday/BarEverydayCatalogue.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>

#include <gtest/gtest.h>

#include <set>

using namespace tarnwick;
using enum BarModuleID;

namespace {

TEST(BarModuleCatalogue, IdentifiersMatchTheirRawValuesExactly)
{
    // Adding or removing a module changes this count, and the 13 short labels below may have to
    // change with it.
    EXPECT_EQ(allCases<BarModuleID>().size(), 34u);
    for (const auto id : allCases<BarModuleID>())
        EXPECT_EQ(fromString<BarModuleID>(toString(id)), id);
    EXPECT_EQ(toString(keepAwake), "keepAwake");
    // Parsing is exact: a capital, a space at either end, the name of a style and an empty text
    // are all refused.
    for (const auto text : { "Overview", " overview", "overview ", "valueAndGraph", "" })
        EXPECT_FALSE(fromString<BarModuleID>(text)) << text;
}

TEST(BarModuleCatalogue, EveryModuleHasARecordOfItsOwnWithStylesToChooseFrom)
{
    for (const auto id : allCases<BarModuleID>()) {
        const BarModuleInfo record(id);
        EXPECT_EQ(record.id, id);
        EXPECT_FALSE(record.styles.empty()) << toString(id);
        // Building a record from an identifier and asking info() for it must give equal records.
        EXPECT_EQ(record, info(id));
        // This symbol marks the placeholder that BarEverydayCatalogue gives for a module it
        // doesn't hold, so finding it here would mean a module has no record of its own.
        EXPECT_NE(record.symbol, "questionmark") << toString(id);
    }
}

TEST(BarModuleCatalogue, DefaultStylesAreTheFirstOffered)
{
    // Modules that start as a bare glyph. Of the rest, cpu starts with value and graph together
    // and the others with the value alone, so a new module that opens as a glyph belongs in this
    // set.
    const std::set<BarModuleID> glyphFirst { overview, nowPlaying, eject, wifi, keepAwake,
        appearance, notes, vpn };
    for (const auto id : allCases<BarModuleID>()) {
        const auto expected = glyphFirst.contains(id) ? BarItemStyle::glyph
            : id == cpu                               ? BarItemStyle::valueAndGraph
                                                      : BarItemStyle::value;
        EXPECT_EQ(info(id).defaultStyle(), expected) << toString(id);
    }
    // These four offer no other style, while overview, nowPlaying, eject and wifi are checked only
    // for their default.
    for (const auto id : { keepAwake, appearance, notes, vpn })
        EXPECT_EQ(info(id).styles, std::vector { BarItemStyle::glyph }) << toString(id);
    EXPECT_EQ(info(date).styles, std::vector { BarItemStyle::value });
}

TEST(BarModuleCatalogue, ExactlyTheModulesOfferingLabelledHaveAShortLabel)
{
    int labelled = 0;
    for (const auto id : allCases<BarModuleID>()) {
        // Works both ways: a module that offers the labelled style without a label fails, and so
        // does a label on a module that doesn't offer the style.
        EXPECT_EQ(info(id).offers(BarItemStyle::labelled), shortLabel(id).has_value())
            << toString(id);
        labelled += shortLabel(id).has_value();
    }
    EXPECT_EQ(labelled, 13);
    EXPECT_EQ(shortLabel(memory), "RAM");
    EXPECT_EQ(shortLabel(ping), "LAT");
    EXPECT_FALSE(shortLabel(overview));
}

TEST(BarModuleCatalogue, GroupsAndPermissionsThatAreEasyToGetWrong)
{
    for (const auto id : { deviceBatteries, eject, appearance, ping, vpn, wifi, uptime })
        EXPECT_EQ(info(id).group, BarModuleGroup::system) << toString(id);
    EXPECT_EQ(info(date).group, BarModuleGroup::family);
    EXPECT_EQ(info(notes).group, BarModuleGroup::everyday);
    EXPECT_EQ(info(docker).group, BarModuleGroup::developer);
    for (const auto id : allCases<BarModuleID>()) {
        const auto expected = id == calendar ? std::optional(BarPermission::calendar)
            : id == reminders                ? std::optional(BarPermission::reminders)
                                             : std::nullopt;
        EXPECT_EQ(info(id).permission, expected) << toString(id);
    }
    EXPECT_EQ(title(BarPermission::reminders), "Reminders access");
    // The order matters here, not just the contents. The extra parentheses keep the macro from
    // splitting the list at its commas.
    EXPECT_EQ(groupDisplayOrder,
        (std::array { BarModuleGroup::system, BarModuleGroup::developer, BarModuleGroup::family,
            BarModuleGroup::everyday }));
    // The title shown differs from the identifier, so neither can be derived from the other.
    EXPECT_EQ(title(BarModuleGroup::family), "Glance");
}

TEST(BarModuleCatalogue, RecordsCarryTheirTextsAndColours)
{
    const BarModuleInfo overviewRecord(overview);
    EXPECT_EQ(overviewRecord.title, "Overview");
    EXPECT_EQ(overviewRecord.summary, "Processor, memory and disk side by side in one item");
    EXPECT_EQ(overviewRecord.symbol, "gauge.with.dots.needle.33percent");
    EXPECT_EQ(overviewRecord.color, 0x646D7Au);
    EXPECT_EQ(overviewRecord.tagline(), "Main figures in one item");
    EXPECT_EQ(info(network).summary, "How fast you're downloading and uploading");
    EXPECT_EQ(info(aiUsage).tagline(), "Your AI tools' limits");
    EXPECT_EQ(info(uptime).color, 0x978365u);
    EXPECT_EQ(info(colours).tagline(), "Pick and copy a colour");
}

TEST(BarEverydayCatalogue, GivesTheEverydayRowsAndAPlaceholderForOtherModules)
{
    EXPECT_EQ(BarEverydayCatalogue::info(reminders),
        BarModuleInfo(reminders, "Reminders", "What's due today in Reminders",
            "list.bullet.circle", 0x0A84FF, BarModuleGroup::everyday,
            { BarItemStyle::value, BarItemStyle::glyph }, BarPermission::reminders));
    // The processor is not an everyday module, so it gets the placeholder: its identifier as
    // title, an empty summary and the glyph as its only style.
    EXPECT_EQ(BarEverydayCatalogue::info(cpu),
        BarModuleInfo(cpu, "cpu", "", "questionmark", 0x646D7A, BarModuleGroup::system,
            { BarItemStyle::glyph }, std::nullopt));
}

TEST(BarItemStyle, PredicatesFollowTheStyleTable)
{
    struct Row
    {
        BarItemStyle style;
        bool value;
        bool graph;
        bool data;
    };
    // A style shows data when it shows a value or a graph, so only the glyph row is false
    // throughout.
    for (const auto &row : { Row { BarItemStyle::glyph, false, false, false },
             Row { BarItemStyle::value, true, false, true },
             Row { BarItemStyle::graph, false, true, true },
             Row { BarItemStyle::valueAndGraph, true, true, true },
             Row { BarItemStyle::labelled, true, false, true } }) {
        EXPECT_EQ(showsValue(row.style), row.value) << toString(row.style);
        EXPECT_EQ(showsGraph(row.style), row.graph) << toString(row.style);
        EXPECT_EQ(showsData(row.style), row.data) << toString(row.style);
    }
    EXPECT_EQ(title(BarItemStyle::valueAndGraph), "Both");
}

TEST(BarModuleAvailability, EachFlagGatesItsModuleAndGivesItsReason)
{
    struct Row
    {
        BarModuleID id;
        // A pointer to member lets one loop clear a different flag for each row.
        bool BarModuleAvailability::*flag;
        std::optional<std::string_view> reason;
    };
    const Row rows[] {
        { battery, &BarModuleAvailability::hasBattery, "This computer has no battery" },
        { gpu, &BarModuleAvailability::reportsGPU,
            "This computer's graphics don't report how busy they are" },
        { sensors, &BarModuleAvailability::hasSensors, "This computer's sensors can't be read" },
        { weather, &BarModuleAvailability::hasWeatherKit, std::nullopt },
        { wifi, &BarModuleAvailability::hasWiFi, "This computer has no Wi-Fi" },
    };
    for (const auto &row : rows) {
        // Starts with everything available and clears one flag, so any other module that turns
        // unavailable is caught by the inner loop.
        auto lacking = BarModuleAvailability::all();
        lacking.*row.flag = false;
        EXPECT_FALSE(lacking.isAvailable(row.id)) << toString(row.id);
        // Weather is the one row without a reason: it becomes unavailable, yet no text explains
        // why.
        EXPECT_EQ(lacking.reason(row.id), row.reason) << toString(row.id);
        EXPECT_NE(lacking, BarModuleAvailability::all());
        for (const auto id : allCases<BarModuleID>()) {
            EXPECT_EQ(lacking.isAvailable(id), id != row.id) << toString(id);
            if (id != row.id) {
                EXPECT_FALSE(lacking.reason(id)) << toString(id);
            }
        }
    }
    // Default availability still offers modules that no flag governs, such as eject and date.
    const BarModuleAvailability none;
    for (const auto id : { deviceBatteries, eject, date })
        EXPECT_TRUE(none.isAvailable(id));
    EXPECT_FALSE(none.allowsWeather(weather));
    // The weather question concerns the weather module alone, so another module passes even here.
    EXPECT_TRUE(none.allowsWeather(battery));
    EXPECT_TRUE(BarModuleAvailability::all().allowsWeather(weather));
}

} // namespace
