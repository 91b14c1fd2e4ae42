#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/App/BarDesktopActions.h>
#include <TarnwickBar/App/DesktopAppearance.h>
#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBar/Controls/BarMenuStyle.h>
#include <TarnwickBar/Bar/BarItemPainter.h>

#include <Support/PrivateBus.h>
#include <Support/StandInPortal.h>
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Desktop/DesktopPortalSettings.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QScrollBar>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick {
namespace {

using Reads = test::StandInPortal::Reads;
using Settings = test::StandInPortal::Settings;

// These two are settings namespaces, not keys. The name contrast stands for GNOME's namespace,
// whose key is "high-contrast"; the portal's own "contrast" key lives under appearance. Swapping
// them would test the other source.
constexpr const char *appearance = "org.freedesktop.appearance";
constexpr const char *contrast = "org.gnome.desktop.a11y.interface";

class DesktopAppearancePortalTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so a machine without dbus-daemon
        // reports these tests as skipped and not as failed.
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon cannot run here";
        // Must come before any connection is opened: BusKind::session, here and in the test
        // bodies, is meant to reach the private bus and not the desktop's own.
        bus.exportAsSessionBus();
        portal = DBusConnection::open(BusKind::session);
        ASSERT_TRUE(portal);
    }

    // Call this before building the DesktopAppearance under test, since several tests check its
    // state straight after construction with no wait for a signal.
    void startPortal(Settings initial, Reads reads = Reads::current)
    {
        standIn.emplace(std::move(initial), reads);
        const auto result = portal->performAndWait([this](sd_bus *connection) { return standIn->serve(connection); });
        ASSERT_TRUE(result && *result >= 0);
    }

    void change(const char *space, const char *key, test::StandInPortal::Value value)
    {
        portal->performAndWait([&](sd_bus *connection) { return standIn->change(connection, space, key, value); });
    }

    // A gsettings tool that prints `printed` for every `get`.
    std::string gsettingsPrinting(const std::string &printed) const
    {
        // The path is the same for each call, so a second call replaces the first tool. The
        // palette table below relies on this to give each row its own answer.
        const auto path = test::testHome() / "gsettings";
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before it is made executable and run. Asked for anything but "get", it prints
        // nothing and ends with a non-zero status.
        std::ofstream(path) << "#!/bin/sh\n[ \"$1\" = get ] && echo \"" << printed << "\"\n";
        // A file made by ofstream has no execute permission, so without this the tool could not be
        // started.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }

    test::PrivateBus bus;
    // Served on the portal's bus thread: declared first, it outlives the connection.
    std::optional<test::StandInPortal> standIn;
    std::shared_ptr<DBusConnection> portal;
};

// A null connection means no portal to ask. QPalette() made while an application exists takes the
// application's palette, so the last check compares the reading with what Qt itself shows.
TEST(DesktopAppearanceTest, WithoutABusFollowsTheApplicationPaletteAndHasNoContrast)
{
    DesktopAppearance desktop { nullptr };
    EXPECT_FALSE(desktop.readsColourScheme());
    EXPECT_FALSE(desktop.hasPortalContrast());
    EXPECT_FALSE(desktop.state().increasedContrast);
    EXPECT_EQ(desktop.state().isDark, DesktopAppearance::isDarkPalette(QPalette()));
}

TEST(DesktopAppearanceTest, ReadsTheColourSchemeAndThePalettesLightness)
{
    // In the portal's standard 0 is no preference, 1 dark and 2 light. The 7 lies outside those
    // values and must count as not dark, so that an unknown answer does not darken the program.
    const std::vector<std::pair<std::uint32_t, bool>> schemes { { 0, false }, { 1, true }, { 2, false }, { 7, false } };
    for (const auto &[scheme, dark] : schemes)
        EXPECT_EQ(DesktopAppearance::isDarkColorScheme(scheme), dark) << scheme;

    QPalette palette;
    // Clear cases on both sides: this window colour has a lightness of about 44 of 255, the one
    // below about 245. The test does not pin down where the border between them lies.
    palette.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2E));
    EXPECT_TRUE(DesktopAppearance::isDarkPalette(palette));
    palette.setColor(QPalette::Window, QColor(0xF4, 0xF4, 0xF7));
    EXPECT_FALSE(DesktopAppearance::isDarkPalette(palette));
}

