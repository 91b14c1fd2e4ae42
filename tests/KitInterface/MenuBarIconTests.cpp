/*
 * Checks the menu bar icon in three layers. Plain tests put numbers through the static geometry
 * and the stored show-or-hide setting. The fixture tests build a whole icon over a fake item, so a
 * test can press the button's action, turn the item invisible or write the default, then read what
 * the icon did to the others. The default and the item's visibility drive each other, and hiding
 * the icon also closes an open panel. A last test runs the real tray item without the fakes.
 */
#include <Support/VirtualTime.h>

#include <TarnwickKit/Interface/MenuBarIcon.h>

#include <gtest/gtest.h>

#include <QPixmap>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// The room is taken off each side of the frame: 100 + 48 = 148 and 30 + 24 = 54 for the corner,
// 416 - 96 = 320 and 528 - 108 = 420 for the size. In the second case 80 - 96 and 100 - 108 fall
// below zero, so both sizes stop at 0 while the corner stays where it was.
TEST(MenuBarIcon, theCardIsTheFrameLessItsRoomAndNeverNegative)
{
    const QMarginsF room(48, 24, 48, 84); // left, top, right, bottom
    EXPECT_EQ(MenuBarIcon::contentRect(QRectF(100, 30, 416, 528), room), QRectF(148, 54, 320, 420));
    EXPECT_EQ(MenuBarIcon::contentRect(QRectF(100, 30, 80, 100), room), QRectF(148, 54, 0, 0));
}

// With this frame and room the card runs from 48 to 368 across and from 24 to 444 down. The left
// and bottom edges belong to it, the top and right edges do not, so a test built on
// QRectF::contains alone would give other answers at the edges.
TEST(MenuBarIcon, thePanelCountsItsLeftAndBottomEdgesIn)
{
    const QRectF frame(0, 0, 416, 528);
    const QMarginsF room(48, 24, 48, 84);
    struct Row
    {
        QPointF point;
        bool inside;
    };
    const std::vector<Row> table {
        { { 48, 100 }, true }, // left edge
        { { 368, 100 }, false }, // right edge
        { { 100, 444 }, true }, // bottom edge of the card
        { { 100, 443 }, true }, // 1 pt inside the bottom edge
        { { 100, 470 }, false }, // in the room below the card
        { { 100, 24 }, false }, // top edge
    };
    for (const Row &row : table)
        EXPECT_EQ(MenuBarIcon::pointIsInPanel(row.point, frame, room), row.inside)
            << row.point.x() << "," << row.point.y();
}

// The window runs from 200 to 230 across and from 10 to 32 down, edges included, and one more
// point counts above it. So y = 9 is on the icon and 8.5 is not, while below the window nothing is
// added: 33 is off. A window without width holds no point, not even its own corner.
TEST(MenuBarIcon, thePointerOnTheScreensTopEdgeAboveTheIconCounts)
{
    const QRectF window(200, 10, 30, 22);
    EXPECT_TRUE(MenuBarIcon::pointIsOnIcon({ 200, 9 }, window));
    EXPECT_TRUE(MenuBarIcon::pointIsOnIcon({ 230, 32 }, window));
    EXPECT_FALSE(MenuBarIcon::pointIsOnIcon({ 210, 8.5 }, window));
    EXPECT_FALSE(MenuBarIcon::pointIsOnIcon({ 210, 33 }, window));
    EXPECT_FALSE(MenuBarIcon::pointIsOnIcon({ 200, 10 }, QRectF(200, 10, 0, 22)));
}

// Only a stored boolean false hides the icon. A missing value and a text such as "no" both leave
// it shown.
TEST(MenuBarIcon, theIconShowsUnlessFalseIsStored)
{
    UserDefaults defaults;
    EXPECT_TRUE(MenuBarIcon::shows(defaults));
    defaults.setString(MenuBarIcon::showsMenuBarIcon, "no");
    EXPECT_TRUE(MenuBarIcon::shows(defaults));
    MenuBarIcon::setShows(defaults, false);
    EXPECT_FALSE(MenuBarIcon::shows(defaults));
}

