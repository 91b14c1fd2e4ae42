/*
 * Decides what each module shows in three places: the panel under its item, its options section
 * and the note in settings. Panels and options come from tables of factories keyed by module id,
 * notes from a switch, and a missing entry has a meaning of its own in each. A module's own panel
 * is wrapped in a HubFollowingPanel, which turns the hub's publications and ticks into
 * reevaluate() calls. The panel then reads the hub itself and decides whether anything changed.
 */
#include <TarnwickBar/Everyday/BarEverydayPanel.h>

#include <TarnwickBar/Everyday/BarAppearanceModule.h>
#include <TarnwickBar/Everyday/BarColoursModule.h>
#include <TarnwickBar/Everyday/BarCountdownOptions.h>
#include <TarnwickBar/Everyday/BarCountdownPanel.h>
#include <TarnwickBar/Everyday/BarDeviceBatteriesModule.h>
#include <TarnwickBar/Everyday/BarEjectModule.h>
#include <TarnwickBar/Everyday/BarEverydayPanelToday.h>
#include <TarnwickBar/Everyday/BarNotesOptions.h>
#include <TarnwickBar/Everyday/BarNotesPanel.h>
#include <TarnwickBar/Everyday/BarPlaceOptions.h>
#include <TarnwickBar/Everyday/BarRemindersModule.h>
#include <TarnwickBar/Everyday/BarShelfModule.h>
#include <TarnwickBar/Everyday/BarStopwatchModule.h>
#include <TarnwickBar/Everyday/BarSunMoonPanel.h>
#include <TarnwickBar/Everyday/BarToDosModule.h>
#include <TarnwickBar/Everyday/BarWeatherPanel.h>
#include <TarnwickBar/Panels/BarDatePanel.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Everyday/BarCalendarServiceWords.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

namespace {

QVBoxLayout *bareBox(QWidget *owner)
{
    auto *box = new QVBoxLayout(owner);
    box->setContentsMargins(0, 0, 0, 0);
    return box;
}

// For modules with nothing more to show. The title is fixed when the panel is made, and it follows
// neither the hub nor the clock.
class TitleOnlyPanel final : public BarModulePanelView
{
public:
    explicit TitleOnlyPanel(BarModuleID id)
    {
        bareBox(this)->addWidget(
            new BarPanel({ new BarPanelTitle(QString::fromStdString(info(id).title)) }));
    }
};

// Holds a module's panel and has it read the hub again on every publication, as the root does
// for its other owners.
class HubFollowingPanel final : public BarModulePanelView
{
public:
    HubFollowingPanel(BarModulePanelView *panel, const std::shared_ptr<BarEveryday> &hub)
        : m_panel(panel)
    {
        // Putting the panel in the layout makes it a child of this view, which then deletes it.
        bareBox(this)->addWidget(panel);
        // The published value is ignored because the panel reads the hub for itself. State and
        // ticks come separately, and either can change what is shown: a tick may move a countdown
        // while the state stays the same.
        m_subscriptions.insert(
            hub->subscribeToState([this](const BarEverydayState &) { m_panel->reevaluate(); }));
        m_subscriptions.insert(hub->subscribeToTicked([this](Date) { m_panel->reevaluate(); }));
    }

    void reevaluate() override { m_panel->reevaluate(); }

private:
    // Doesn't own; the parent and child relation of the widgets does.
    BarModulePanelView *m_panel;
    // The callbacks hold a bare this, so they must not outlast the view. As a member, the set is
    // destroyed before the QWidget base deletes the child panel.
    SubscriptionSet m_subscriptions;
};

} // namespace

// Also the test choice() uses: adding a module here is what gives it a panel of its own. Every
// factory takes the view context and the current date, whether it needs the date or not.
const std::map<BarModuleID, BarEverydayPanel::Factory> &BarEverydayPanel::panels()
{
    static const std::map<BarModuleID, Factory> table {
        { BarModuleID::date, BarDatePanel::make },
        { BarModuleID::countdown, BarCountdownPanel::make },
        { BarModuleID::notes, BarNotesPanel::make },
        { BarModuleID::todos, BarToDosPanel::make },
        { BarModuleID::deviceBatteries, BarDeviceBatteriesPanel::make },
        { BarModuleID::shelf, BarShelfPanel::make },
        { BarModuleID::eject, BarEjectPanel::make },
        { BarModuleID::reminders, BarRemindersPanel::make },
        { BarModuleID::colours, BarColoursPanel::make },
        { BarModuleID::sunMoon, BarSunMoonPanel::make },
        { BarModuleID::weather, BarWeatherPanel::make },
    };
    return table;
}

// Sorts an id in three steps. Device batteries are in the table and get their own panel; the
// stopwatch is not, but is named below and gets a bare title, as does any module that isn't an
// everyday one. What remains, an everyday module with neither, gets none.
BarEverydayPanel::Choice BarEverydayPanel::choice(BarModuleID id)
{
    if (panels().contains(id))
        return Choice::ownPanel;
    const bool hasNoPanel = id == BarModuleID::appearance || id == BarModuleID::stopwatch;
    // The || binds tighter than the ?:, so either condition alone leads to titleOnly.
    return hasNoPanel || !BarEveryday::isEveryday(id) ? Choice::titleOnly : Choice::none;
}

