/*
 * Checks the welcome's views: clock text, colours, buttons, page layout, mini calendar, calendar
 * icon, hero picture and hello step. The moment, the calendar and mostly the locale are passed in,
 * so the expected texts don't depend on the machine's clock. Some checks ask a view for its sizes,
 * colours or rows; others draw it into a transparent image and look at single pixels or at the
 * rectangles of the painted text. Tests that depend on light or dark force the shared appearance
 * for a scope.
 */
#include <KitInterface/KitWidgetEvents.h>
#include <QtSupport/Children.h>

#include <TarnwickBar/App/DesktopAppearance.h>
#include <TarnwickBar/Panels/BarCalendarIcon.h>
#include <TarnwickBar/Welcome/BarHelloStep.h>
#include <TarnwickBar/Welcome/BarWelcomeClock.h>
#include <TarnwickBar/Welcome/BarWelcomeHero.h>
#include <TarnwickBar/Welcome/BarWelcomeMiniCalendar.h>
#include <TarnwickBar/Welcome/BarWelcomePage.h>
#include <TarnwickBarCore/Items/BarSampleFigures.h>
#include <TarnwickKit/Interface/PaintedText.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include <QAccessible>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace tarnwick {
namespace {

// Friday 14 March 2025, 09:41:00 UTC.
constexpr Date friday { 1741945260 };
// Dates and event lengths here are in seconds.
constexpr double minute = 60;
constexpr double hour = 3600;

IcuCalendar utc()
{
    return IcuCalendar::gregorian("UTC");
}

// Draws views under a forced appearance and gives it back afterwards.
class AppearanceScope
{
public:
    // The appearance is shared by the whole process, and the destructor clears the forcing without
    // restoring an earlier one. Scopes must therefore follow each other and not nest.
    explicit AppearanceScope(BarAppearanceState appearance) { DesktopAppearance::shared().force(appearance); }
    ~AppearanceScope() { DesktopAppearance::shared().force(std::nullopt); }
};

QImage render(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out the window background, so pixels that no view paints
    // stay transparent and alpha values can be checked.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// --- Clock text and colours

struct ClockCase
{
    const char *locale;
    const char *expected;
};

class WelcomeClockText : public testing::TestWithParam<ClockCase>
{
};

TEST_P(WelcomeClockText, KeepsTheLocalesOrderWithoutPlainCommasAndOneSpaceBeforeTheTime)
{
    // The moment and the calendar are fixed, so the locale is all that differs between the cases.
    EXPECT_EQ(welcomeClockText(friday, utc(), GetParam().locale), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Locales, WelcomeClockText,
    testing::Values(ClockCase { "en_US", "Fri Mar 14 9:41\u202FAM" }, ClockCase { "de_DE", "Fr. 14. März 09:41" },
        // The Arabic comma is not a plain comma: it stays.
        ClockCase { "ar", "الجمعة، ١٤ مارس ٩:٤١ ص" }));

TEST(WelcomeClockText, FollowsTheCalendarsTimeZone)
{
    // Tokyo is nine hours ahead of UTC, so 09:41 becomes 18:41, shown as 6:41 PM.
    EXPECT_EQ(welcomeClockText(friday, IcuCalendar::gregorian("Asia/Tokyo"), "en_US"), "Fri Mar 14 6:41\u202FPM");
}

TEST(BarWelcomeInk, ResolvesByAppearance)
{
    // Compares the channels as 8-bit numbers, so a translucent colour can be given as whole
    // values: white at 10 % is 25.5, hence an alpha of 26.
    const auto rgba = [](const QColor &colour) { return std::tuple(colour.red(), colour.green(), colour.blue(), colour.alpha()); };
    EXPECT_EQ(rgba(BarWelcomeInk::card().color(BarAppearanceState::light())), std::tuple(255, 255, 255, 255));
    EXPECT_EQ(rgba(BarWelcomeInk::card().color(BarAppearanceState::dark())), std::tuple(255, 255, 255, 26));
    EXPECT_EQ(rgba(BarWelcomeInk::shade().color(BarAppearanceState::light())), std::tuple(0, 0, 0, 14));
    EXPECT_EQ(rgba(BarWelcomeInk::shade().color(BarAppearanceState::dark())), std::tuple(255, 255, 255, 20));
    EXPECT_EQ(BarWelcomeInk::card().color(BarAppearanceState::contrastDark()), BarWelcomeInk::card().color(BarAppearanceState::dark()));
}

// --- Page, text and buttons

TEST(BarWelcomeButton, DrawsEachKindAsItsCapsule)
{
    const auto light = BarAppearanceState::light();
    BarWelcomeButton primary("Continue", BarWelcomeButton::Kind::primary, true, {});
    BarWelcomeButton plain("Skip", BarWelcomeButton::Kind::plain, true, {});
    BarWelcomeButton ghost("Back", BarWelcomeButton::Kind::ghost, true, {});
    EXPECT_EQ(primary.fill(light), BarPalette::accent().color(light));
    EXPECT_EQ(primary.titleColor(light), QColor(Qt::white));
    EXPECT_EQ(plain.fill(light), BarPalette::plainButton().color(light));
    EXPECT_EQ(plain.titleColor(light), BarPalette::primaryText().color(light));
    // No colour at all, as opposed to a transparent one: the ghost draws no capsule.
    EXPECT_EQ(ghost.fill(light), std::nullopt);
    EXPECT_EQ(ghost.titleColor(light), BarPalette::bodyText().color(light));
    for (const BarWelcomeButton *button : { &primary, &plain, &ghost }) {
        const double label = QFontMetricsF(button->font()).horizontalAdvance(button->text());
        EXPECT_EQ(button->sizeHint().height(), 32);
        // Text widths are fractions and size hints are whole numbers, hence the tolerance of 1.
        EXPECT_NEAR(button->sizeHint().width(), label + 32, 1) << button->text().toStdString();
    }
}

TEST(BarWelcomeButton, ALongTitleWidensTheCapsuleInsteadOfWrapping)
{
    BarWelcomeButton shortOne("Go", BarWelcomeButton::Kind::primary, true, {});
    BarWelcomeButton longOne("Continue with every module I picked on the previous page", BarWelcomeButton::Kind::primary,
        true, {});
    EXPECT_EQ(longOne.sizeHint().height(), 32);
    EXPECT_GT(longOne.sizeHint().width(), 300);
    // With the minimum equal to the preferred size, a layout that respects minimum sizes can't
    // squeeze the title.
    EXPECT_EQ(longOne.minimumSizeHint(), longOne.sizeHint());
    EXPECT_LT(shortOne.sizeHint().width(), longOne.sizeHint().width());
}

TEST(BarWelcomeButton, TheGhostsInvisibleCapsuleTakesClicks)
{
    int clicks = 0;
    BarWelcomeButton ghost("Back", BarWelcomeButton::Kind::ghost, true, [&] { ++clicks; });
    // At its preferred size the capsule is 32 high, so its left end is a half circle of radius 16
    // around (16, 16). The point (6, 16) lies 10 from that centre and is inside; (1, 1) lies about
    // 21 away and is outside.
    ghost.resize(ghost.sizeHint());
    // Inside the padding, left of the glyphs, on the capsule's middle line.
    test::pressAndRelease(ghost, QPointF(6, 16));
    EXPECT_EQ(clicks, 1);
    // The capsule's rounded corner is outside it.
    test::pressAndRelease(ghost, QPointF(1, 1));
    EXPECT_EQ(clicks, 1);
}

TEST(BarWelcomeButton, PressedFadesAndDisabledDimsAndIgnoresClicks)
{
    int clicks = 0;
    BarWelcomeButton button("Continue", BarWelcomeButton::Kind::primary, true, [&] { ++clicks; });
    button.resize(button.sizeHint());
    EXPECT_DOUBLE_EQ(button.opacity(), 1);
    button.setDown(true);
    EXPECT_DOUBLE_EQ(button.opacity(), 0.72);
    button.setDown(false);

    button.setEnabled(false);
    EXPECT_DOUBLE_EQ(button.opacity(), 0.45);
    button.setDown(true);
    // Being disabled wins over being pressed: the opacity stays at 0.45 and is not multiplied by
    // 0.72.
    EXPECT_DOUBLE_EQ(button.opacity(), 0.45);
    button.setDown(false);
    test::pressAndRelease(button, QPointF(button.rect().center()));
    EXPECT_EQ(clicks, 0);
}

TEST(BarWelcomeButton, OnlyAnEnabledPrimaryButtonAnswersReturn)
{
    int presses = 0;
    // Starts disabled, so the test can watch the shortcut follow the button's state in both
    // conditions.
    BarWelcomeButton primary("Continue", BarWelcomeButton::Kind::primary, false, [&] { ++presses; });
    BarWelcomeButton plain("Skip", BarWelcomeButton::Kind::plain, true, {});
    BarWelcomeButton ghost("Back", BarWelcomeButton::Kind::ghost, true, {});
    EXPECT_TRUE(test::childrenOfType<QShortcut>(plain).isEmpty());
    EXPECT_TRUE(test::childrenOfType<QShortcut>(ghost).isEmpty());

    auto *key = test::childOfType<QShortcut>(primary);
    ASSERT_NE(key, nullptr);
    // Qt treats the main Return key and the keypad's Enter as two keys, so both have to be listed.
    EXPECT_EQ(key->keys(), (QList<QKeySequence> { QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) }));
    EXPECT_FALSE(key->isEnabled());
    primary.setEnabled(true);
    EXPECT_TRUE(key->isEnabled());
    // Emits the shortcut's signal directly, which needs neither a shown window nor the keyboard
    // focus.
    Q_EMIT key->activated();
    EXPECT_EQ(presses, 1);
}

TEST(BarWelcomeButton, BackAndContinueAreTheReadyMadeKinds)
{
    BarBackButton back;
    // The second argument is the enabled state, as the last check shows.
    BarContinueButton next("Continue", false);
    EXPECT_EQ(back.text(), "Back");
    EXPECT_EQ(back.kind(), BarWelcomeButton::Kind::ghost);
    EXPECT_TRUE(back.isEnabled());
    EXPECT_EQ(next.text(), "Continue");
    EXPECT_EQ(next.kind(), BarWelcomeButton::Kind::primary);
    EXPECT_FALSE(next.isEnabled());
}

TEST(BarWelcomeKeyCap, KeepsASquareForOneCharacterAndWidensForLongerKeys)
{
    BarWelcomeKeyCap command("K");
    BarWelcomeKeyCap word("Return");
    // A single character gets the smallest plate, 22 by 22; a longer word gets its text width plus
    // 12, at the same height.
    EXPECT_EQ(command.plateSize(), QSize(22, 22));
    EXPECT_EQ(word.plateSize().height(), 22);
    EXPECT_NEAR(word.plateSize().width(), QFontMetricsF(word.font()).horizontalAdvance("Return") + 12, 1);
}

TEST(BarWelcomeKeyCap, DarkPlateIsAFaintVeilWithTheSameBorder)
{
    const AppearanceScope dark(BarAppearanceState::dark());
    BarWelcomeKeyCap key("Return");
    // The plate fills rows 0 to 21 of the key, so the row 22 read below is the first one under it.
    key.resize(key.sizeHint());
    const QImage image = render(key);
    // The middle of the plate, away from the text: white at 10 % over nothing.
    const QColor plate = image.pixelColor(2, 11);
    EXPECT_NEAR(plate.alpha(), 26, 3);
    // The sliver under the plate is the hard shadow.
    EXPECT_GT(image.pixelColor(key.width() / 2, 22).alpha(), 0);
}

struct PageFixture
{
    QWidget window;
    BarWelcomePage *page;
    BarWelcomeTitle *title;
    BarWelcomeText *text;
    BarWelcomeButton *button;

    // Builds a page 560 wide and at least as high as asked, or higher when the wrapped text needs
    // it. Adding the page to the layout makes it a child of the window, which deletes it; the raw
    // pointers are only for looking inside.
    PageFixture(QString titleText, QString bodyText, int height)
    {
        title = new BarWelcomeTitle(titleText, 22);
        text = new BarWelcomeText(bodyText, 420);
        button = new BarWelcomeButton("Continue", BarWelcomeButton::Kind::primary, true, {});
        page = new BarWelcomePage(52, { title, text }, { BarWelcomeSpacer {}, button });
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        window.setFixedWidth(560);
        window.resize(560, std::max(height, page->heightForWidth(560)));
        window.show();
        // Places the children at once, so the geometry can be read without running the event loop.
        layout->activate();
    }
};

TEST(BarWelcomePage, PutsTheButtonsAtTheBottomAndTheContentBelowTheTop)
{
    PageFixture fixture("Your computer, at a glance", "Short.", 520);
    EXPECT_EQ(fixture.page->size(), QSize(560, 520));
    EXPECT_EQ(fixture.page->contentFrame().top(), 52);
    EXPECT_EQ(fixture.page->contentFrame().left(), 44);
    // The side margins of 44 leave 560 - 2 × 44 = 472 for the content.
    EXPECT_EQ(fixture.page->contentFrame().width(), 472);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge.
    EXPECT_EQ(fixture.page->buttonRowFrame().bottom() + 1, 520 - 26);
    // The spacer puts the one button at the trailing end.
    EXPECT_EQ(fixture.button->mapTo(fixture.page, QPoint(fixture.button->width(), 0)).x(), 560 - 44);
    EXPECT_EQ(fixture.title->geometry().top(), 0);
    // The page puts no gap between its parts, so the text starts on the row right after the title.
    // Space above a part belongs to the part itself, as its top() value.
    EXPECT_EQ(fixture.text->geometry().top(), fixture.title->geometry().bottom() + 1);
}

TEST(BarWelcomePage, LongTextWrapsCentredAndTheButtonsStayAtLeast24BelowIt)
{
    const QString paragraph = QString("Small, live modules for your menu bar. ").repeated(12);
    PageFixture fixture(QString("A title that is much too long for a single line of the page ").repeated(2), paragraph,
        300);
    EXPECT_GT(fixture.title->lineCount(472), 1);
    EXPECT_GT(fixture.text->lineCount(472), 4);
    EXPECT_GT(fixture.page->height(), 300);
    // The 1 is subtracted because bottom() is the last row inside: content ending on row 400 and
    // buttons starting on row 425 leave 24 free rows.
    EXPECT_GE(fixture.page->buttonRowFrame().top() - fixture.page->contentFrame().bottom() - 1, 24);
    // The paragraph wraps at its 420 limit, not at the page's 472.
    EXPECT_EQ(fixture.text->lineCount(472), fixture.text->lineCount(420));
    // A narrower width must give more lines, which shows that the equal counts above come from the
    // 420 limit and not from a count that ignores the width.
    EXPECT_LT(fixture.text->lineCount(472), fixture.text->lineCount(300));
}

TEST(BarWelcomeParagraph, TitleAndTextLooks)
{
    BarWelcomeTitle title("Hello", 22);
    BarWelcomeText text("Body", 420);
    EXPECT_EQ(title.font().bold(), true);
    EXPECT_NEAR(title.font().letterSpacing(), -0.48, 0.02);
    EXPECT_EQ(title.color(), BarPalette::primaryText());
    EXPECT_DOUBLE_EQ(title.top(), 22);
    EXPECT_EQ(text.color(), BarPalette::secondaryText());
    EXPECT_DOUBLE_EQ(text.top(), 8);
    EXPECT_DOUBLE_EQ(text.lineSpacing(), 3.5);
    EXPECT_DOUBLE_EQ(text.maxWidth(), 420);
}

// --- Mini calendar

AgendaEvent event(std::string id, Date start, double length, std::optional<AgendaColor> colour = AgendaColor { 1, 0, 0 })
{
    // The id serves as the title too, and the length is in seconds. Passing nullopt for the colour
    // makes an event without a calendar colour.
    AgendaEvent made;
    made.id = id;
    made.title = id;
    made.start = start;
    made.end = start.adding(length);
    made.calendarColor = colour;
    return made;
}

// Keeps the rows in the order shown, so comparisons check the order as well.
std::vector<std::string> ids(const std::vector<BarWelcomeMiniCalendar::Row> &rows)
{
    std::vector<std::string> shown;
    for (const auto &row : rows)
        shown.push_back(row.id);
    return shown;
}

TEST(BarWelcomeMiniCalendar, ShowsTodaysEventsThatHaveNotEndedAsJudgedForNow)
{
    BarFamilyState family;
    // With now at 09:41 on Friday, yesterdayRunning lasts from Thursday 13:41 to Friday 10:41 and
    // is left out although it still runs, as it began on another day. ended stops exactly at 09:41
    // and counts as over. startsNow and running (09:26 to 10:11) are in progress, later starts at
    // 09:41 + 3:19 = 13:00, and tomorrow falls on Saturday at 05:41.
    family.events = {
        event("yesterdayRunning", friday.adding(-20 * hour), 21 * hour),
        event("ended", friday.adding(-hour), hour),
        event("startsNow", friday, 30 * minute),
        event("running", friday.adding(-15 * minute), 45 * minute, std::nullopt),
        event("later", friday.adding(3 * hour + 19 * minute), hour),
        event("tomorrow", friday.adding(20 * hour), hour),
    };
    // A fixed day long past: today is the day of `now`, not of the machine's clock.
    const auto rows = BarWelcomeMiniCalendar::rows(family, friday, utc(), "en_US");
    // startsNow comes before running although it starts later: the rows keep the order of the
    // given events and are not sorted here.
    EXPECT_EQ(ids(rows), (std::vector<std::string> { "startsNow", "running", "later" }));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].time, "Now");
    EXPECT_TRUE(rows[0].inProgress);
    EXPECT_EQ(rows[1].time, "Now");
    // running was made without a calendar colour, so its row takes the fallback.
    EXPECT_EQ(rows[1].color, BarWelcomeMiniCalendar::fallbackColor());
    EXPECT_EQ(rows[2].time, "1:00 PM");
    EXPECT_FALSE(rows[2].inProgress);
    EXPECT_EQ(rows[2].color, QColor(255, 0, 0));
}

