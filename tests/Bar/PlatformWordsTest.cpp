/*
 * Gathers the user-visible texts of the bar's panels, settings pages and welcome steps and fails
 * on wording that belongs to another platform. Texts from models and constants come through
 * panelTexts, texts from built widgets through addWidgetTexts; both fill one list of pairs, the
 * place a text came from and the text itself, which expectNoOtherPlatformWords scans. The fixture
 * pins the locale and builds the controller before a page is made, and its helpers supply a
 * welcome and a privacy page with stubbed services. Further tests fix key names, privacy
 * statements and the way tile texts are shortened.
 */
#include "BarSettingsPagesSupport.h"
#include "BarWalkSupport.h"

#include <QtSupport/Children.h>
#include <Support/OtherPlatformWords.h>
#include <TarnwickBar/Everyday/BarAppearanceModule.h>
#include <TarnwickBar/Everyday/BarDeviceBatteriesModule.h>
#include <TarnwickBar/Everyday/BarEverydayPanel.h>
#include <TarnwickBar/Everyday/BarPlaceOptions.h>
#include <TarnwickBar/Everyday/BarRemindersModule.h>
#include <TarnwickBar/Everyday/BarSunMoonPanel.h>
#include <TarnwickBar/Everyday/BarWeatherPanel.h>
#include <TarnwickBar/Panels/BarAIUsagePanel.h>
#include <TarnwickBar/Panels/BarCalendarPanel.h>
#include <TarnwickBar/Panels/BarContainersPanel.h>
#include <TarnwickBar/Panels/BarDevServersPanel.h>
#include <TarnwickBar/Panels/BarGitPanel.h>
#include <TarnwickBar/Settings/BarGeneralPage.h>
#include <TarnwickBar/Settings/BarModulePage.h>
#include <TarnwickBar/Settings/BarModulesPage.h>
#include <TarnwickBar/Settings/BarPrivacyPage.h>
#include <TarnwickBar/Welcome/BarDoneStep.h>
#include <TarnwickBar/Welcome/BarHelloStep.h>
#include <TarnwickBar/Welcome/BarModulesStep.h>
#include <TarnwickBar/Welcome/BarPermissionsStep.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomeGrid.h>
#include <TarnwickBar/Welcome/BarWelcomePage.h>
#include <TarnwickBarCore/Everyday/BarCalendarServiceWords.h>
#include <TarnwickBarCore/Panels/BarColoursPanelModel.h>
#include <TarnwickBarCore/Panels/BarCountdownPanelModel.h>
#include <TarnwickBarCore/Panels/BarNotesPanelModel.h>
#include <TarnwickBarCore/Panels/BarShelfPanelModel.h>
#include <TarnwickBarCore/Panels/BarTimersPanelModel.h>
#include <TarnwickBarCore/Panels/BarToDosPanelModel.h>
#include <TarnwickBarCore/Settings/BarEnumeration.h>
#include <TarnwickBarCore/Settings/BarSettingsRouter.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLocale>

