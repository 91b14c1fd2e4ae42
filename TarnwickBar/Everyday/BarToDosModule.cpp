/*
 * Builds the to-dos panel and the settings section that chooses a to-do list, both as Qt widgets
 * over a shared hub. Each view makes a model from the current state, compares it with the one last
 * built, and replaces its widgets when something differs. User actions go the other way: a tick, a
 * new title or a clear goes to the engine found through the hub, and the pop-up writes its choice
 * to the registry. The engine is looked up anew for each use and remembered through weak pointers,
 * so a null engine is a normal case throughout.
 */
#include <TarnwickBar/Everyday/BarToDosModule.h>


#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Panels/BarPanelGauges.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Documents/SharedText.h>
#include <TarnwickKit/Foundation/NotSavedWords.h>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

int whole(double points)
{
    return static_cast<int>(std::ceil(points));
}

// Empties the layout but leaves the widgets alive, still children of their parent and still
// visible. The caller decides when they go, which lets reevaluate() put new rows in before the old
// ones leave.
std::vector<QWidget *> takeAll(QLayout &layout)
{
    std::vector<QWidget *> taken;
    while (QLayoutItem *item = layout.takeAt(0)) {
        if (QWidget *widget = item->widget())
            taken.push_back(widget);
        // takeAt() hands the item over to the caller. Deleting it frees the layout's record, not
        // the widget it pointed to.
        delete item;
    }
    return taken;
}

// Later: a row being pressed may be the one that asked for the rebuild.
void retire(const std::vector<QWidget *> &views)
{
    for (QWidget *view : views) {
        // Hidden at once, because deleteLater() leaves the widget in place until control is back
        // in the event loop.
        view->hide();
        view->deleteLater();
    }
}

void deleteLaterAll(QLayout &layout)
{
    retire(takeAll(layout));
}

// A to-do's title: muted and struck through in the strike ink once done.
class ToDoTitle final : public BarPanelText
{
public:
    ToDoTitle(const QString &title, bool done)
        : BarPanelText(title, { 13, QFont::Normal }, done ? BarPalette::mutedInk() : BarPalette::ink())
        , m_done(done)
    {
        // Takes the spare width of the row, so the widget is often wider than its text. That is
        // why the strike line is measured from the text in paintEvent().
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        BarPanelText::paintEvent(event);
        if (!m_done)
            return;
        // The line goes through the text as if it were centred in the widget's height. With a
        // height of 20, a font height of 16, an ascent of 12 and a strike-out position of 4, the
        // baseline is 2 + 12 = 14 and the line lies at 14 - 4 = 10.
        const QFontMetricsF metrics(font(), this);
        // Measures the text as shown at this width, and stops at the widget's edge if that measure
        // comes out wider.
        const double drawn = std::min<double>(width(), metrics.horizontalAdvance(shownText(width())));
        const double baseline = (height() - metrics.height()) / 2.0 + metrics.ascent();
        const double middle = baseline - metrics.strikeOutPos();
        QPainter painter(this);
        painter.setPen(QPen(BarPalette::strikeInk().current(), 1));
        painter.drawLine(QPointF(0, middle), QPointF(drawn, middle));
    }

private:
    bool m_done;
};

// The add row's card: the row fill on a rounded rectangle of radius 12.
class AddCard final : public QWidget
{
public:
    static constexpr double radius = 12;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(BarPalette::rowFill().current());
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

// The "plus" before the add field, bold 12 in muted ink.
class PlusMark final : public QWidget
{
public:
    static constexpr double points = 12;

