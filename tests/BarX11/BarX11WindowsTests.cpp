#include "PrivateXServer.h"

#include <Support/VirtualTime.h>

#include <TarnwickBar/Bar/BarDesktopWindows.h>
#include <TarnwickBar/Bar/BarOtherWindows.h>
#include <TarnwickBar/Bar/BarX11Windows.h>
#include <TarnwickBar/Panels/BarPanelDismissal.h>
#include <TarnwickKit/Interface/HouseWelcome.h>
#include <TarnwickKit/Interface/SystemGlass.h>

#include <gtest/gtest.h>

#include <QWidget>

#include <cstdlib>
#include <map>
#include <memory>

#include <unistd.h>

namespace tarnwick {
namespace {

constexpr std::uint32_t normalState = 1;
constexpr std::uint32_t iconicState = 3;

// A private X server with three clients on it: the program (whose connection the code under test
// uses), the window manager the test plays, and the other programs' windows.
class BarX11Test : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        if (!server.hasXvfb())
            GTEST_SKIP() << "needs Xvfb: no private X server to stand for the desktop";
        ASSERT_TRUE(server.isRunning()) << "the private X server is not ready: " << server.failure();
        program = std::make_unique<test::XClient>(server.display());
        manager = std::make_unique<test::XClient>(server.display());
        others = std::make_unique<test::XClient>(server.display());
        ASSERT_TRUE(program->isConnected() && manager->isConnected() && others->isConnected());
        windows = BarX11Windows::forConnection(program->connection());
        ASSERT_TRUE(windows) << "libxcb is not loaded";
    }

    // A client of the other programs' connection, as a window manager sees one.
    xcb_window_t client(std::uint32_t pid, QRect geometry, std::string_view application = {})
    {
        const xcb_window_t window = others->makeWindow(geometry.x(), geometry.y(), geometry.width(), geometry.height());
        others->setItems(window, "_NET_WM_PID", XCB_ATOM_CARDINAL, { pid });
        if (!application.empty())
            others->setText(window, "_GTK_APPLICATION_ID", application);
        manager->setItems(window, "WM_STATE", manager->atom("WM_STATE"), { normalState, XCB_WINDOW_NONE });
        return window;
    }

    void publish(std::string_view property, xcb_atom_t type, const std::vector<std::uint32_t> &values)
    {
        manager->setItems(manager->root(), property, type, values);
    }

    // The program reads what the server told it of the root window.
    void pumpProgram(const std::function<bool()> &done)
    {
        program->pump([this](const xcb_generic_event_t &event) { windows->handle(&event); }, done,
            std::chrono::milliseconds(2000));
    }

    test::PrivateXServer server;
    std::unique_ptr<test::XClient> program;
    std::unique_ptr<test::XClient> manager;
    std::unique_ptr<test::XClient> others;
    std::unique_ptr<BarX11Windows> windows;
};

