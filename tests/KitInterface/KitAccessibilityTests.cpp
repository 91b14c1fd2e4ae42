/*
 * Checks what a screen reader and the keyboard get from widgets described through
 * KitAccessibility. Most cases build a small window, describe a view in it and read the outcome
 * back through Qt's accessible interface, so the expectations are on roles, names, states and
 * actions. Others move the focus or send keys and look at the tab order, the focus ring or the
 * presses counted. Where events matter, a log is opened after the preparation and just before the
 * change under test, so that it holds that change alone. Cases that need the keyboard first make
 * their window the active one.
 */
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/PillButtonStyle.h>

#include <QtSupport/AccessibleTree.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFocusFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tarnwick {
namespace {

// Qt keeps one interface for a widget and hands it out again, so a test may hold the pointer while
// the widget lives and must not delete it.
QAccessibleInterface *nodeOf(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

// Lists the names in the order of the child indices, which is the order the expectations compare;
// a node without children gives an empty list.
QStringList childNames(QWidget *widget)
{
    QStringList names;
    QAccessibleInterface *node = nodeOf(widget);
    for (int index = 0; index < node->childCount(); ++index)
        names.append(node->child(index)->text(QAccessible::Name));
    return names;
}

// A widget has the focus only while its window is active. activateWindow() merely asks the window
// system, whose answer may come late or not at all, so setActiveWindow() also marks the window
// within Qt at once.
void showActive(QWidget &window)
{
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
}

// Sends both halves straight to the widget, so all handling is done on return. The release is
// needed as well, since Qt's buttons click when Space is let go, not when it goes down.
void sendKey(QWidget *widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

struct TraitCase
{
    AccessibleTrait trait;
    QAccessible::Role role;
};

TEST(KitAccessibility, EachTraitBecomesItsRoleAndPaintedTextIsTheNameUntilALabelIsSet)
{
    const TraitCase cases[] = {
        { AccessibleTrait::text, QAccessible::StaticText },
        { AccessibleTrait::header, QAccessible::Heading },
        { AccessibleTrait::button, QAccessible::Button },
        { AccessibleTrait::link, QAccessible::Link },
        { AccessibleTrait::image, QAccessible::Graphic },
        { AccessibleTrait::toggle, QAccessible::CheckBox },
        { AccessibleTrait::tab, QAccessible::PageTab },
        { AccessibleTrait::radio, QAccessible::RadioButton },
    };
    for (const TraitCase &entry : cases) {
        QWidget window;
        auto *view = new QWidget(&window);
        KitAccessibility::setTrait(view, entry.trait);
        KitAccessibility::setShownText(view, "Shown");
        // The node is fetched before the label is set and asked again afterwards, so it has to
        // look the name up each time and let the label win over the shown text.
        QAccessibleInterface *node = nodeOf(view);
        EXPECT_EQ(node->role(), entry.role) << static_cast<int>(entry.trait);
        EXPECT_EQ(node->text(QAccessible::Name), "Shown");
        KitAccessibility::setLabel(view, "Label");
        EXPECT_EQ(node->text(QAccessible::Name), "Label");
    }
}

TEST(KitAccessibility, HiddenViewsHaveNoNodeAndCombinedViewsReadTheirChildrenAsOne)
{
    QWidget window;
    auto &row = *new QWidget(&window);
    auto *layout = new QHBoxLayout(&row);
    auto *glyph = new QWidget;
    // The glyph comes first in the row, so if hiding failed it would appear as an extra entry
    // ahead of "Build".
    KitAccessibility::hide(glyph);
    auto *title = new QWidget;
    KitAccessibility::setShownText(title, "Build");
    // A QLabel is named by its text through Qt itself, while the title beside it has its name from
    // setShownText(); the row has to read both kinds.
    auto *detail = new QLabel("Passed 2 min ago");
    layout->addWidget(glyph);
    layout->addWidget(title);
    layout->addWidget(detail);

    EXPECT_EQ(childNames(&row), (QStringList { "Build", "Passed 2 min ago" }));

    // After combining, the row answers for its children: it has no child nodes left, and its name
    // joins theirs with a comma and a space in their order.
    KitAccessibility::combine(&row);
    QAccessibleInterface *node = nodeOf(&row);
    EXPECT_EQ(node->childCount(), 0);
    EXPECT_EQ(node->role(), QAccessible::StaticText);
    EXPECT_EQ(node->text(QAccessible::Name), "Build, Passed 2 min ago");
}

TEST(KitAccessibility, SelectedIsTheSelectedStateNotACheckedBox)
{
    QWidget window;
    auto &chip = *new QPushButton("Focus", &window);
    // Qt reports a checked button as checked on its own account. Checking it here makes the test
    // show that setSelected() replaces that state with the selected one and does not merely add to
    // it.
    chip.setCheckable(true);
    chip.setChecked(true);
    KitAccessibility::setSelected(&chip, true);
    const QAccessible::State selected = nodeOf(&chip)->state();
    EXPECT_TRUE(selected.selectable);
    EXPECT_TRUE(selected.selected);
    EXPECT_FALSE(selected.checked);
    EXPECT_EQ(nodeOf(&chip)->role(), QAccessible::Button);

    KitAccessibility::setSelected(&chip, false);
    EXPECT_FALSE(nodeOf(&chip)->state().selected);

    // The counterpart: a plain widget with the toggle trait has no checked state of its own, so
    // both flags must come from the description.
    auto &toggle = *new QWidget(&window);
    KitAccessibility::setTrait(&toggle, AccessibleTrait::toggle);
    KitAccessibility::setChecked(&toggle, true);
    EXPECT_TRUE(nodeOf(&toggle)->state().checkable);
    EXPECT_TRUE(nodeOf(&toggle)->state().checked);
}

struct ChoiceCase
{
    AccessibleTrait trait;
    QAccessible::Role role;
    // Whether the choice reads as checked as well as selected, and so whether a change of it is
    // announced as a checked change too.
    bool readsChecked;
};

// Orca speaks a radio's and a check box's checked state, not a button's selected one.
TEST(KitAccessibility, AChoiceIsACheckedRadioOrBoxWhileSelectedAndAChangeOfItIsHeard)
{
    const ChoiceCase cases[] = {
        { AccessibleTrait::radio, QAccessible::RadioButton, true },
        { AccessibleTrait::toggle, QAccessible::CheckBox, true },
        { AccessibleTrait::button, QAccessible::Button, false },
    };
    for (const ChoiceCase &entry : cases) {
        QWidget window;
        auto *choice = new QPushButton("Essentials", &window);
        choice->setCheckable(true);
        KitAccessibility::setTrait(choice, entry.trait);
        KitAccessibility::setSelected(choice, true);
        const QAccessible::State chosen = nodeOf(choice)->state();
        EXPECT_EQ(nodeOf(choice)->role(), entry.role);
        EXPECT_TRUE(chosen.selected);
        EXPECT_EQ(chosen.checkable, entry.readsChecked);
        EXPECT_EQ(chosen.checked, entry.readsChecked);

        // Opened after the first setSelected(), so the single event expected is the one for
        // letting go of the choice.
        test::AccessibleEventLog log;
        KitAccessibility::setSelected(choice, false);
        EXPECT_FALSE(nodeOf(choice)->state().checked);
        // An assertion rather than an expectation, because the lines below index the first entry.
        ASSERT_EQ(log.heard().size(), 1U) << static_cast<int>(entry.trait);
        EXPECT_EQ(log.heard()[0].kind, QAccessible::StateChanged);
        // The flags in `changed` tell which states moved, not their new values: a radio that is
        // let go has both checked and selected set here, though both states are now false. The
        // plain button sets selected alone.
        EXPECT_EQ(log.heard()[0].changed.checked, entry.readsChecked);
        EXPECT_TRUE(log.heard()[0].changed.selected);
    }
}

TEST(KitAccessibility, APopUpMenuReadsItsChosenEntryAsItsText)
{
    QWidget window;
    auto *menu = new QComboBox(&window);
    menu->setAccessibleName("Update figures every");
    menu->addItems({ "1 second", "5 seconds" });
    menu->setCurrentIndex(1);
    QAccessibleInterface *node = nodeOf(menu);
    EXPECT_EQ(node->text(QAccessible::Name), "Update figures every");
    ASSERT_NE(node->textInterface(), nullptr);
    // The same text interface is read before and after the index changes, so it has to follow the
    // current entry. The name stays what setAccessibleName() gave it, apart from the chosen value.
    QAccessibleTextInterface &text = *node->textInterface();
    EXPECT_EQ(text.text(0, text.characterCount()), "5 seconds");
    menu->setCurrentIndex(0);
    EXPECT_EQ(text.text(0, text.characterCount()), "1 second");
}

TEST(KitAccessibility, ATextFieldIsHeardTakingTheKeyboardBeforeItsCaretMoves)
{
    KitAccessibility::install();
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *before = new QPushButton("Before");
    auto *field = new QLineEdit("Paris");
    field->setAccessibleName("Choose a city");
    column->addWidget(before);
    column->addWidget(field);
    showActive(window);
    // The keyboard starts on the button, so that the field gains it as a real change once the log
    // is open.
    before->setFocus(Qt::TabFocusReason);

    test::AccessibleEventLog log;
    field->setFocus(Qt::TabFocusReason);
    const int focus = log.firstIndex(QAccessible::Focus, field);
    const int caret = log.firstIndex(QAccessible::TextCaretMoved, field);
    ASSERT_GE(focus, 0);
    // A negative index stands for an event that was not heard. The focus must have been heard; the
    // caret may stay silent, but it may not come first.
    EXPECT_TRUE(caret < 0 || focus < caret) << "focus at " << focus << ", caret at " << caret;
    // Qt's own word of it would follow the caret: a reader behind on its queue skips the first of
    // two alike, so it is held back, once.
    QAccessibleEvent qtsWord(field, QAccessible::Focus);
    // Asking has an effect: the first call uses up the hold, so the very same event is let through
    // by the second.
    EXPECT_FALSE(KitAccessibility::passesOn(&qtsWord));
    EXPECT_TRUE(KitAccessibility::passesOn(&qtsWord));
}

// The stops round the window, from the one named `first`.
QStringList stopNames(QWidget &window, const QString &first)
{
    QStringList names;
    for (QWidget *stop : test::tabStops(window))
        names.append(KitAccessibility::nameOf(stop));
    // Turns the ring so that it starts at `first`, since the stops may begin anywhere. For stops
    // B, C, A and first A, start is 2: mid(2) gives A and mid(0, 2) gives B, C. A name that is not
    // found leaves the order as it came, so a failed comparison still prints the real stops.
    const auto start = names.indexOf(first);
    return start < 0 ? names : names.mid(start) + names.mid(0, start);
}

QPushButton *button(const char *name)
{
    return new QPushButton(name);
}

// Views made after the field below them, a line made right to left, and two columns side by side.
TEST(KitAccessibility, TabGoesInReadingOrderWhateverOrderTheViewsWereMadeIn)
{
    QWidget window;
    auto *columns = new QHBoxLayout(&window);
    auto *sidebar = new QWidget;
    auto *sidebarColumn = new QVBoxLayout(sidebar);
    auto *page = new QWidget;
    auto *pageColumn = new QVBoxLayout(page);
    columns->addWidget(sidebar);
    columns->addWidget(page);

    auto *list = new QWidget;
    auto *listColumn = new QVBoxLayout(list);
    pageColumn->addWidget(list);
    auto *field = new QLineEdit;
    field->setAccessibleName("Add a city");
    pageColumn->addWidget(field);
    auto *line = new QHBoxLayout;
    pageColumn->addLayout(line);
    // Made before "Add" but placed to its right, so the order of creation and the order of reading
    // disagree within this line.
    auto *right = button("Remove");
    auto *left = button("Add");
    line->addWidget(left);
    line->addWidget(right);
    sidebarColumn->addWidget(button("General"));
    sidebarColumn->addWidget(button("Modules"));
    window.resize(500, 400);
    window.show();
    // Rows made last, as a rebuilt list's are.
    listColumn->addWidget(button("Paris"));
    listColumn->addWidget(button("Tokyo"));
    // Runs the layout work that adding the rows has posted, so that they have their places before
    // the order is read.
    QApplication::processEvents();

    EXPECT_EQ(stopNames(window, "General"),
        (QStringList { "General", "Modules", "Paris", "Tokyo", "Add a city", "Add", "Remove" }));
}

TEST(KitAccessibility, APressIsInTheTabChainAndRunsFromSpaceReturnAndTheScreenReader)
{
    QWidget window;
    auto *link = new QWidget(&window);
    int presses = 0;
    // A plain widget takes no keyboard focus by default, so the strong focus policy found below
    // has to come from setting the press.
    KitAccessibility::setPress(link, [&] { ++presses; });
    KitAccessibility::setTrait(link, AccessibleTrait::link);
    KitAccessibility::setShownText(link, "Open in your browser");
    showActive(window);
    // Activation may already have given it the keyboard; Tab must bring it there.
    link->clearFocus();
    link->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(link->hasFocus());

    EXPECT_EQ(link->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(nodeOf(link)->role(), QAccessible::Link);
    sendKey(link, Qt::Key_Space);
    sendKey(link, Qt::Key_Return);
    QAccessibleActionInterface *actions = nodeOf(link)->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    // One each from Space, Return and the press action. sendKey() also sends releases, so a press
    // that ran on both halves of a key would push the count higher.
    EXPECT_EQ(presses, 3);

    // The keyboard put it there, so the ring shows around it.
    auto *ring = window.findChild<QFocusFrame *>();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->widget(), link);
}

// A pill keeps room for its shadow around it: its ring hugs the pill, as a plain view's ring hugs
// the view, rather than the widget's larger rectangle.
TEST(KitAccessibility, TheRingHugsAPillButtonsPillNotItsShadowRoom)
{
    QWidget window;
    window.resize(320, 140);
    auto *pill = new PillButton("Done", PillButtonStyle(false), &window);
    KitAccessibility::setTrait(pill, AccessibleTrait::button);
    // No layout places the pill, so it gets its preferred size by hand, away from the window's
    // edges to leave room for a ring larger than the widget.
    pill->setGeometry(QRect(QPoint(60, 40), pill->sizeHint()));
    showActive(window);
    // Activation may already have given it the keyboard; Tab must bring it there.
    pill->clearFocus();
    pill->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pill->hasFocus());
    auto *ring = window.findChild<QFocusFrame *>();
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->widget(), pill);
    // Lets pending moves and resizes finish before the ring's width is read and its picture is
    // taken.
    QApplication::processEvents();

    // The ring as it draws itself; the pill's origin lies `margin` in from its corner.
    const QImage image = ring->grab().toImage();
    const QColor highlight = pill->palette().color(QPalette::Highlight);
    // Takes a point in the ring's own coordinates and compares it with the highlight by the summed
    // difference of the three channels. The tolerance is for blended edges: a pixel off by 10 in
    // each channel sums to 30 and counts as ring, while one off by 20 in each reaches 60 and does
    // not.
    const auto ringed = [&](QPoint at) {
        const QColor seen = image.pixelColor(at);
        return std::abs(seen.red() - highlight.red()) + std::abs(seen.green() - highlight.green())
            + std::abs(seen.blue() - highlight.blue())
            < 60;
    };
    // The ring reaches equally far beyond the widget on both sides, so half the extra width is its
    // margin: 8 wider means 4 on each side.
    const int margin = (ring->width() - pill->width()) / 2;
    const QRectF pillInRing = pill->pillFrame().translated(margin, margin);
    const int middle = static_cast<int>(pillInRing.center().y());
    // The ring's line just outside the pill's left end, and none out where the widget's edge is.
    const int ringLeft = static_cast<int>(std::floor(pillInRing.left())) - margin;
    EXPECT_TRUE(ringed(QPoint(ringLeft, middle)) || ringed(QPoint(ringLeft + 1, middle)));
    EXPECT_FALSE(ringed(QPoint(0, middle)));
    // ringLeft works out as the room left of the pill, rounded down. Without that room it would be
    // 0, and the two checks above would look at the same column.
    EXPECT_GT(ringLeft, 2) << "the pill has no room around it to test";
}

TEST(KitAccessibility, ReturnClicksAFocusedButtonThatQtLeavesToSpaceAlone)
{
    QWidget window;
    auto *button = new QPushButton("Continue", &window);
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    KitAccessibility::setTrait(button, AccessibleTrait::button);
    showActive(window);
    button->setFocus(Qt::TabFocusReason);
    sendKey(button, Qt::Key_Return);
    // A push button handles Return itself only as a dialog's default: it is left to Qt.
    EXPECT_EQ(clicks, 0);

    // QAbstractButton leaves paintEvent() pure virtual, so the empty override is the least that
    // makes a button which is not a QPushButton.
    class PlainButton : public QAbstractButton
    {
    public:
        using QAbstractButton::QAbstractButton;
        void paintEvent(QPaintEvent *) override {}
    };
    auto *plain = new PlainButton(&window);
    plain->setFocusPolicy(Qt::StrongFocus);
    // Shares the counter, which is still 0 here, so a final 1 means that this button clicked once
    // and the push button not at all.
    QObject::connect(plain, &QAbstractButton::clicked, [&] { ++clicks; });
    // This button is given a shown text and no trait, unlike the one above, and Return must still
    // click it.
    KitAccessibility::setShownText(plain, "Back");
    plain->show();
    plain->setFocus(Qt::TabFocusReason);
    sendKey(plain, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
}

// A control whose parts are not child widgets but are described by index. Each is 40 wide, so part
// 2 starts at x 80 and the three fill the 120 by 20 given to it below. The two indices are public
// so that a test can change the state behind the nodes and see whether they follow.
class Segments : public QWidget, public KitAccessibleParts
{
public:
    int accessiblePartCount() const override { return 3; }
    Part accessiblePart(int index) const override
    {
        static const char *const names[] = { "Off", "Compact", "Full" };
        return { names[index], AccessibleTrait::radio, QRect(index * 40, 0, 40, 20), index == chosen };
    }
    void pressAccessiblePart(int index) override { chosen = index; }
    int focusedAccessiblePart() const override { return focused; }

    int chosen = 0;
    // No part has the index -1, so none starts out with the keyboard.
    int focused = -1;
};

TEST(KitAccessibility, PaintedPartsAreChildNodesThatCanBePressedAndFocused)
{
    Segments segments;
    segments.setFocusPolicy(Qt::StrongFocus);
    segments.resize(120, 20);
    showActive(segments);
    QAccessibleInterface *node = nodeOf(&segments);
    ASSERT_EQ(node->childCount(), 3);
    EXPECT_EQ(childNames(&segments), (QStringList { "Off", "Compact", "Full" }));
    EXPECT_EQ(node->child(2)->role(), QAccessible::RadioButton);
    EXPECT_TRUE(node->child(0)->state().selected);
    // Going from index to node and back has to give the same index, though there is no child
    // widget to look up.
    EXPECT_EQ(node->indexOfChild(node->child(1)), 1);

    // The press has to travel from the part's node through pressAccessiblePart(), the only place
    // in the class that changes `chosen`.
    node->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(segments.chosen, 2);
    EXPECT_TRUE(node->child(2)->state().selected);

    segments.setFocus(Qt::TabFocusReason);
    // The key goes to the widget, as the parts have none of their own, and must press the part
    // that focusedAccessiblePart() names. The focus is then read on that part alone, although the
    // widget is what holds it for Qt.
    segments.focused = 1;
    sendKey(&segments, Qt::Key_Space);
    EXPECT_EQ(segments.chosen, 1);
    EXPECT_TRUE(node->child(1)->state().focused);
    EXPECT_FALSE(node->state().focused);
}

TEST(KitAccessibility, AChosenRadioPartIsCheckedAndItsChangeIsHeard)
{
    Segments segments;
    QAccessibleInterface *node = nodeOf(&segments);
    EXPECT_TRUE(node->child(0)->state().checkable);
    EXPECT_TRUE(node->child(0)->state().checked);
    EXPECT_FALSE(node->child(1)->state().checked);

    test::AccessibleEventLog log;
    // Writing the member tells nobody, so the change is announced by hand. Only part 1 is
    // announced, hence a single event, though part 0 loses its choice at the same time.
    segments.chosen = 1;
    KitAccessibility::announcePartState(&segments, 1);
    ASSERT_EQ(log.heard().size(), 1U);
    EXPECT_EQ(log.heard()[0].kind, QAccessible::StateChanged);
    EXPECT_EQ(log.heard()[0].part, 1);
    EXPECT_TRUE(log.heard()[0].changed.checked) << "Qt's bridge passes on checked changes only";
}

TEST(KitAccessibility, AWindowIsAFrameOrADialogNamedByItsTitle)
{
    KitAccessibility::install();
    QWidget window;
    window.setWindowTitle("Settings");
    EXPECT_EQ(nodeOf(&window)->role(), QAccessible::Window);
    EXPECT_EQ(nodeOf(&window)->text(QAccessible::Name), "Settings");

    // No trait is set on this window or the one before: their roles have to follow from the window
    // flags alone. The tool window below has to be given its trait.
    QWidget dialog(nullptr, Qt::Dialog);
    dialog.setWindowTitle("Welcome");
    EXPECT_EQ(nodeOf(&dialog)->role(), QAccessible::Dialog);

    // A popup tool window is a dialog to a screen reader when described as one.
    QWidget popup(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    popup.setWindowTitle("Calendar");
    KitAccessibility::setTrait(&popup, AccessibleTrait::dialog);
    EXPECT_EQ(nodeOf(&popup)->role(), QAccessible::Dialog);
    EXPECT_EQ(nodeOf(&popup)->text(QAccessible::Name), "Calendar");
}

// A screen reader that learns of a window late must hear it by its focus: such a window, active
// and holding the keyboard, says it is focused and never that it is the active window.
TEST(KitAccessibility, AWindowAnnouncedByItsFocusNeverSaysItIsActive)
{
    KitAccessibility::install();
    // The run without announceByFocus() shows that such a window does read as active, so its
    // absence in the other run can only come from that call.
    for (const bool announcedByFocus : { false, true }) {
        QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        KitAccessibility::setTrait(&window, AccessibleTrait::dialog);
        if (announcedByFocus)
            KitAccessibility::announceByFocus(&window);
        showActive(window);
        // The window itself takes the keyboard, not a child, so its own node is the one to report
        // the focus.
        window.setFocus();
        // Had the window never become active, the second run would pass without testing anything.
        ASSERT_TRUE(window.isActiveWindow());
        const QAccessible::State state = nodeOf(&window)->state();
        EXPECT_EQ(state.active, !announcedByFocus) << "announced by focus: " << announcedByFocus;
        EXPECT_TRUE(state.focused) << "announced by focus: " << announcedByFocus;
    }
}

TEST(KitAccessibility, ATooltipThatRepeatsTheNameIsNotReadTwice)
{
    QWidget window;
    auto &tile = *new QWidget(&window);
    KitAccessibility::setShownText(&tile, "Battery");
    tile.setToolTip("Battery");
    // The description falls back on the tooltip, so a tooltip equal to the name has to be dropped
    // there, while one with other words has to come through unchanged.
    EXPECT_EQ(nodeOf(&tile)->text(QAccessible::Description), "");
    tile.setToolTip("Shows the charge");
    EXPECT_EQ(nodeOf(&tile)->text(QAccessible::Description), "Shows the charge");
}

} // namespace
} // namespace tarnwick
