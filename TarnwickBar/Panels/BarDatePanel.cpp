/*
 * Shows one month as a grid with week numbers, with buttons to page through months and a pair of
 * switches for the date options. The panel keeps a month offset from today: the buttons change it
 * through moveTo, and reevaluate turns the current date, the offset and the calendar into a model.
 * That model supplies the title, the grid and the footer. The grid keeps its own copy of the
 * symbols and weeks, and uses the same cell geometry for painting and for its accessible parts.
 * The switches write straight to the module registry.
 */
#include <TarnwickBar/Panels/BarDatePanel.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Everyday/BarEverydayPanelToday.h>
#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Day/DayStamp.h>
#include <TarnwickKit/Day/MonthGrid.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr double weekColumnOpacity = 0.75;
constexpr double buttonSize = 26;
constexpr double buttonGlyph = 11;
constexpr double buttonSpacing = 6;

} // namespace

// MARK: - Model

// MARK: - Grid

BarDateMonthGrid::BarDateMonthGrid(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The number of weeks sets the grid's height, so the layout is told to ask for the size again
// before the repaint. With a fixed vertical policy, a stale hint would leave the wrong height for
// a month with more or fewer weeks.
void BarDateMonthGrid::setModel(const BarDatePanelModel &model)
{
    m_symbols = model.symbols;
    m_weeks = model.weeks;
    updateGeometry();
    update();
}

QSize BarDateMonthGrid::sizeHint() const
{
    const double rows = static_cast<double>(m_weeks.size());
    // Each week adds a cell and a gap, and the first gap lies between the header and the first
    // week. Five weeks thus take the header plus five cells and five gaps.
    const double height = headerHeight + rows * (cellHeight + rowSpacing);
    // Seven day columns plus one cell's width for the week numbers.
    return { static_cast<int>(std::ceil(8 * cellWidth)), static_cast<int>(std::ceil(height)) };
}

QSize BarDateMonthGrid::minimumSizeHint() const
{
    // At this width the seven days still fit, but nothing is left for the week numbers.
    return { static_cast<int>(std::ceil(7 * cellWidth)), sizeHint().height() };
}

double BarDateMonthGrid::weekColumnWidth() const
{
    // The days have a fixed width and the week column takes the rest. The lower bound keeps a
    // widget narrower than seven cells from getting a negative column.
    return std::max(0.0, width() - 7 * cellWidth);
}

// Lists only the days that exist, in reading order, skipping blank places without closing the gap
// they leave. The cells point into m_weeks, so they must not be kept past the next setModel. The
// positions have to match those in paintEvent, or a screen reader's outline would miss the painted
// day.
std::vector<BarDateMonthGrid::DayCell> BarDateMonthGrid::dayCells() const
{
    std::vector<DayCell> cells;
    const double weekWidth = weekColumnWidth();
    double top = headerHeight + rowSpacing;
    for (const auto &week : m_weeks) {
        for (std::size_t column = 0; column < week.days.size(); ++column) {
            if (const auto &day = week.days[column])
                cells.push_back({ &*day, QRectF(weekWidth + static_cast<double>(column) * cellWidth, top, cellWidth, cellHeight) });
        }
        top += cellHeight + rowSpacing;
    }
    return cells;
}

int BarDateMonthGrid::accessiblePartCount() const
{
    return static_cast<int>(dayCells().size());
}

KitAccessibleParts::Part BarDateMonthGrid::accessiblePart(int index) const
{
    const auto cells = dayCells();
    // The index counts existing days, not grid places, and must be below accessiblePartCount; at()
    // throws for anything else, including a negative index, which becomes a huge unsigned one.
    const DayCell &cell = cells.at(static_cast<std::size_t>(index));
    return { QString::fromStdString(cell.day->accessibilityLabel), AccessibleTrait::text, cell.rect.toAlignedRect() };
}

void BarDateMonthGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double weekWidth = weekColumnWidth();
    QColor weekInk = BarPalette::mutedInk().current();
    // Scales the ink's own alpha instead of replacing it: an alpha of 0.8 becomes 0.6.
    weekInk.setAlphaF(static_cast<float>(weekInk.alphaF() * weekColumnOpacity));
    const QColor muted = BarPalette::mutedInk().current();

    // The header row: "Wk", then the weekday symbols.
    painter.setFont(BarFont { 10.5, QFont::Medium }.font());
    painter.setPen(weekInk);
    PaintedTexts::draw(painter, QRectF(0, 0, weekWidth, headerHeight), Qt::AlignCenter, fromUTF8(BarDatePanelModel::weekHeader));
    painter.setFont(BarFont { 11, QFont::Medium }.font());
    painter.setPen(muted);
    for (std::size_t column = 0; column < m_symbols.size(); ++column) {
        const QRectF cell(weekWidth + static_cast<double>(column) * cellWidth, 0, cellWidth, headerHeight);
        PaintedTexts::draw(painter, cell, Qt::AlignCenter, QString::fromStdString(m_symbols[column]));
    }

    double top = headerHeight + rowSpacing;
    for (const auto &week : m_weeks) {
        // Font and pen are set again for each week, because the day cells below change both.
        painter.setFont(BarFont { 10.5, QFont::Normal }.font());
        painter.setPen(weekInk);
        PaintedTexts::draw(painter, QRectF(0, top, weekWidth, cellHeight), Qt::AlignCenter, QString::number(week.number));
        for (std::size_t column = 0; column < week.days.size(); ++column) {
            const auto &day = week.days[column];
            // A blank place draws nothing, but the column still counts, so later days stay under
            // their weekday.
            if (!day)
                continue;
            const QRectF cell(weekWidth + static_cast<double>(column) * cellWidth, top, cellWidth, cellHeight);
            if (day->isToday) {
                const QPointF centre = cell.center();
                const double radius = todayDiameter / 2;
                // The disc is drawn before the number so that it lies behind it, and without a
                // pen, which would otherwise outline it in the ink last used.
                painter.setPen(Qt::NoPen);
                painter.setBrush(BarPalette::accent().current());
                painter.drawEllipse(centre, radius, radius);
            }
            painter.setFont(BarFont { 12.5, day->isToday ? QFont::DemiBold : QFont::Normal }.font());
            // Today is tested first, so a today that falls on a weekend is white on its disc and
            // not muted.
            painter.setPen(day->isToday ? QColor(Qt::white)
                    : day->isWeekend    ? muted
                                        : BarPalette::ink().current());
            PaintedTexts::draw(painter, cell, Qt::AlignCenter, QString::number(day->number));
        }
        top += cellHeight + rowSpacing;
    }
}

