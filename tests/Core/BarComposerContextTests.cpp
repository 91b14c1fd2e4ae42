/*
 * Pins down how text is shortened for display and what the bar's state values hold before anything
 * has loaded. The shortening tests pass a character limit and compare the exact result, while the
 * state tests compare freshly built values with changed ones, so a field left out of equality
 * shows up as a failure.
 */
#include <TarnwickBarCore/Items/BarComposerContext.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(BarComposeShortenedText, CutsLongTextsToTheLimitWithAnEllipsis)
{
    const std::string title = "Quarterly planning with the whole team";
    // The ellipsis counts towards the limit: 21 characters are kept and the ellipsis is the 22nd.
    EXPECT_EQ(shortenedText(title, 22), "Quarterly planning wi\u2026");
    // The cut lands after a blank, which is trimmed before the ellipsis.
    EXPECT_EQ(shortenedText("Standup and review of x", 13), "Standup and\u2026");
    EXPECT_EQ(shortenedText("  Standup \n", 22), "Standup");
    EXPECT_EQ(shortenedText("Standup", 7), "Standup");
    // At least one character survives, so a limit of 1 gives a result of two.
    EXPECT_EQ(shortenedText("Standup", 1), "S\u2026");
    EXPECT_EQ(shortenedText("", 5), "");
}

TEST(BarComposeShortenedText, CountsUserPerceivedCharacters)
{
    // Each flag and each accented letter is one character, however many bytes it takes.
    const std::string flags = "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EC\U0001F1E7";
    EXPECT_EQ(shortenedText(flags, 3), flags);
    EXPECT_EQ(shortenedText(flags, 2), "\U0001F1E9\U0001F1EA\u2026");
    // The combining accent joins the e before it, so six code points count as five characters and
    // nothing is cut.
    EXPECT_EQ(shortenedText("Cafe\u0301s", 5), "Cafe\u0301s");
}

TEST(BarComposerStates, EmptyStatesAndFieldByFieldEquality)
{
    const BarEverydayState empty;
    // The default status is known although no place is set, so the status alone does not prove
    // that a place exists.
    EXPECT_EQ(empty.placeStatus, BarPlaceStatus::known);
    EXPECT_FALSE(empty.place.has_value());
    EXPECT_EQ(empty.weatherStatus, BarWeatherStatus::waiting);
    EXPECT_EQ(empty.remindersAccess, AgendaAccess::unknown);

    BarEverydayState refused;
    refused.refused.insert("disk4");
    EXPECT_NE(refused, empty);

    const BarResolvedPlace here { "Oslo", 59.9, 10.7, "Europe/Oslo" };
    auto elsewhere = here;
    elsewhere.timeZone = "Europe/Berlin";
    EXPECT_NE(here, elsewhere);

    const BarFamilyState family;
    EXPECT_EQ(family.calendarAccess, AgendaAccess::unknown);
    BarFamilyState playing;
    playing.nowPlaying = BarNowPlaying { "Song", std::nullopt, std::nullopt, true };
    EXPECT_NE(playing, family);
}

TEST(BarComposerStates, SamplePlaceIsSanFrancisco)
{
    const auto &sample = BarResolvedPlace::sample();
    EXPECT_EQ(sample.name, "San Francisco");
    EXPECT_NEAR(sample.latitude, 37.775, 0.01);
    EXPECT_NEAR(sample.longitude, -122.419, 0.01);
    EXPECT_EQ(sample.timeZone, "America/Los_Angeles");
}

} // namespace
} // namespace tarnwick
