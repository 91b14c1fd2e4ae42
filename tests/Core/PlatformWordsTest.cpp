/*
 * Gathers the texts that the core's tables show on screen and fails for each word that belongs to
 * the other platform. coreTexts walks the enumerations and adds some notes by hand, pairing each
 * text with its source so a failure says where to look. The word check comes from the test support
 * and has a table test of its own here, because a check that found nothing would let the main test
 * pass. The remaining tests pin the platform's own words and the way texts are joined from them.
 */
#include <Support/OtherPlatformWords.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickBarCore/Items/BarClickRules.h>
#include <TarnwickBarCore/Settings/BarAIUsageSettingsModel.h>
#include <TarnwickBarCore/Settings/BarCalendarAccessModel.h>
#include <TarnwickBarCore/Settings/BarDeveloperNotesModel.h>
#include <TarnwickBarCore/Settings/BarEnumeration.h>
#include <TarnwickBarCore/Settings/BarGitSettingsModel.h>
#include <TarnwickBarCore/Settings/BarModuleBlurbs.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickBarCore/Settings/BarModuleOptionsModel.h>
#include <TarnwickBarCore/Settings/BarOnlineWords.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarnwick {
namespace {

// Every text the core's tables hand to the screen, each with where it comes from.
std::vector<std::pair<std::string, std::string>> coreTexts()
{
    // Pairs of source and text. Sources may repeat, as with "group title", since they serve only
    // the failure message.
    std::vector<std::pair<std::string, std::string>> texts;
    // Copies the text into the list, so a view of a temporary string is fine as long as it lives
    // through the call.
    const auto add = [&texts](std::string where, std::string_view text) { texts.emplace_back(std::move(where), text); };
    // A default availability, asked below for the reason a module can't be used; modules for which
    // it gives no reason add no text.
    const BarModuleAvailability nothing {};
    for (const BarModuleID id : allCases<BarModuleID>()) {
        const std::string name(toString(id));
        const BarModuleInfo &module = info(id);
        add(name + " title", module.title);
        add(name + " summary", module.summary);
        add(name + " tagline", module.tagline());
        add(name + " blurb", blurb(id));
        add(name + " hint", BarClickRules::hint(id));
        // Optional texts are added only when present, so the number of entries per module varies
        // from five upwards.
        if (const auto label = shortLabel(id))
            add(name + " short label", *label);
        if (const auto note = BarModuleOptionsModel::note(id))
            add(name + " options note", *note);
        if (const auto reason = nothing.reason(id))
            add(name + " unavailable", *reason);
    }
    for (const BarModuleGroup group : allCases<BarModuleGroup>())
        add("group title", title(group));
    for (const BarItemStyle style : allCases<BarItemStyle>()) {
        add("style title", title(style));
        add("style summary", summary(style));
    }
    for (const BarPermission permission : allCases<BarPermission>())
        add("permission", title(permission));
    // Listed by hand, unlike the enumerations above: a new access value has to be added here or
    // its texts go unchecked.
    for (const AgendaAccess access : { AgendaAccess::unknown, AgendaAccess::notAsked, AgendaAccess::denied, AgendaAccess::granted }) {
        const auto model = BarCalendarAccessModel::make(access, {});
        add("calendar access", model.detail);
        if (model.button)
            add("calendar access button", *model.button);
    }
    // Both flags vary, giving four labels, as the text may depend on the two together.
    for (const bool dark : { false, true })
        for (const bool denied : { false, true })
            add("appearance label", BarAppearanceText::label(dark, denied));
    add("servers note", BarDevServersSettingsModel::note);
    add("docker note", BarDockerSettingsText::note);
    add("vpn note", BarNetworkNotes::vpn);
    add("wifi note", BarNetworkNotes::wifi);
    // The online texts depend on what is available, so they are gathered twice: once with
    // everything and once without WeatherKit.
    BarModuleAvailability withoutWeather = BarModuleAvailability::all();
    withoutWeather.hasWeatherKit = false;
    for (const auto &availability : { BarModuleAvailability::all(), withoutWeather }) {
        add("ping note", BarOnlineWords::pingNote(availability));
        for (const auto &module : BarOnlineWords::modules(availability))
            add("what goes online", module.detail);
    }
    // The constants from here on belong to no enumeration; a new one of this kind is checked only
    // if it is added by hand.
    add("git note", BarGitSettingsModel::note);
    add("AI tools heading", BarAIUsageSettingsModel::toolsHeading);
    add("AI tools none", BarAIUsageSettingsModel::noneDetail);
    return texts;
}

TEST(PlatformWords, NoCoreTextHoldsTheOtherPlatformsWords)
{
    const auto texts = coreTexts();
    // Guards against an empty or shrunken list, for which the loop below would pass without
    // checking anything.
    ASSERT_GT(texts.size(), 200u);
    for (const auto &[where, text] : texts)
        for (const std::string &word : test::otherPlatformWordsIn(text))
            ADD_FAILURE() << where << ": \"" << text << "\" holds " << word;
}

// Pins the key names and the weather source exactly. The credit is only searched for its source
// and its licence, so its wording may change while both stay named.
TEST(PlatformWords, TheTableItselfSaysThingsAsTheyAreHere)
{
    EXPECT_EQ(PlatformWords::commandKey.view(), "Ctrl");
    EXPECT_EQ(PlatformWords::optionKey.view(), "Alt");
    EXPECT_EQ(PlatformWords::weatherSource.view(), "MET Norway");
    EXPECT_NE(PlatformWords::weatherCredit.view().find("MET Norway"), std::string_view::npos);
    EXPECT_NE(PlatformWords::weatherCredit.view().find("CC BY 4.0"), std::string_view::npos);
    // These words may be reworded freely, provided that they pass the same check as the core's
    // texts.
    for (const std::string_view word : { PlatformWords::thisComputer.view(), PlatformWords::yourComputerAtStart.view(),
             PlatformWords::theSystem.view(), PlatformWords::fileManager.view(), PlatformWords::desktopSettings.view(),
             PlatformWords::startupPrograms.view(), PlatformWords::weatherService.view(), PlatformWords::placeSent.view() })
        EXPECT_TRUE(test::otherPlatformWordsIn(word).empty()) << word;
}

// Parts are joined with nothing between them, so spaces belong to the parts: "Keep " brings its
// own, while "’s sensors" must follow its word directly.
TEST(PlatformWords, JoinedTextsKeepEveryPartInOrder)
{
    constexpr std::string_view joined = platformText<"Keep ", PlatformWords::yourComputer, " awake">;
    // Checked at compile time, which also proves that the joined text is a constant.
    static_assert(joined == "Keep your computer awake");
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // template list.
    EXPECT_EQ((platformText<PlatformWords::thisComputerAtStart, "’s sensors">), "This computer’s sensors");
    EXPECT_EQ((platformText<"">), "");
}

TEST(PlatformWords, TheWordCheckCatchesEachKindOfSlip)
{
    // The true rows hold a slip, the false rows come close without one. "Machines and macros"
    // guards against matching mac inside longer words, and the last row shows that the names
    // Marram and Jetty are not flagged just for appearing.
    const std::pair<std::string_view, bool> cases[] = {
        { "Read on this Mac", true },
        { "Your Mac’s figures", true },
        { "Show in Finder", true },
        { "\u2318-drag the item", true },
        { "Option-click the item", true },
        { "From Apple Weather", true },
        { "Machines and macros are fine", false },
        { "Ctrl-drag the item on this computer", false },
        { "Your to-dos are shared with Tarnwick Marram and Jetty", true },
        { "They're on Orrery's and the Jetty's shelf too", true },
        { "Shared with Marram and Jetty, and your other Tarnwick apps", false },
    };
    // Compares only whether something was found, not which word or how many.
    for (const auto &[text, flagged] : cases)
        EXPECT_EQ(!test::otherPlatformWordsIn(text).empty(), flagged) << text;
}

} // namespace
} // namespace tarnwick