// Records the highlight and keeps the action for a test to call. The mask and the sessions do
// nothing here, since these tests drive the icon by plain clicks.
class FakeButton final : public MenuBarIconButton
{
public:
    void setAction(std::function<void()> action) override { this->action = std::move(action); }
    int highlightMask() const override { return 1; }
    void setHighlightMask(int) override { }
    void highlight(bool on) override { highlighted = on; }
    void setSessionHandlers(SessionHandlers) override { }
    void cancelSession() override { }
    std::optional<QRectF> windowFrame() const override { return frame; }

    std::function<void()> action;
    bool highlighted = false;
    // Empty until a test sets it, which is how a button without a window yet looks to the icon.
    std::optional<QRectF> frame;
};

// Stands in for the item in the menu bar and keeps what the icon sets on it in plain fields, so
// tests can read them back.
class FakeItem final : public MenuBarIconItem
{
public:
    std::shared_ptr<MenuBarIconButton> button() const override { return fakeButton; }
    void setAutosaveName(const QString &name) override { autosaveName = name; }
    void setImage(const QIcon &image) override { imageIsSet = !image.isNull(); }
    void setAccessibilityLabel(const QString &label) override { this->label = label; }
    bool isVisible() const override { return visible; }
    void setVisible(bool visible) override
    {
        // A repeated value is not reported. The icon writes the default when the item changes and
        // sets the item when the default changes, so a value that comes back round ends here.
        if (visible == this->visible)
            return;
        // Stored before the callback runs, so that code called from it already reads the new
        // visibility.
        this->visible = visible;
        if (changed)
            changed(visible);
    }
    void setVisibilityChanged(std::function<void(bool)> changed) override
    {
        this->changed = std::move(changed);
    }

    std::shared_ptr<FakeButton> fakeButton = std::make_shared<FakeButton>();
    // Optional, so that a name never set differs from an empty one.
    std::optional<QString> autosaveName;
    bool imageIsSet = false;
    QString label;
    bool visible = false;
    std::function<void(bool)> changed;
};

// A filled pixmap makes an icon that is not null, which is what FakeItem::setImage records.
// QPixmap needs a running Qt GUI application.
QIcon someImage()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::black);
    return QIcon(pixmap);
}

// An icon over a fake item and in-memory defaults, whose panel is a counter of open and close
// calls and whose alert answers as told.
class MenuBarIconObject : public test::VirtualTimeTest
{
protected:
    std::shared_ptr<MenuBarIcon> makeIcon()
    {
        auto fake = std::make_unique<FakeItem>();
        // Taken before the item is moved into the environment. From then on this is a borrowed
        // pointer, to be used only while the icon made here is alive.
        item = fake.get();
        MenuBarIcon::Environment environment {
            .item = std::move(fake),
            .defaults = &defaults,
            .mouseLocation = [this] { return mouse; },
            .presentAlert =
                [this](const MenuBarIcon::HideAlert &shown, std::function<void(bool)> answered) {
                    alert = shown;
                    // Answers before presentAlert returns, so the outcome of confirmHide can be
                    // checked on the next line. answerHide must therefore be set before
                    // confirmHide is called.
                    answered(answerHide);
                },
        };
        return MenuBarIcon::make(
            someImage(), QStringLiteral("Pennant"), QStringLiteral("pennant"),
            [this](MenuBarIconButton &button) {
                ++opened;
                openedAt = &button;
            },
            [this] { ++closed; }, std::move(environment));
    }

    // Opens the panel the way a user does, through the action the icon put on the button, and
    // checks that exactly one open came of it before the test goes on.
    std::shared_ptr<MenuBarIcon> makeIconWithOpenPanel()
    {
        auto icon = makeIcon();
        item->fakeButton->action();
        EXPECT_EQ(opened, 1);
        EXPECT_TRUE(icon->clicks().isOpen());
        return icon;
    }

    UserDefaults defaults;
    FakeItem *item = nullptr;
    QPointF mouse;
    bool answerHide = false;
    std::optional<MenuBarIcon::HideAlert> alert;
    int opened = 0;
    int closed = 0;
    MenuBarIconButton *openedAt = nullptr;
};