TEST(DesktopAppearanceTest, AForcedStateWinsUntilReleased)
{
    DesktopAppearance desktop { nullptr };
    const BarAppearanceState before = desktop.state();
    // Collects each published state in order, so the last check sees repeated notices as well as
    // wrong ones.
    std::vector<BarAppearanceState> published;
    auto subscription = desktop.subscribe([&](const BarAppearanceState &state) { published.push_back(state); });

    desktop.force(BarAppearanceState::contrastDark());
    EXPECT_TRUE(desktop.isForced());
    EXPECT_EQ(desktop.state(), BarAppearanceState::contrastDark());
    // Forcing the state already in force must publish nothing. Three calls to force thus give two
    // notices: contrastDark from the first, none from this one, and the earlier state when the
    // force is released.
    desktop.force(BarAppearanceState::contrastDark());
    desktop.force(std::nullopt);
    EXPECT_EQ(desktop.state(), before);
    EXPECT_EQ(published, (std::vector<BarAppearanceState> { BarAppearanceState::contrastDark(), before }));
}

TEST_F(DesktopAppearancePortalTest, ReadsDarkAndContrastFromThePortal)
{
    // The two settings differ in type: the colour scheme is an unsigned number, GNOME's
    // high-contrast a boolean. Together 1 and true must give the dark look with contrast.
    startPortal({ { { appearance, "color-scheme" }, std::uint32_t { 1 } }, { { contrast, "high-contrast" }, true } });
    DesktopAppearance desktop { DBusConnection::open(BusKind::session) };
    EXPECT_TRUE(desktop.readsColourScheme());
    EXPECT_TRUE(desktop.hasPortalContrast());
    EXPECT_EQ(desktop.state(), BarAppearanceState::contrastDark());
}

TEST_F(DesktopAppearancePortalTest, UnwrapsTheOlderReadAndLeavesAMissingSettingOff)
{
    // Without ReadOne the reading has to fall back on the portal's older Read, which wraps the
    // value in one variant more. The contrast setting is left out, so the expected state is plain
    // dark: a missing key counts as off, not as a failed reading.
    startPortal({ { { appearance, "color-scheme" }, std::uint32_t { 1 } } }, Reads::withoutReadOne);
    DesktopAppearance desktop { DBusConnection::open(BusKind::session) };
    EXPECT_TRUE(desktop.readsColourScheme());
    EXPECT_FALSE(desktop.hasPortalContrast());
    EXPECT_EQ(desktop.state(), BarAppearanceState::dark());
}

// Dark or Light is the look of the program's windows: the bar strip keeps the desktop's palette,
// as a menu bar's items follow the menu bar.
TEST(DesktopAppearanceTest, AChosenLookLeavesTheBarStripInTheDesktopsPalette)
{
    const auto apply = BarDesktopActions::actions().applyAppearance;
    // The choice acts on the whole process, so it is first handed back to the system; otherwise a
    // look left by an earlier test would be taken for the desktop's palette on the next line.
    apply(BarAppearance::system);
    const QPalette desktop = QApplication::palette();
    // The desktop must be light here. Were it dark, choosing dark would change nothing and the
    // strip checks below could not tell following the application from keeping the desktop's
    // palette.
    ASSERT_FALSE(DesktopAppearance::isDarkPalette(desktop));
    BarStrip strip;
    // System comes last so that the loop leaves no choice behind for later tests. With a light
    // desktop, dark is the one choice of the three that makes the application dark.
    for (const BarAppearance chosen : { BarAppearance::dark, BarAppearance::light, BarAppearance::system }) {
        apply(chosen);
        const std::string name = std::to_string(static_cast<int>(chosen));
        EXPECT_EQ(DesktopAppearance::isDarkPalette(QApplication::palette()), chosen == BarAppearance::dark) << name;
        EXPECT_EQ(DesktopAppearance::shared().state().isDark, chosen == BarAppearance::dark) << name;
        EXPECT_EQ(strip.palette().color(QPalette::Window), desktop.color(QPalette::Window)) << name;
        EXPECT_EQ(strip.textColour(), desktop.color(QPalette::WindowText)) << name;
    }
}

