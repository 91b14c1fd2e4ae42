/*
 * Paints a small, fixed-size picture of one day's agenda from a family state and a moment, both
 * read once in the constructor and not kept. rows() filters the events and words their times,
 * dateText() words the header, and the results sit in m_rows and m_date, which the other methods
 * only read. The geometry starts at header(): its height places listFrame(), whose bottom gives
 * sizeHint(). paintEvent() goes through the same two methods, so what is measured and what is
 * painted agree.
 */
#include <TarnwickBar/Welcome/BarWelcomeMiniCalendar.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Bar/BarPainting.h>

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnwick {

namespace {

constexpr double headerSidePadding = 8;
constexpr double headerTopPadding = 5;
constexpr double headerBottomPadding = 6;
// Between "Today" and the date, at the least.
constexpr double headerSpacing = 8;
constexpr double rowSidePadding = 6;
constexpr double rowSpacing = 7;
constexpr QSizeF barSize { 3, 13 };
constexpr double barRadius = 2;
constexpr double hairline = 0.5;
constexpr double todayPoints = 11.5;
constexpr double datePoints = 10.5;
constexpr double rowPoints = 11;

// The header's date: wide weekday, day without a leading zero, wide month.
constexpr std::string_view headerSkeleton = "EEEEdMMMM";

QColor rgba(int red, int green, int blue, double alpha)
{
    QColor colour(red, green, blue);
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

const BarColor &panelFill()
{
    static const BarColor made { rgba(248, 248, 251, 0.86), rgba(40, 40, 46, 0.86), std::nullopt, std::nullopt };
    return made;
}

const BarColor &listFill()
{
    static const BarColor made { rgba(255, 255, 255, 0.66), rgba(255, 255, 255, 0.08), std::nullopt, std::nullopt };
    return made;
}

QColor colorOf(const AgendaEvent &event)
{
    // The colour is optional and must be checked before the reads below; an event without one gets
    // the fallback.
    if (!event.calendarColor)
        return BarWelcomeMiniCalendar::fallbackColor();
    return QColor::fromRgbF(static_cast<float>(event.calendarColor->red), static_cast<float>(event.calendarColor->green),
        static_cast<float>(event.calendarColor->blue));
}

QFont todayFont()
{
    return BarPainting::systemFont(todayPoints, QFont::Bold);
}

QFont dateFont(double points = datePoints)
{
    return BarPainting::systemFont(points);
}

// The date's size: its own where it fits in `room` on one line, else the largest tenth of a
// point below it that fits, so that a long weekday and month stay on one line.
double dateSizeFitting(const QString &date, double room)
{
    double points = datePoints;
    // Steps down by tenths: round(10.5 * 10 - 1) / 10 gives 10.4, then 10.3. Rounding at each step
    // keeps binary fractions from piling up. The loop stops at 1 even if the date still doesn't
    // fit, so a tiny or negative `room` can't drive the size to zero.
    while (points > 1 && QFontMetricsF(dateFont(points)).horizontalAdvance(date) > room)
        points = std::round(points * 10 - 1) / 10;
    return points;
}

// The weight changes the width of the text, so a time must be measured with the same `inProgress`
// it is painted with; timeColumn() and paintRow() both do so.
QFont timeFont(bool inProgress)
{
    return BarPainting::systemFont(rowPoints, inProgress ? QFont::Bold : QFont::Normal);
}


} // namespace

QColor BarWelcomeMiniCalendar::fallbackColor()
{
    return QColor::fromRgbF(0.04f, 0.42f, 0.94f);
}

std::vector<BarWelcomeMiniCalendar::Row> BarWelcomeMiniCalendar::rows(const BarFamilyState &family, Date now,
    const IcuCalendar &calendar, std::string_view locale)
{
    // Today is the day of the moment shown, so the panel agrees with the rest of the picture.
    const DateInterval today = calendar.dayInterval(now);
    std::vector<Row> shown;
    // Events are taken in the order given, without sorting. The limit counts rows kept, not events
    // looked at, so skipped events don't use up a place.
    for (const AgendaEvent &event : family.events) {
        if (shown.size() == maximumRows)
            break;
        // The day is half-open: an event starting exactly at today.end belongs to tomorrow. One
        // that began yesterday and is still running fails the first comparison and isn't shown.
        const bool startsToday = today.start <= event.start && event.start < today.end;
        // An event ending exactly at `now` counts as over.
        if (!startsToday || event.end <= now)
            continue;
        const bool inProgress = event.isHappening(now);
        // The time becomes text here, in the calendar's own time zone, so painting needs neither
        // the calendar nor the locale.
        shown.push_back(Row { event.id, event.title,
            inProgress ? std::string("Now") : shortTimeText(event.start, locale, calendar.timeZone()), inProgress,
            colorOf(event) });
    }
    return shown;
}

std::string BarWelcomeMiniCalendar::dateText(Date now, const IcuCalendar &calendar, std::string_view locale)
{
    return calendar.format(now, headerSkeleton, locale);
}

// Both members are worked out here with the default, empty locale. Nothing updates them
// afterwards, so another moment or family state needs a new widget.
BarWelcomeMiniCalendar::BarWelcomeMiniCalendar(const BarFamilyState &family, Date now, IcuCalendar calendar,
    QWidget *parent)
    : QWidget(parent), m_rows(rows(family, now, calendar)), m_date(dateText(now, calendar))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(rgba(30, 30, 70, 0.2));
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 10);
    // The widget takes ownership of the effect.
    setGraphicsEffect(shadow);
}