TEST(BarWelcomeMiniCalendar, ShowsAtMostTheFirstFour)
{
    BarFamilyState family;
    // The events start hourly from 10:41 to 15:41, all on Friday and all still ahead, so only the
    // limit of four can drop the last two.
    for (int index = 0; index < 6; ++index)
        family.events.push_back(event("e" + std::to_string(index), friday.adding((index + 1) * hour), minute));
    EXPECT_EQ(ids(BarWelcomeMiniCalendar::rows(family, friday, utc())),
        (std::vector<std::string> { "e0", "e1", "e2", "e3" }));
}

TEST(BarWelcomeMiniCalendar, TodayFollowsTheCalendarsTimeZone)
{
    BarFamilyState family;
    // 23:30 UTC on Friday is Saturday morning in Tokyo.
    family.events = { event("lateFriday", friday.adding(13 * hour + 49 * minute), hour) };
    // The event starts at 09:41 + 13:49 = 23:30 UTC, which is 08:30 on Saturday in Tokyo, while
    // now is still Friday there at 18:41. The same event is therefore today's in one calendar and
    // not in the other.
    EXPECT_EQ(BarWelcomeMiniCalendar::rows(family, friday, utc()).size(), 1u);
    EXPECT_TRUE(BarWelcomeMiniCalendar::rows(family, friday, IcuCalendar::gregorian("Asia/Tokyo")).empty());
}

