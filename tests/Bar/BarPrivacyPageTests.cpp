/*
 * Checks what the Privacy page says about online use and system permissions, first through its
 * static rules and then on a real page. The fixture's fields stand for the state of the system,
 * and the page reads them through callbacks. A test changes the fields and emits one signal, or
 * changes a module in the registry, and the page must then show the new state without being
 * rebuilt. One test also compares the page's wording with that of the Reminders note and panel.
 */
#include "BarSettingsPagesSupport.h"

#include <TarnwickBar/Settings/BarPrivacyPage.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/App/DesktopAppearance.h>
#include <TarnwickBar/Everyday/BarEverydayPanel.h>
#include <TarnwickBarCore/Panels/BarRemindersPanelModel.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>

#include <gtest/gtest.h>

#include <QAbstractButton>

namespace tarnwick {
namespace {

using Value = BarPrivacyPage::Value;

// These three values are the expected answers throughout. The flag beside the text is true for a
// granted permission alone.
const Value notAsked { QStringLiteral("Not asked"), false };
const Value off { QStringLiteral("Off"), false };
const Value allowed { QStringLiteral("Allowed"), true };

class BarPrivacyPageTest : public test::SettingsPageTest
{
protected:
    // The controller is made first because the page's sources point into its registry. The sources
    // capture the fixture, so a change to a field is seen the next time the page reads it.
    std::unique_ptr<BarPrivacyPage> page(const std::set<BarModuleID> &on,
        BarModuleAvailability availability = BarModuleAvailability::all())
    {
        makeController(on, availability);
        BarPrivacyPage::Sources sources;
        sources.registry = &controller->registry();
        sources.calendarAccess = [this] { return calendar; };
        sources.currentCalendarAccess = [this] { return storeCalendar; };
        sources.remindersAccess = [this] { return reminders; };
        sources.calendarService = [this] { return service; };
        sources.remindersService = [this] { return service; };
        sources.locationStatus = [this] { return location; };
        sources.appearanceDenied = [this] { return appearanceDenied; };
        // The handler is subscribed twice, to the fixture's signal for permissions and services
        // and to the registry for modules. Both subscriptions are returned, so the page holds them
        // and decides how long they last.
        sources.observe = [this](std::function<void()> handler) {
            std::vector<Subscription> made;
            made.push_back(changed.subscribe(handler));
            made.push_back(controller->registry().subscribeToSettings([handler](const BarSettings &) { handler(); }));
            return made;
        };
        auto made = std::make_unique<BarPrivacyPage>(std::move(sources), BarSettingsPageActions {});
        // The width of 620 is the one the rendering test later compares the page's minimum width
        // with.
        made->resize(620, made->sizeHint().height());
        return made;
    }

