/*
 * Shows the coming events of today and tomorrow, or a message when there are none or access is
 * missing. State changes and minute ticks from the family both lead to reevaluate, which makes a
 * fresh list model, compares it with the one on show and stops if nothing differs. Otherwise it
 * stores the model and builds the title, the event cards or empty state, an optional note and the
 * footer, then hands them to the panel frame. The building methods read the stored model, so it
 * has to be in place before they run. Clicks go out through the panel actions or the calendar
 * agenda.
 */
#include <TarnwickBar/Panels/BarCalendarPanel.h>


#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickPlatform/Calendar/CalendarApplications.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Feeds/BarFamilyFeed.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr double rowHeight = 34;
constexpr double rowInset = 10;
constexpr double rowSpacing = 10;
constexpr double buttonHeight = 28;
constexpr double timePoints = 12.5;
constexpr double titlePoints = 13.5;
// Equals the colour bar's width of 3 plus the row spacing of 10, so the overflow text starts where
// the times do.
constexpr double overflowLeading = 13;
constexpr double linkSize = 12.5;
constexpr BarPanelModule::Padding blockPadding { 4, 0, 4, 0 };

// The event's calendar colour as a short rounded bar.
class EventColourBar final : public QWidget
{
public:
    static constexpr double width = 3;
    static constexpr double height = 16;
    static constexpr double radius = 2;

    // The components are fractions from 0 to 1, as fromRgbF expects, and the colour is opaque
    // since no alpha is passed.
    explicit EventColourBar(const AgendaColor &color)
        : m_color(QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
            static_cast<float>(color.blue)))
    {
        setFixedSize(static_cast<int>(width), static_cast<int>(height));
        KitAccessibility::hide(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width, height), radius, radius);
        painter.fillPath(path, m_color);
    }

private:
    QColor m_color;
};

} // namespace

BarCalendarPanel::BarCalendarPanel(std::shared_ptr<BarFamily> family,
    std::shared_ptr<CalendarAgenda> agenda, const BarPanelActions &actions, QWidget *parent)
    : BarModulePanelView(parent)
    , m_family(std::move(family))
    , m_agenda(std::move(agenda))
    , m_actions(actions)
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    // Both signals may call reevaluate freely, as it decides itself whether anything needs
    // rebuilding. The tick is needed because the list depends on the current time, which moves on
    // without a change of state.
    m_subscriptions.insert(
        m_family->subscribeToState([this](const BarFamilyState &) { reevaluate(); }));
    m_subscriptions.insert(
        m_family->subscribeToMinuteTicked([this](const Date &) { reevaluate(); }));
    // Makes the first build here, so the panel has content without waiting for a signal.
    reevaluate();
}

BarModulePanelView *BarCalendarPanel::make(const BarPanelContext &context)
{
    return new BarCalendarPanel(
        BarFamily::shared(), CalendarAgenda::shared().shared_from_this(), context.actions);
}

void BarCalendarPanel::reevaluate()
{
    BarCalendarListModel model = BarCalendarListModel::make(
        m_family->state(), Clock::system().now(), {}, IcuCalendar());
    std::optional<DesktopApplication> calendarProgram = CalendarApplications::forEvents();
    // True only when a program was found as well, so code that runs under this flag may
    // dereference m_calendarProgram.
    const bool linksProgram = m_family->state().calendarAccess == AgendaAccess::granted && calendarProgram;
    // The family changes with every module's documents: a change that leaves the list as it is
    // builds nothing again, since a card built anew shrinks and grows back while it lays out.
    if (m_built && model == m_model && calendarProgram == m_calendarProgram && linksProgram == m_linksProgram)
        return;
    // Without this flag, a first model equal to the default-constructed one would count as
    // unchanged and the panel would stay empty.
    m_built = true;
    // These members are set before any widget is made, because emptyState, eventBlocks and
    // eventRow read them instead of taking arguments.
    m_model = std::move(model);
    m_calendarProgram = std::move(calendarProgram);
    m_linksProgram = linksProgram;
    std::vector<QWidget *> content;
    content.push_back(new BarPanelTitle(QString::fromStdString(m_model.title),
        m_model.detail ? std::optional(QString::fromStdString(*m_model.detail)) : std::nullopt));
    if (m_model.shows == BarCalendarListModel::Shows::events) {
        for (QWidget *block : eventBlocks())
            content.push_back(block);
    } else {
        content.push_back(emptyState());
    }
    if (m_model.isCut)
        content.push_back(new BarPanelNote(fromUTF8(BarCalendarListModel::cutNote), 0));
    // Stays null when there is nothing to link to; the footer is made either way.
    QWidget *link = nullptr;
    if (m_linksProgram)
        link = new BarPanelLink(fromUTF8(std::string(openPrefix) + m_calendarProgram->name), linkSize, true,
            [&actions = m_actions] { actions.openCalendar(); });
    content.push_back(BarPanelFoot::withText(fromUTF8(footer), link));
    m_panel->setContent(std::move(content));
}