// Returns null for a module without a panel and for one whose panel needs a hub that isn't there,
// so the caller must check.
BarModulePanelView *BarEverydayPanel::make(const BarPanelContext &context)
{
    switch (choice(context.id)) {
    case Choice::titleOnly:
        // Comes before the hub check, since a bare title needs no hub.
        return new TitleOnlyPanel(context.id);
    case Choice::none:
        return nullptr;
    case Choice::ownPanel:
        break;
    }
    const auto &hub = context.owners.everyday;
    if (!hub)
        return nullptr;
    const Date now = dateNow(hub->ticked(), Clock::system().now());
    // Lives only for this call, so a factory must copy what its panel keeps, as BarEjectPanel does
    // with the shared hub.
    const BarEverydayViewContext inputs {
        context.id, hub, context.owners.registry, {}, &context.actions };
    // at() finds its entry here, because choice() answers ownPanel only for ids in the table.
    return new HubFollowingPanel(panels().at(context.id)(inputs, now), hub);
}

// Not the same set as panels(): appearance and stopwatch have options but no panel, while device
// batteries and eject have a panel but no options.
const std::map<BarModuleID, BarEverydayOptionsView::Factory> &BarEverydayOptionsView::sections()
{
    static const std::map<BarModuleID, Factory> table {
        { BarModuleID::date, BarDateOptions::make },
        { BarModuleID::countdown, BarCountdownOptions::make },
        { BarModuleID::notes, BarNotesOptions::make },
        { BarModuleID::todos, BarToDosOptions::make },
        { BarModuleID::reminders, BarRemindersOptions::make },
        { BarModuleID::appearance, BarAppearanceOptions::make },
        { BarModuleID::colours, BarColoursOptions::make },
        { BarModuleID::sunMoon, BarSunMoonOptions::make },
        { BarModuleID::weather, BarWeatherOptions::make },
        { BarModuleID::shelf, BarShelfOptions::make },
        { BarModuleID::stopwatch, BarStopwatchOptions::make },
    };
    return table;
}

// Null means the module has no options section, so the caller must check before adding the widget.
QWidget *BarEverydayOptionsView::make(const BarEverydayViewContext &context)
{
    const auto entry = sections().find(context.id);
    return entry == sections().end() ? nullptr : entry->second(context);
}

// The returned view owns nothing, so each text must outlive the call, as string literals do. The
// pieces given to platformText are template arguments and so must be known at compile time.
std::optional<std::string_view> BarEverydayNote::text(BarModuleID id, CalendarServiceState calendarService)
{
    switch (id) {
    case BarModuleID::deviceBatteries:
        return platformText<"Read from what ", PlatformWords::theSystem, " already knows, its power supplies and "
            "Bluetooth's battery levels: no permission is asked, and nothing is kept. ",
            PlatformWords::yourComputerAtStart, "'s own battery is the Battery module.">;
    case BarModuleID::eject:
        return platformText<"Its item shows only while an external drive or disk image is mounted, and comes "
               "back where it was when you plug one in. Tarnwick Pennant follows ", PlatformWords::theSystem,
            "'s own notices of drives; nothing is read while the module is off.">;
    case BarModuleID::appearance:
        return platformText<"A click on its item switches ", PlatformWords::yourComputer,
            " between light and dark mode, as ", PlatformWords::desktopSettings,
            " do. It sets the desktop's own colour-scheme setting, so nothing asks first.">;
    case BarModuleID::date:
        return platformText<"The first day of the week and how weeks are numbered follow ",
            PlatformWords::theSystem, "'s language and region.">;
    case BarModuleID::weather:
        return platformText<"From ", PlatformWords::weatherService, " (", PlatformWords::weatherCredit,
            "). Only ", PlatformWords::placeSent, " go to ", PlatformWords::weatherSource,
            ", every half hour while Weather is in the menu bar; nothing else leaves ",
            PlatformWords::yourComputer, ". Temperatures follow General › Figures.">;
    case BarModuleID::sunMoon:
        return platformText<"Worked out on ", PlatformWords::yourComputer,
            " for the place you choose, with nothing sent anywhere. The item shows the next sunrise "
            "or sunset, in the place's own time.">;
    case BarModuleID::notes:
        return "Notes are shared with Orrery and Jetty: the note you type here is in "
               "Orrery's list and in Jetty, and a note typed there shows here.";
    case BarModuleID::todos:
        return "Your to-dos are shared with Marram and Jetty: a task ticked off here is "
               "ticked off there too.";
    case BarModuleID::reminders:
        // The one note that depends on calendarService; the other cases ignore it.
        return BarCalendarServiceWords::remindersNote(calendarService);
    case BarModuleID::countdown:
        return "Your dates are shared with Marram and Jetty. With none, it counts to "
               "the New Year.";
    case BarModuleID::stopwatch:
        return platformText<"A click on its item starts or pauses it. Hold the click for a moment, or ",
            PlatformWords::optionKey, "-click, to put it back to zero.">;
    case BarModuleID::shelf:
        return "The Shelf is shared with Orrery and Jetty: a file dropped here is on their "
               "shelves too. Only where each file is is kept; the files stay where they are.";
    case BarModuleID::colours:
        // True on a desktop without a picker too: a pick there says so under the item.
        return platformText<"A click on its item opens the desktop's colour picker, where the desktop has one; click "
            "anywhere on screen to copy that colour's hex. ", PlatformWords::secondaryClickAtStart, " or ", PlatformWords::optionKey,
            "-click the item for your recent colours. They're shared with Orrery and Jetty. Only the colour you "
            "click comes back from the desktop's picker.">;
    // Also takes in a newly added module: it compiles without a case here and simply has no note.
    default:
        return std::nullopt;
    }
}

QWidget *BarEverydayNote::make(BarModuleID id)
{
    // The service state is read once, so a footnote already made keeps its words if the state
    // changes later.
    const auto note = text(id, BarRemindersAccess::shared().store()->serviceState());
    // Passes the length along because a string_view need not end in a null. It counts bytes, not
    // characters: the › in the weather note takes three in UTF-8.
    return note ? new BarFootnote(QString::fromUtf8(note->data(), static_cast<int>(note->size())))
                : nullptr;
}

} // namespace tarnwick
