/*
 * Paints a small calendar page from two strings that the constructor formats once and keeps, as
 * the date itself is not stored. paintEvent only opens a painter on the widget and hands it to
 * paintPage, so the page can be drawn into another painter too. The page frame, the size hint and
 * the drawing share one fixed side length, while a graphics effect on the widget adds the shadow.
 */
#include <TarnwickBar/Panels/BarCalendarIcon.h>

#include <TarnwickKit/Interface/KitAccessibility.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Bar/BarPainting.h>

#include <QGraphicsDropShadowEffect>
#include <QPainter>

namespace tarnwick {

namespace {

constexpr std::string_view weekdaySkeleton = "EEE";
constexpr std::string_view daySkeleton = "d";

QColor blackAt(double alpha)
{
    QColor colour(Qt::black);
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

} // namespace

std::string BarCalendarIcon::weekdayText(Date date, const IcuCalendar &calendar, std::string_view locale)
{
    return UnicodeText::uppercased(calendar.format(date, weekdaySkeleton, locale));
}

std::string BarCalendarIcon::dayText(Date date, const IcuCalendar &calendar, std::string_view locale)
{
    return calendar.format(date, daySkeleton, locale);
}

BarCalendarIcon::BarCalendarIcon(Date date, IcuCalendar calendar, QWidget *parent)
    : QWidget(parent), m_weekday(weekdayText(date, calendar)), m_day(dayText(date, calendar))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Mouse events pass to whatever holds the picture, so a clickable parent still gets them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A picture only: assistive technologies skip it.
    KitAccessibility::hide(this);
    // The shadow is drawn outside the page, so the page keeps its 68 × 68 frame in layouts.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    QColor shade(30, 30, 70);
    shade.setAlphaF(0.16f);
    shadow->setColor(shade);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 10);
    setGraphicsEffect(shadow);
}

QRectF BarCalendarIcon::pageFrame() const
{
    return { 0, 0, side, side };
}

QSize BarCalendarIcon::sizeHint() const
{
    return { static_cast<int>(side), static_cast<int>(side) };
}

void BarCalendarIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintPage(painter);
}

void BarCalendarIcon::paintPage(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF page = pageFrame();
    const QPainterPath shape = BarPainting::roundedRect(page, cornerRadius);
    // Until the clip is lifted, all drawing stays within the rounded corners, so the fills can be
    // plain rectangles.
    painter.setClipPath(shape);
    painter.fillRect(page, Qt::white);

    // The 66-point stack is centred in the page: one point of white above the band.
    const double stackTop = (side - bandHeight - numberHeight) / 2;
    // With (68 - 20 - 46) / 2 = 1, the band runs from 1 to 21.
    const QRectF band(0, stackTop, side, bandHeight);
    painter.fillRect(band, bandColor());
    QFont weekdayFont = BarPainting::systemFont(weekdayPoints, QFont::Bold);
    weekdayFont.setLetterSpacing(QFont::AbsoluteSpacing, weekdayTracking);
    painter.setFont(weekdayFont);
    painter.setPen(Qt::white);
    PaintedTexts::draw(painter, band, Qt::AlignCenter, fromUTF8(m_weekday));

    painter.setFont(BarPainting::systemFont(dayPoints, QFont::Light));
    painter.setPen(numberColor());
    // The bottom of a QRectF is its top plus its height, here 21, so the number's box runs from 21
    // to 67.
    PaintedTexts::draw(painter, QRectF(0, band.bottom(), side, numberHeight), Qt::AlignCenter, fromUTF8(m_day));

    // Lifted before the border is drawn, so that the clip's edge cannot cut into the stroke.
    painter.setClipping(false);
    BarPainting::strokeInside(painter, page, cornerRadius, blackAt(0.1), 0.5);
}

} // namespace tarnwick
