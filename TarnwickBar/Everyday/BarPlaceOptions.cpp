/*
 * Shows the possible places as radio rows above a city search field and its results, and writes
 * the picked place into the registry's options. Changes of the settings, the everyday state, the
 * location authorization and the search text all lead to reevaluate, which makes a fresh model and
 * rebuilds only the list that differs from the one shown. Clicks change the stored place rather
 * than the rows, so the radios follow the model. Rebuilding passes keyboard focus on before old
 * rows go, and deletes them later because a clicked row may still be running its action.
 */
#include <TarnwickBar/Everyday/BarPlaceOptions.h>


#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickBar/App/BarLocationRequest.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarPalette.h>
#include <TarnwickBar/Controls/BarSearchField.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarPlace.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Day/WorldCity.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <optional>

namespace tarnwick {

namespace {

using Model = BarPlaceOptionsModel;

constexpr int rowSpacing = 12;
constexpr int textSpacing = 2;
constexpr int verticalPadding = 8;
constexpr int minimumRowHeight = 44;

// A radio, the choice's title and detail, then space; at least 44 high, with the row line.
QWidget *choiceRow(const Model::Choice &choice, std::function<void()> action)
{
    auto *label = new QWidget;
    auto *line = new QHBoxLayout(label);
    line->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    line->setSpacing(rowSpacing);
    // The radio and the checked state below are set once, so a changed selection shows only when
    // the row is rebuilt.
    line->addWidget(new BarRadio(choice.selected), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(textSpacing);
    texts->addWidget(new BarTextLabel(fromUTF8(choice.title), BarPalette::bodyFont().font(), BarPalette::ink()));
    texts->addWidget(new BarTextLabel(
        fromUTF8(choice.detail), BarPalette::captionFont().font(), BarPalette::mutedInk()));
    line->addLayout(texts, 1);
    auto *button = new BarPressFadeButton(label, std::move(action));
    button->setMinimumHeight(minimumRowHeight);
    button->setAccessibleName(fromUTF8(choice.title) + QStringLiteral(", ") + fromUTF8(choice.detail));
    button->setCheckable(true);
    button->setChecked(choice.selected);
    // One place is chosen among the others: a radio, selected while chosen.
    KitAccessibility::setTrait(button, AccessibleTrait::radio);
    KitAccessibility::setSelected(button, choice.selected);
    BarRowLine::apply(button);
    return button;
}

// A layout shows a newly added child only through a queued call, so the row is shown here first
// and can take the focus at once.
void giveKeyboardTo(QWidget *row)
{
    row->show();
    row->setFocus(Qt::OtherFocusReason);
}

// A row that had the keyboard hands it to the new row in its place (or the last one), before it
// goes, so that the keyboard stays where the user acted.
void replaceRows(QWidget *container, const std::vector<QWidget *> &rows)
{
    // The container must come from rowContainer: the cast is unchecked and relies on its
    // QVBoxLayout.
    auto *box = static_cast<QVBoxLayout *>(container->layout());
    std::vector<QWidget *> shownBefore;
    std::optional<std::size_t> keyboardAt;
    while (auto *item = box->takeAt(0)) {
        if (item->widget()->hasFocus())
            keyboardAt = shownBefore.size();
        // The size before this push is the row's index: focus on the third row gives 2.
        shownBefore.push_back(item->widget());
        // This frees only the layout's item; the widget stays a child of the container.
        delete item;
    }
    for (QWidget *row : rows)
        box->addWidget(row);
    // With focus at index 4 and three new rows, min(4, 2) picks the last one. The empty check
    // comes first because size() - 1 would wrap around at zero.
    if (keyboardAt && !rows.empty())
        giveKeyboardTo(rows[std::min(*keyboardAt, rows.size() - 1)]);
    // Later: the row being clicked may be the one that asked for the rebuild.
    for (QWidget *row : shownBefore) {
        // Hidden after the focus has moved, since hiding a focused widget makes Qt pick the next
        // one itself.
        row->hide();
        row->deleteLater();
    }
}

QWidget *rowContainer()
{
    auto *container = new QWidget;
    auto *box = new QVBoxLayout(container);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    return container;
}

} // namespace

BarPlaceOptions::BarPlaceOptions(std::shared_ptr<BarEveryday> everyday,
    BarModuleRegistry &registry, BarLocationRequest &location, QWidget *parent)
    : QWidget(parent)
    , m_everyday(std::move(everyday))
    , m_registry(registry)
    , m_location(location)
    , m_choices(rowContainer())
    , m_field(new BarSearchField({ [this] { return m_search; },
                                     [this](std::string typed) { setSearch(typed); } },
          fromUTF8(Model::searchPrompt), std::string(Model::searchSymbol), [] { }))
    , m_results(rowContainer())
{
    auto *searchRow = new QWidget;
    auto *searchBox = new QVBoxLayout(searchRow);
    searchBox->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    searchBox->addWidget(m_field);
    BarRowLine::apply(searchRow);

    auto *group = new BarGroup(BarGroup::pagePadding);
    group->addRow(m_choices);
    group->addRow(searchRow);
    group->addRow(m_results);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new BarHeading(fromUTF8(Model::heading), std::nullopt, false));
    column->addWidget(group);

