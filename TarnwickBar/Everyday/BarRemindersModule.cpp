/*
 * Draws the due reminders as a bar panel, and the matching section of the settings page. In the
 * panel, reevaluate() turns the hub's state, the options and the clock into a model and compares
 * it with the one shown; it then leaves the widgets alone, rewrites their due texts or builds them
 * anew. Clicks come back through the main queue to the panel's public methods, and complete() ends
 * in reevaluate() so that its outcome shows. The settings section builds its widgets once and
 * replaces only the access row when the permission changes.
 */
#include <TarnwickBar/Everyday/BarRemindersModule.h>

#include <TarnwickPlatform/Calendar/CalendarApplications.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBar/Settings/BarPlaceInBar.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarnwick {

namespace {

constexpr double buttonHeight = 28;
constexpr double linkSize = 12.5;
constexpr double rowHeight = 34;
constexpr double rowInset = 10;
constexpr double rowSpacing = 10;
constexpr double duePoints = 12.5;
constexpr double titlePoints = 13;
constexpr double dueMinimumWidth = 58;
// Shared by the note about further reminders and the failure text, so that both are given the same
// indent.
constexpr double moreLeading = 28;
constexpr BarPanelModule::Padding blockPadding { 4, 0, 4, 0 };

// The list's colour as the border of a circle; faint without one.
class ReminderRing final : public QWidget
{
public:
    static constexpr double side = 18;
    static constexpr double lineWidth = 1.5;

    explicit ReminderRing(std::optional<AgendaColor> color)
        : m_color(color)
    {
        setFixedSize(static_cast<int>(side), static_cast<int>(side));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = m_color
            ? QColor::fromRgbF(static_cast<float>(m_color->red), static_cast<float>(m_color->green),
                static_cast<float>(m_color->blue))
            : BarPalette::faintRing().resolve(BarPanelStyle::appearance());
        painter.setPen(QPen(color, lineWidth));
        // The pen is centred on the outline, so the circle is drawn in by half the line width:
        // 0.75 on each side leaves a diameter of 16.5, and the outer edge of the stroke just
        // reaches the widget's 18 instead of being cut off.
        const double inset = lineWidth / 2;
        painter.drawEllipse(QRectF(inset, inset, side - lineWidth, side - lineWidth));
    }

private:
    std::optional<AgendaColor> m_color;
};

// A click's action runs once the click is over: what it sets off can rebuild the panel, and
// with it the control that was clicked.
std::function<void()> afterClick(
    BarRemindersPanel *panel, std::function<void(BarRemindersPanel &)> act)
{
    // The queued closure has its own copy of the action, as the control holding the outer one may
    // be gone when it runs. The QPointer turns null once the panel is deleted, and the click is
    // then dropped.
    return [guarded = QPointer<BarRemindersPanel>(panel), act = std::move(act)] {
        Queue::main().async([guarded, act] {
            if (guarded)
                act(*guarded);
        });
    };
}

// Used by row() and showDueTexts() alike, so that a row rewritten in place gets the same colour as
// one newly built.
const BarColor &dueColor(const BarRemindersPanelModel::Row &row)
{
    return row.overdue ? BarPalette::panelOrange() : BarPalette::faintInk();
}

// The column lines the titles up; a time wider than it in this font widens it, uncut.
int dueColumnWidth(const std::vector<BarRemindersPanelModel::Row> &rows)
{
    // This must be the font row() gives the due text, or the measured widths don't fit what is
    // drawn.
    const QFontMetricsF metrics(BarFont { duePoints, QFont::Normal }.font());
    double column = std::max(dueMinimumWidth, BarPanelStyle::timeColumnWidth());
    for (const auto &shown : rows)
        column = std::max(column, metrics.horizontalAdvance(QString::fromStdString(shown.due)));
    // Rounded up, as a fixed width is a whole number: if the widest text takes 63.2 and both
    // minimums are smaller, the column is 64, where 63 would cut the text.
    return static_cast<int>(std::ceil(column));
}

// The same reminders in the same places, whatever their due texts say.
bool sameStructure(const BarRemindersPanelModel &shown, const BarRemindersPanelModel &next)
{
    // Leaves out the due text, the overdue mark and the accessibility label, which showDueTexts()
    // can rewrite. Any other row field that row() comes to show has to be compared here, or a
    // change to it would stay unseen.
    const auto sameReminder = [](const auto &one, const auto &other) {
        return one.reminder.id == other.reminder.id && one.reminder.title == other.reminder.title
            && one.reminder.listColor == other.reminder.listColor;
    };
    // The comparison of the rows also fails when their number differs, so after a true result each
    // new row still has its pair of views at the same index.
    return shown.shows == next.shows && shown.empty == next.empty && shown.detail == next.detail
        && shown.more == next.more && shown.failure == next.failure
        && std::ranges::equal(shown.rows, next.rows, sameReminder);
}

} // namespace