// The strip is made after the user's look is applied at start: given the desktop's palette then,
// it keeps the desktop's light, not the application's chosen dark.
TEST(DesktopAppearanceTest, AWidgetGivenTheDesktopsPaletteAfterDarkIsChosenKeepsTheDesktopsLight)
{
    DesktopAppearance desktop { nullptr };
    ASSERT_FALSE(desktop.desktopIsDark());
    // Taken before the choice, so it holds the desktop's colour and can serve as the yardstick
    // once the application is dark.
    const QColor light = desktop.desktopPalette().color(QPalette::Window);
    desktop.choosePalette(true);
    ASSERT_TRUE(DesktopAppearance::isDarkPalette(QApplication::palette()));
    QWidget strip;
    // A new widget inherits the application's palette, dark by now. Setting the desktop's palette
    // on it explicitly is what keeps it light, and it works only if desktopPalette() is untouched
    // by the choice.
    strip.setPalette(desktop.desktopPalette());
    EXPECT_EQ(strip.palette().color(QPalette::Window), light);
    // Releases the choice, which would otherwise leave the application's palette dark for the
    // tests that follow.
    desktop.choosePalette(std::nullopt);
}

// Walks through three changes. Scheme 2 to 1 publishes dark; the same key in a foreign namespace
// publishes nothing; GNOME's high-contrast publishes contrastDark, with the dark of the first step
// still in place.
TEST_F(DesktopAppearancePortalTest, FollowsTheSettingChangedSignal)
{
    startPortal({ { { appearance, "color-scheme" }, std::uint32_t { 2 } },
        { { contrast, "high-contrast" }, false } });
    DesktopAppearance desktop { DBusConnection::open(BusKind::session) };
    ASSERT_EQ(desktop.state(), BarAppearanceState::light());
    std::vector<BarAppearanceState> published;
    auto subscription = desktop.subscribe([&](const BarAppearanceState &state) { published.push_back(state); });

    change(appearance, "color-scheme", std::uint32_t { 1 });
    ASSERT_TRUE(runUntil([&] { return published.size() == 1; }));
    EXPECT_EQ(desktop.state(), BarAppearanceState::dark());

    change("org.gnome.desktop.interface", "high-contrast", true); // another namespace
    // The condition is never met, so the loop runs for the whole 200 ms. That gives a wrong notice
    // time to arrive before the count is checked; checking at once would pass even if one were on
    // its way.
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(published.size(), 1u);

    change(contrast, "high-contrast", true);
    ASSERT_TRUE(runUntil([&] { return published.size() == 2; }));
    EXPECT_EQ(published.back(), BarAppearanceState::contrastDark());
}

TEST_F(DesktopAppearancePortalTest, AForcedStateHoldsWhileThePortalChanges)
{
    startPortal({ { { appearance, "color-scheme" }, std::uint32_t { 2 } } });
    DesktopAppearance desktop { DBusConnection::open(BusKind::session) };
    // The forced light equals the state already read from scheme 2. The force must still hold when
    // the portal turns dark, so it cannot be dropped as no change.
    desktop.force(BarAppearanceState::light());
    change(appearance, "color-scheme", std::uint32_t { 1 });
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(desktop.state(), BarAppearanceState::light());
    desktop.force(std::nullopt);
    // Dark is expected right after the release, with no wait. The portal's change must therefore
    // have been taken in while the force hid it.
    EXPECT_EQ(desktop.state(), BarAppearanceState::dark());
}

// The user's choice is light or dark only: increased contrast goes on following the desktop.
TEST_F(DesktopAppearancePortalTest, AChosenLightOrDarkLeavesContrastFollowingTheDesktop)
{
    // Traces the two halves of the state apart. Desktop light with dark chosen gives dark;
    // contrast 1 gives contrastDark; light chosen gives contrastLight; the desktop turned dark
    // with contrast 0 gives light while the choice holds, and dark once it is released.
    startPortal({ { { appearance, "color-scheme" }, std::uint32_t { 2 } },
        { { appearance, "contrast" }, std::uint32_t { 0 } } });
    DesktopAppearance desktop { DBusConnection::open(BusKind::session) };
    desktop.chooseDark(true);
    EXPECT_EQ(desktop.state(), BarAppearanceState::dark());

    change(appearance, "contrast", std::uint32_t { 1 });
    ASSERT_TRUE(runUntil([&] { return desktop.state().increasedContrast; }));
    EXPECT_EQ(desktop.state(), BarAppearanceState::contrastDark());
    desktop.chooseDark(false);
    EXPECT_EQ(desktop.state(), BarAppearanceState::contrastLight());

    change(appearance, "color-scheme", std::uint32_t { 1 });
    change(appearance, "contrast", std::uint32_t { 0 });
    // The colour scheme is read again on its signal; contrast is taken from its own.
    ASSERT_TRUE(runUntil([&] { return !desktop.state().increasedContrast && desktop.desktopIsDark(); }));
    EXPECT_EQ(desktop.state(), BarAppearanceState::light()) << "the choice still holds light";
    desktop.chooseDark(std::nullopt);
    EXPECT_EQ(desktop.state(), BarAppearanceState::dark());
}

