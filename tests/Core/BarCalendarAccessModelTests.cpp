/*
 * Checks the calendar access row in the settings: its button, its action and its detail line,
 * worked out from what the feed knows and what the system reports.
 */
#include <TarnwickBarCore/Settings/BarCalendarAccessModel.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Action = BarCalendarAccessModel::Action;

struct AccessCase
{
    AgendaAccess feed;
    AgendaAccess system;
    std::optional<std::string> button;
    bool prominent;
    Action action;
};

TEST(BarCalendarAccessModel, RowFollowsTheAccess)
{
    // A feed that was not asked offers the button even if the system says granted. An unknown feed
    // goes by the system, where only notAsked gives a button. Once the feed knows denied or
    // granted, the system's answer changes nothing.
    const std::vector<AccessCase> cases {
        { AgendaAccess::notAsked, AgendaAccess::granted, "Allow…", true, Action::requestAccess },
        { AgendaAccess::unknown, AgendaAccess::notAsked, "Allow…", true, Action::requestAccess },
        { AgendaAccess::unknown, AgendaAccess::granted, std::nullopt, false, Action::none },
        { AgendaAccess::unknown, AgendaAccess::denied, std::nullopt, false, Action::none },
        { AgendaAccess::denied, AgendaAccess::notAsked, std::nullopt, false, Action::none },
        { AgendaAccess::granted, AgendaAccess::denied, std::nullopt, false, Action::none },
    };
    for (const auto &row : cases) {
        // The system's answer is passed as a function, not a value, so the model can ask for it
        // when needed.
        const auto model = BarCalendarAccessModel::make(row.feed, [&] { return row.system; });
        EXPECT_EQ(model.button, row.button) << static_cast<int>(row.feed) << static_cast<int>(row.system);
        EXPECT_EQ(model.prominent, row.prominent);
        EXPECT_EQ(model.action, row.action);
    }
}

TEST(BarCalendarAccessModel, DetailLines)
{
    // Held at unknown throughout, so the three texts differ by the feed's access alone.
    const auto current = [] { return AgendaAccess::unknown; };
    EXPECT_EQ(BarCalendarAccessModel::make(AgendaAccess::denied, current).detail,
        "No calendar service runs on this desktop.");
    EXPECT_EQ(BarCalendarAccessModel::make(AgendaAccess::granted, current).detail,
        "For today's events and tomorrow's first three.");
    EXPECT_EQ(BarCalendarAccessModel::make(AgendaAccess::unknown, current).detail,
        "Needed to show your events. They stay on this computer.");
}

} // namespace