BarWelcomeMiniCalendar::Header BarWelcomeMiniCalendar::header() const
{
    const QFontMetricsF today(todayFont());
    const QString shownDate = fromUTF8(m_date);
    const double top = outerPadding + headerTopPadding;
    const double left = outerPadding + headerSidePadding;
    // With the paddings, left is 6 + 8 = 14 and right is 204 - 6 - 8 = 190, so the two texts share
    // 176.
    const double right = panelWidth - outerPadding - headerSidePadding;
    const double todayWidth = today.horizontalAdvance(QStringLiteral("Today"));
    // The date keeps to the trailing edge on one line: where a long weekday and month would come
    // closer to "Today" than the spacing, it is set a little smaller rather than broken in two.
    Header header;
    // The room is what "Today" and the least gap leave over: if "Today" is 34 wide, the date gets
    // 176 - 34 - 8 = 134.
    header.datePoints = dateSizeFitting(shownDate, right - left - todayWidth - headerSpacing);
    const QFontMetricsF date(dateFont(header.datePoints));
    // Both texts sit on the first line's baseline.
    const double baseline = top + std::max(today.ascent(), date.ascent());
    header.baseline = baseline;
    // Each box starts its own ascent above the shared baseline, so a smaller date has a lower top
    // than "Today" and still lines up with it.
    header.today = QRectF(left, baseline - today.ascent(), todayWidth, today.height());
    const QSizeF dateSize(date.horizontalAdvance(shownDate), date.height());
    header.date = QRectF(QPointF(right - dateSize.width(), baseline - date.ascent()), dateSize);
    // Counted from the outer padding, not from the panel's edge: if the lower box ends at 25, the
    // height is 25 - 6 + 6 = 25, and listFrame() starts at 6 + 25 = 31, six below the text.
    header.height = std::max(header.today.bottom(), header.date.bottom()) - outerPadding + headerBottomPadding;
    return header;
}

QRectF BarWelcomeMiniCalendar::listFrame() const
{
    // Four rows make 2 * 3 + 4 * 24 = 102. Without events the 6 of padding remains, so an empty
    // strip is still painted.
    const double listHeight = 2 * listPadding + static_cast<double>(m_rows.size()) * rowHeight;
    return { outerPadding, outerPadding + header().height, panelWidth - 2 * outerPadding, listHeight };
}

QSize BarWelcomeMiniCalendar::sizeHint() const
{
    // Font metrics can make the bottom fractional; rounding up keeps the last fraction of the
    // padding inside the widget.
    return { static_cast<int>(panelWidth), static_cast<int>(std::ceil(listFrame().bottom() + outerPadding)) };
}

