/*
 * Lists the stored countdowns and takes new ones through a form below them. Adding and removing go
 * to the engine, looked up for each action, and never touch the list directly; reevaluate rebuilds
 * the rows from the hub's state, on state changes and on ticks. The form's widgets are created
 * once and stay outside that rebuild, so a half-typed title survives it. Dates pass between the
 * date field and the engine through a Gregorian calendar in both directions.
 */
#include <TarnwickBar/Everyday/BarCountdownOptions.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Controls/BarSearchField.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

constexpr double figurePoints = 11.5;
constexpr double messagePoints = 11.5;
constexpr int formSpacing = 8;
constexpr int formInset = 12;
constexpr int trailingSpacing = 6;

static_assert(SharedCountdowns::maximumCount == 50, "the full message names the limit");

IcuCalendar currentGregorian()
{
    return IcuCalendar::gregorian({});
}

// The counterpart of day(): both use a calendar from currentGregorian, so a day put into the field
// reads back as the same day. Months count from 1 on both sides, so March is 3 with no shift.
QDate qDate(Date date, const IcuCalendar &calendar)
{
    const auto fields = calendar.fields(date);
    return QDate(static_cast<int>(fields.year), static_cast<int>(fields.month),
        static_cast<int>(fields.day));
}

QWidget *trailing(const BarCountdownOptionsModel::Row &row, std::function<void()> remove)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(trailingSpacing);
    layout->addWidget(new BarTextLabel(QString::fromStdString(row.figure),
        BarPainting::systemFont(figurePoints), BarPalette::faintInk()));
    layout->addWidget(new BarIconButton("minus.circle.fill", QString::fromStdString(row.removeHelp),
        BarPalette::faintInk(), std::move(remove)));
    return box;
}

} // namespace

// The clock is kept by reference and read again at every refresh and add, so it must outlive this
// widget.
BarCountdownOptions::BarCountdownOptions(std::shared_ptr<BarEveryday> everyday,
    std::optional<Date> initialDay, const Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_everyday(std::move(everyday))
    , m_clock(clock)
    , m_rows(new QWidget)
    , m_rowsLayout(new QVBoxLayout(m_rows))
    , m_title(new QLineEdit)
    , m_date(new BarDateField(fromUTF8(BarCountdownOptionsModel::dateLabel)))
    , m_yearly(new QCheckBox(fromUTF8(BarCountdownOptionsModel::yearlyLabel)))
    , m_message(new BarTextLabel({}, BarPainting::systemFont(messagePoints), BarPalette::red(),
          BarTextLabel::Lines::wrapping))
{
    const auto calendar = currentGregorian();
    m_date->setDate(qDate(
        initialDay.value_or(BarCountdownOptionsModel::proposedDay(m_clock.now(), calendar)),
        calendar));
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new BarHeading(fromUTF8(BarCountdownOptionsModel::heading), std::nullopt, false));
    auto *group = new BarGroup(BarGroup::pagePadding);
    group->addRow(m_rows);
    group->addRow(form());
    layout->addWidget(group);
    const auto refresh = [this] { reevaluate(); };
    m_subscriptions.insert(m_everyday->subscribeToState([refresh](const BarEverydayState &) { refresh(); }));
    // Ticks matter as well as state changes, because the model also depends on the current time
    // and can change while the stored countdowns stay the same.
    m_subscriptions.insert(m_everyday->subscribeToTicked([refresh](Date) { refresh(); }));
    reevaluate();
}

QWidget *BarCountdownOptions::make(const BarEverydayViewContext &context)
{
    return new BarCountdownOptions(context.everyday, std::nullopt);
}

QWidget *BarCountdownOptions::form()
{
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, formInset, 0, formInset);
    column->setSpacing(formSpacing);
    m_title->setPlaceholderText(fromUTF8(BarCountdownOptionsModel::placeholder));
    // The prompt is the field's only label.
    m_title->setAccessibleName(fromUTF8(BarCountdownOptionsModel::placeholder));
    column->addWidget(m_title);
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    m_date->setCalendarPopup(true);
    line->addWidget(m_date, 0, Qt::AlignVCenter);
    line->addWidget(m_yearly, 0, Qt::AlignVCenter);
    line->addStretch(1);
    line->addWidget(new BarButton(fromUTF8(BarCountdownOptionsModel::addLabel),
                        BarButtonStyle { true, false }, [this] { add(); }),
        0, Qt::AlignVCenter);
    column->addLayout(line);
    // An explicit hide keeps the empty label from appearing along with the form when the page is
    // shown. It also gives message() its starting answer.
    m_message->hide();
    column->addWidget(m_message);
    BarRowLine::apply(form);
    return form;
}

// Asks isHidden, which concerns the label itself. The opposite of isVisible would not do: it also
// holds while a parent is not shown, and would lose a message on a page not yet on screen.
QString BarCountdownOptions::message() const
{
    return m_message->isHidden() ? QString() : m_message->text();
}

Date BarCountdownOptions::day() const
{
    const QDate picked = m_date->date();
    const auto calendar = currentGregorian();
    // If the calendar has no date for the picked fields, the current time stands in, so callers
    // always get a date.
    return calendar.date(picked.year(), picked.month(), picked.day()).value_or(m_clock.now());
}

void BarCountdownOptions::add()
{
    const auto engine = BarCountdownEngine::of(*m_everyday);
    // Without an engine the outcome counts as not saved, so the user gets that outcome's message
    // and the title is kept.
    const auto outcome = engine
        ? engine->add({ m_title->text().toStdString(), day(), m_yearly->isChecked() }, m_clock,
              currentGregorian())
        : BarCountdownEngine::AddOutcome::notSaved;
    const auto message = BarCountdownOptionsModel::message(outcome);
    // No message means success. Just the title is emptied; the day and the yearly box stay as they
    // were for the next entry. Passing the empty message on also hides one left by an earlier
    // attempt.
    if (!message)
        m_title->clear();
    showMessage(message);
}

// Leaves the row in place here; the list is redrawn in reevaluate.
void BarCountdownOptions::remove(const UUID &id)
{
    if (const auto engine = BarCountdownEngine::of(*m_everyday))
        engine->remove(id);
}

void BarCountdownOptions::showMessage(const std::optional<std::string> &message)
{
    m_message->setText(message ? QString::fromStdString(*message) : QString());
    m_message->setVisible(message.has_value());
}

void BarCountdownOptions::reevaluate()
{
    m_model = BarCountdownOptionsModel::make(
        m_everyday->state().countdowns, m_clock.now(), currentGregorian());
    // A remove button may be the sender of this change: the old rows go once it has returned.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden now; otherwise it could
            // show together with the new ones until then.
            old->hide();
            old->deleteLater();
        }
        // A layout item taken out belongs to the caller, and deleting it does not delete its
        // widget, which is why the two are disposed of separately.
        delete item;
    }
    for (const auto &row : m_model.rows) {
        // Copied for the button's callback, since row refers into m_model, which the next
        // reevaluate replaces.
        const UUID id = row.id;
        m_rowsLayout->addWidget(new BarListRow(QString::fromStdString(row.title),
            QString::fromStdString(row.detail), false, trailing(row, [this, id] { remove(id); })));
    }
}

} // namespace tarnwick