BarRemindersPanel::BarRemindersPanel(Inputs inputs, QWidget *parent)
    : BarModulePanelView(parent)
    , m_inputs(std::move(inputs))
    , m_panel(new BarPanel({}, this))
{
    // The panel needs content from the start: with m_built still false, this first reevaluate()
    // can't return early and goes on to rebuild().
    bareColumn(this)->addWidget(m_panel);
    reevaluate();
}

// The date passed in isn't used; the panel asks the hub's clock at each reevaluate(). The context
// must have a hub, and as the clock is kept as a plain pointer, it has to outlive the panel.
BarModulePanelView *BarRemindersPanel::make(const BarEverydayViewContext &context, Date)
{
    Inputs inputs;
    inputs.everyday = context.everyday;
    inputs.registry = context.registry;
    inputs.access = BarRemindersAccess::shared().shared_from_this();
    inputs.actions = context.actions;
    inputs.clock = &context.everyday->clock();
    return new BarRemindersPanel(std::move(inputs));
}

void BarRemindersPanel::reevaluate()
{
    using Model = BarRemindersPanelModel;
    // Without an access object the calendar service counts as absent. The id of a reminder that
    // couldn't be saved goes in as well, as the hub's state doesn't carry it.
    auto next = Model::make(m_inputs.everyday->state(),
        m_inputs.registry->options().everyday.remindersIncludeOverdue, m_inputs.clock->now(),
        m_inputs.calendar(), {}, m_unsaved,
        m_inputs.access ? m_inputs.access->store()->serviceState() : CalendarServiceState::absent);
    // The id is remembered only as long as the model still makes a failure text of it; after that
    // a later evaluation must not bring the message back.
    if (!next.failure)
        m_unsaved.reset();
    // Looked up each time, because the foot's link shows the program's name: another program, or
    // none, calls for a full rebuild even when the reminders are the same.
    auto program = CalendarApplications::forTasks();
    // The hub publishes for every module and each clock tick: the panel is made again only when
    // its reminders change, so that the row under the pointer keeps its hover; a reminder come
    // due only changes its due text.
    const bool sameProgram = m_built && program == m_program;
    if (sameProgram && next == m_model)
        return;
    // Has to be worked out before the next line, which overwrites the shown model it compares
    // with.
    const bool inPlace = sameProgram && sameStructure(m_model, next);
    m_model = std::move(next);
    m_program = std::move(program);
    m_built = true;
    if (inPlace)
        showDueTexts();
    else
        rebuild();
}

void BarRemindersPanel::rebuild()
{
    using Model = BarRemindersPanelModel;
    // The old pairs point into the content about to be replaced. row() fills the list again while
    // body() runs, so it must be empty before that.
    m_dueTexts.clear();
    std::vector<QWidget *> content { new BarPanelTitle(fromUTF8(Model::title),
        m_model.detail ? std::optional(QString::fromStdString(*m_model.detail)) : std::nullopt) };
    content.push_back(body());
    QWidget *link = nullptr;
    // The link is offered only when the reminders could be read and a program for them was found.
    // Otherwise link stays null and the foot has its text alone.
    if ((m_model.shows == Model::Shows::nothingDue || m_model.shows == Model::Shows::reminders)
        && m_program) {
        const QString text = fromUTF8(std::string(Model::openPrefix) + m_program->name);
        auto *openLink = new BarPanelLink(text, linkSize, true,
            afterClick(this, [](BarRemindersPanel &panel) { panel.openRemindersApp(); }));
        openLink->setToolTip(text);
        link = openLink;
    }
    content.push_back(BarPanelFoot::withText(fromUTF8(Model::footer), link));
    m_panel->setContent(std::move(content));
}