void BarWelcomeMiniCalendar::paintEvent(QPaintEvent *)
{
    const BarAppearanceState appearance = BarPainting::appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The panel follows the widget's real size while the list is placed by constants, so the two
    // match only at the size sizeHint() gives. The fixed size policy is what makes layouts keep to
    // it.
    const QRectF panel(rect());
    painter.fillPath(BarPainting::roundedRect(panel, cornerRadius), panelFill().color(appearance));
    BarPainting::strokeInside(painter, panel, cornerRadius, rgba(0, 0, 0, 0.12), hairline);
    paintHeader(painter, appearance);

    const QRectF list = listFrame();
    painter.fillPath(BarPainting::roundedRect(list, listCornerRadius), listFill().color(appearance));
    BarPainting::strokeInside(painter, list, listCornerRadius, rgba(0, 0, 0, 0.05), hairline);
    double y = list.top() + listPadding;
    for (const Row &row : m_rows) {
        // Rows are 192 - 2 * 3 = 186 wide and stacked without gaps, the first one 3 below the
        // list's top.
        paintRow(painter, row, QRectF(list.left() + listPadding, y, list.width() - 2 * listPadding, rowHeight),
            appearance);
        y += rowHeight;
    }
}

void BarWelcomeMiniCalendar::paintHeader(QPainter &painter, const BarAppearanceState &appearance) const
{
    const Header laidOut = header();
    painter.setFont(todayFont());
    painter.setPen(BarPalette::primaryText().color(appearance));
    // "Today" is placed by its baseline point, the date below by its box, whose top lies one
    // ascent above that same baseline.
    PaintedTexts::draw(painter, QPointF(laidOut.today.left(), laidOut.baseline), QStringLiteral("Today"));
    painter.setFont(dateFont(laidOut.datePoints));
    painter.setPen(BarPalette::secondaryText().color(appearance));
    PaintedTexts::draw(painter, laidOut.date, Qt::AlignLeft | Qt::AlignTop, fromUTF8(m_date));
}

double BarWelcomeMiniCalendar::timeColumn() const
{
    // Starts at the usual 34 and can only grow: a time 38.2 wide makes the column 39 for all rows.
    double widest = timeColumnWidth;
    for (const Row &row : m_rows)
        widest = std::max(widest, std::ceil(QFontMetricsF(timeFont(row.inProgress)).horizontalAdvance(fromUTF8(row.time))));
    return widest;
}

void BarWelcomeMiniCalendar::paintRow(QPainter &painter, const Row &row, const QRectF &frame,
    const BarAppearanceState &appearance) const
{
    // In a frame from 9 to 195 the bar stands at 15, the time at 15 + 3 + 7 = 25 and, with a
    // column of 34, the title at 25 + 34 + 7 = 66.
    double x = frame.left() + rowSidePadding;
    const QRectF bar(QPointF(x, frame.center().y() - barSize.height() / 2), barSize);
    painter.fillPath(BarPainting::roundedRect(bar, barRadius), row.color);
    x += barSize.width() + rowSpacing;

    painter.setFont(timeFont(row.inProgress));
    painter.setPen((row.inProgress ? BarPalette::primaryText() : BarPalette::secondaryText()).color(appearance));
    const double column = timeColumn();
    PaintedTexts::draw(painter, QRectF(x, frame.top(), column, frame.height()), Qt::AlignLeft | Qt::AlignVCenter,
        fromUTF8(row.time));
    x += column + rowSpacing;

    const QFont titleFont = BarPainting::systemFont(rowPoints);
    // What the time column gains, the title loses: 195 - 6 - 66 = 123 with a column of 34, but 118
    // with one of 39. A longer title is elided, not wrapped.
    const double titleWidth = frame.right() - rowSidePadding - x;
    painter.setFont(titleFont);
    painter.setPen(BarPalette::primaryText().color(appearance));
    PaintedTexts::drawElided(painter, QRectF(x, frame.top(), titleWidth, frame.height()), Qt::AlignLeft | Qt::AlignVCenter,
        fromUTF8(row.title));
}

} // namespace tarnwick
