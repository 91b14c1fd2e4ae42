/*
 * Tests the panel's window and the guard that repairs its mouse input. The guard takes one event
 * at a time and puts a made-up press before a release whose press never arrived, so that a control
 * receives a whole click. It is first tested alone on plain event values and then inside the
 * window with real Qt events sent to the native window. The other tests cover the window's flags,
 * focus, palette and the ownership of its content.
 */
#include <TarnwickKit/Interface/MenuBarPanelWindow.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Kind = MenuBarPanelEvent::Kind;

// Position, modifiers and time are fixed at values unlike the defaults, so a test can tell whether
// a made-up event copied them.
MenuBarPanelEvent event(Kind kind, int clickCount = 1)
{
    MenuBarPanelEvent made;
    made.kind = kind;
    made.position = QPointF(40, 30);
    made.modifiers = Qt::ShiftModifier;
    made.timestamp = 1234;
    made.clickCount = clickCount;
    return made;
}

// One delivered event as "down", "up" or "other", with its click count and a star when made up.
std::string describe(const MenuBarPanelEvent &delivered)
{
    const char *kind = delivered.kind == Kind::leftMouseDown ? "down"
        : delivered.kind == Kind::leftMouseUp                 ? "up"
                                                              : "other";
    return std::string(kind) + std::to_string(delivered.clickCount)
        + (delivered.isSynthetic ? "*" : "");
}

// The made-up press takes the release's click count but at least 1: a count of 0 gives "down1*"
// and a count of 2 gives "down2*". The release itself passes unchanged, so the first of these
// stays "up0".
TEST(MenuBarPressGuard, completesOnlyTheMouseUpsWhoseDownNeverArrived)
{
    struct Row
    {
        const char *name;
        std::vector<MenuBarPanelEvent> incoming;
        std::vector<std::string> delivered;
    };
    const std::vector<Row> table {
        { "a whole click passes unchanged",
            { event(Kind::leftMouseDown), event(Kind::leftMouseUp) }, { "down1", "up1" } },
        { "a lone up with no clicks counted gets a down of one click",
            { event(Kind::leftMouseUp, 0) }, { "down1*", "up0" } },
        { "a lone up of a double click gets a down of two clicks",
            { event(Kind::leftMouseUp, 2) }, { "down2*", "up2" } },
        { "each of two lone ups gets its own down",
            { event(Kind::leftMouseUp), event(Kind::leftMouseUp) },
            { "down1*", "up1", "down1*", "up1" } },
        { "other buttons, moves and keys pass and leave the guard alone",
            { event(Kind::other), event(Kind::leftMouseUp) }, { "other1", "down1*", "up1" } },
    };
    for (const Row &row : table) {
        // A new guard for each row, since it remembers a press from one event to the next.
        MenuBarPressGuard guard;
        std::vector<std::string> delivered;
        for (const auto &incoming : row.incoming) {
            for (const auto &out : guard.events(incoming))
                delivered.push_back(describe(out));
        }
        EXPECT_EQ(delivered, row.delivered) << row.name;
        // Each row ends with a release, so the guard must be free again, also after a press it
        // made up itself.
        EXPECT_FALSE(guard.pressed) << row.name;
    }
}

TEST(MenuBarPressGuard, theMadeUpDownKeepsTheUpsPlaceModifiersAndTime)
{
    MenuBarPressGuard guard;
    const auto delivered = guard.events(event(Kind::leftMouseUp));
    // Must stop the test on failure, as the lines below index into the list.
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].position, QPointF(40, 30));
    EXPECT_EQ(delivered[0].modifiers, Qt::ShiftModifier);
    EXPECT_EQ(delivered[0].timestamp, 1234u);
}

// Only the release of the left button ends the press; other events in between, such as moves
// during a drag, leave it held.
TEST(MenuBarPressGuard, aDownHoldsTheGuardPressedUntilItsUp)
{
    MenuBarPressGuard guard;
    guard.events(event(Kind::leftMouseDown));
    EXPECT_TRUE(guard.pressed);
    guard.events(event(Kind::other));
    EXPECT_TRUE(guard.pressed);
}