TEST_F(DesktopAppearancePortalTest, ThePortalsStandardContrastFlipsTheBarsLookAndWinsOverGnomes)
{
    // GNOME's key says high contrast, the portal's own setting says no preference: the standard wins.
    startPortal({ { { appearance, "contrast" }, std::uint32_t { 0 } },
        { { contrast, "high-contrast" }, true } });
    DesktopAppearance desktop { DBusConnection::open(BusKind::session) };
    EXPECT_TRUE(desktop.hasPortalContrast());
    ASSERT_FALSE(desktop.state().increasedContrast);
    // Reads the state afresh at each call, so the same lambda measures the opacity before, during
    // and after the change of contrast.
    const auto trackOpacity = [&] { return BarItemPicture::colours(desktop.state().increasedContrast).track.alphaF(); };
    const double faint = trackOpacity();

    change(appearance, "contrast", std::uint32_t { 1 });
    ASSERT_TRUE(runUntil([&] { return desktop.state().increasedContrast; }));
    EXPECT_GT(trackOpacity(), faint) << "the bar draws its items firmer";

    change(contrast, "high-contrast", false); // GNOME's key no longer counts
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(desktop.state().increasedContrast);

    change(appearance, "contrast", std::uint32_t { 0 });
    ASSERT_TRUE(runUntil([&] { return !desktop.state().increasedContrast; }));
    // Exact equality of doubles is right here: the same contrast flag picks the same colour, with
    // no arithmetic in between.
    EXPECT_EQ(trackOpacity(), faint);
}

TEST_F(DesktopAppearancePortalTest, WithoutTheStandardContrastGnomesKeyIsRead)
{
    // Takes both fallbacks at once: the portal's own contrast key is missing, so GNOME's is asked
    // for, and that through the older Read.
    startPortal({ { { contrast, "high-contrast" }, true } }, Reads::withoutReadOne);
    DesktopAppearance desktop { DBusConnection::open(BusKind::session) };
    EXPECT_TRUE(desktop.state().increasedContrast);
    // Of the portal's numbers 1 alone asks for more contrast. The 2 must not count as a stronger
    // wish.
    for (const auto &[value, higher] : std::vector<std::pair<std::uint32_t, bool>> { { 0, false }, { 1, true }, { 2, false } })
        EXPECT_EQ(DesktopPortalSettings::prefersHigherContrast(value), higher) << value;
}

// Qt's own palette for one test: dark or light, as a desktop's platform theme would give it.
class QtPaletteScope
{
public:
    // Sets the palette for the whole application. The destructor hands back Qt's default and not
    // the palette found before, so one scope cannot be nested in another.
    explicit QtPaletteScope(bool dark) { QApplication::setPalette(DesktopAppearance::housePalette(dark)); }
    ~QtPaletteScope() { QApplication::setPalette(QPalette()); }
};