TEST_F(MenuBarIconObject, startsWithTheImageLabelAndNameOnTheItem)
{
    const auto icon = makeIcon();
    EXPECT_TRUE(item->imageIsSet);
    EXPECT_EQ(item->label, QStringLiteral("Pennant"));
    EXPECT_EQ(item->autosaveName, QStringLiteral("pennant"));
    EXPECT_EQ(icon->panelRoom(), QMarginsF());
    EXPECT_EQ(icon->panel(), nullptr);
}

// Text and the number 0 count as shown just like a missing value; only the boolean false starts
// the item hidden.
TEST_F(MenuBarIconObject, theStoredValueDecidesTheStartingVisibility)
{
    struct Row
    {
        const char *name;
        std::optional<DefaultsValue> stored;
        bool visible;
    };
    const std::vector<Row> table {
        { "missing", std::nullopt, true },
        { "text", DefaultsValue(std::string("no")), true },
        { "number", DefaultsValue(0.0), true },
        { "true", DefaultsValue(true), true },
        { "false", DefaultsValue(false), false },
    };
    for (const Row &row : table) {
        // The defaults outlive each row, so the value of the row before has to go first. The icon
        // of that row is already gone and does not see the removal.
        defaults.remove(MenuBarIcon::showsMenuBarIcon);
        if (row.stored)
            defaults.setValue(MenuBarIcon::showsMenuBarIcon, *row.stored);
        const auto icon = makeIcon();
        EXPECT_EQ(item->visible, row.visible) << row.name;
        // Starting up only reads the setting. The item going from hidden to shown must not leave a
        // value behind, or the "missing" row would end with true stored.
        EXPECT_EQ(defaults.value(MenuBarIcon::showsMenuBarIcon), row.stored) << row.name;
    }
}

TEST_F(MenuBarIconObject, aClickOpensThePanelAtTheButtonAndASecondClosesIt)
{
    const auto icon = makeIconWithOpenPanel();
    EXPECT_EQ(openedAt, item->fakeButton.get());
    EXPECT_TRUE(item->fakeButton->highlighted);
    item->fakeButton->action();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(icon->clicks().isOpen());
}

// When the owner opens or closes the panel itself, the icon takes over the state and the highlight
// but does not call the owner back, so the close counter stays at 0.
TEST_F(MenuBarIconObject, theOwnersReportsReachTheClickHandling)
{
    const auto icon = makeIcon();
    icon->panelDidOpen();
    EXPECT_TRUE(icon->clicks().isOpen());
    EXPECT_TRUE(item->fakeButton->highlighted);
    icon->panelDidClose();
    EXPECT_FALSE(icon->clicks().isOpen());
    EXPECT_FALSE(item->fakeButton->highlighted);
    EXPECT_EQ(closed, 0);
}

TEST_F(MenuBarIconObject, writingFalseClosesTheOpenPanelAndHidesTheIconAndTrueShowsIt)
{
    const auto icon = makeIconWithOpenPanel();
    // The write goes to the defaults and not to the icon, which follows it at once: nothing here
    // advances the virtual time before the checks.
    MenuBarIcon::setShows(defaults, false);
    EXPECT_FALSE(item->visible);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(icon->clicks().isOpen());
    MenuBarIcon::setShows(defaults, true);
    EXPECT_TRUE(item->visible);
    // Showing the icon again neither closes the panel a second time nor opens it.
    EXPECT_EQ(closed, 1);
}

// The other direction: the item changes by itself and the icon stores the new value, both for
// false and for true.
TEST_F(MenuBarIconObject, theItemTurningInvisibleWritesFalse)
{
    const auto icon = makeIcon();
    item->setVisible(false);
    EXPECT_EQ(defaults.boolean(MenuBarIcon::showsMenuBarIcon), false);
    item->setVisible(true);
    EXPECT_EQ(defaults.boolean(MenuBarIcon::showsMenuBarIcon), true);
}

TEST_F(MenuBarIconObject, aGoneIconNoLongerFollowsTheDefault)
{
    auto icon = makeIcon();
    // The count is shared by all icons in the process, so the exact 1 also fails if an earlier
    // test left an icon behind.
    EXPECT_EQ(MenuBarIcon::defaultsDidChange().subscriberCount(), 1u);
    icon.reset();
    EXPECT_EQ(MenuBarIcon::defaultsDidChange().subscriberCount(), 0u);
}

