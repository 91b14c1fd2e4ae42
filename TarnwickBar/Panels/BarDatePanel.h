#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Panels/BarDatePanelModel.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarEveryday;
class BarModuleRegistry;
class BarPanelButton;
class BarPanelText;
class BarPanelTitle;
struct BarEverydayViewContext;

// The month's weeks drawn as one grid: the week column, then seven day cells of 36 × 28.
// Each day is read by its own label, as a text of the grid.
class BarDateMonthGrid final : public QWidget, public KitAccessibleParts
{
public:
    static constexpr double headerHeight = 22;
    static constexpr double cellWidth = 36;
    static constexpr double cellHeight = 28;
    static constexpr double rowSpacing = 2;
    static constexpr double todayDiameter = 26;

    explicit BarDateMonthGrid(QWidget *parent = nullptr);

    void setModel(const BarDatePanelModel &model);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    int accessiblePartCount() const override;
    Part accessiblePart(int index) const override;
    void pressAccessiblePart(int) override { }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct DayCell
    {
        const BarDatePanelModel::Day *day;
        QRectF rect;
    };

    double weekColumnWidth() const;
    // The month's days in reading order, where they are drawn.
    std::vector<DayCell> dayCells() const;

    std::vector<std::string> m_symbols;
    std::vector<BarDatePanelModel::Week> m_weeks;
};

// The date panel: a month calendar paged by month, redrawn on every publication of the hub so
// that the today mark follows midnight.
class BarDatePanel final : public BarModulePanelView
{
public:
    // The paging buttons reach this far into the title's side inset.
    static constexpr double pagingTrailingPadding = -4;

    using Now = std::function<Date()>;
    using Calendar = std::function<IcuCalendar()>;

    // Today and the calendar are read again at each redraw.
    BarDatePanel(Now now, Calendar calendar, bool interactive, QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarEverydayViewContext &context, Date now);

    const BarDatePanelModel &model() const { return m_model; }
    std::int64_t offset() const { return m_offset; }
    void previousMonth();
    void nextMonth();
    void goToToday();
    void reevaluate() override;

private:
    QWidget *pagingButtons();
    void moveTo(std::int64_t offset);

    Now m_now;
    Calendar m_calendar;
    bool m_interactive;
    std::int64_t m_offset = 0;
    BarDatePanelModel m_model;
    // Made while the title is, so declared before it.
    BarPanelButton *m_todayButton = nullptr;
    std::vector<QWidget *> m_pagingButtons;
    BarPanelTitle *m_title;
    BarDateMonthGrid *m_grid;
    BarPanelText *m_footer;
    BarPanel *m_panel;
};

// The date section of the module's settings page: the two switches that shape the item's text.
class BarDateOptions final : public QWidget
{
public:
    static constexpr std::string_view heading = "In its item";
    static constexpr std::string_view weekdayTitle = "Weekday";
    static constexpr std::string_view weekdayDetail = "\"Sun 1 Nov\" rather than \"1 Nov\"";
    static constexpr std::string_view weekTitle = "Week number";
    static constexpr std::string_view weekDetail = "As your region counts weeks";

    explicit BarDateOptions(BarModuleRegistry &registry, QWidget *parent = nullptr);

    static QWidget *make(const BarEverydayViewContext &context);
};

} // namespace tarnwick
