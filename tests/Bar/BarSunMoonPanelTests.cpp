/*
 * Builds the sun and moon panel over a hub on virtual time and checks its two faces: the empty one
 * while the hub's state has no place, and the full one once a place is put there.
 */
#include <TarnwickBar/Everyday/BarSunMoonPanel.h>

#include <Support/FakeLocation.h>

#include <Support/VirtualTime.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>

#include <gtest/gtest.h>

#include <ctime>

#include <string>
#include <vector>
#include <QtSupport/Children.h>
#include "EverydaySetup.h"

namespace tarnwick {
namespace {

const BarResolvedPlace tokyo { "Tokyo", 35.6762, 139.6503, "Asia/Tokyo" };

class BarSunMoonPanelTest : public test::VirtualTimeTest
{
protected:
    void TearDown() override { hub->stop(); }

    std::shared_ptr<BarEveryday> makeHub()
    {
        auto setup = test::everydaySetup(clock());
        return BarEveryday::make(std::move(setup));
    }

    // Made by a member initialiser, so it can use clock() from the base class, which is built
    // first. Its state starts without a place.
    std::shared_ptr<BarEveryday> hub = makeHub();
    int chosen = 0;
};

TEST_F(BarSunMoonPanelTest, ChooseACityActsOnlyInAnInteractivePanel)
{
    for (const bool interactive : { false, true }) {
        chosen = 0;
        BarSunMoonPanel panel(hub, interactive, [this] { ++chosen; });
        ASSERT_EQ(test::countOfType<BarPanelEmpty>(panel), 1);
        // Called directly, so the panel's interactive flag alone decides whether the callback
        // runs.
        panel.chooseCity();
        EXPECT_EQ(chosen, interactive ? 1 : 0);
    }
}

TEST_F(BarSunMoonPanelTest, WithAPlaceShowsTheSunTheMoonAndTheFoot)
{
    hub->update([](BarEverydayState &state) { state.place = tokyo; });
    BarSunMoonPanel panel(hub, true, {});
    EXPECT_EQ(test::countOfType<BarPanelEmpty>(panel), 0);
    EXPECT_EQ(test::countOfType<BarPanelFoot>(panel), 1);
    EXPECT_EQ(test::countOfType<BarPanelLine>(panel), 5);
    EXPECT_EQ(panel.model().detail, "Tokyo");
}

} // namespace
} // namespace tarnwick