// One reading of the desktop's light or dark: the portal's colour scheme where a portal answers,
// else GNOME's setting, else the lightness of Qt's palette. The strip's palette is that reading's
// and the appearance module reads the same; the user's choice leaves both as the desktop says.
TEST_F(DesktopAppearancePortalTest, TheDesktopsLightOrDarkIsThePortalsElseGnomesElseThePalettes)
{
    // One case of the order of sources. An empty portal means no connection is handed over; gnome
    // is the text the fake tool prints, with the inner quotes gsettings puts around strings; dark
    // is the expected reading.
    struct Row
    {
        const char *name;
        std::optional<std::uint32_t> portal;
        const char *gnome;
        bool qtDark;
        bool dark;
    };
    const std::vector<Row> rows {
        { "the portal's dark over GNOME's and Qt's light", 1, "'prefer-light'", false, true },
        { "the portal's light over GNOME's and Qt's dark", 2, "'prefer-dark'", true, false },
        { "GNOME's dark without a portal, over Qt's light", std::nullopt, "'prefer-dark'", false, true },
        { "GNOME's light without a portal, over Qt's dark", std::nullopt, "'prefer-light'", true, false },
        { "GNOME's no preference leaves it to Qt's dark", std::nullopt, "'default'", true, true },
        { "no GNOME setting leaves it to Qt's light", std::nullopt, "", false, false },
    };
    startPortal({});
    // Needed to build the appearance module; the test only reads through the module and switches
    // nothing.
    GnomeColourScheme switcher { nullptr, std::nullopt, std::make_shared<SerialQueue>("test.switch") };
    for (const auto &row : rows) {
        if (row.portal)
            change(appearance, "color-scheme", *row.portal);
        // Set before the DesktopAppearance is built and, being declared first, dropped after it,
        // so the object sees this palette as Qt's own for its whole life.
        const QtPaletteScope qt(row.qtDark);
        // The portal keeps serving through the loop. A row without a portal is made by passing no
        // connection, so a value left by an earlier row cannot leak in.
        const auto session = row.portal ? DBusConnection::open(BusKind::session) : nullptr;
        DesktopAppearance desktop { session, gsettingsPrinting(row.gnome) };
        DesktopAppearanceColourScheme module { desktop, switcher };
        // First no choice, then the opposite of the desktop. For a dark row the second turn
        // chooses light: state().isDark must turn false while desktopIsDark() and the desktop's
        // palette stay dark.
        for (const std::optional<bool> chosen : { std::optional<bool>(), std::optional(!row.dark) }) {
            desktop.chooseDark(chosen);
            EXPECT_EQ(desktop.desktopIsDark(), row.dark) << row.name;
            EXPECT_EQ(DesktopAppearance::isDarkPalette(desktop.desktopPalette()), row.dark) << row.name;
            EXPECT_EQ(desktop.state().isDark, chosen.value_or(row.dark)) << row.name;
        }
        std::optional<bool> moduleSays;
        // The answer comes through a callback, so it is awaited. The opposite choice from the
        // loop's last turn still holds here, which shows that the module reports the desktop and
        // not the choice.
        module.read([&](bool dark) { moduleSays = dark; });
        ASSERT_TRUE(runUntil([&] { return moduleSays.has_value(); })) << row.name;
        EXPECT_EQ(*moduleSays, row.dark) << row.name;
    }
}

// Dark menus and pop-ups are drawn as the desktop's own dark toolkits draw them: a ground a
// little lighter than the window, never black; the row under the pointer in the same blue as in
// light; separators that show on that ground.
TEST(DesktopAppearanceTest, TheDarkPalettesMenusAndPopUpsHaveALiftedGroundTheBlueHighlightAndSeparators)
{
    BarMenuStyle::install();
    // The yardstick is taken from the light palette, so the test holds dark to the same blue
    // without writing the colour down.
    const QColor lightHighlight = DesktopAppearance::housePalette(false).color(QPalette::Highlight);
    const QtPaletteScope qt(true);
    const QPalette dark = QApplication::palette();
    EXPECT_EQ(dark.color(QPalette::Highlight), lightHighlight);

    QMenu menu;
    menu.addAction(QStringLiteral("Settings…"));
    menu.addSeparator();
    QAction *quit = menu.addAction(QStringLiteral("Quit"));
    // Makes the last row the highlighted one, so the first row can serve as a sample of the plain
    // ground.
    menu.setActiveAction(quit);
    menu.popup(QPoint(0, 0));
    // Lets the menu be shown and laid out before it is grabbed and its rows are measured.
    QApplication::processEvents();
    const QImage drawn = menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect first = menu.actionGeometry(menu.actions().front());
    const QRect separator = menu.actionGeometry(menu.actions()[1]);
    const QRect active = menu.actionGeometry(quit);
    // The first row's ground, right of its text.
    const QColor ground = drawn.pixelColor(first.right() - 4, first.center().y());
    // Lightness is a whole number, so greater than the window's less one means at least as light
    // as the window.
    EXPECT_GT(ground.lightness(), dark.color(QPalette::Window).lightness() - 1) << ground.name().toStdString();
    EXPECT_GT(ground.lightness(), 24) << "not black: " << ground.name().toStdString();
    EXPECT_EQ(drawn.pixelColor(active.right() - 4, active.center().y()), lightHighlight);
    // A separator's line fills just part of its rectangle, so the middle column is searched for
    // the pixel that differs most from the ground. On a ground of grey 50, a line of 70 differs by
    // 20 and passes, while one of 60 differs by 10 and fails.
    int strongest = 0;
    for (int y = separator.top(); y <= separator.bottom(); ++y)
        strongest = std::max(strongest, std::abs(qGray(drawn.pixel(separator.center().x(), y)) - qGray(ground.rgb())));
    EXPECT_GE(strongest, 16) << "the separator does not show on the ground";

    QComboBox popUp;
    popUp.addItems({ QStringLiteral("1 second"), QStringLiteral("2 seconds") });
    popUp.show();
    popUp.showPopup();
    QApplication::processEvents();
    // The view sits inside a pop-up container of its own. Grabbing that window shows the list with
    // the frame and ground the user sees.
    QWidget *list = popUp.view()->window();
    const QImage listed = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor listGround = listed.pixelColor(listed.width() - 6, listed.height() / 2);
    EXPECT_GT(listGround.lightness(), 24) << "not black: " << listGround.name().toStdString();
    popUp.hidePopup();
}

