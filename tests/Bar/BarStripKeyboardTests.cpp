#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBar/Bar/BarStripSurface.h>

#include <QtSupport/AccessibleTree.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// The keyboard on the bar, through a surface (as under a Wayland compositor's layer shell, where
// the surface hands the strip its keys) and without one: which item it is on, what each key does,
// and that the bar takes no key unless asked.

namespace tarnwick {
namespace {

BarItemImage imageOfWidth(double width)
{
    BarItemImage image;
    image.size = QSizeF(width, 22);
    image.bitmap = QImage(static_cast<int>(width), 22, QImage::Format_ARGB32_Premultiplied);
    image.bitmap.fill(Qt::black);
    return image;
}

class KeyboardSurface final : public BarStripSurface
{
public:
    double scale() const override { return 1; }
    void setShown(bool) override { }
    void clear(const QColor &) override { }
    void showItem(const QRect &, const QImage &) override { }
    void holdKeyboard(bool held) override { holds.push_back(held); }

    std::vector<bool> holds;
};

bool press(QWidget &widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    event.ignore();
    QApplication::sendEvent(&widget, &event);
    return event.isAccepted();
}

class BarStripKeyboardTest : public testing::Test
{
protected:
    void SetUp() override
    {
        strip.setGeometry(0, 0, 600, BarStrip::itemHeight);
        strip.showThrough(surface);
        // Added newest on the left: cpu, memory, calendar from left to right.
        for (const std::string name : { "calendar", "memory", "cpu" }) {
            auto button = strip.addButton();
            button->setImage(imageOfWidth(30));
            button->setAction([this, name] { pressed.push_back(name + (strip.actionIsFromKeyboard() ? "/key" : "")); });
            names[button.get()] = name;
        }
    }

    std::string onItem() const
    {
        const auto button = strip.keyboardButton();
        return button ? names.at(button.get()) : "none";
    }

