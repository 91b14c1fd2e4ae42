/*
 * Tests the weather symbols' glyphs, the weather panel and the place section. The fixture puts a
 * hub over a fake weather service, a fake location and a virtual clock; a test names a wanted
 * place, feeds an answer and then reads the view's model. Callbacks from the views end in the
 * fixture's counters and lists, which is where an action that should do nothing shows. The place
 * tests add a registry held in memory, and read the chosen place back from it.
 */
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBar/App/BarLocationRequest.h>
#include <TarnwickBar/Bar/BarItemPainter.h>
#include <TarnwickBar/Bar/BarSymbols.h>
#include <TarnwickBar/Everyday/BarPlaceOptions.h>
#include <TarnwickBar/Everyday/BarWeatherPanel.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Weather/MetNorwayForecast.h>

#include <Core/FakeWeatherService.h>
#include <Support/FakeLocation.h>
#include <Support/VirtualTime.h>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QTest>

#include <algorithm>
#include <QtSupport/Children.h>

namespace tarnwick {
namespace {

TEST(BarWeatherSymbols, everySymbolTheServiceCanGiveHasAGlyph)
{
    // Stops here without the font: the metrics below would then describe a substitute, not the
    // symbol font.
    ASSERT_TRUE(BarSymbols::loadFont()) << "the symbol font is not installed";
    const QFontMetrics metrics(BarItemPicture::symbolFont());
    for (const std::string_view code : { "clearsky_day", "clearsky_night",
             "clearsky_polartwilight", "fair_day", "fair_night", "cloudy", "fog", "lightrain",
             "rain", "heavyrain", "rainshowers_day", "rainshowers_night", "sleet", "snow",
             "rainandthunder", "hail" }) {
        // Two lookups in a row, service code to symbol name and symbol name to code point; the
        // font must then hold that code point.
        const auto symbol = MetNorway::conditions(code).symbol;
        const auto glyph = BarSymbols::glyph(symbol);
        ASSERT_TRUE(glyph) << code << " gives " << symbol << ", which has no glyph";
        EXPECT_TRUE(metrics.inFontUcs4(*glyph)) << symbol;
    }
}

// The panel and the place section over a hub whose weather engine asks a fake service.
class BarWeatherViewTest : public test::VirtualTimeTest
{
protected:
    BarWeatherViewTest()
    {
        // Member initialisers have run before this body, so location and service exist although
        // they are declared further down.
        BarEveryday::Setup setup;
        setup.clock = &clock();
        setup.makeEngine = [this](BarModuleID) -> std::shared_ptr<BarEverydayEngine> {
            return std::make_shared<BarWeatherEngine>(
                BarWeatherEngine::Setup { service, &clock(), nullptr });
        };
        // The zone is read when the callback runs, so a test may change it after the hub is made
        // and before it asks for weather.
        setup.place = { test::FakeLocation::factory(location), &clock(), [this] { return zone; } };
        hub = BarEveryday::make(std::move(setup));
    }

    // Stops the hub while the members its callbacks reach through this are still alive.
    ~BarWeatherViewTest() override { hub->stop(); }

    void wantWeatherIn(const BarPlace &place)
    {
        BarEverydayOptions options;
        options.place = place;
        hub->setWanted({ BarModuleID::weather }, options);
        loop.runUntilIdle();
    }

    std::unique_ptr<BarWeatherPanel> panel(bool interactive)
    {
        // The callbacks point into the fixture, so a panel must not outlive it. Celsius is fixed,
        // so an answer of 12 shows as 12°.
        BarWeatherPanel::Services services { [this] { return clock().now(); },
            [] { return BarTemperatureUnit::celsius; }, [this] { ++settingsOpened; },
            [this](const std::string &url) { opened.push_back(url); } };
        return std::make_unique<BarWeatherPanel>(hub, std::move(services), interactive);
    }

