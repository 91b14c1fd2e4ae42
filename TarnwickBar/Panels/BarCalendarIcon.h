#pragma once

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <QColor>
#include <QWidget>

class QPainter;

#include <string>
#include <string_view>

namespace tarnwick {

// A paper calendar page showing one date's weekday on a red band over its day of the month, in
// fixed colours under every appearance. Hidden from assistive technologies.
class BarCalendarIcon : public QWidget
{
public:
    static constexpr double side = 68;
    static constexpr double bandHeight = 20;
    static constexpr double numberHeight = 46;
    static constexpr double cornerRadius = 17;
    static constexpr double weekdayPoints = 10.5;
    static constexpr double weekdayTracking = 0.4;
    static constexpr double dayPoints = 32;

    static QColor bandColor() { return QColor(229, 72, 77); }
    static QColor numberColor() { return QColor(29, 29, 31); }

    // The abbreviated weekday, upper-cased as a whole ("FRI"). An empty locale is the current one.
    static std::string weekdayText(Date date, const IcuCalendar &calendar, std::string_view locale = {});
    // The day of the month without a leading zero.
    static std::string dayText(Date date, const IcuCalendar &calendar, std::string_view locale = {});

    explicit BarCalendarIcon(Date date, IcuCalendar calendar = IcuCalendar(), QWidget *parent = nullptr);

    const std::string &weekday() const { return m_weekday; }
    const std::string &day() const { return m_day; }
    // The page within the view (the rest is its shadow's room).
    QRectF pageFrame() const;
    // Draws the page (without its shadow, which the view's effect adds).
    void paintPage(QPainter &painter) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string m_weekday;
    std::string m_day;
};

} // namespace tarnwick
