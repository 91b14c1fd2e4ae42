/*
 * Opens real panel widgets over the hub's demonstration and checks that second ticks leave them
 * alone. Each case in the table names a module, a change to the hub's state and the text expected
 * afterwards. The test lists the panel's widgets, lets the hub tick for five seconds, compares the
 * list, then applies the change and looks for the text. Comparing widget addresses shows whether a
 * panel built its content again, which would also lose the hover under the pointer.
 */
#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Everyday/BarEverydayPanel.h>
#include <TarnwickBar/Panels/BarPanelText.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickBarCore/Panels/BarDeviceBatteriesPanelModel.h>
#include <TarnwickBarCore/Panels/BarSunMoonPanelModel.h>
#include <TarnwickBarCore/System/BarProbing.h>

#include <QtSupport/Children.h>
#include <Support/VirtualTime.h>

#include "BarWalkSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPointer>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// One everyday panel: a change to the hub's demonstration, and a text the panel shows once it
// has taken the change in.
struct TickedPanel
{
    BarModuleID id;
    // Run on the hub's state through update(). It may rely on what the demonstration holds, such
    // as a second device or a place.
    std::function<void(BarEverydayState &)> change;
    // Worked out after the change from the hub's state and the present time, as some texts depend
    // on both.
    std::function<std::string(const BarEverydayState &, Date now)> shownAfter;
    // The change moves only values the panel updates where they stand.
    bool changesInPlace;
    // The panel has a control that shows the pointer resting on it.
    bool hoverable;
};

void PrintTo(const TickedPanel &panel, std::ostream *out)
{
    *out << toString(panel.id);
}

// Built at the first call and kept, so the reference stays valid while the cases are made from it.
const std::vector<TickedPanel> &tickedPanels()
{
    static const std::vector<TickedPanel> panels {
        { BarModuleID::deviceBatteries,
            [](BarEverydayState &state) {
                state.devices[1].parts = { { AccessoryBattery::Part::Role::main, 57, false } };
            },
            [](const BarEverydayState &, Date) {
                // Formatted by the model's own type, so the test does not repeat how a percentage
                // is written.
                return BarDeviceBatteriesPanelModel::Figure { 57 }.text();
            },
            true, false },
        { BarModuleID::eject,
            [](BarEverydayState &state) {
                // A new drive needs a new line, so this case does not ask for the same widgets
                // afterwards.
                state.drives.emplace_back(
                    "/media/demo/Travel", "Travel", 1'000'000'000, 64'000'000'000);
            },
            [](const BarEverydayState &, Date) { return std::string("Travel"); }, false, true },
        { BarModuleID::reminders,
            [](BarEverydayState &state) {
                // Needs a second reminder that has a due time, since the optional is read without
                // a check. The due time moves by one hour.
                state.reminders[1].due = state.reminders[1].due->adding(3600);
            },
            [](const BarEverydayState &state, Date now) {
                return BarReminderText::dueText(state.reminders[1], now, {}, IcuCalendar());
            },
            true, true },
        { BarModuleID::colours,
            [](BarEverydayState &state) { state.colours.insert(state.colours.begin(), "#123456"); },
            [](const BarEverydayState &, Date) { return std::string("#123456"); }, false, true },
        // The same place further north: other sun times, the same moon.
        { BarModuleID::sunMoon, [](BarEverydayState &state) { state.place->latitude = 60; },
            [](const BarEverydayState &state, Date now) {
                return BarSunMoonPanelModel::make(state, now).sun.front().figure;
            },
            true, false },
    };
    return panels;
}