    std::string zone = "Europe/Berlin";
    std::shared_ptr<test::FakeLocation> location = std::make_shared<test::FakeLocation>();
    std::shared_ptr<test::FakeWeatherService> service = std::make_shared<test::FakeWeatherService>();
    std::shared_ptr<BarEveryday> hub;
    int settingsOpened = 0;
    std::vector<std::string> opened;
};

TEST_F(BarWeatherViewTest, theLegalLinkOpensTheServicesLicenceOnlyWhenInteractive)
{
    wantWeatherIn(BarPlace::city("Berlin, Germany"));
    service->answer(WeatherForecast { 12, "cloud.fill", "Cloudy", {}, {} });
    // Both panels carry the link, but one entry after two calls shows that the call on the
    // non-interactive panel opened nothing.
    for (const bool interactive : { false, true }) {
        const auto view = panel(interactive);
        ASSERT_TRUE(view->model().report);
        EXPECT_EQ(test::countOfType<BarPanelLink>(*view), 1);
        view->openLegal();
    }
    EXPECT_EQ(opened, std::vector<std::string> { "https://weather.test/licence" });
}

TEST_F(BarWeatherViewTest, chooseACityLeadsToTheSettingsOnlyWhenInteractive)
{
    // A zone named by its offset holds no city, so the automatic place finds none and the panel
    // shows its message instead of a report.
    zone = "Etc/GMT+5";
    wantWeatherIn(BarPlace::automatic());
    for (const bool interactive : { false, true }) {
        const auto view = panel(interactive);
        ASSERT_TRUE(view->model().message);
        EXPECT_EQ(view->model().message->title, "Choose a city");
        EXPECT_EQ(test::countOfType<BarPanelButton>(*view), 1);
        view->chooseCity();
    }
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(BarWeatherViewTest, thePanelFollowsTheHubFromWaitingToTheReport)
{
    wantWeatherIn(BarPlace::city("Berlin, Germany"));
    const auto view = panel(true);
    EXPECT_EQ(view->model().message->title, "Getting the weather…");
    service->answer(WeatherForecast { 12, "cloud.fill", "Cloudy", {}, {} });
    // Brings the view up to the answer before its children are counted: the waiting notice must be
    // gone from the view, not just from the model.
    view->reevaluate();
    ASSERT_TRUE(view->model().report);
    EXPECT_EQ(view->model().report->now.temperature, "12°");
    EXPECT_EQ(test::countOfType<BarPanelEmpty>(*view), 0);
}

class BarPlaceOptionsTest : public BarWeatherViewTest
{
protected:
    std::shared_ptr<BarModuleRegistry> registry
        = BarModuleRegistry::create(std::make_shared<BarMemoryStore>(), BarModuleAvailability::all());
    // Declared before locationRequest, whose callback appends to it, so it is destroyed after it.
    std::vector<DesktopSettingsPanel> settingsPanes;
    BarLocationRequest locationRequest { { test::FakeLocation::factory(location),
        [this](DesktopSettingsPanel panel) { settingsPanes.push_back(panel); } } };
};

TEST_F(BarPlaceOptionsTest, choosingTheCurrentLocationStoresItAndAsksEachTime)
{
    location->status = LocationAuthorization::denied;
    locationRequest.refresh();
    BarPlaceOptions options(hub, *registry, locationRequest);
    // The second press picks the place already stored. With access denied it must still lead to
    // the settings, so two presses give two panes.
    for (int press = 0; press < 2; ++press)
        options.setPlace(BarPlace::currentLocation());
    EXPECT_EQ(registry->options().everyday.place, BarPlace::currentLocation());
    EXPECT_EQ(settingsPanes.size(), 2u);
    EXPECT_TRUE(options.model().choices.back().selected);
}

TEST_F(BarPlaceOptionsTest, choosingASearchResultStoresTheCityAndEmptiesTheSearch)
{
    BarPlaceOptions options(hub, *registry, locationRequest);
    options.setSearch("lyo");
    ASSERT_FALSE(options.model().results.empty());
    options.chooseResult(options.model().results[0].id);
    EXPECT_EQ(registry->options().everyday.place, BarPlace::city("Lyon, France"));
    EXPECT_EQ(options.search(), "");
    EXPECT_TRUE(options.model().results.empty());
    // The city takes the middle of three rows, index 1; the current location stays last.
    ASSERT_EQ(options.model().choices.size(), 3u);
    EXPECT_EQ(options.model().choices[1].title, "Lyon");
    EXPECT_TRUE(options.model().choices[1].selected);
    EXPECT_EQ(location->authorizationRequests, 0);
}

// Each place is a radio read with its detail; a result chosen from the keyboard leaves the keyboard
// on the city's new row among the places, not past the list.
TEST_F(BarPlaceOptionsTest, aResultChosenFromTheKeyboardLeavesTheKeyboardOnTheCitysPlace)
{
    BarPlaceOptions options(hub, *registry, locationRequest);
    options.resize(480, 600);
    options.show();
    // Without an active window Qt reports no focus widget, and the checks at the end would have
    // nothing to read.
    QApplication::setActiveWindow(&options);
    const auto named = [&options](const QString &name) -> QWidget * {
        for (QWidget *view : options.findChildren<QWidget *>()) {
            if (view->isVisible() && (view->focusPolicy() & Qt::TabFocus) && KitAccessibility::nameOf(view) == name)
                return view;
        }
        return nullptr;
    };
    for (const auto &choice : options.model().choices) {
        QWidget *row = named(QString::fromStdString(choice.title + ", " + choice.detail));
        ASSERT_NE(row, nullptr) << choice.title;
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(row);
        EXPECT_EQ(node->role(), QAccessible::RadioButton);
        EXPECT_EQ(bool(node->state().checked), choice.selected);
    }

    options.setSearch("lyo");
    QApplication::processEvents();
    QWidget *result = nullptr;
    for (QWidget *view : options.findChildren<QWidget *>()) {
        // The Tab focus filter passes over plain labels of the same name. A prefix is enough, as
        // the row's name may go on after the city.
        if (view->isVisible() && (view->focusPolicy() & Qt::TabFocus) && KitAccessibility::nameOf(view).startsWith("Lyon"))
            result = view;
    }
    ASSERT_NE(result, nullptr);
    result->setFocus(Qt::TabFocusReason);
    QTest::keyClick(result, Qt::Key_Space);
    ASSERT_EQ(registry->options().everyday.place, BarPlace::city("Lyon, France"));
    // The search is emptied by the choice, so the focus is looked up afresh and compared with the
    // stored city's row, not with the pressed result.
    const auto &chosen = options.model().choices[1];
    ASSERT_TRUE(chosen.selected);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(KitAccessibility::nameOf(QApplication::focusWidget()), QString::fromStdString(chosen.title + ", " + chosen.detail));
}

} // namespace
} // namespace tarnwick