#include <unicode/locid.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {
namespace {

using Texts = std::vector<std::pair<std::string, std::string>>;

// A fixed moment keeps the texts the same on every run. Read as seconds since the Unix epoch, it
// is a Friday at 09:41 UTC.
constexpr Date friday { 1741945260 };

// Every text a widget tree shows or speaks: labels, buttons, chips, tooltips and accessibility names.
void addWidgetTexts(Texts &texts, const std::string &where, const QWidget &root)
{
    // Empty strings are dropped here, so a widget without a tooltip or accessible name adds
    // nothing to the list or to its size.
    const auto add = [&](const QString &text) {
        if (!text.isEmpty())
            texts.emplace_back(where, text.toStdString());
    };
    // findChildren searches all levels below the root but leaves out the root itself, so the list
    // starts with it. Hidden children are found too, which is why the pages need not be shown
    // first.
    QList<const QWidget *> widgets { &root };
    for (const QWidget *child : root.findChildren<QWidget *>())
        widgets.append(child);
    for (const QWidget *widget : widgets) {
        add(widget->toolTip());
        add(widget->accessibleName());
        // What a screen reader reads of a painted text view.
        add(KitAccessibility::nameOf(widget));
        add(widget->accessibleDescription());
        // The casts are separate checks rather than an else chain, so one widget can add its
        // tooltip, its names and its own text. Duplicates stay in the list.
        if (const auto *label = dynamic_cast<const BarTextLabel *>(widget))
            add(label->text());
        if (const auto *chip = dynamic_cast<const BarHelloChip *>(widget))
            add(chip->text());
        if (const auto *button = dynamic_cast<const QAbstractButton *>(widget))
            add(button->text());
        if (const auto *label = dynamic_cast<const QLabel *>(widget))
            add(label->text());
    }
}

// Copies the text, so callers may pass a view of a temporary. Unlike the widget path it keeps
// empty strings, which then count towards the list's size.
void addText(Texts &texts, std::string where, std::string_view text)
{
    texts.emplace_back(std::move(where), std::string(text));
}

// Uses ADD_FAILURE, which does not stop the test, so one run reports every hit with its place, the
// full text and the word found.
void expectNoOtherPlatformWords(const Texts &texts)
{
    for (const auto &[where, text] : texts)
        for (const std::string &word : test::otherPlatformWordsIn(text))
            ADD_FAILURE() << where << ": \"" << text << "\" holds " << word;
}

// The panels' fixed texts and the texts their models make for every state that has words.
Texts panelTexts()
{
    Texts texts;
    using Service = CalendarServiceState;
    // Wording can depend on whether the calendar service is absent, answering or silent, so the
    // module notes, the reminders panel's empty states and the privacy details are collected once
    // for each.
    for (const Service service : { Service::absent, Service::answering, Service::notAnswering }) {
        for (const BarModuleID id : allCases<BarModuleID>())
            if (const auto note = BarEverydayNote::text(id, service))
                addText(texts, "note of " + std::string(toString(id)), *note);
        for (const auto &empty : { BarCalendarServiceWords::remindersWithoutAccess(service),
                 BarCalendarServiceWords::remindersNothingDue(service) }) {
            addText(texts, "reminders panel", empty.title);
            addText(texts, "reminders panel", empty.detail);
        }
        for (const auto reader : { BarCalendarServiceWords::Reader::calendar, BarCalendarServiceWords::Reader::reminders })
            for (const bool shown : { false, true })
                addText(texts, "privacy page", BarCalendarServiceWords::privacyDetail(reader, service, shown));
    }
    // A braced list in a range-for deduces a single element type, so a constant added here must
    // have the same type as the others or the loop does not compile.
    for (const auto &text : { BarGitPanelModel::footer, BarGitPanelModel::rowHelp, BarGitPanelModel::emptyDetail,
             BarSunMoonPanelModel::foot, BarRemindersPanelModel::footer,
             BarRemindersPanelModel::askDetail, BarAIUsagePanelModel::emptyDetail,
             BarAIUsagePanelModel::footer, BarCalendarListModel::askDetail, BarCalendarListModel::deniedDetail,
             BarCalendarListModel::cutNote, BarCalendarPanel::footer, BarDevServersPanelModel::footer, BarDeviceBatteriesPanelModel::emptyDetail,
             BarAppearanceOptionsModel::modeTitle, BarAppearanceOptionsModel::deniedDetail,
             BarPlaceOptionsModel::asksOnce, BarPlaceOptionsModel::refused })
        addText(texts, "panel text", text);
    // Where the family's documents are shared, each sibling app named alike.
    for (const auto &text : { BarShelfPanelModel::emptyDetail, BarShelfPanelModel::footer,
             BarToDosPanelModel::emptyDetail, BarToDosPanelModel::footer, BarCountdownPanelModel::footer,
             BarNotesPanelModel::pendingFooter, BarNotesPanelModel::savedFooter, BarTimersPanelModel::footer,
             BarColoursPanelModel::shared, BarColoursPanelModel::emptyDetail, BarColoursPanelModel::pickUnavailable })
        addText(texts, "shared panel text", text);
    using Kind = ContainerSocketScan::Kind;
    // A kind whose model has no empty state adds nothing. The kinds are listed by hand, so a new
    // one has to be added here to be checked.
    for (const Kind kind : { Kind::notInstalled, Kind::stopped, Kind::noAnswer, Kind::running }) {
        if (const auto state = BarContainersPanelModel::make(ContainerSocketScan::of(kind)).emptyState) {
            addText(texts, "containers", state->title);
            addText(texts, "containers", state->detail);
        }
    }
    for (const AgendaAccess access : { AgendaAccess::unknown, AgendaAccess::notAsked, AgendaAccess::denied, AgendaAccess::granted })
        addText(texts, "reminders access", BarRemindersOptions::AccessRow::forAccess(access).detail);
    // Five place states with two weather states make ten weather models. The sun and moon model is
    // made once per place, outside the inner loop, with the weather status left at its default.
    for (const auto place : { BarPlaceStatus::known, BarPlaceStatus::locating, BarPlaceStatus::locationDenied,
             BarPlaceStatus::noLocationService, BarPlaceStatus::noCity }) {
        for (const auto weather : { BarWeatherStatus::waiting, BarWeatherStatus::failed }) {
            BarEverydayState state;
            state.placeStatus = place;
            state.weatherStatus = weather;
            // Clock, calendar, time zone and locale are passed in rather than taken from the
            // machine, so the messages do not vary with where the test runs.
            const auto model = BarWeatherPanelModel::make(state, std::nullopt, BarTemperatureUnit::celsius, friday,
                IcuCalendar::gregorian("UTC"), "en_US");
            if (model.message) {
                addText(texts, "weather message", model.message->title);
                addText(texts, "weather message", model.message->detail);
            }
        }
        BarEverydayState state;
        state.placeStatus = place;
        if (const auto empty = BarSunMoonPanelModel::make(state, friday, "en_US").empty) {
            addText(texts, "sun and moon message", empty->title);
            addText(texts, "sun and moon message", empty->detail);
        }
    }
    // Each permission alone and both together, since the headline and explanation are made from
    // the whole list. That gives three headlines and, with the service running or not, six
    // explanations.
    const std::vector<BarPermission> asks[] = { { BarPermission::calendar }, { BarPermission::reminders },
        { BarPermission::calendar, BarPermission::reminders } };
    for (const auto &permissions : asks) {
        addText(texts, "permissions headline", BarPermissionsStep::headline(permissions));
        for (const bool serviceRuns : { false, true })
            addText(texts, "permissions explanation", BarPermissionsStep::explanation(permissions, serviceRuns));
    }
    for (const BarPermission permission : allCases<BarPermission>())
        for (const bool picked : { false, true })
            addText(texts, "permission subtitle", BarPermissionsStep::subtitle(permission, picked));
    // None, one and several, so wording that changes with the number is met in each form.
    for (const std::size_t count : { 0u, 1u, 4u })
        addText(texts, "modules footnote", BarModulesPage::footnote(count, "en_US"));
    for (const BarModuleGroup group : allCases<BarModuleGroup>())
        addText(texts, "modules step privacy", BarModulesStep::privacyText(group).toStdString());
    return texts;
}

// The settings pages and welcome steps, built over a registry with every module on, in en_US.
class PlatformWordsTest : public test::SettingsPageTest
{
protected:
    // The texts are checked as an American English user sees them, whatever the test's locale.
    void SetUp() override
    {
        // Pinned before the controller is made, so whatever is built from here on sees en_US.
        m_pinnedLocale.pin("en_US");
        makeController(test::everyModule());
    }