    PlusMark()
    {
        // Two points are added on the left, and paintEvent() leaves out the same two when it
        // draws. A symbol 10 wide gives a widget 12 wide with the symbol starting at x = 2, so
        // change both together.
        setFixedSize(BarPanelSymbols::size("plus", points).toSize().grownBy({ 2, 0, 0, 0 }));
        KitAccessibility::hide(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        BarPanelSymbols::draw(painter, "plus", points, BarPalette::mutedInk().current(),
            QRectF(rect()).adjusted(2, 0, 0, 0));
    }
};

} // namespace

// MARK: - Engine

// MARK: - Panel

BarToDosPanel::BarToDosPanel(std::shared_ptr<BarEveryday> hub, bool interactive, QWidget *parent)
    : BarModulePanelView(parent)
    , m_hub(std::move(hub))
    , m_interactive(interactive)
    , m_title(new BarPanelTitle(fromUTF8(BarToDosPanelModel::title)))
    , m_rows(nullptr)
    , m_addField(new QLineEdit)
    , m_clearLink(new BarPanelLink(fromUTF8(BarToDosPanelModel::clearTitle), 12, false,
          [this] { clearDone(); }))
    , m_footer(new BarPanelText(
          fromUTF8(BarToDosPanelModel::footer), BarPanelFoot::textFont(), BarPanelFoot::textColor()))
{
    // The rows column has to exist before reevaluate() runs at the end, since that empties and
    // refills it. The add row stands beside the column, not in it, so a rebuild of the rows leaves
    // the field alone.
    auto *rowsHolder = new QWidget;
    m_rows = bareColumn(rowsHolder);
    m_clearLink->setToolTip(fromUTF8(BarToDosPanelModel::clearHelp));
    m_panel = new BarPanel({ m_title,
        new BarPanelModule({ 4, 0, 4, 0 }, { rowsHolder, addRow() }),
        new BarPanelFoot(m_footer, m_clearLink) });
    bareColumn(this)->addWidget(m_panel);
    reevaluate();
}

BarModulePanelView *BarToDosPanel::make(const BarEverydayViewContext &context, Date)
{
    return new BarToDosPanel(context.everyday, true);
}

// Called once, from the constructor: it puts the existing m_addField into a new card and connects
// its signal, so a second call would connect submit() twice.
QWidget *BarToDosPanel::addRow()
{
    auto *card = new AddCard;
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(10);
    row->addWidget(new PlusMark);
    m_addField->setFrame(false);
    m_addField->setPlaceholderText(fromUTF8(BarToDosPanelModel::addPrompt));
    m_addField->setAccessibleName(fromUTF8(BarToDosPanelModel::addPrompt));
    m_addField->setFont(BarFont { 13, QFont::Normal }.font());
    m_addField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_addField->setStyleSheet("QLineEdit { background: transparent; }");
    QPalette colours = m_addField->palette();
    colours.setColor(QPalette::PlaceholderText, BarPalette::mutedInk().current());
    colours.setColor(QPalette::Text, BarPalette::ink().current());
    m_addField->setPalette(colours);
    // submit() does not check m_interactive itself. The disabled field is what keeps the Return
    // key from reaching it in a panel that is not interactive.
    m_addField->setEnabled(m_interactive);
    QObject::connect(m_addField, &QLineEdit::returnPressed, this, [this] { submit(); });
    row->addWidget(m_addField, 1);
    card->setFixedHeight(whole(BarToDosPanelModel::rowHeight));

    auto *outside = new QWidget;
    auto *margins = bareColumn(outside);
    margins->setContentsMargins(2, 4, 2, 2);
    margins->addWidget(card);
    return outside;
}

// Brings the panel in line with the hub. The order matters: note the focused row, take the old
// widgets out, add the new ones, move the focus, then retire the old ones.
void BarToDosPanel::reevaluate()
{
    // Runs before the early return below, because the engine can be another one even when the rows
    // are the same.
    followSaving();
    auto model = BarToDosPanelModel::make(m_hub->state().todoList, m_interactive);
    const auto engine = BarToDosEngine::of(*m_hub);
    const auto unreadable = engine ? engine->unreadable() : std::nullopt;
    // The hub publishes for every module and each clock tick; rows are rebuilt only for a change.
    if (m_built && model == m_model && unreadable == m_unreadable)
        return;
    // Until the first build a model equal to the default one must not count as unchanged, or the
    // panel would stay without content.
    m_built = true;
    m_model = std::move(model);
    m_unreadable = unreadable;
    m_title->setDetail(
        m_model.detail.empty() ? std::nullopt : std::optional(QString::fromStdString(m_model.detail)));
    // The old rows show until the new ones are in, so that the keyboard goes from a to-do's old
    // row to its new one and nowhere between (a ticked to-do is heard done).
    const auto keyboardOn = focusedRow();
    const auto shownBefore = takeAll(*m_rows);
    m_rowViews.clear();
    // An empty list over a file that could not be read is not the user's list.
    if (m_model.isEmpty && m_unreadable)
        m_rows->addWidget(new BarPanelEmptyContent(BarModuleID::todos, std::nullopt,
            fromUTF8(BarToDosPanelModel::unreadableTitle),
            fromUTF8(NotSavedWords::unreadSentence(*m_unreadable))));
    else if (m_model.isEmpty)
        m_rows->addWidget(new BarPanelEmptyContent(BarModuleID::todos, std::nullopt,
            fromUTF8(BarToDosPanelModel::emptyTitle), fromUTF8(BarToDosPanelModel::emptyDetail)));
    else
        m_rows->addWidget(rowsView());
    // With no focused row before, keyboardOn is empty and equals no id, so the focus is left
    // alone. The same happens when the to-do that had it is no longer in the list.
    for (const auto &[id, view] : m_rowViews) {
        if (id == keyboardOn) {
            // Item 0 is the content just added, since the column was emptied above. It is shown
            // now because a child of a hidden widget cannot take the keyboard focus yet.
            m_rows->itemAt(0)->widget()->show();
            view->setFocus(Qt::OtherFocusReason);
        }
    }
    // Comes after the focus has moved: hiding a focused row first would make Qt pass the focus to
    // some other widget.
    retire(shownBefore);
    m_clearLink->setVisible(m_model.showsClearDone);
    updateGeometry();
}

std::optional<UUID> BarToDosPanel::focusedRow() const
{
    for (const auto &[id, view] : m_rowViews) {
        if (view->hasFocus())
            return id;
    }
    return std::nullopt;
}

// Makes the scrolling list and records each row in m_rowViews as it goes. The caller must have
// cleared that vector, or it would keep pointers to rows being retired.
QWidget *BarToDosPanel::rowsView()
{
    auto *column = new QWidget;
    auto *rows = bareColumn(column);
    for (const auto &row : m_model.rows) {
        // The handler holds its own copy of the row, because the tick may lead to a rebuild that
        // replaces m_model and its rows.
        auto *view = new BarPanelRow(QString::fromStdString(row.help), BarToDosPanelModel::rowHeight,
            10, 10, [this, row] { tick(row); },
            { new BarTickBox(row.done), new ToDoTitle(QString::fromStdString(row.title), row.done) });
        view->setAccessibleName(QString::fromStdString(row.accessibilityLabel));
        rows->addWidget(view);
        m_rowViews.emplace_back(row.id, view);
    }
    auto *scroll = new QScrollArea;
    // Tab goes to the rows, and the area scrolls to the one it reaches.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the column follow the width of the area. Its height may exceed the fixed height set
    // below, and the rest is then reached by scrolling, without visible bars.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    scroll->setWidget(column);
    scroll->setFixedHeight(whole(m_model.rowsHeight));
    return scroll;
}

// Asks for the opposite of the state the row was built with: a row shown as open (done false)
// sends setDone(true, id). The view itself changes nothing here and waits for the next
// reevaluate().
void BarToDosPanel::tick(const BarToDosPanelModel::Row &row)
{
    if (!m_interactive)
        return;
    if (const auto engine = BarToDosEngine::of(*m_hub)) {
        // Set before the engine is told, so that it is in place whenever the resulting change
        // arrives.
        m_panel->fadeNextChange();
        engine->setDone(!row.done, row.id);
    }
}

// The typed text leaves the field only once it is in the list, saved or shown as not saved.
void BarToDosPanel::submit()
{
    const std::string title = m_addField->text().toStdString();
    const auto engine = BarToDosEngine::of(*m_hub);
    // Without an engine, or when add() returns false, the text stays in the field for another try.
    if (engine && engine->add(title))
        m_addField->clear();
    // The focus returns to the field in either case, so several to-dos can be typed one after the
    // other.
    m_addField->setFocus();
}

// Keeps the footer tied to the save state of the current engine, and subscribes again when the
// engine is another one or the watch has ended.
void BarToDosPanel::followSaving()
{
    const auto engine = BarToDosEngine::of(*m_hub);
    // Nothing to do while the same engine has an active watch, or while there was and is no
    // engine. On the first call without an engine the footer already has its standing text from
    // the constructor.
    if (engine == m_savingFollowed.lock() && (m_notSavedWatch.isActive() || !engine))
        return;
    m_savingFollowed = engine;
    m_notSavedWatch = engine
        ? engine->subscribeToNotSaved([this](const auto &notSaved) { showFooter(notSaved); })
        : Subscription();
    // Without an active watch nothing would call showFooter(), so the standing text is put back
    // here.
    if (!m_notSavedWatch.isActive())
        showFooter(std::nullopt);
}

void BarToDosPanel::showFooter(const BarToDosEngine::Document::NotSaved &notSaved)
{
    m_footer->setText(notSaved ? fromUTF8(NotSavedWords::line(*notSaved))
                               : fromUTF8(BarToDosPanelModel::footer));
}

// Removes nothing from the view directly: the engine changes the list, and the rows follow at the
// next reevaluate().
void BarToDosPanel::clearDone()
{
    if (!m_interactive)
        return;
    if (const auto engine = BarToDosEngine::of(*m_hub))
        engine->clearDone();
}

// MARK: - Options

BarToDosOptions::BarToDosOptions(
    std::shared_ptr<BarEveryday> hub, BarModuleRegistry &registry, QWidget *parent)
    : QWidget(parent)
    , m_hub(std::move(hub))
    , m_registry(registry)
    , m_column(bareColumn(this))
{
    // Hub state and settings both lead to rebuild(), which returns early when its model is
    // unchanged, so frequent publications cost little.
    m_subscriptions.insert(m_hub->subscribeToState([this](const BarEverydayState &) { rebuild(); }));
    m_subscriptions.insert(m_registry.subscribeToSettings([this](const BarSettings &) { rebuild(); }));
    rebuild();
}

void BarToDosOptions::follow(const std::shared_ptr<BarToDosEngine> &engine)
{
    if (engine == m_followed.lock())
        return;
    // Stored before subscribing, so a rebuild() that came from within the subscription would find
    // the engine already followed and not subscribe again.
    m_followed = engine;
    m_value = engine ? engine->subscribeToValue([this](const SharedToDos &) { rebuild(); })
                     : Subscription();
}

QWidget *BarToDosOptions::make(const BarEverydayViewContext &context)
{
    return new BarToDosOptions(context.everyday, *context.registry);
}

void BarToDosOptions::rebuild()
{
    const auto engine = BarToDosEngine::of(*m_hub);
    // Done on every rebuild, ahead of the comparison, so a newly available engine is followed even
    // if the section looks the same.
    follow(engine);
    // Both a missing engine and a missing document reach the model as a null pointer.
    const auto *document = engine ? engine->document() : nullptr;
    auto model = BarToDosOptionsModel::make(
        document ? &document->value() : nullptr, m_registry.options().everyday.todoListID);
    if (m_built && model == m_model)
        return;
    m_built = true;
    m_model = std::move(model);
    // The pop-up that was just chosen from may be the one replaced: it goes once its signal ends.
    deleteLaterAll(*m_column);
    // The column has been emptied by now, so leaving here is what makes the section blank.
    if (!m_model.showsSection())
        return;
    std::vector<std::pair<std::optional<UUID>, std::string>> choices;
    for (const auto &choice : m_model.choices)
        choices.emplace_back(choice.id, choice.title);
    // The pop-up's functions capture the registry and a copy of the selection instead of this, so
    // they do not read m_model, which a later rebuild replaces. The registry must outlive the
    // pop-up.
    BarModuleRegistry &registry = m_registry;
    const std::optional<UUID> selection = m_model.selection;
    auto *popUp = BarPopUp::make<std::optional<UUID>>(
        { [selection] { return selection; },
            [&registry](std::optional<UUID> id) {
                // The change comes back through the settings subscription and may rebuild this
                // section while the pop-up is still handling the choice.
                registry.updateOptions([&](BarOptions &options) { options.everyday.todoListID = id; });
            } },
        std::move(choices), QString());
    auto *group = new BarGroup(BarGroup::pagePadding);
    group->addRow(new BarRow(BarRow::Fields::titled(fromUTF8(BarToDosOptionsModel::rowTitle),
                                 fromUTF8(BarToDosOptionsModel::rowDetail)),
        popUp));
    m_column->addWidget(new BarHeading(fromUTF8(BarToDosOptionsModel::heading), std::nullopt, false));
    m_column->addWidget(group);
}

} // namespace tarnwick