TEST(BarWelcomeMiniCalendar, WithNothingLeftTheHeaderStaysOverAnEmptyList)
{
    BarWelcomeMiniCalendar empty(BarFamilyState {}, friday, utc());
    BarFamilyState two;
    two.events = { event("a", friday, hour), event("b", friday.adding(hour), hour) };
    BarWelcomeMiniCalendar listed(two, friday, utc());
    EXPECT_EQ(empty.sizeHint().width(), 204);
    // Each event adds a row 24 high. The two heights differ by just those rows, so the header
    // takes the same room with and without events.
    EXPECT_EQ(listed.sizeHint().height() - empty.sizeHint().height(), 2 * 24);
    EXPECT_EQ(BarWelcomeMiniCalendar::dateText(friday, utc(), "en_US"), "Friday, March 14");
    EXPECT_EQ(BarWelcomeMiniCalendar::dateText(friday, utc(), "de_DE"), "Freitag, 14. März");
}

// The header of the mini calendar as drawn for `now` at a scale: where "Today" and the date went.
std::pair<QRectF, QRectF> drawnHeader(Date now, double scale)
{
    // No events are given, so the header is all the text there is to look for.
    BarWelcomeMiniCalendar panel(BarFamilyState {}, now, utc());
    panel.resize(panel.sizeHint());
    // Its shadow is drawn around it, and a hidden widget's effect paints nothing into an image.
    panel.setGraphicsEffect(nullptr);
    // The image has scale times as many pixels each way, and the device pixel ratio lets the panel
    // go on drawing in points.
    QImage image(panel.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    std::pair<QRectF, QRectF> drawn;
    const QString date = QString::fromStdString(panel.shownDate());
    // Drawn rectangles come in the image's pixels.
    const auto points = [scale](const QRectF &pixels) { return QRectF(pixels.topLeft() / scale, pixels.size() / scale); };
    // The recorder is told of each text as it is painted. A text that is never painted leaves its
    // rectangle empty, which the caller checks for first.
    PaintedTexts::setRecorder([&](const PaintedText &text) {
        if (text.whole == QStringLiteral("Today"))
            drawn.first = points(text.drawn);
        else if (text.whole == date)
            drawn.second = points(text.drawn);
    });
    panel.render(&image);
    // Must be cleared before returning, because the recorder refers to local variables of this
    // function.
    PaintedTexts::setRecorder({});
    return drawn;
}

TEST(BarWelcomeMiniCalendar, TheHeadersWordsNeverTouchForAnyWeekdayAndMonthAndTheDateKeepsToOneLine)
{
    // Every day of a year: each weekday falls in each month, the longest names among them.
    const Date newYear { 1735732800 }; // 1 January 2025, 12:00 UTC
    for (const double scale : { 1.0, 2.0 }) {
        for (int day = 0; day < 365; ++day) {
            // Steps of 24 hours from noon UTC stay at noon, so each round lands on the next date.
            const Date now = newYear.adding(day * 24 * hour);
            const auto [today, date] = drawnHeader(now, scale);
            ASSERT_FALSE(today.isEmpty()) << day;
            ASSERT_FALSE(date.isEmpty()) << day;
            // "Today" is widened by 4 to the right before the comparison, so the two words need a
            // gap of at least that much.
            EXPECT_FALSE(today.adjusted(0, 0, 4, 0).intersects(date))
                << BarWelcomeMiniCalendar::dateText(now, utc()) << " at scale " << scale << ": \"Today\" ends at "
                << today.right() << ", the date starts at " << date.left();
            // The date must also end before the panel's outer padding, so it can't escape a
            // collision by running off to the right.
            EXPECT_LE(date.right(), BarWelcomeMiniCalendar::panelWidth - BarWelcomeMiniCalendar::outerPadding)
                << BarWelcomeMiniCalendar::dateText(now, utc());
            // One line: no taller than "Today"'s line, set in the larger font.
            EXPECT_LE(date.height(), today.height()) << BarWelcomeMiniCalendar::dateText(now, utc()) << " wraps";
        }
    }
}

// --- Calendar icon

struct IconCase
{
    Date date;
    const char *locale;
    const char *weekday;
    const char *day;
};

class BarCalendarIconTexts : public testing::TestWithParam<IconCase>
{
};

TEST_P(BarCalendarIconTexts, UpperCasedWeekdayAndDayWithoutLeadingZero)
{
    EXPECT_EQ(BarCalendarIcon::weekdayText(GetParam().date, utc(), GetParam().locale), GetParam().weekday);
    // The day comes out as "1", not "01"; the weekday is in capitals and, for German, without the
    // full stop that the clock text keeps.
    EXPECT_EQ(BarCalendarIcon::dayText(GetParam().date, utc(), GetParam().locale), GetParam().day);
}

// The two plain numbers are noon UTC on 1 and 31 March 2025, a Saturday and a Monday: a day of one
// digit and the last day of a month.
INSTANTIATE_TEST_SUITE_P(Dates, BarCalendarIconTexts,
    testing::Values(IconCase { friday, "en_US", "FRI", "14" }, IconCase { Date { 1740830400 }, "en_US", "SAT", "1" },
        IconCase { Date { 1743422400 }, "en_US", "MON", "31" }, IconCase { friday, "de_DE", "FR", "14" }));

TEST(BarCalendarIcon, LooksTheSameUnderEveryAppearance)
{
    BarCalendarIcon icon(friday, utc());
    icon.resize(icon.sizeHint());
    EXPECT_EQ(icon.size(), QSize(68, 68));
    const auto page = [&icon] {
        QImage image(68, 68, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Calls the page's own painting directly, so the comparison covers the page alone and
        // nothing the widget may add around it.
        icon.paintPage(painter);
        return image;
    };
    // Declared outside the block so that the picture outlives the light scope, which has to end
    // before the dark one begins.
    QImage light;
    {
        const AppearanceScope scope(BarAppearanceState::light());
        light = page();
    }
    const AppearanceScope scope(BarAppearanceState::contrastDark());
    EXPECT_EQ(page(), light);
    // One pixel from the coloured top and one from the white page below, to make sure that the two
    // equal pictures aren't simply blank.
    EXPECT_EQ(light.pixelColor(34, 1), QColor(229, 72, 77));
    EXPECT_EQ(light.pixelColor(12, 50), QColor(Qt::white));
}

// --- Hero picture and hello step

TEST(BarWelcomeHero, TheCalendarItemLeavesOutTheRunningEventThePanelMarksNow)
{
    const BarFamilyState family = BarSampleFigures::familyState(friday, utc());
    const BarFamilyState forItems = BarWelcomeHero::itemFamily(family, friday);
    // Exactly one event is missing from the items' list: the first of the family, which is running
    // now. The item therefore begins with the family's second event, while the panel still lists
    // the running one as "Now".
    ASSERT_EQ(family.events.size(), forItems.events.size() + 1);
    EXPECT_TRUE(family.events.front().isHappening(friday));
    EXPECT_EQ(forItems.events.front().id, family.events[1].id);
    EXPECT_EQ(BarWelcomeHero::sampleContext(friday, utc()).family.events, forItems.events);

    BarWelcomeHero hero(friday, utc());
    ASSERT_FALSE(hero.panel()->shownRows().empty());
    EXPECT_EQ(hero.panel()->shownRows().front().time, "Now");
}

TEST(BarWelcomeHero, ReadsAsOneNamedImage)
{
    BarWelcomeHero hero(friday, utc());
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&hero);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->text(QAccessible::Name).toStdString(),
        "A menu bar with Tarnwick Pennant items, and Calendar's small panel open under its item");
    EXPECT_EQ(face->role(), QAccessible::Graphic);
    // The picture is built from real child widgets, but a screen reader must not find them.
    // Neither counting the children nor asking for the one at a point inside the strip may turn
    // one up.
    EXPECT_EQ(face->childCount(), 0);
    EXPECT_EQ(face->childAt(hero.width() / 2, 10), nullptr);
}