// Updates the shown rows without making new widgets. It relies on m_dueTexts having one pair for
// each row of the model in the same order, which is why reevaluate() comes here only after
// sameStructure().
void BarRemindersPanel::showDueTexts()
{
    // Measured over all rows first: a single text that has grown, say from a time to a longer
    // wording, widens the column in every row, and the titles stay in line.
    const int column = dueColumnWidth(m_model.rows);
    for (std::size_t index = 0; index < m_model.rows.size(); ++index) {
        const auto &shown = m_model.rows[index];
        auto &[row, due] = m_dueTexts[index];
        due->setText(QString::fromStdString(shown.due));
        due->setColor(dueColor(shown));
        due->setFixedWidth(column);
        // The label is part of what sameStructure() ignores, so it is renewed here; a screen
        // reader would otherwise go on reading the old one.
        row->setAccessibleName(QString::fromStdString(shown.accessibilityLabel));
    }
}

// Picks the middle part of the panel for the model's state. The two states with nothing to click
// share one widget and differ only in the texts the model supplies.
QWidget *BarRemindersPanel::body()
{
    using Model = BarRemindersPanelModel;
    switch (m_model.shows) {
    case Model::Shows::askForAccess:
        return new BarPanelEmpty(BarModuleID::reminders, std::nullopt, fromUTF8(Model::askTitle),
            fromUTF8(Model::askDetail),
            new BarPanelButton(fromUTF8(Model::askButton),
                BarPanelButtonStyle { true, buttonHeight, false },
                afterClick(this, [](BarRemindersPanel &panel) { panel.requestAccess(); })));
    case Model::Shows::accessOff:
    case Model::Shows::nothingDue:
        return new BarPanelEmpty(
            BarModuleID::reminders, std::nullopt, fromUTF8(m_model.empty.title), fromUTF8(m_model.empty.detail));
    case Model::Shows::reminders:
        // Leaves the switch so that the rows are built below; the function thus returns a widget
        // on every path, and the switch needs no default case.
        break;
    }
    return reminderRows();
}

QWidget *BarRemindersPanel::reminderRows()
{
    // One width for the whole list, worked out before the first row is made, as each row fixes its
    // due text to it.
    const int dueColumn = dueColumnWidth(m_model.rows);
    std::vector<QWidget *> rows;
    for (const auto &shown : m_model.rows)
        rows.push_back(row(shown, dueColumn));
    if (m_model.more)
        rows.push_back(new BarPanelNote(QString::fromStdString(*m_model.more), moreLeading));
    // Comes last, below the rows and the note, in the orange that also marks overdue times.
    if (m_model.failure) {
        auto *failure = new BarPanelText(QString::fromStdString(*m_model.failure),
            BarFont { duePoints, QFont::Normal }, BarPalette::panelOrange());
        failure->setContentsMargins(static_cast<int>(moreLeading), 0, 0, 0);
        rows.push_back(new BarPanelLine(rowHeight, { failure }));
    }
    return new BarPanelModule(blockPadding, std::move(rows));
}

// Builds one row and records its views in m_dueTexts. It has to be called once for each row in
// model order, as reminderRows() does, or showDueTexts() would write to the wrong rows.
QWidget *BarRemindersPanel::row(const BarRemindersPanelModel::Row &shown, int dueColumn)
{
    auto *due = new BarPanelText(
        QString::fromStdString(shown.due), BarFont { duePoints, QFont::Normal }, dueColor(shown));
    due->setFixedWidth(dueColumn);
    auto *title = new BarPanelText(QString::fromStdString(shown.reminder.title),
        BarFont { titlePoints, QFont::Normal }, BarPalette::ink());
    // The title takes the width that the ring and the fixed due column leave over.
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Copied for the click, which runs later: by then m_model may have been replaced, and with it
    // the row this refers to.
    const std::string id = shown.reminder.id;
    auto *made = new BarPanelRow(fromUTF8(BarRemindersPanelModel::rowHelp), rowHeight, rowInset,
        rowSpacing, afterClick(this, [id](BarRemindersPanel &panel) { panel.complete(id); }),
        { new ReminderRing(shown.reminder.listColor), due, title });
    made->setAccessibleName(QString::fromStdString(shown.accessibilityLabel));
    m_dueTexts.push_back({ made, due });
    return made;
}

void BarRemindersPanel::requestAccess()
{
    if (m_inputs.interactive)
        m_inputs.access->request();
}

void BarRemindersPanel::openRemindersApp()
{
    if (m_inputs.interactive && m_inputs.actions)
        m_inputs.actions->openReminders();
}