// An everyday panel as the panel root opens it, over the hub's demonstration with its stopwatch
// running, so that the hub ticks each second.
class EverydayPanelOnTicks : public test::VirtualTimeTest,
                             public testing::WithParamInterface<TickedPanel>
{
protected:
    // Answers a read with a result built from the asked parts alone, so nothing is measured on the
    // machine that runs the tests.
    class QuietProbe final : public BarProbing
    {
    public:
        BarProbeResult read(BarParts parts, const BarProbeContext &) override
        {
            return BarProbeResult(parts);
        }
        void forget(BarParts) override { }
    };

    // Ends the ticking before the members the hub works with are destroyed.
    void TearDown() override { hub->stop(); }

    // Gives the panel its natural size, shows it and settles it, so that work put off until the
    // first show is done before a test lists the widgets. The caller owns the panel.
    std::unique_ptr<QWidget> open()
    {
        const BarPanelOwners owners { controller->sharedRegistry(), controller->sampler(), hub,
            {} };
        std::unique_ptr<QWidget> panel(
            BarEverydayPanel::make({ GetParam().id, owners, actions, feeds }));
        panel->resize(panel->sizeHint());
        panel->show();
        settle();
        return panel;
    }

    // The order matters. The loop runs first, as its work may replace widgets; then the deferred
    // deletions are sent by name, because processEvents() alone does not deliver them outside a
    // running event loop; then Qt handles the rest. Without the middle step a replaced widget
    // would still be found.
    void settle()
    {
        loop.runUntilIdle();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // Lists the children at any depth, hidden ones too. The addresses are just compared, so a list
    // may outlive its widgets.
    static std::vector<QWidget *> widgets(const QWidget &panel)
    {
        const auto found = panel.findChildren<QWidget *>();
        return { found.begin(), found.end() };
    }

    // Collects the text of both label types, whether shown or hidden; other widgets are passed
    // over.
    static std::vector<std::string> texts(const QWidget &panel)
    {
        std::vector<std::string> found;
        for (const auto *widget : panel.findChildren<QWidget *>()) {
            if (const auto *text = dynamic_cast<const BarPanelText *>(widget))
                found.push_back(text->text().toStdString());
            else if (const auto *label = dynamic_cast<const BarTextLabel *>(widget))
                found.push_back(label->text().toStdString());
        }
        return found;
    }

    // Lends the panel its registry and sampler. It stores in memory and its time function answers
    // 0.0; the time the tests move is the hub's.
    std::shared_ptr<BarController> controller = BarController::make(
        { std::make_shared<BarMemoryStore>(), {}, std::make_shared<QuietProbe>(), nullptr,
            [] { return 0.0; }, [] { return BarSampler::RunningApps {}; }, nullptr, {}, {} });
    std::shared_ptr<BarEveryday> hub = test::demoEveryday(clock());
    BarPanelActions actions { {} };
    BarPanelFeeds feeds;
};

TEST_P(EverydayPanelOnTicks, KeepsItsWidgetsAndHoverWhileTheHubTicksAndShowsAChange)
{
    int ticks = 0;
    // The count shows that ticks really came; without them, unchanged widgets would prove nothing.
    // The subscription is kept in a variable so that it lasts for the whole test.
    const auto counting = hub->subscribeToTicked([&ticks](Date) { ++ticks; });
    const auto panel = open();
    const auto before = widgets(*panel);
    // The pointer rests on the first control, where the panel has one.
    const QPointer<BarPanelPressable> hovered = test::childOfType<BarPanelPressable>(*panel);
    // Fails both ways: when a hoverable panel has no control and when a panel marked as having
    // none gets one. The pointer turns null if the control is deleted, which the check after the
    // ticks uses.
    ASSERT_EQ(hovered != nullptr, GetParam().hoverable);
    if (hovered) {
        // Sent straight to the control, so the real pointer's place on the screen does not matter.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(hovered.data(), &enter);
    }

    advance(5);
    settle();

    // Five seconds must bring at least four ticks; the bound does not depend on where in a second
    // the panel was opened.
    EXPECT_GE(ticks, 4);
    EXPECT_EQ(widgets(*panel), before) << "a tick that changes nothing makes nothing again";
    if (GetParam().hoverable) {
        ASSERT_TRUE(hovered) << "the control under the pointer is not made again";
        EXPECT_TRUE(hovered->isHovering());
        EXPECT_DOUBLE_EQ(hovered->hoverAmount(), 1);
    }

    hub->update(GetParam().change);
    // One more second, so that the panel gets a tick after the change.
    advance(1);
    settle();

    const std::string shown = GetParam().shownAfter(hub->state(), clock().now());
    EXPECT_THAT(texts(*panel), testing::Contains(shown));
    if (GetParam().changesInPlace) {
        EXPECT_EQ(widgets(*panel), before) << "a new value shows where the old one stood";
    }
}

// Each case is named after its module. gtest wants unique names, so a module can stand in the
// table just once.
INSTANTIATE_TEST_SUITE_P(EveryRebuiltPanel, EverydayPanelOnTicks, testing::ValuesIn(tickedPanels()),
    [](const testing::TestParamInfo<TickedPanel> &info) {
        return std::string(toString(info.param.id));
    });

} // namespace
} // namespace tarnwick