TEST(BarWelcomeHero, FixedItemsAndGeometry)
{
    const auto items = BarWelcomeHero::items();
    std::vector<std::pair<BarModuleID, BarItemStyle>> shown;
    for (const auto &item : items)
        shown.emplace_back(item.config.id, item.config.style);
    EXPECT_EQ(shown, (std::vector<std::pair<BarModuleID, BarItemStyle>> { { BarModuleID::cpu, BarItemStyle::value },
                         { BarModuleID::memory, BarItemStyle::value }, { BarModuleID::calendar, BarItemStyle::value },
                         { BarModuleID::aiUsage, BarItemStyle::valueAndGraph },
                         { BarModuleID::nowPlaying, BarItemStyle::glyph } }));
    // Only the calendar item, at index 2, is drawn as open, since the panel hangs under it.
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const auto &item) { return item.open; }), 1);
    EXPECT_TRUE(items[2].open);

    BarWelcomeHero hero(friday, utc());
    hero.show();
    EXPECT_EQ(hero.size(), QSize(472, 206));
    EXPECT_EQ(hero.strip()->geometry(), QRect(0, 0, 472, 24));
    // The panel starts 6 below the strip, which is 24 high, and spans 212 to 212 + 204 = 416, well
    // within the hero's width of 472.
    EXPECT_EQ(hero.panel()->geometry().topLeft(), QPoint(212, 30));
    EXPECT_EQ(hero.panel()->width(), 204);
    ASSERT_EQ(hero.itemViews().size(), 5u);
    for (QWidget *item : hero.itemViews())
        EXPECT_EQ(item->height(), 20);
    // Items then the clock sit at the strip's trailing end.
    EXPECT_LE(hero.itemViews().back()->geometry().right(), 472 - 8);
    EXPECT_GE(hero.itemViews().front()->geometry().left(), 8);
    EXPECT_EQ(hero.accessibleName(), BarWelcomeHero::accessibilityLabel());
}