// Ticks off one reminder through the module's engine, which is looked up at each click. If the hub
// has no engine under this module, or one of another type, the click does nothing and no failure
// is shown.
void BarRemindersPanel::complete(const std::string &id)
{
    if (!m_inputs.interactive)
        return;
    const auto &engines = m_inputs.everyday->engines();
    const auto entry = engines.find(BarModuleID::reminders);
    if (entry == engines.end())
        return;
    const auto engine = std::dynamic_pointer_cast<BarRemindersEngine>(entry->second);
    if (!engine)
        return;
    // Asked for before the engine acts, so that a change it sets off while completing is faded
    // too, and not just the reevaluate() at the end.
    m_panel->fadeNextChange();
    const auto outcome = engine->complete(id);
    // Any outcome but notSaved clears the id, so a successful tick also takes away the failure
    // left by an earlier one.
    m_unsaved
        = outcome == BarRemindersEngine::Completion::notSaved ? std::optional(id) : std::nullopt;
    // The id is known only to this panel, so nothing else would make the failure text appear or
    // go.
    reevaluate();
}

// Maps a permission to what the row says and offers. Not yet known is treated like not yet asked:
// both offer the button.
BarRemindersOptions::AccessRow BarRemindersOptions::AccessRow::forAccess(AgendaAccess access)
{
    switch (access) {
    case AgendaAccess::unknown:
    case AgendaAccess::notAsked:
        return { std::string(platformText<"Needed to show what's due. They stay on ", PlatformWords::thisComputer, ".">),
            Trailing::allow };
    case AgendaAccess::denied:
        // Nothing to allow or open: the row says why nothing is due.
        return { "No calendar service runs on this desktop, so no task lists are read",
            Trailing::nothing };
    case AgendaAccess::granted:
        break;
    }
    return { "To show what's due today.", Trailing::allowed };
}

BarRemindersOptions::BarRemindersOptions(std::shared_ptr<BarModuleRegistry> registry,
    std::shared_ptr<BarRemindersAccess> access, QWidget *parent)
    : QWidget(parent)
    , m_registry(std::move(registry))
    , m_access(std::move(access))
    , m_accessHolder(new QWidget)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new BarHeading(fromUTF8(heading), std::nullopt, false));
    auto *group = new BarGroup(BarGroup::pagePadding);
    // Held weakly, so that the switch's closures don't keep the registry alive. With the registry
    // gone the switch reads as off and a change is dropped.
    std::weak_ptr<BarModuleRegistry> weakRegistry = m_registry;
    group->addRow(new BarSwitchRow(fromUTF8(overdueTitle), fromUTF8(overdueDetail),
        BarBinding<bool> {
            [weakRegistry] {
                const auto registry = weakRegistry.lock();
                return registry && registry->options().everyday.remindersIncludeOverdue;
            },
            [weakRegistry](bool on) {
                if (const auto registry = weakRegistry.lock())
                    registry->updateOptions([on](BarOptions &options) {
                        options.everyday.remindersIncludeOverdue = on;
                    });
            },
        }));
    // rebuildAccessRow() works on this layout, so it must be in place before the first call below.
    auto *holderColumn = new QVBoxLayout(m_accessHolder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    group->addRow(m_accessHolder);
    column->addWidget(group);
    rebuildAccessRow();
    // The callback uses this widget, so the subscription is kept in a member and not left to
    // outlive it.
    m_accessWatch = m_access->subscribeToAccess([this](AgendaAccess) { rebuildAccessRow(); });
}

QWidget *BarRemindersOptions::make(const BarEverydayViewContext &context)
{
    return new BarRemindersOptions(
        context.registry, BarRemindersAccess::shared().shared_from_this());
}

// Empties the holder and puts in a row for the present permission. The holder itself stays in the
// group, so the switch above it is untouched.
void BarRemindersOptions::rebuildAccessRow()
{
    // takeAt() only hands the item over, so the item and its widget are both deleted here; it
    // returns null once the layout is empty, which ends the loop.
    while (QLayoutItem *item = m_accessHolder->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const AccessRow shown = AccessRow::forAccess(m_access->access());
    std::weak_ptr<BarRemindersAccess> weak = m_access;
    // Stays null when there is nothing to offer, and the row then has only its texts.
    QWidget *trailing = nullptr;
    switch (shown.trailing) {
    case AccessRow::Trailing::allow:
        trailing = new BarButton("Allow…", BarButtonStyle { true, false }, [weak] {
            if (const auto access = weak.lock())
                access->request();
        });
        break;
    case AccessRow::Trailing::nothing:
        break;
    case AccessRow::Trailing::allowed:
        trailing = new BarAllowedLabel("Allowed");
        break;
    }
    m_accessHolder->layout()->addWidget(new BarRow(
        BarRow::Fields::titled(fromUTF8(accessTitle), QString::fromStdString(shown.detail)), trailing));
}

} // namespace tarnwick