TEST_F(BarX11Test, HideOthersIconifiesTheOtherProgramsWindowsAndShowAllRestoresThem)
{
    const auto ownProcess = static_cast<std::uint32_t>(getpid());
    const xcb_window_t own = client(ownProcess, { 0, 0, 300, 200 });
    const xcb_window_t editor = client(ownProcess + 1, { 50, 50, 400, 300 });
    const xcb_window_t dock = client(ownProcess + 2, { 0, 0, 800, 30 });
    others->setItems(dock, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, { others->atom("_NET_WM_WINDOW_TYPE_DOCK") });
    EXPECT_FALSE(BarOtherWindows::isOffered(*windows)) << "a window manager that lists no clients";

    publish("_NET_SUPPORTED", XCB_ATOM_ATOM,
        { manager->atom("_NET_CLIENT_LIST"), manager->atom("_NET_CLIENT_LIST_STACKING"), manager->atom("_NET_ACTIVE_WINDOW") });
    publish("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, { own, editor, dock });
    publish("_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, { dock, editor, own });
    ASSERT_TRUE(BarOtherWindows::isOffered(*windows));

    // The test is the window manager: it takes the requests sent to the root and carries them out.
    manager->selectEvents(manager->root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    std::map<xcb_window_t, std::uint32_t> requested;
    const auto actAsWindowManager = [&](const xcb_generic_event_t &event) {
        if ((event.response_type & 0x7F) != XCB_CLIENT_MESSAGE)
            return;
        const auto &message = reinterpret_cast<const xcb_client_message_event_t &>(event);
        if (message.type == manager->atom("WM_CHANGE_STATE") && message.data.data32[0] == iconicState) {
            requested[message.window] = iconicState;
            manager->setItems(message.window, "WM_STATE", manager->atom("WM_STATE"), { iconicState, XCB_WINDOW_NONE });
        } else if (message.type == manager->atom("_NET_ACTIVE_WINDOW")) {
            requested[message.window] = normalState;
            manager->setItems(message.window, "WM_STATE", manager->atom("WM_STATE"), { normalState, XCB_WINDOW_NONE });
        }
    };

    BarOtherWindows hiding(*windows, ownProcess);
    hiding.hide();
    ASSERT_TRUE(manager->pump(actAsWindowManager, [&] { return requested.contains(editor); }));
    manager->pump(actAsWindowManager, [] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(windows->wmState(editor), iconicState);
    EXPECT_EQ(windows->wmState(own), normalState) << "this program's own windows stay";
    EXPECT_EQ(windows->wmState(dock), normalState) << "the desktop's docks stay";
    EXPECT_EQ(requested.size(), 1u);
    EXPECT_EQ(hiding.hidden(), std::vector<xcb_window_t> { editor });

    hiding.showAll();
    ASSERT_TRUE(manager->pump(actAsWindowManager, [&] { return requested[editor] == normalState; }));
    EXPECT_EQ(windows->wmState(editor), normalState);
    EXPECT_TRUE(hiding.hidden().empty());
}

// The window the panel's glass is in, on the program's own connection.
class BarGlassBlurTest : public BarX11Test
{
protected:
    void SetUp() override
    {
        BarX11Test::SetUp();
        if (IsSkipped())
            return;
        nativePanel = program->makeWindow(0, 0, 300, 200);
        blur = std::make_unique<BarX11WindowBlur>(*windows, [this](QWidget &) { return nativePanel; });
    }

    std::vector<std::uint32_t> blurRegion() const
    {
        program->sync();
        return manager->items(nativePanel, "_KDE_NET_WM_BLUR_BEHIND_REGION", XCB_ATOM_CARDINAL);
    }

    xcb_window_t nativePanel = XCB_WINDOW_NONE;
    std::unique_ptr<BarX11WindowBlur> blur;
};

TEST_F(BarGlassBlurTest, TheGlassAsksForBlurExactlyWhileTheCompositorOffersIt)
{
    QWidget panelWindow;
    panelWindow.resize(300, 200);
    WindowBlur &windowBlur = WindowBlur::of(panelWindow, blur.get());
    auto *glass = new AdaptiveGlassView(&panelWindow);
    glass->setCornerRadius(12);
    glass->setGeometry(10, 20, 200, 100);
    panelWindow.show();
    EXPECT_EQ(&WindowBlur::of(panelWindow), &windowBlur) << "one decision per window";
    EXPECT_FALSE(windowBlur.isBlurred());
    EXPECT_TRUE(blurRegion().empty()) << "no window manager offers blur";

    // KWin's blur effect announces its property on the root, but blurs only while compositing.
    manager->setItems(manager->root(), "_KDE_NET_WM_BLUR_BEHIND_REGION", XCB_ATOM_CARDINAL, {});
    pumpProgram([] { return false; });
    EXPECT_FALSE(blur->isOffered());
    EXPECT_TRUE(blurRegion().empty());

    // A compositing manager starts: it takes the screen's compositing selection.
    test::XClient compositor(server.display());
    const xcb_window_t owner = compositor.makeWindow(0, 0, 1, 1, false);
    xcb_set_selection_owner(compositor.connection(), owner, compositor.atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    compositor.flush();
    pumpProgram([&] { return windowBlur.isBlurred(); });
    ASSERT_TRUE(windowBlur.isBlurred());
    // The rounded rectangle less its corners, in the window's pixels.
    EXPECT_EQ(blurRegion(), (std::vector<std::uint32_t> { 22, 20, 176, 100, 10, 32, 200, 76 }));

    // The glass grows: the region follows.
    glass->setGeometry(10, 20, 220, 100);
    EXPECT_EQ(blurRegion(), (std::vector<std::uint32_t> { 22, 20, 196, 100, 10, 32, 220, 76 }));

    // The compositor stops: the translucent fill alone, no request left behind.
    xcb_set_selection_owner(compositor.connection(), XCB_WINDOW_NONE, compositor.atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    compositor.flush();
    pumpProgram([&] { return !windowBlur.isBlurred(); });
    EXPECT_FALSE(windowBlur.isBlurred());
    EXPECT_TRUE(blurRegion().empty());

    // It starts again, and the blur effect is unloaded: no blur either.
    xcb_set_selection_owner(compositor.connection(), owner, compositor.atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    compositor.flush();
    pumpProgram([&] { return windowBlur.isBlurred(); });
    EXPECT_TRUE(windowBlur.isBlurred());
    manager->remove(manager->root(), "_KDE_NET_WM_BLUR_BEHIND_REGION");
    pumpProgram([&] { return !windowBlur.isBlurred(); });
    EXPECT_FALSE(windowBlur.isBlurred());
    EXPECT_TRUE(blurRegion().empty());

    // Announced in the supported list instead of on the root: blur again.
    publish("_NET_SUPPORTED", XCB_ATOM_ATOM, { manager->atom("_KDE_NET_WM_BLUR_BEHIND_REGION") });
    pumpProgram([&] { return windowBlur.isBlurred(); });
    EXPECT_FALSE(blurRegion().empty());
}

TEST_F(BarX11Test, WindowsAreCompositedExactlyWhileACompositingManagerHoldsTheScreensSelection)
{
    BarX11Compositing compositing(*windows);
    int told = 0;
    const Subscription changes = compositing.subscribeToChanges([&] { ++told; });
    EXPECT_FALSE(compositing.isComposited());

    auto compositor = std::make_unique<test::XClient>(server.display());
    const xcb_window_t owner = compositor->makeWindow(0, 0, 1, 1, false);
    xcb_set_selection_owner(compositor->connection(), owner, compositor->atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    compositor->flush();
    pumpProgram([&] { return compositing.isComposited(); });
    EXPECT_TRUE(compositing.isComposited());
    EXPECT_EQ(told, 1);

    // It ends without a word, as a crashed compositor does: its selection goes with its connection.
    compositor.reset();
    pumpProgram([&] { return !compositing.isComposited(); });
    EXPECT_FALSE(compositing.isComposited());
    EXPECT_EQ(told, 2);
}

// The window manager takes the keyboard from the panel, names no window while it looks for the
// next, and gives it to another of the program's windows: the panel stays. Once it makes another
// program's window active, the panel closes.
TEST_F(BarX11Test, APanelClosesOnlyWhenTheWindowManagerMakesAnotherProgramsWindowActive)
{
    const xcb_window_t panel = program->makeWindow(500, 30, 300, 200);
    const xcb_window_t settings = program->makeWindow(100, 100, 300, 300);
    const xcb_window_t other = client(4242, { 200, 400, 400, 200 });
    // Where a window manager puts the keyboard after a click on the bare root.
    const xcb_window_t managersOwn = manager->makeWindow(-10, -10, 1, 1);
    const auto isOwn = [&](xcb_window_t window) { return window == panel || window == settings; };
    // Each change is read before the next is made, so that none is read over.
    int changes = 0;
    const auto activate = [&](xcb_window_t window) {
        publish("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, { window });
        const int before = changes;
        program->pump([&](const xcb_generic_event_t &event) { changes += windows->handle(&event) ? 1 : 0; },
            [&] { return changes > before; }, std::chrono::milliseconds(2000));
        EXPECT_GT(changes, before) << "the program never heard of the active window " << window;
    };
    const auto focus = [&](xcb_window_t window) {
        xcb_set_input_focus(manager->connection(), XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(manager->connection(), xcb_get_input_focus(manager->connection()), nullptr));
    };
    struct Case
    {
        const char *name;
        std::vector<std::pair<xcb_window_t, xcb_window_t>> activeAndFocus;
        int closedBeforeTheLast;
    };
    const xcb_window_t none = XCB_WINDOW_NONE;
    const std::vector<Case> cases {
        { "the keyboard passing through no window to another of the program's, then another program",
            { { panel, panel }, { none, none }, { settings, settings }, { other, other } }, 0 },
        { "a click on the bare root", { { panel, panel }, { none, managersOwn } }, 0 },
        { "the keyboard kept on the window manager's own as the previous panel goes, then a click on the bare root",
            { { none, managersOwn }, { panel, panel }, { none, managersOwn } }, 0 },
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        int closed = 0;
        const auto dismissal = BarPanelDismissal::make(
            { .pointerIsOurs = [] { return false; }, .ownProcess = getpid(), .close = [&] { ++closed; }, .otherKey = {} },
            std::make_shared<BarLivePanelEvents>(nullptr, nullptr, [&](std::function<void(bool)> observer) {
                return windows->observeActivation(isOwn, std::move(observer));
            }));
        dismissal->start();
        for (std::size_t step = 0; step < each.activeAndFocus.size(); ++step) {
            if (step + 1 == each.activeAndFocus.size()) {
                EXPECT_EQ(closed, each.closedBeforeTheLast);
            }
            focus(each.activeAndFocus[step].second);
            activate(each.activeAndFocus[step].first);
        }
        EXPECT_EQ(closed, 1);
    }
}

TEST_F(BarX11Test, TheSettingsGuideShowsBesideTheActiveSettingsWindowAndFollowsItsFrame)
{
    // One follow tick, with the timer's tolerance.
    constexpr double followStep = SystemSettingsGuide::followInterval + SystemSettingsGuide::followTolerance;
    SystemSettingsGuide guide(x11GuideServices(*windows));
    const xcb_window_t editor = client(777, { 0, 0, 500, 400 }, "org.gnome.TextEditor");
    const xcb_window_t settings = client(4242, { 100, 50, 900, 500 }, "org.gnome.Settings");
    // The window manager's frame: 2 at the sides and the bottom, a 30 title bar.
    manager->setItems(settings, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, { 2, 2, 30, 2 });
    publish("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, { editor, settings });
    publish("_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, { editor, settings });
    publish("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, { settings });

    const auto services = x11GuideServices(*windows);
    EXPECT_EQ(services.frontmostApplication(), "org.gnome.Settings");
    EXPECT_EQ(services.processIdentifier("org.gnome.Settings"), 4242);
    ASSERT_EQ(services.screens().size(), 1u);
    EXPECT_EQ(services.screens().front(), QRectF(0, 0, 800, 800));

    guide.show("Tarnwick Pennant", "Add Tarnwick Pennant", "Drag the icon into the list", "Added");
    advance(followStep);
    ASSERT_NE(guide.panel(), nullptr);
    ASSERT_TRUE(guide.panel()->isVisible());
    // The frame (98, 20, 904, 532): the sidebar's 232 left aside, the capsule 18 above its bottom.
    EXPECT_EQ(guide.panel()->geometry(), QRect(432, 446, 468, 112));

    xcb_configure_window(others->connection(), settings, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
        std::vector<std::uint32_t> { 150, 80 }.data());
    others->flush();
    advance(followStep);
    EXPECT_EQ(guide.panel()->geometry(), QRect(482, 476, 468, 112));

    publish("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, { editor });
    advance(followStep);
    EXPECT_FALSE(guide.panel()->isVisible()) << "another program in front";

    publish("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, { settings });
    advance(followStep);
    EXPECT_TRUE(guide.panel()->isVisible());
    guide.hide();
}

} // namespace
} // namespace tarnwick