TEST(BarWelcomeHero, TheStripHoldsEveryItemAndTheClockWholeWhateverTheFont)
{
    BarWelcomeHero hero(friday, utc());
    hero.show();
    std::vector<QWidget *> views = hero.itemViews();
    // The clock goes last, as it stands at the trailing end, so front() and back() below are the
    // outermost views of the strip.
    views.push_back(hero.clockView());
    for (QWidget *view : views)
        EXPECT_GE(view->width(), view->sizeHint().width()) << "squeezed, so its content is cut";
    EXPECT_GE(views.front()->x(), 8);
    EXPECT_LE(views.back()->geometry().right(), 472 - 8);

    BarItemContent narrow;
    narrow.pieces.push_back(BarItemContent::Text { "1%", "1%" });
    BarItemContent wide;
    // Two items of sixty capital Ws each are far wider than the strip in an ordinary font, so the
    // fit has to drop below 1. It must stay above 0, or nothing would be drawn. Content that fits
    // already keeps exactly 1.
    wide.pieces.push_back(BarItemContent::Text { std::string(60, 'W'), std::string(60, 'W') });
    EXPECT_EQ(BarWelcomeHero::stripFit({ narrow }, QStringLiteral("9:41")), 1);
    const double fit = BarWelcomeHero::stripFit({ wide, wide }, QStringLiteral("Fri Mar 14 9:41 AM"));
    EXPECT_GT(fit, 0);
    EXPECT_LT(fit, 1);
}