// Reads nothing: the program's figures play no part in its look.
class LookOnlyProbe final : public BarProbing
{
public:
    BarProbeResult read(BarParts parts, const BarProbeContext &) override { return BarProbeResult(parts); }
    void forget(BarParts) override { }
};

// The middle grey of a widget as it draws itself: its ground, for a widget that is mostly ground.
int medianGrey(QWidget &widget)
{
    // Rendering into an image needs no shown window. The widget must have been given a size, since
    // without pixels there is no middle value to return.
    QImage drawn(widget.size(), QImage::Format_RGB32);
    widget.render(&drawn);
    std::vector<int> greys;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x)
            greys.push_back(qGray(drawn.pixel(x, y)));
    }
    // Sorting fully is not needed: nth_element puts the value that belongs in the middle at this
    // place. Text, borders and a slider cover the smaller part of the widget, so they do not move
    // it, as they would an average.
    const auto middle = greys.begin() + static_cast<std::ptrdiff_t>(greys.size() / 2);
    std::nth_element(greys.begin(), middle, greys.end());
    return *middle;
}

// The look left to the system, and the desktop switched to dark while the program runs: the
// windows' own Qt pieces, the main menu's row and a page's scroll bar, turn dark with the rest of
// the window rather than keep Qt's light grey.
TEST_F(DesktopAppearancePortalTest, FollowingTheSystemTheMenuRowAndScrollBarTurnDarkWithTheDesktop)
{
    startPortal({ { { appearance, "color-scheme" }, std::uint32_t { 2 } } });
    BarSettings settings;
    settings.welcomeFinished = true;
    settings.appearance = BarAppearance::system;
    TarnwickActivity activity { nullptr };
    // Built from in-memory settings, a probe without figures and the test loop's clock, so the run
    // depends on neither the user's files nor real time. The real desktop actions are passed
    // because the palette change is what is tested.
    const auto controller = BarController::make({ std::make_shared<BarMemoryStore>(*settings.encode()),
        BarModuleAvailability::all(), std::make_shared<LookOnlyProbe>(), nullptr, [this] { return loop.elapsed(); },
        [] { return BarSampler::RunningApps {}; }, &activity, {}, BarDesktopActions::actions() });
    controller->start();
    // Proves that the start was light, so the dark awaited below comes from the portal's signal.
    ASSERT_FALSE(DesktopAppearance::shared().state().isDark);
    change(appearance, "color-scheme", std::uint32_t { 1 });
    ASSERT_TRUE(runUntil([] { return DesktopAppearance::shared().state().isDark; }));

    QMenuBar menu;
    // A native menu bar would be drawn by the desktop, leaving nothing in this widget to measure.
    menu.setNativeMenuBar(false);
    menu.addMenu(QStringLiteral("Edit"));
    menu.addMenu(QStringLiteral("Window"));
    menu.resize(300, menu.sizeHint().height());
    QScrollBar scrollBar(Qt::Vertical);
    // With a page of 100 over a range of 1000 the slider takes about 100/1100, or 9 per cent, of
    // the groove, so the median is the groove's colour.
    scrollBar.setRange(0, 1000);
    scrollBar.setPageStep(100);
    scrollBar.resize(scrollBar.sizeHint().width(), 300);
    constexpr int darkGround = 80;
    EXPECT_LT(medianGrey(menu), darkGround) << "the main menu's row";
    EXPECT_LT(medianGrey(scrollBar), darkGround) << "the scroll bar";
    controller->stop();
    // Hands the palette back to Qt's default for later tests, after the controller has stopped.
    QApplication::setPalette(QPalette());
}