    KeyboardSurface surface;
    BarStrip strip;
    std::map<const BarStripButton *, std::string> names;
    std::vector<std::string> pressed;
};

TEST_F(BarStripKeyboardTest, theBarTakesNoKeyUntilAskedAndThenStartsOnItsFirstItem)
{
    EXPECT_FALSE(strip.holdsKeyboard());
    EXPECT_FALSE(press(strip, Qt::Key_Right)) << "a key is left alone while the bar was not asked";
    EXPECT_FALSE(press(strip, Qt::Key_Return));
    EXPECT_TRUE(pressed.empty());
    EXPECT_TRUE(surface.holds.empty());

    ASSERT_TRUE(strip.takeKeyboard());
    EXPECT_TRUE(strip.holdsKeyboard());
    EXPECT_EQ(onItem(), "cpu");
    EXPECT_EQ(surface.holds, std::vector<bool> { true }) << "the surface takes the keyboard for the strip";
}

TEST_F(BarStripKeyboardTest, arrowsHomeAndEndMoveBetweenTheShownItemsAndStopAtTheEnds)
{
    ASSERT_TRUE(strip.takeKeyboard());
    const struct
    {
        int key;
        const char *then;
    } steps[] {
        { Qt::Key_Left, "cpu" },
        { Qt::Key_Right, "memory" },
        { Qt::Key_Right, "calendar" },
        { Qt::Key_Right, "calendar" },
        { Qt::Key_Home, "cpu" },
        { Qt::Key_End, "calendar" },
        { Qt::Key_Left, "memory" },
    };
    for (const auto &step : steps) {
        EXPECT_TRUE(press(strip, step.key)) << step.key;
        EXPECT_EQ(onItem(), step.then) << "after key " << step.key;
    }
    // A hidden item is passed over.
    strip.buttons()[1]->setVisible(false);
    press(strip, Qt::Key_Home);
    press(strip, Qt::Key_Right);
    EXPECT_EQ(onItem(), "calendar");
    // Keys with a modifier are not the bar's.
    EXPECT_FALSE(press(strip, Qt::Key_Left, Qt::ControlModifier));
    EXPECT_EQ(onItem(), "calendar");
}

TEST_F(BarStripKeyboardTest, returnSpaceAndDownPressTheItemAsAKeyAndEscapeGivesTheKeyboardBack)
{
    ASSERT_TRUE(strip.takeKeyboard());
    press(strip, Qt::Key_Return);
    press(strip, Qt::Key_Right);
    press(strip, Qt::Key_Space);
    press(strip, Qt::Key_Right);
    press(strip, Qt::Key_Down);
    EXPECT_EQ(pressed, (std::vector<std::string> { "cpu/key", "memory/key", "calendar/key" }));

    EXPECT_TRUE(press(strip, Qt::Key_Escape));
    EXPECT_FALSE(strip.holdsKeyboard());
    EXPECT_EQ(onItem(), "none");
    EXPECT_EQ(surface.holds, (std::vector<bool> { true, false }));
    EXPECT_FALSE(press(strip, Qt::Key_Left)) << "once given back, the bar takes no key";
}

TEST_F(BarStripKeyboardTest, thePanelsEscapeBringsTheKeyboardBackToItsItemAndAClickElsewhereLetsItGo)
{
    ASSERT_TRUE(strip.takeKeyboard());
    press(strip, Qt::Key_End);
    // The keyboard went to the panel the item opened, then another window took it.
    strip.keyboardWentElsewhere();
    EXPECT_FALSE(strip.holdsKeyboard());
    strip.returnKeyboardTo(*strip.buttons().back());
    EXPECT_TRUE(strip.holdsKeyboard());
    EXPECT_EQ(onItem(), "calendar");

    strip.keyboardWentElsewhere();
    EXPECT_FALSE(strip.holdsKeyboard());
    EXPECT_FALSE(press(strip, Qt::Key_Left));
}

TEST_F(BarStripKeyboardTest, withNoItemShownThereIsNothingToTake)
{
    for (const auto &button : strip.buttons())
        button->setVisible(false);
    EXPECT_FALSE(strip.takeKeyboard());
    EXPECT_FALSE(strip.holdsKeyboard());
    EXPECT_TRUE(surface.holds.empty());
}

// Under a surface the strip has no window of its own; a screen reader still hears the item that
// takes the keyboard, in a strip that says it is the active window while it holds the keyboard.
TEST_F(BarStripKeyboardTest, underASurfaceAScreenReaderHearsEachItemTakeTheKeyboardInTheActiveStrip)
{
    test::AccessibleEventLog log;
    QAccessibleInterface *stripNode = QAccessible::queryAccessibleInterface(&strip);
    ASSERT_NE(stripNode, nullptr);
    EXPECT_FALSE(stripNode->state().invisible) << "the strip shows through its surface";
    EXPECT_FALSE(stripNode->state().active);
    EXPECT_EQ(test::nodesWithRole(test::accessibleNodes(strip), QAccessible::Button).size(), 3U)
        << "each shown item is a button a screen reader finds";

    // The node told to have the keyboard after each step, and whether it says it has it.
    const auto focusedAfter = [&](auto step) -> QAccessibleInterface * {
        log.clear();
        step();
        const auto found = std::ranges::find(log.heard(), QAccessible::Focus, &test::AccessibleEventLog::Entry::kind);
        return found == log.heard().end() ? nullptr : QAccessible::queryAccessibleInterface(found->object);
    };
    QAccessibleInterface *first = focusedAfter([&] { strip.takeKeyboard(); });
    ASSERT_NE(first, nullptr) << "taking the keyboard tells the first item's focus";
    EXPECT_TRUE(stripNode->state().active);
    EXPECT_TRUE(first->state().focused);
    EXPECT_FALSE(first->state().invisible);
    EXPECT_EQ(first->role(), QAccessible::Button);

    QAccessibleInterface *second = focusedAfter([&] { press(strip, Qt::Key_Right); });
    ASSERT_NE(second, nullptr) << "Right tells the next item's focus";
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->state().focused);
    EXPECT_FALSE(first->state().focused);

    // Escape in its panel brings the keyboard back to the item, told again.
    strip.keyboardWentElsewhere();
    EXPECT_FALSE(stripNode->state().active);
    EXPECT_EQ(focusedAfter([&] { strip.returnKeyboardTo(*strip.buttons()[1]); }), second);
    EXPECT_TRUE(stripNode->state().active);

    press(strip, Qt::Key_Escape);
    EXPECT_FALSE(stripNode->state().active);
    EXPECT_FALSE(second->state().focused);
}

} // namespace
} // namespace tarnwick