TEST(BarWelcomeHero, InkFollowsTheAppearance)
{
    EXPECT_EQ(BarWelcomeHero::ink().color(BarAppearanceState::light()), QColor(29, 29, 31));
    EXPECT_EQ(BarWelcomeHero::ink().color(BarAppearanceState::dark()), QColor(Qt::white));
}

struct CountCase
{
    // The availability decides the count: 34 modules with the weather service and 33 without it.
    BarModuleAvailability availability;
    int count;
};

class BarHelloStepCount : public testing::TestWithParam<CountCase>
{
};

TEST_P(BarHelloStepCount, CountsEveryModuleButWeatherWithoutTheService)
{
    EXPECT_EQ(BarHelloStep::offeredModuleCount(GetParam().availability), GetParam().count);
    // The first chip has to state the same number as the count.
    EXPECT_EQ(BarHelloStep::chips(GetParam().availability)[0].text, std::to_string(GetParam().count) + " modules");
}

// The third case switches on the fourth flag alone and still gives 34, so the other flags don't
// affect the number.
INSTANTIATE_TEST_SUITE_P(Availability, BarHelloStepCount,
    testing::Values(CountCase { BarModuleAvailability::all(), 34 }, CountCase { BarModuleAvailability {}, 33 },
        CountCase { BarModuleAvailability { false, false, false, true, false }, 34 }));