TEST(MenuBarPanelWindow, isAFramelessTranslucentToolWindowAboveOthers)
{
    MenuBarPanelWindow window(QSize(400, 300));
    EXPECT_EQ(window.size(), QSize(400, 300));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::NoDropShadowWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    // Compared as a type, not with testFlag: Qt::Tool is made of several bits that other window
    // types share.
    EXPECT_EQ(window.windowType(), Qt::Tool);
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window.testAttribute(Qt::WA_AlwaysShowToolTips));
    // Closing must only hide the window, so that its owner can show the same one again.
    EXPECT_FALSE(window.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(window.takesKey());
}

// The flag is read from the native window, which is where the window system takes it from.
// windowHandle() is null until that window exists, so the test also relies on the constructor
// having created it before any show().
TEST(MenuBarPanelWindow, takesTheFocusOnlyWhileItTakesKey)
{
    MenuBarPanelWindow window(QSize(200, 200));
    EXPECT_FALSE(window.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    window.setTakesKey(false);
    EXPECT_TRUE(window.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    window.setTakesKey(true);
    EXPECT_FALSE(window.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

// The grey set for the inactive state does not stick: the window answers with the active colour
// there too, so controls look the same when the focus is elsewhere.
TEST(MenuBarPanelWindow, drawsActiveWhetherOrNotItHasTheFocus)
{
    MenuBarPanelWindow window(QSize(200, 200));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(10, 111, 232));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(128, 128, 128));
    window.setPalette(palette);
    EXPECT_EQ(window.palette().color(QPalette::Inactive, QPalette::Highlight), QColor(10, 111, 232));
}

TEST(MenuBarPanelWindow, theContentFillsTheWindowAndGoesWhenReplaced)
{
    MenuBarPanelWindow window(QSize(200, 150));
    QPointer<QWidget> first = new QWidget;
    // The window becomes the parent and so the owner of the widget. The QPointer lets the test see
    // when it is deleted.
    window.setContent(first);
    EXPECT_EQ(first->parentWidget(), &window);
    EXPECT_EQ(first->geometry(), QRect(0, 0, 200, 150));
    window.show();
    // Done after show(), because Qt holds back the resize event of a hidden widget until it is
    // shown.
    window.resize(300, 250);
    EXPECT_EQ(first->geometry(), QRect(0, 0, 300, 250));

    window.setContent(nullptr);
    EXPECT_EQ(window.content(), nullptr);
    // No event loop runs here, so deferred deletions have to be carried out by hand before the old
    // content is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

// A QPushButton reports a click only if it saw the press before the release. The lone release
// therefore counts only because the guard delivers a press first.
TEST(MenuBarPanelWindow, aMouseUpWhoseDownWentElsewhereStillClicksTheControl)
{
    MenuBarPanelWindow window(QSize(200, 100));
    auto *button = new QPushButton("Open");
    window.setContent(button);
    window.show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });

    // The middle of the window, which the button fills as its content.
    const QPointF inside(100, 50);
    QMouseEvent up(QEvent::MouseButtonRelease, inside, window.mapToGlobal(inside), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    // Sent to the native window, not to the button, so that the event passes the guard before Qt
    // looks for the widget under it.
    QCoreApplication::sendEvent(window.windowHandle(), &up);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(window.pressGuard().pressed);

    QMouseEvent down(QEvent::MouseButtonPress, inside, window.mapToGlobal(inside), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.windowHandle(), &down);
    EXPECT_TRUE(window.pressGuard().pressed);
    // The real press came first, so the guard adds none and the count rises by one, to 2.
    QCoreApplication::sendEvent(window.windowHandle(), &up);
    EXPECT_EQ(clicks, 2);
}

} // namespace
} // namespace tarnwick
