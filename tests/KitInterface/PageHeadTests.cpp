/*
 * Tests the head of a settings page and the search pill. The head grows with its description,
 * while its icon tile keeps its size. The pill is bound to a string that the test owns: typing
 * writes to it, and the clear button shows only while there is text and empties it. Focus drives
 * the ring around the pill, and the last test checks that the ring's geometry fits inside the
 * widget.
 */
#include <TarnwickKit/Interface/PageHead.h>

#include <TarnwickKit/Interface/ColouredSidebar.h>
#include <TarnwickKit/Interface/SettingRows.h>

#include "KitWidgetEvents.h"

#include <QtSupport/AccessibleTree.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// With motion reduced, a test can read the final opacity and visibility right after a change,
// without waiting for an animation. The setting is static and outlives the test, so TearDown has
// to put it back.
class PageHeadTest : public testing::Test
{
protected:
    void SetUp() override { KitMotion::setReducesMotion(true); }
    void TearDown() override { KitMotion::setReducesMotion(false); }
};

// Both heads are asked for their height at the same width of 300, so only the length of the text
// can make the difference. The empty builder gives them no control.
TEST_F(PageHeadTest, ALongDescriptionMakesTheHeadTallerWhileTheTileStays)
{
    const auto make = [](const QString &detail) {
        return std::make_unique<PageHead>(QStringLiteral("gear"), HouseColour::fixed(Qt::gray), QStringLiteral("General"), detail,
            PageHead::ControlBuilder {});
    };
    auto brief = make(QStringLiteral("Basics."));
    auto wordy = make(QStringLiteral("A description long enough to need several lines in a page head that is only three hundred "
                                     "points wide, which it shows in full rather than cutting it short."));
    EXPECT_GT(wordy->heightForWidth(300), brief->heightForWidth(300));
    EXPECT_EQ(wordy->tile().size(), QSize(44, 44));
}

TEST_F(PageHeadTest, AnEmptySearchShowsNoClearButtonAndNoRing)
{
    // Declared before the pill, here and in the tests below, because the binding refers to it: the
    // string must outlive the pill.
    QString text;
    SearchPill pill(KitBinding<QString>::to(text), QStringLiteral("Search"));
    EXPECT_FALSE(pill.showsClearButton());
    EXPECT_EQ(pill.ringOpacityNow(), 0);
    EXPECT_EQ(pill.field().placeholderText(), QStringLiteral("Search"));
    EXPECT_EQ(pill.clearButton().accessibleName(), QStringLiteral("Clear the search"));
}

TEST_F(PageHeadTest, TypingShowsTheClearButtonAndClearingLeavesTheFocusAlone)
{
    QString text;
    SearchPill pill(KitBinding<QString>::to(text), QStringLiteral("Search"));
    pill.field().setText(QStringLiteral("w"));
    // QLineEdit::setText does not emit textEdited, which Qt keeps for edits by the user, so the
    // test emits it to stand for typing.
    Q_EMIT pill.field().textEdited(QStringLiteral("w"));
    EXPECT_EQ(text, QStringLiteral("w"));
    EXPECT_TRUE(pill.showsClearButton());
    // isHidden() rather than isVisible(): the pill itself is never shown here, and a child of a
    // window that is not shown is never visible.
    EXPECT_FALSE(pill.clearButton().isHidden());

    QFocusEvent focusIn(QEvent::FocusIn);
    // Delivered by hand because a window that is not shown gets no real focus. The pill's state
    // and ring follow the event.
    QCoreApplication::sendEvent(&pill.field(), &focusIn);
    EXPECT_TRUE(pill.isFocused());
    EXPECT_DOUBLE_EQ(pill.ringOpacityNow(), 0.5);

    static_cast<QAbstractButton &>(pill.clearButton()).click();
    EXPECT_EQ(text, QString());
    EXPECT_TRUE(pill.clearButton().isHidden());
    EXPECT_TRUE(pill.isFocused());
}

// Unlike the test above this one needs real keyboard focus, so the pill is shown and made the
// active window; otherwise hasFocus() would stay false. The text is there from the start so that
// the clear button is shown and can be reached by Tab.
TEST_F(PageHeadTest, TabReachesTheClearButtonAndSpaceOnItLeavesTheKeyboardInTheField)
{
    QString text = QStringLiteral("wifi");
    SearchPill pill(KitBinding<QString>::to(text), QStringLiteral("Search"));
    pill.show();
    pill.activateWindow();
    QApplication::setActiveWindow(&pill);
    std::vector<QWidget *> stops = test::tabStops(pill);
    EXPECT_NE(std::ranges::find(stops, &pill.clearButton()), stops.end()) << "the clear button is a Tab stop";

    pill.clearButton().setFocus(Qt::TabFocusReason);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(&pill.clearButton(), &space);
    // A Qt button is pressed by the space key going down and clicks when it comes up, so both
    // events are needed.
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(&pill.clearButton(), &spaceUp);
    EXPECT_EQ(text, QString());
    EXPECT_TRUE(pill.field().hasFocus());
}

// The clear symbol has no size of its own: it follows the font the pill is given.
TEST_F(PageHeadTest, TheClearSymbolTakesThePillsFont)
{
    QString text = QStringLiteral("wifi");
    SearchPill pill(KitBinding<QString>::to(text), QStringLiteral("Search"));
    // The button's side is the pixel size plus 2: 22 for 20 and 13 for 11. The smaller size comes
    // second to show that the button shrinks as well.
    for (const int pixels : { 20, 11 }) {
        QFont font = pill.font();
        font.setPixelSize(pixels);
        pill.setFont(font);
        EXPECT_EQ(pill.clearButton().size(), QSize(pixels + 2, pixels + 2)) << pixels;
    }
}

TEST_F(PageHeadTest, TheRingLiesWhollyOutsideTheThirtyTwoPointPill)
{
    QString text;
    SearchPill pill(KitBinding<QString>::to(text), QStringLiteral("Search"));
    pill.resize(240, pill.sizeHint().height());
    EXPECT_EQ(pill.pillFrame().height(), 32);
    const QRectF ring = pill.ringPath().boundingRect();
    // The path runs 1.75 outside the pill, and the check below allows another 1.75 for the outer
    // half of the line. The inner half then just reaches the pill, and the pill has to start at
    // least 3.5 below the widget's top.
    EXPECT_EQ(ring, pill.pillFrame().adjusted(-1.75, -1.75, 1.75, 1.75));
    EXPECT_GE(ring.top() - 1.75, 0) << "the ring's outer edge stays inside the widget";
}

} // namespace
} // namespace tarnwick