    // Unknown makes the page fall back to the store's answer, which starts as not asked. A test
    // that sets this field to another value overrides the store.
    AgendaAccess calendar = AgendaAccess::unknown;
    AgendaAccess storeCalendar = AgendaAccess::notAsked;
    AgendaAccess reminders = AgendaAccess::notAsked;
    LocationAuthorization location = LocationAuthorization::notDetermined;
    bool appearanceDenied = false;
    CalendarServiceState service = CalendarServiceState::absent;
    Signal<> changed;
};

TEST(BarPrivacyValues, AccessValueReadsNotAskedOffOrAllowed)
{
    // Codes 0 and 1 both read as not asked, 2 as off, and 3 and 4 both as allowed.
    const std::pair<int, Value> cases[] = { { 0, notAsked }, { 1, notAsked }, { 2, off }, { 3, allowed }, { 4, allowed } };
    for (const auto &[access, value] : cases)
        EXPECT_EQ(BarPrivacyPage::accessValue(access), value) << access;
}

TEST(BarPrivacyValues, EitherAuthorisedLocationStatusReadsAllowed)
{
    const std::pair<LocationAuthorization, Value> cases[] = {
        { LocationAuthorization::notDetermined, notAsked },
        { LocationAuthorization::restricted, off },
        { LocationAuthorization::denied, off },
        { LocationAuthorization::authorizedAlways, allowed },
        // A grant while in use is a grant: it never reads as a question not yet asked.
        { LocationAuthorization::authorizedWhenInUse, allowed },
    };
    for (const auto &[status, value] : cases)
        EXPECT_EQ(BarPrivacyPage::locationValue(status), value) << static_cast<int>(status);
}

TEST(BarPrivacyValues, AppearanceReadsOffOnceRefusedElseByTheModule)
{
    struct Case
    {
        bool denied;
        bool shown;
        QString text;
    };
    // A refusal wins over the module's state, so both denied rows read Off. The flag stays false
    // throughout, because needing no permission is not the same as having been granted one.
    const Case cases[] = { { false, false, "Not asked" }, { false, true, "Needs no permission" }, { true, false, "Off" },
        { true, true, "Off" } };
    for (const auto &c : cases)
        EXPECT_EQ(BarPrivacyPage::appearanceValue(c.denied, c.shown), (Value { c.text, false }))
            << c.denied << c.shown;
}

TEST(BarPrivacyValues, CalendarAccessFallsBackToTheStoreOnlyWhileUnknown)
{
    // The store says granted in all three checks, so a denied or not asked answer that wrongly
    // fell through to it would read as granted.
    const auto store = [] { return AgendaAccess::granted; };
    EXPECT_EQ(BarPrivacyPage::calendarAccess(AgendaAccess::unknown, store), AgendaAccess::granted);
    EXPECT_EQ(BarPrivacyPage::calendarAccess(AgendaAccess::denied, store), AgendaAccess::denied);
    EXPECT_EQ(BarPrivacyPage::calendarAccess(AgendaAccess::notAsked, store), AgendaAccess::notAsked);
}

TEST_F(BarPrivacyPageTest, OnlineGroupListsWeatherOnlyWithTheWeatherService)
{
    BarModuleAvailability withoutWeather = BarModuleAvailability::all();
    // Without the weather service the row and its pill are absent, not merely off, which leaves
    // two online rows instead of three. The page must also not mention Weather anywhere.
    withoutWeather.hasWeatherKit = false;
    const auto without = page({}, withoutWeather);
    EXPECT_EQ(without->onlineRowCount(), 2);
    EXPECT_EQ(without->weatherPill(), nullptr);
    EXPECT_FALSE(showsText(*without, "Weather"));

    const auto with = page({ BarModuleID::weather });
    EXPECT_EQ(with->onlineRowCount(), 3);
    ASSERT_NE(with->weatherPill(), nullptr);
    EXPECT_EQ(with->weatherPill()->text(), "On");
}

TEST_F(BarPrivacyPageTest, PingPillAndCalendarDetailFollowTheModulesWhileShowing)
{
    const auto privacy = page({});
    EXPECT_EQ(privacy->pingPill()->text(), "Off");
    EXPECT_TRUE(showsText(*privacy, "Only if you turn Calendar on. No calendar service runs on this desktop."));
    // No signal is emitted here: the page hears of both changes through its subscription to the
    // registry's settings.
    controller->registry().setOn(BarModuleID::ping, true);
    controller->registry().setOn(BarModuleID::calendar, true);
    EXPECT_EQ(privacy->pingPill()->text(), "On");
    EXPECT_TRUE(showsText(*privacy, "Calendar is on, but no calendar service runs on this desktop to read."));
}

// The Privacy page, the Reminders page's note and the Reminders panel tell one story for each
// state of the calendar service: read and written back where it answers, none shown where it is
// missing or silent. The page follows a service that stops answering while it shows.
TEST_F(BarPrivacyPageTest, EveryScreenTellsTheCalendarServicesStateAlike)
{
    struct Case
    {
        CalendarServiceState service;
        // One matching phrase is enough for a screen to pass, since the screens word the same
        // state differently. None of the phrases in the second list may appear on any screen. The
        // search is case-sensitive, which is why some phrases are listed with both capital and
        // small letters.
        std::vector<std::string> says;
        std::vector<std::string> neverSays;
    };
    const Case cases[] {
        { CalendarServiceState::answering, { "Read from the desktop’s calendar service", "tick off" },
            { "no calendar", "No calendar", "not answering", "not available", "none show", "read only" } },
        { CalendarServiceState::absent, { "No calendar service runs on this desktop", "no calendar service runs on this desktop" },
            { "Read from the desktop’s", "tick off", "not answering" } },
        { CalendarServiceState::notAnswering, { "calendar service is not answering" },
            { "Read from the desktop’s", "tick off", "No calendar", "no calendar" } },
    };
    calendar = AgendaAccess::granted;
    reminders = AgendaAccess::granted;
    const auto privacy = page({ BarModuleID::calendar, BarModuleID::reminders });
    for (const Case &row : cases) {
        service = row.service;
        // The page is kept across the cases and rereads its sources on this signal, so each case
        // also tests the move from the previous state of the service.
        changed.emit();
        const std::string where = "service " + std::to_string(static_cast<int>(row.service));
        // Access and service are separate facts: the calendar row keeps reading Allowed even while
        // the service is absent or silent, and its detail text tells the difference.
        EXPECT_EQ(BarPrivacyPage::shownValue(privacy->systemRows().calendar), allowed) << where;
        BarEverydayState state;
        // The panel's model takes its access from this state and not from the page, so it is set
        // for each case: denied where no service exists, granted otherwise.
        state.remindersAccess = row.service == CalendarServiceState::absent ? AgendaAccess::denied : AgendaAccess::granted;
        // A fixed date and the UTC calendar keep the panel's text independent of the machine's
        // clock and time zone.
        const auto panel = BarRemindersPanelModel::make(state, true, Date { 0 }, IcuCalendar::gregorian("UTC"), {},
            std::nullopt, row.service);
        const std::vector<std::pair<std::string, std::string>> screens {
            { "calendar row", privacy->systemRows().calendar->detail().toStdString() },
            { "reminders row", privacy->systemRows().reminders->detail().toStdString() },
            { "reminders note", std::string(*BarEverydayNote::text(BarModuleID::reminders, row.service)) },
            { "reminders panel", std::string(panel.empty.title) + " " + std::string(panel.empty.detail) },
        };
        for (const auto &[screen, text] : screens) {
            const bool saysOne = std::ranges::any_of(row.says, [&](const std::string &words) {
                return text.find(words) != std::string::npos;
            });
            EXPECT_TRUE(saysOne) << where << ", " << screen << ": " << text;
            for (const std::string &words : row.neverSays)
                EXPECT_EQ(text.find(words), std::string::npos) << where << ", " << screen << ": " << text;
        }
    }
}

TEST_F(BarPrivacyPageTest, SystemRowsShowTheLiveAccessOfEachPermission)
{
    const auto privacy = page({ BarModuleID::appearance });
    const auto &rows = privacy->systemRows();
    // The calendar field is still unknown at this point, so the value comes from the store's
    // answer, not asked.
    EXPECT_EQ(BarPrivacyPage::shownValue(rows.calendar), notAsked) << "unknown reads the store's own answer";
    EXPECT_EQ(BarPrivacyPage::shownValue(rows.appearance), (Value { "Needs no permission", false }));
    EXPECT_EQ(BarPrivacyPage::shownValue(rows.wifi), (Value { "Never read", false }));

    calendar = AgendaAccess::granted;
    reminders = AgendaAccess::denied;
    location = LocationAuthorization::authorizedWhenInUse;
    appearanceDenied = true;
    // One signal after all four changes must refresh every row that depends on them. The store
    // still says not asked, so an Allowed calendar row shows that the granted answer is the one
    // used.
    changed.emit();
    EXPECT_EQ(BarPrivacyPage::shownValue(rows.calendar), allowed);
    EXPECT_EQ(BarPrivacyPage::shownValue(rows.reminders), off);
    EXPECT_EQ(BarPrivacyPage::shownValue(rows.location), allowed);
    EXPECT_EQ(BarPrivacyPage::shownValue(rows.appearance), off);
}

TEST_F(BarPrivacyPageTest, RendersInLightAndDarkWithNothingToClick)
{
    for (const auto appearance : { BarAppearanceState::light(), BarAppearanceState::dark() }) {
        // The appearance is forced before the page is built, so the page is made and painted under
        // it.
        DesktopAppearance::shared().force(appearance);
        const auto privacy = page({ BarModuleID::ping });
        EXPECT_FALSE(privacy->grab().toImage().isNull());
        // The search goes through all descendants, so a button nested in any row would be found.
        EXPECT_TRUE(privacy->findChildren<QAbstractButton *>().empty());
        for (const char *text : { "Your figures stay on this computer", "What goes online", "What the system is asked for",
                 "Shared with your other Tarnwick apps", "Updates", "Ping", "Calendar", "Reminders",
                 "Switching light and dark", "Your location", "Your Wi-Fi network’s name" })
            EXPECT_TRUE(showsText(*privacy, text)) << text;
        EXPECT_TRUE(showsText(*privacy,
            "Tarnwick Pennant collects nothing about you. The privacy policy is at hollowmarsh.app/privacy."));
        // The banner's sentence wraps inside the page rather than widening it.
        EXPECT_LE(privacy->minimumSizeHint().width(), 620);
    }
    // The forced appearance belongs to an object shared by the whole process, so it is released
    // here. Tests that run later would otherwise still see dark.
    DesktopAppearance::shared().force(std::nullopt);
}

} // namespace
} // namespace tarnwick