// The desktop switches while the program runs: the strip's palette and the appearance module
// follow the portal's signal, whatever look the user chose for the windows.
TEST_F(DesktopAppearancePortalTest, TheStripsPaletteFollowsThePortalsSwitchWhateverTheChoice)
{
    startPortal({ { { appearance, "color-scheme" }, std::uint32_t { 1 } } }, Reads::withoutReadOne);
    DesktopAppearance desktop { DBusConnection::open(BusKind::session) };
    // The choice equals the desktop's first look. When the desktop turns light, the windows' state
    // and the strip's palette must therefore part.
    desktop.chooseDark(true);
    GnomeColourScheme switcher { nullptr, std::nullopt, std::make_shared<SerialQueue>("test.switch") };
    DesktopAppearanceColourScheme module { desktop, switcher };
    int moduleTold = 0;
    const auto told = module.subscribeToChanges([&] { ++moduleTold; });
    std::vector<bool> stripDark;
    const auto strip = desktop.subscribeToDesktopPalette(
        [&](const QPalette &palette) { stripDark.push_back(DesktopAppearance::isDarkPalette(palette)); });
    ASSERT_TRUE(DesktopAppearance::isDarkPalette(desktop.desktopPalette()));

    change(appearance, "color-scheme", std::uint32_t { 2 });
    ASSERT_TRUE(runUntil([&] { return !stripDark.empty(); }));
    // Holds just the change: the present palette is not reported on subscribing. The module's
    // count is checked with no further wait, so it has to be told by the time the strip is.
    EXPECT_EQ(stripDark, std::vector { false });
    EXPECT_EQ(moduleTold, 1);
    EXPECT_TRUE(desktop.state().isDark) << "the windows keep the user's Dark";

    change(appearance, "color-scheme", std::uint32_t { 1 });
    ASSERT_TRUE(runUntil([&] { return stripDark.size() == 2; }));
    EXPECT_EQ(stripDark, (std::vector { false, true }));
}

// Without a portal, GNOME's own switch writes the setting through dconf, whose notice is followed.
TEST_F(DesktopAppearancePortalTest, FollowsGnomesSettingWrittenThroughDconfWithoutAPortal)
{
    const auto tool = GnomeColourScheme::installedTool();
    if (!tool || !std::filesystem::exists("/usr/libexec/dconf-service"))
        GTEST_SKIP() << "needs gsettings and dconf-service to write GNOME's setting";
    // No portal is started in this test. With Qt light, the dark awaited below can come from
    // GNOME's setting and not from the palette fallback.
    const QtPaletteScope qt(false);
    DesktopAppearance desktop { DBusConnection::open(BusKind::session), tool };
    ASSERT_FALSE(desktop.desktopIsDark());
    // A separate object does the writing, so the one under test can learn of the switch solely
    // through the notice.
    GnomeColourScheme gnome { nullptr, tool, std::make_shared<SerialQueue>("test.gsettings") };
    std::optional<bool> switched;
    gnome.setDark(true, [&](bool done) { switched = done; });
    ASSERT_TRUE(runUntil([&] { return switched.has_value(); }));
    ASSERT_TRUE(*switched);
    // The write is already reported done, so this waits for the notice alone.
    EXPECT_TRUE(runUntil([&] { return desktop.desktopIsDark(); })) << "dconf's notice was not followed";
    EXPECT_TRUE(desktop.readsColourScheme());
}

} // namespace
} // namespace tarnwick