class BarHelloStepRender : public testing::TestWithParam<BarAppearanceState>
{
};

TEST_P(BarHelloStepRender, LaysOutTheHeroTextsChipsAndContinue)
{
    const AppearanceScope scope(GetParam());
    auto registry = BarModuleRegistry::create(std::make_shared<BarMemoryStore>(), BarModuleAvailability::all());
    QWidget window;
    // Adding the step to the layout makes it the window's child, so the window deletes it.
    auto *step = new BarHelloStep(*registry, friday, utc());
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(step);
    // The window grows past 520 if the wrapped text needs more height in this font.
    window.resize(560, std::max(520, step->heightForWidth(560)));
    window.show();
    layout->activate();

    auto *hero = test::childOfType<BarWelcomeHero>(*step);
    ASSERT_NE(hero, nullptr);
    // 44 is the page's side margin and 52 the space above its content.
    EXPECT_EQ(hero->mapTo(step, QPoint(0, 0)), QPoint(44, 52));
    auto *title = test::childOfType<BarWelcomeTitle>(*step);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Your computer, at a glance");
    // The title starts right under the hero, which is 206 high: 52 + 206 = 258.
    EXPECT_EQ(title->mapTo(step, QPoint(0, 0)).y(), 52 + 206);
    auto *text = test::childOfType<BarWelcomeText>(*step);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Small, live modules for your menu bar: your computer’s own figures, your day and your "
                            "developer tools. A few open a small panel. Your figures are read on this computer and stay there.");

    std::vector<std::pair<std::string, QString>> chips;
    for (BarHelloChip *chip : step->chipViews()) {
        chips.emplace_back(chip->symbol(), chip->text());
        EXPECT_EQ(chip->height(), 26);
    }
    EXPECT_EQ(chips, (std::vector<std::pair<std::string, QString>> { { "square.grid.2x2.fill", "34 modules" },
                         { "cursorarrow.click", "One click away" }, { "lock.fill", "Read on your computer" } }));

    const auto buttons = test::childrenOfType<BarWelcomeButton>(*step);
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->text(), "Continue");
    EXPECT_EQ(buttons.front()->kind(), BarWelcomeButton::Kind::primary);
    EXPECT_TRUE(buttons.front()->isEnabled());
    // Mapping the point just below the button gives its lower edge, which must be 26 above the end
    // of the step.
    EXPECT_EQ(buttons.front()->mapTo(step, QPoint(0, buttons.front()->height())).y(), step->height() - 26);

    const QImage image = render(window);
    // Below the items, above the hairline: the strip is white over the wallpaper, or black.
    const QColor strip = image.pixelColor(44 + 30, 52 + 22);
    EXPECT_EQ(strip.lightness() > 128, !GetParam().isDark);

    // The chips' row is centred under the title, as the page stacks its content: the drawn
    // capsules reach as far to the left of the middle as to its right, within a pixel.
    const BarHelloChip *first = step->chipViews().front();
    const int row = first->mapTo(&window, QPoint(0, first->height() / 2)).y();
    // A pixel near the window's left edge, away from the chips, stands for the background.
    const QColor page = image.pixelColor(2, row);
    int left = -1;
    int right = -1;
    // Finds the first and the last column in this row that differ from the background. Pixels
    // inside a chip that happen to match it don't matter.
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, row) != page) {
            left = left < 0 ? x : left;
            right = x;
        }
    }
    ASSERT_GE(left, 0) << "no chips drawn";
    // For a centred row the free space is equal on both sides: if the chips start at column 100
    // they end at 459, and 100 + 459 + 1 = 560. Moving the row by one pixel changes the sum by 2,
    // which is the tolerance.
    EXPECT_NEAR(left + right + 1, 560, 2) << "chips drawn from " << left << " to " << right;
}

INSTANTIATE_TEST_SUITE_P(Appearances, BarHelloStepRender,
    testing::Values(BarAppearanceState::light(), BarAppearanceState::dark()));

} // namespace
} // namespace tarnwick