// MARK: - Panel

BarDatePanel::BarDatePanel(Now now, Calendar calendar, bool interactive, QWidget *parent)
    : BarModulePanelView(parent)
    , m_now(std::move(now))
    , m_calendar(std::move(calendar))
    , m_interactive(interactive)
    , m_title(new BarPanelTitle(QString(), std::nullopt, pagingButtons()))
    , m_grid(new BarDateMonthGrid)
    , m_footer(new BarPanelText(QString(), BarPanelFoot::textFont(), BarPanelFoot::textColor()))
{
    m_title->setTrailingPadding(pagingTrailingPadding);
    m_panel = new BarPanel({ m_title, new BarPanelModule({ 6, 4, 6, 4 }, { m_grid }),
        new BarPanelFoot(m_footer) });
    bareColumn(this)->addWidget(m_panel);
    reevaluate();
}

BarModulePanelView *BarDatePanel::make(const BarEverydayViewContext &context, Date)
{
    // The panel holds the hub weakly and asks for the date at each evaluation. Once the hub is
    // gone, the system clock alone gives the date.
    std::weak_ptr<BarEveryday> hub = context.everyday;
    return new BarDatePanel(
        [hub] {
            const Date now = Clock::system().now();
            const auto owner = hub.lock();
            return owner ? BarEverydayPanel::dateNow(owner->ticked(), now) : now;
        },
        [] { return IcuCalendar(); }, true);
}