// The panel closes whatever the answer is. After a cancel the item stays visible and the default
// stays missing, rather than being written as true.
TEST_F(MenuBarIconObject, cancellingTheHideAlertOnlyClosesThePanel)
{
    const auto icon = makeIconWithOpenPanel();
    answerHide = false;
    icon->confirmHide(QStringLiteral("Pennant"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, QStringLiteral("Hide the menu bar icon?"));
    EXPECT_EQ(alert->informativeText,
        QStringLiteral("Pennant keeps running. To show the icon again, start Pennant again from the "
                       "desktop’s list of programs: Settings opens, with the switch in General."));
    EXPECT_EQ(alert->hideButton, QStringLiteral("Hide Icon"));
    EXPECT_EQ(alert->cancelButton, QStringLiteral("Cancel"));
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(icon->clicks().isOpen());
    EXPECT_TRUE(item->visible);
    EXPECT_EQ(defaults.value(MenuBarIcon::showsMenuBarIcon), std::nullopt);
}

// The answer true takes the same path as the switch: false is stored and the item goes invisible.
TEST_F(MenuBarIconObject, choosingHideIconWritesFalseAndHidesTheIcon)
{
    const auto icon = makeIcon();
    answerHide = true;
    icon->confirmHide(QStringLiteral("Pennant"));
    EXPECT_EQ(defaults.boolean(MenuBarIcon::showsMenuBarIcon), false);
    EXPECT_FALSE(item->visible);
}

// Repeats the edge of the static check through the icon: it joins the pointer from the environment
// with the frame from the button. Without a frame no position counts as on the icon.
TEST_F(MenuBarIconObject, thePointerIsOnTheIconUpToOnePointAboveItsWindow)
{
    const auto icon = makeIcon();
    mouse = QPointF(210, 9);
    EXPECT_FALSE(icon->pointerIsOnIcon()); // no window yet
    item->fakeButton->frame = QRectF(200, 10, 30, 22);
    EXPECT_TRUE(icon->pointerIsOnIcon());
    EXPECT_TRUE(icon->pointerIsOurs());
    mouse = QPointF(210, 8.5);
    EXPECT_FALSE(icon->pointerIsOnIcon());
    EXPECT_FALSE(icon->pointerIsOurs());
}

// A panel counts only while it is shown, and only its card does. Measured from the panel's corner
// the card starts at 48 across, so x = 60 is inside and x = 20 is in the room.
TEST_F(MenuBarIconObject, thePointerIsInTheShownPanelsCardOnly)
{
    const auto icon = makeIcon();
    QWidget panel;
    panel.setGeometry(100, 100, 416, 528);
    panel.show();
    icon->setPanel(&panel);
    icon->setPanelRoom(QMarginsF(48, 24, 48, 84));
    // Taken from the shown widget rather than from the geometry asked for, since the window system
    // may place a window elsewhere.
    const QPointF topLeft = QRectF(panel.frameGeometry()).topLeft();
    mouse = topLeft + QPointF(60, 100);
    EXPECT_TRUE(icon->pointerIsInPanel());
    EXPECT_TRUE(icon->pointerIsOurs());
    mouse = topLeft + QPointF(20, 100);
    EXPECT_FALSE(icon->pointerIsInPanel()); // in the room beside the card
    mouse = topLeft + QPointF(60, 100);
    panel.hide();
    EXPECT_FALSE(icon->pointerIsInPanel());
}

// Holds the real item to the rule FakeItem follows: showing it twice reports one true, and hiding
// it reports one false. Once hidden, its button has no window frame to give.
TEST(MenuBarIconTray, reportsEachChangeOfItsVisibilityOnce)
{
    const auto item = MenuBarIconItem::tray();
    item->setImage(someImage());
    std::vector<bool> changes;
    item->setVisibilityChanged([&changes](bool visible) { changes.push_back(visible); });
    item->setVisible(true);
    item->setVisible(true);
    item->setVisible(false);
    EXPECT_EQ(changes, (std::vector<bool> { true, false }));
    EXPECT_FALSE(item->isVisible());
    EXPECT_EQ(item->button()->windowFrame(), std::nullopt);
}

} // namespace
} // namespace tarnwick