    // Needs the controller from SetUp. The result has just been reset; tests that build the
    // modules step call next() once before doing so.
    std::shared_ptr<BarWelcome> makeWelcome()
    {
        BarWelcome::Services services = test::welcomeServices(controller);
        // Returns a default state whatever the date, so the welcome's demo data does not depend on
        // the day.
        services.everydayDemo = [](Date) { return BarEverydayState {}; };
        auto welcome = BarWelcome::make(services);
        welcome->reset();
        return welcome;
    }

    // The access answers are fixed stubs, so the page's texts do not depend on the permissions of
    // the machine running the test. The sources hold a plain pointer to the controller's registry,
    // so the page must not outlive the controller.
    std::unique_ptr<BarPrivacyPage> privacyPage()
    {
        BarPrivacyPage::Sources sources;
        sources.registry = &controller->registry();
        sources.calendarAccess = [] { return AgendaAccess::denied; };
        sources.remindersAccess = [] { return AgendaAccess::denied; };
        sources.locationStatus = [] { return LocationAuthorization::notDetermined; };
        sources.appearanceDenied = [] { return false; };
        auto page = std::make_unique<BarPrivacyPage>(std::move(sources), BarSettingsPageActions {});
        // Gives the page a definite width and the height it asks for, without showing it.
        page->resize(620, page->sizeHint().height());
        return page;
    }

private:
    // A member rather than a local in SetUp, so the pin lasts as long as the test does.
    test::PinnedLocale m_pinnedLocale;
};

TEST_F(PlatformWordsTest, NoPanelSettingsPageOrWelcomeStepHoldsTheOtherPlatformsWords)
{
    Texts texts = panelTexts();
    // The temporary page lives until the end of this statement, and the texts are copied out of it
    // before then.
    addWidgetTexts(texts, "privacy page", *privacyPage());
    // The general page is built anew for each login status, because its wording may differ between
    // an unregistered entry and one awaiting approval.
    for (const auto status : { BarGeneralPage::LoginStatus::notRegistered, BarGeneralPage::LoginStatus::requiresApproval }) {
        BarGeneralPage general(*controller, [status] { return status; }, BarSettingsPageActions {});
        addWidgetTexts(texts, "general page", general);
    }
    for (const BarModuleID id : allCases<BarModuleID>()) {
        BarModulePage page(id, *controller);
        addWidgetTexts(texts, "module page " + std::string(toString(id)), page);
    }
    // Declared before the page that is given it, so it is destroyed after the page.
    BarSettingsRouter router;
    BarModulesPage modulesPage(*controller, router, clock());
    addWidgetTexts(texts, "modules page", modulesPage);
    BarHelloStep hello(controller->registry(), friday, IcuCalendar::gregorian("UTC"));
    addWidgetTexts(texts, "hello step", hello);
    const auto welcome = makeWelcome();
    welcome->next();
    BarModulesStep modules(*welcome, [] { return QImage(); });
    addWidgetTexts(texts, "modules step", modules);
    BarDoneStep done(*welcome);
    addWidgetTexts(texts, "done step", done);

    // Guards against an empty success: if collecting broke, there would be no texts and so no
    // forbidden words. The assertion ends the test before the scan in that case.
    ASSERT_GT(texts.size(), 500u);
    expectNoOtherPlatformWords(texts);
}

TEST_F(PlatformWordsTest, KeysAreTheOnesTheProgramTakes)
{
    const auto welcome = makeWelcome();
    BarDoneStep done(*welcome);
    std::vector<QString> caps;
    for (const auto *cap : test::childrenOfType<BarWelcomeKeyCap>(done))
        caps.push_back(cap->key());
    // Compares the whole sequence, so a missing, extra or reordered key cap fails, as does another
    // name for Ctrl.
    EXPECT_EQ(caps, (std::vector<QString> { "Ctrl", "Ctrl", "," }));
    EXPECT_NE(BarModulesPage::footnote(3, "en_US").find("Ctrl-drag the item"), std::string::npos);
    EXPECT_NE(BarEverydayNote::text(BarModuleID::stopwatch, CalendarServiceState::answering)->find("Alt-click"), std::string::npos);
    EXPECT_NE(BarEverydayNote::text(BarModuleID::colours, CalendarServiceState::answering)->find("Alt-click"), std::string::npos);
}

TEST_F(PlatformWordsTest, PrivacyStatementsNameMETNorwayAndOnlyTheRoundedPlace)
{
    // One phrase is required both in the weather module's note and on the privacy page, so the two
    // statements cannot drift apart. The apostrophe is the typographic one; a straight one would
    // not match.
    const std::string place
        = "(a located one rounded to two decimals of a degree, about a kilometre) and this program’s name and version";
    const std::string weatherNote(*BarEverydayNote::text(BarModuleID::weather, CalendarServiceState::answering));
    for (const std::string &needed : { std::string("MET Norway’s forecast service"), place,
             std::string("Weather data from MET Norway, CC BY 4.0"), std::string("nothing else leaves your computer") })
        EXPECT_NE(weatherNote.find(needed), std::string::npos) << needed;

    const auto page = privacyPage();
    const auto shown = texts(*page);
    // Takes the first text that names MET Norway and checks the later phrases against that same
    // text, so they must stand together in one statement. The assertion after it keeps the end
    // iterator from being dereferenced.
    const auto weatherRow = std::find_if(shown.begin(), shown.end(),
        [](const std::string &text) { return text.find("MET Norway") != std::string::npos; });
    ASSERT_NE(weatherRow, shown.end());
    EXPECT_NE(weatherRow->find(place), std::string::npos);
    EXPECT_NE(weatherRow->find("to MET Norway’s forecast service"), std::string::npos);
    EXPECT_TRUE(showsText(*page, "Your figures stay on this computer"));

    // The place is known but no forecast is set, so the panel has a message instead of figures.
    // The place's name must reach it: "Oslo" gives "for Oslo."
    BarEverydayState waiting;
    waiting.placeStatus = BarPlaceStatus::known;
    waiting.place = BarResolvedPlace { "Oslo", 59.91, 10.75, "Europe/Oslo" };
    const auto model = BarWeatherPanelModel::make(waiting, std::nullopt, BarTemperatureUnit::celsius, friday,
        IcuCalendar::gregorian("UTC"), "en_US");
    ASSERT_TRUE(model.message);
    EXPECT_EQ(model.message->detail, "From MET Norway’s forecast service, for Oslo.");

    BarHelloStep hello(controller->registry(), friday, IcuCalendar::gregorian("UTC"));
    Texts helloTexts;
    addWidgetTexts(helloTexts, "hello", hello);
    // The sentence may follow other words, but it must close the text it appears in.
    const auto readHere = std::find_if(helloTexts.begin(), helloTexts.end(),
        [](const auto &text) { return text.second.ends_with("Your figures are read on this computer and stay there."); });
    EXPECT_NE(readHere, helloTexts.end());
    // These compare the full text, unlike the substring checks above, so any rewording of a
    // group's privacy text has to be made here as well.
    EXPECT_EQ(BarModulesStep::privacyText(BarModuleGroup::family).toStdString(),
        "Timers and Keep Awake are shared with Orrery and Jetty. Weather sends only the place’s position (a "
        "located one rounded to two decimals of a degree, about a kilometre) and this program’s name and version to "
        "MET Norway’s forecast service.");
    EXPECT_EQ(BarModulesStep::privacyText(BarModuleGroup::developer).toStdString(),
        "Read on your computer: AI tools’ usage files, your repositories, what’s running. Nothing goes online.");
}

TEST_F(PlatformWordsTest, WelcomeTilesCutTheirTextsAtTheEndNeverMidWord)
{
    const auto welcome = makeWelcome();
    welcome->next();
    BarModulesStep modules(*welcome, [] { return QImage(); });
    // The labels' widths come from the layout, so the step gets a fixed size, is shown and has its
    // events processed before any width is read.
    modules.resize(720, 760);
    modules.show();
    QApplication::processEvents();
    const auto tiles = test::childrenOfType<BarWelcomeTile>(modules);
    // Without this the loops below would pass when no tile was found.
    ASSERT_FALSE(tiles.isEmpty());
    for (const BarWelcomeTile *tile : tiles) {
        for (const BarTextLabel *label : test::childrenOfType<BarTextLabel>(*tile)) {
            const QString shown = label->shownText(label->width());
            // A text that fits is shown whole and has no cut to check.
            if (shown == label->text())
                continue;
            ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            // Removes the ellipsis and looks at the character that followed in the full text,
            // which must be a space. For "Switches light…" 14 characters are kept and the one at
            // index 14 is a space, so it passes; "Switches lig…" keeps 12 and finds "h" at index
            // 12, so it fails. A space left before the ellipsis fails too.
            const QString kept = shown.chopped(1);
            EXPECT_TRUE(label->text().startsWith(kept) && label->text().at(kept.size()).isSpace())
                << shown.toStdString() << " cuts into " << label->text().toStdString();
        }
    }
    // Checks the cut without a layout, as shownText takes the width as its argument.
    BarTextLabel narrow(QStringLiteral("Switches light and dark"), QFont(QStringLiteral("DejaVu Sans"), 11),
        BarPalette::ink());
    narrow.setElision(BarTextLabel::Elision::end);
    // Where the cut falls depends on the font's measurements, so any whole-word cut is accepted at
    // each width. The uncut text is not, so even 160 must be too narrow for it.
    for (const int width : { 100, 130, 160 }) {
        const QString cut = narrow.shownText(width);
        EXPECT_TRUE(cut == QStringLiteral("Switches\u2026") || cut == QStringLiteral("Switches light\u2026")
            || cut == QStringLiteral("Switches light and\u2026"))
            << width << ": " << cut.toStdString();
    }
    // With no space to cut at, the whole-word rule cannot hold. Only the closing ellipsis is
    // required here, and the cut may fall inside the word.
    narrow.setText(QStringLiteral("Unbreakableword"));
    EXPECT_TRUE(narrow.shownText(40).endsWith(QChar(0x2026))) << "one word too long is still cut to fit";
}

} // namespace
} // namespace tarnwick
