#pragma once

#include <TarnwickBar/Controls/BarPalette.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <QColor>
#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A still copy of the calendar's small panel: "Today" and the date over at most four of the
// day's events that have not ended, each with its colour bar, start time (or "Now") and title.
// A pure view of the family state and the moment it is given.
class BarWelcomeMiniCalendar : public QWidget
{
public:
    static constexpr double panelWidth = 204;
    static constexpr int maximumRows = 4;
    static constexpr double rowHeight = 24;
    static constexpr double timeColumnWidth = 34;
    // The time column: its usual width, or wider where a time of this locale needs it, the same for
    // every row so the titles line up.
    double timeColumn() const;
    static constexpr double outerPadding = 6;
    static constexpr double listPadding = 3;
    static constexpr double cornerRadius = 20;
    static constexpr double listCornerRadius = 14;

    struct Row
    {
        std::string id;
        std::string title;
        std::string time;
        bool inProgress = false;
        QColor color;

        friend bool operator==(const Row &, const Row &) = default;
    };

    // The events shown: those starting on `now`'s day, as the calendar judges it, that end after
    // `now`, in the family state's order, at most four. An empty locale is the current one.
    static std::vector<Row> rows(const BarFamilyState &family, Date now, const IcuCalendar &calendar,
        std::string_view locale = {});
    // The header's date: wide weekday, day and wide month in the locale's order.
    static std::string dateText(Date now, const IcuCalendar &calendar, std::string_view locale = {});
    // The bar's colour of an event without a calendar colour.
    static QColor fallbackColor();

    BarWelcomeMiniCalendar(const BarFamilyState &family, Date now, IcuCalendar calendar = IcuCalendar(),
        QWidget *parent = nullptr);

    // Where the header's two texts go: "Today" at the leading edge, the date at the trailing edge
    // on the same baseline and on one line, in a smaller size where its size would bring it too
    // close to "Today".
    struct Header
    {
        QRectF today;
        QRectF date;
        double datePoints = 0;
        double baseline = 0;
        // From the panel's padding to the list.
        double height = 0;
    };
    Header header() const;

    const std::vector<Row> &shownRows() const { return m_rows; }
    const std::string &shownDate() const { return m_date; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF listFrame() const;
    void paintHeader(QPainter &painter, const BarAppearanceState &appearance) const;
    void paintRow(QPainter &painter, const Row &row, const QRectF &frame, const BarAppearanceState &appearance) const;

    std::vector<Row> m_rows;
    std::string m_date;
};

} // namespace tarnwick