QWidget *BarCalendarPanel::emptyState()
{
    using Model = BarCalendarListModel;
    switch (m_model.shows) {
    case Model::Shows::askForAccess: {
        // The button holds only a weak reference, so it does not keep the agenda alive, and a
        // click after the agenda is gone does nothing.
        std::weak_ptr<CalendarAgenda> agenda = m_agenda;
        auto *ask = new BarPanelButton(fromUTF8(Model::askButton),
            BarPanelButtonStyle { true, buttonHeight, false }, [agenda] {
                if (const auto owner = agenda.lock())
                    owner->requestAccess();
            });
        return new BarPanelEmpty(BarModuleID::calendar, std::nullopt, fromUTF8(Model::askTitle),
            fromUTF8(Model::askDetail), ask);
    }
    case Model::Shows::accessOff: {
        return new BarPanelEmpty(BarModuleID::calendar, std::string(Model::deniedSymbol),
            fromUTF8(Model::deniedTitle), fromUTF8(Model::deniedDetail));
    }
    // reevaluate sends the events case to eventBlocks, so it is listed here only to complete the
    // switch. A clear calendar leaves the switch and gets the message below.
    case Model::Shows::clear:
    case Model::Shows::events:
        break;
    }
    return new BarPanelEmpty(BarModuleID::calendar, std::nullopt, fromUTF8(Model::clearTitle),
        fromUTF8(Model::clearDetail));
}

std::vector<QWidget *> BarCalendarPanel::eventBlocks()
{
    std::vector<QWidget *> today;
    // Today's card is made even without events and then holds this note, whereas tomorrow's card
    // is left out when it would be empty.
    if (m_model.today.empty())
        today.push_back(new BarPanelNote(fromUTF8(BarCalendarListModel::nothingMoreToday), 0));
    for (const auto &row : m_model.today)
        today.push_back(eventRow(row));
    if (m_model.overflow) {
        auto *label = new BarPanelText(QString::fromStdString(*m_model.overflow),
            BarFont { timePoints, QFont::Normal }, BarPalette::tertiaryInk());
        label->setContentsMargins(static_cast<int>(overflowLeading), 0, 0, 0);
        // The handler binds the actions object itself, not the panel, so that object has to
        // outlive the row.
        today.push_back(new BarPanelRow(fromUTF8(openInCalendarProgram()), rowHeight, rowInset, rowSpacing,
            [&actions = m_actions] { actions.openCalendar(); }, { label }));
    }
    std::vector<QWidget *> blocks { new BarPanelModule(blockPadding, std::move(today)) };
    if (!m_model.tomorrow.empty()) {
        std::vector<QWidget *> tomorrow {
            new BarPanelHeading(fromUTF8(BarCalendarListModel::tomorrowHeading))
        };
        for (const auto &row : m_model.tomorrow)
            tomorrow.push_back(eventRow(row));
        blocks.push_back(new BarPanelModule(blockPadding, std::move(tomorrow)));
    }
    return blocks;
}

double BarCalendarPanel::timeColumnWidth() const
{
    // Bold is the widest weight a time is drawn in.
    const QFontMetricsF metrics(BarPainting::systemFont(timePoints, QFont::Bold));
    // Starts from the locale's width and only grows. With a column of 40 and times measuring 38
    // and 46.3, the result is 46.3, which eventRow rounds up to 47.
    double widest = BarPanelStyle::timeColumnWidth();
    for (const auto *rows : { &m_model.today, &m_model.tomorrow })
        for (const auto &row : *rows)
            widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(row.time)));
    return widest;
}

// Uses the name of the program found in the last evaluation, or the general word when there is
// none, which gives "Open in Calendar".
std::string BarCalendarPanel::openInCalendarProgram() const
{
    return std::string(openInPrefix)
        + (m_calendarProgram ? m_calendarProgram->name : std::string(calendarProgram));
}

QWidget *BarCalendarPanel::eventRow(const BarCalendarListModel::Row &row)
{
    auto *time = new BarPanelText(QString::fromStdString(row.time),
        BarFont { timePoints, row.isCurrent ? QFont::Bold : QFont::Normal },
        row.isCurrent ? BarPalette::ink() : BarPalette::tertiaryInk());
    // The width is measured over the rows of both days, so each row gets the same one and the
    // titles line up across the cards. Rounding up keeps a fraction of a point from cutting the
    // widest time.
    time->setFixedWidth(static_cast<int>(std::ceil(timeColumnWidth())));
    auto *title = new BarPanelText(QString::fromStdString(row.event.title),
        BarFont { titlePoints, QFont::Medium }, BarPalette::ink());
    std::weak_ptr<CalendarAgenda> agenda = m_agenda;
    // Copied because the row belongs to m_model, which the next rebuild replaces, while the click
    // may come later.
    const AgendaEvent event = row.event;
    // The opening is handed to closeThen instead of being done at once. The inner handler carries
    // its own copy of the event and a weak agenda, so it needs neither this row nor the panel when
    // it runs.
    auto *made = new BarPanelRow(fromUTF8(openInCalendarProgram()), rowHeight, rowInset, rowSpacing,
        [&actions = m_actions, agenda, event] {
            actions.closeThen([agenda, event] {
                if (const auto owner = agenda.lock())
                    owner->open(event);
            });
        },
        { new EventColourBar(row.event.color()), time, title });
    made->setAccessibleName(QString::fromStdString(row.accessibilityLabel));
    return made;
}

} // namespace tarnwick