    m_subscriptions.insert(m_registry.subscribeToSettings([this](const BarSettings &) { reevaluate(); }));
    m_subscriptions.insert(m_everyday->subscribeToState([this](const BarEverydayState &) { reevaluate(); }));
    m_subscriptions.insert(m_location.subscribe([this](LocationAuthorization) { reevaluate(); }));
    // Fills the first rows without waiting for a change.
    reevaluate();
}

QWidget *BarPlaceOptions::make(const BarEverydayViewContext &context)
{
    return new BarPlaceOptions(
        context.everyday, *context.registry, BarLocationRequest::shared());
}

// Location is requested only once the current location has been picked and stored; a city never
// asks for it.
void BarPlaceOptions::setPlace(const BarPlace &place)
{
    m_registry.updateOptions([&place](BarOptions &options) { options.everyday.place = place; });
    if (place.kind() == BarPlace::Kind::currentLocation)
        m_location.request();
}

void BarPlaceOptions::chooseResult(const std::string &cityID)
{
    // The keyboard goes from the result to the city's row among the choices, not past the list.
    const bool keyboardOnResult = m_results->isAncestorOf(QApplication::focusWidget());
    setPlace(BarPlace::city(cityID));
    // Brings the city's row up to date while the search text is still set, so that the loop below
    // finds it selected.
    reevaluate();
    // The model's index serves as the layout's, because rebuildChoices adds one row per choice in
    // the same order.
    for (std::size_t index = 0; keyboardOnResult && index < m_model.choices.size(); ++index) {
        if (m_model.choices[index].selected)
            giveKeyboardTo(m_choices->layout()->itemAt(static_cast<int>(index))->widget());
    }
    // Cleared only after the focus has moved, as new results may replace the row that had it.
    m_search.clear();
    // The field reads m_search through its callback, so it has to be told of the change.
    m_field->refresh();
    reevaluate();
}

void BarPlaceOptions::setSearch(const std::string &typed)
{
    m_search = typed;
    reevaluate();
}

void BarPlaceOptions::reevaluate()
{
    auto model = Model::make(m_registry.options().everyday.place, m_everyday->state().place,
        m_location.status(), m_search, TimeZones::current());
    // The empty layout counts as a change, so the first call builds rows whatever the initial
    // model holds.
    const bool choicesChanged = model.choices != m_model.choices || m_choices->layout()->isEmpty();
    const bool resultsChanged = model.results != m_model.results;
    // Replaced after both comparisons and before the rebuilds, which read m_model.
    m_model = std::move(model);
    if (choicesChanged)
        rebuildChoices();
    if (resultsChanged)
        rebuildResults();
}

void BarPlaceOptions::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The permission may have changed while the section was hidden.
    m_location.refresh();
}

void BarPlaceOptions::rebuildChoices()
{
    std::vector<QWidget *> rows;
    for (const auto &choice : m_model.choices)
        rows.push_back(choiceRow(choice, [this, place = choice.place] { setPlace(place); }));
    replaceRows(m_choices, rows);
}

void BarPlaceOptions::rebuildResults()
{
    std::vector<QWidget *> rows;
    for (const auto &result : m_model.results) {
        auto *row = new BarListRow(fromUTF8(result.name), fromUTF8(result.country), false);
        // The id is copied for the same reason as the place above.
        rows.push_back(new BarPressFadeButton(row, [this, id = result.id] { chooseResult(id); }));
    }
    replaceRows(m_results, rows);
}

// Shows the same section, so a place picked here changes the one shared everyday setting.
QWidget *BarWeatherOptions::make(const BarEverydayViewContext &context)
{
    return BarPlaceOptions::make(context);
}

} // namespace tarnwick