// Called while m_title is being initialised and fills m_pagingButtons, so that vector has to be
// constructed before m_title.
QWidget *BarDatePanel::pagingButtons()
{
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(buttonSpacing));
    const BarRoundButton::Look look { buttonSize, buttonGlyph, QFont::Bold, true };
    m_todayButton = new BarPanelButton(fromUTF8(BarDatePanelModel::todayTitle),
        BarPanelButtonStyle { false, buttonSize, false }, [this] { goToToday(); });
    // The order matters beyond the layout: reevaluate takes the last entry, the next-month button,
    // as the place to move the keyboard focus.
    m_pagingButtons = { m_todayButton,
        new BarRoundButton("chevron.left", fromUTF8(BarDatePanelModel::previousHelp), std::nullopt, look,
            [this] { previousMonth(); }),
        new BarRoundButton("chevron.right", fromUTF8(BarDatePanelModel::nextHelp), std::nullopt, look,
            [this] { nextMonth(); }) };
    for (QWidget *button : m_pagingButtons)
        row->addWidget(button);
    return holder;
}

void BarDatePanel::previousMonth()
{
    moveTo(m_offset - 1);
}

void BarDatePanel::nextMonth()
{
    moveTo(m_offset + 1);
}

void BarDatePanel::goToToday()
{
    moveTo(0);
}

void BarDatePanel::moveTo(std::int64_t offset)
{
    // Paging to the month already shown stops here, so no fade is requested without a change to
    // use it.
    if (!m_interactive || offset == m_offset)
        return;
    // Requested before reevaluate, since it applies to the change that follows.
    m_panel->fadeNextChange();
    m_offset = offset;
    reevaluate();
}

void BarDatePanel::reevaluate()
{
    // Date and calendar are asked for anew each time, so a panel left open past midnight gets the
    // new day at its next evaluation.
    m_model = BarDatePanelModel::make(m_now(), m_offset, m_calendar());
    const QString month = QString::fromStdString(m_model.title);
    m_title->title().setText(month);
    // The month shown is the paging buttons' description: the button just pressed keeps the
    // keyboard, and a screen reader says the month it brought.
    for (QWidget *button : m_pagingButtons)
        button->setAccessibleDescription(month);
    // Today goes as it brings today back: the keyboard stays on the paging buttons.
    if (!m_model.showsToday && m_todayButton->hasFocus())
        m_pagingButtons.back()->setFocus(Qt::OtherFocusReason);
    // Comes after the focus check, because Qt takes the focus away from a widget it hides and
    // hasFocus would then be false.
    m_todayButton->setVisible(m_model.showsToday);
    m_grid->setModel(m_model);
    m_footer->setText(QString::fromStdString(m_model.footer));
}

// MARK: - Options

BarDateOptions::BarDateOptions(BarModuleRegistry &registry, QWidget *parent)
    : QWidget(parent)
{
    // Builds a two-way binding for one flag, named by a pointer to member, so both switches share
    // this code. The field is captured by value because the parameter ends with the call, while
    // the registry is captured by reference and has to outlive the rows.
    const auto flag = [&registry](bool BarEverydayOptions::*field) -> BarBinding<bool> {
        return { [&registry, field] { return registry.options().everyday.*field; },
            [&registry, field](bool isOn) {
                // Changes just the one field in the options it is handed and leaves the others as
                // they are.
                registry.updateOptions([&](BarOptions &options) { options.everyday.*field = isOn; });
            } };
    };
    auto *group = new BarGroup(BarGroup::pagePadding);
    group->addRow(new BarSwitchRow(fromUTF8(weekdayTitle), fromUTF8(weekdayDetail),
        flag(&BarEverydayOptions::dateShowsWeekday)));
    group->addRow(new BarSwitchRow(fromUTF8(weekTitle), fromUTF8(weekDetail),
        flag(&BarEverydayOptions::dateShowsWeek)));
    auto *column = bareColumn(this);
    column->addWidget(new BarHeading(fromUTF8(heading), std::nullopt, false));
    column->addWidget(group);
}

QWidget *BarDateOptions::make(const BarEverydayViewContext &context)
{
    return new BarDateOptions(*context.registry);
}

} // namespace tarnwick
