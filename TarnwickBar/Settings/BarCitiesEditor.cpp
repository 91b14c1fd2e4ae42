/*
 * Shows the chosen cities above a search field and its results, and turns clicks into changes of
 * the registry's options. The move, remove and add methods do not touch the city rows themselves:
 * the settings subscription calls refresh, which makes a new model from the city ids and the
 * search text and rebuilds the rows only if it differs. A new search text reaches refresh through
 * setSearch.
 */
#include <TarnwickBar/Settings/BarCitiesEditor.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Controls/BarPalette.h>
#include <TarnwickBar/Controls/BarSearchField.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>

#include <QAbstractButton>
#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QPainter>

namespace tarnwick {

namespace {

using Model = BarCitiesEditorModel;

// The accent "plus" at the end of a search result.
class PlusMark final : public QWidget
{
public:
    PlusMark()
    {
        const int side = static_cast<int>(BarIconButton::side);
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        BarPainting::drawSymbol(painter, "plus", BarCitiesEditor::plusPoints,
            BarPalette::accent().color(BarPainting::appearance()), QRectF(rect()));
    }
};

QVBoxLayout *addStack(QVBoxLayout *parent)
{
    // Each stack has a holder widget of its own, so it can be emptied and refilled while the
    // search row between the two stays where it is.
    auto *holder = new QWidget;
    auto *stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    parent->addWidget(holder);
    return stack;
}

void clear(QVBoxLayout *stack)
{
    // Later: the button being clicked may be the one that asked for the rebuild.
    while (auto *item = stack->takeAt(0)) {
        // Hidden at once, because the deletion waits for the event loop and the old row would
        // otherwise show beside the new ones.
        item->widget()->hide();
        item->widget()->deleteLater();
        // takeAt hands the layout item over to the caller, and deleting the item does not delete
        // its widget.
        delete item;
    }
}

} // namespace

BarCitiesEditor::BarCitiesEditor(std::shared_ptr<BarModuleRegistry> registry, QWidget *parent)
    : QWidget(parent), m_registry(std::move(registry))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new BarHeading(fromUTF8(Model::heading), std::nullopt, false));
    auto *group = new BarGroup(groupPadding);
    auto *rows = new QWidget;
    auto *rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    m_cities = addStack(rowsColumn);

    auto *searchRow = new QWidget;
    auto *searchLine = new QHBoxLayout(searchRow);
    searchLine->setContentsMargins(0, searchPadding, 0, searchPadding);
    searchLine->setSpacing(searchSpacing);
    // The field gets its text from m_search and reports edits to setSearch, so the editor's string
    // is what both the field and the model go by.
    m_searchField = new BarSearchField(
        { [this] { return m_search; }, [this](std::string text) { setSearch(std::move(text)); } },
        fromUTF8(Model::prompt), "magnifyingglass");
    searchLine->addWidget(m_searchField, 1, Qt::AlignVCenter);
    BarRowLine::apply(searchRow);
    rowsColumn->addWidget(searchRow);

    m_results = addStack(rowsColumn);
    group->addRow(rows);
    column->addWidget(group);

    // Both stacks must exist before rebuildRows fills them. The subscription follows, so that
    // refresh finds a built model to compare with.
    m_model = Model::make(m_registry->options().cityIDs, m_search);
    rebuildRows();
    m_settings = m_registry->subscribeToSettings([this](const BarSettings &) { refresh(); });
}

void BarCitiesEditor::setSearch(std::string text)
{
    // Ends the round trip: m_search is set before the field is refreshed, so the same text
    // reported back stops here.
    if (text == m_search)
        return;
    m_search = std::move(text);
    m_searchField->refresh();
    refresh();
}

void BarCitiesEditor::moveCityToTop(const std::string &id)
{
    m_registry->updateOptions([&id](BarOptions &options) { moveCity(options, id, 0); });
}

void BarCitiesEditor::removeCity(const std::string &id)
{
    // The qualified name picks the free function of the namespace; the plain name would find this
    // method inside the class.
    m_registry->updateOptions([&id](BarOptions &options) { tarnwick::removeCity(options, id); });
}

void BarCitiesEditor::addCity(const std::string &id)
{
    m_registry->updateOptions([&id](BarOptions &options) { tarnwick::addCity(options, id); });
    // Cleared also when the list was full: the choice has been answered either way.
    setSearch({});
}

void BarCitiesEditor::refresh()
{
    auto model = Model::make(m_registry->options().cityIDs, m_search);
    // A settings change that alters neither the cities nor the results keeps the present widgets.
    if (model == m_model)
        return;
    m_model = std::move(model);
    rebuildRows();
}

void BarCitiesEditor::rebuildRows()
{
    clear(m_cities);
    clear(m_results);
    // These vectors only point at widgets that their holders own. They are emptied together with
    // the stacks so that the accessors do not hand out rows that are about to be deleted.
    m_cityRows.clear();
    m_resultButtons.clear();
    for (const auto &row : m_model.rows) {
        m_cityRows.push_back(makeCityRow(row));
        m_cities->addWidget(m_cityRows.back().row);
    }
    for (const auto &result : m_model.results) {
        m_resultButtons.push_back(makeResultButton(result));
        m_results->addWidget(m_resultButtons.back());
    }
}

BarCitiesEditor::CityRow BarCitiesEditor::makeCityRow(const Model::Row &row)
{
    CityRow made;
    auto *trailing = new QWidget;
    auto *line = new QHBoxLayout(trailing);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    // The menu-bar city gets a mark in place of the move button, and an id that names no known
    // city gets neither. The remove button is there in all three cases, so an unknown id can still
    // be taken off the list.
    if (row.isMenuBarCity) {
        line->addWidget(new BarTextLabel(fromUTF8(Model::inMenuBar),
            BarPainting::systemFont(markPoints), BarPalette::quietInk()));
    } else if (row.isKnown) {
        // The closure keeps its own copy of the id, because row belongs to m_model, which refresh
        // replaces.
        made.moveButton = new BarIconButton("arrow.up.to.line", fromUTF8(row.moveHelp()),
            BarPalette::quietInk(), [this, id = row.id] { moveCityToTop(id); });
        line->addWidget(made.moveButton);
    }
    made.removeButton = new BarIconButton("minus.circle.fill", fromUTF8(row.removeHelp()),
        BarPalette::quietInk(), [this, id = row.id] { removeCity(id); });
    line->addWidget(made.removeButton);
    made.row = new BarListRow(fromUTF8(row.title), fromUTF8(row.detail), row.isMenuBarCity, trailing);
    return made;
}

QAbstractButton *BarCitiesEditor::makeResultButton(const Model::Result &result)
{
    auto *label = new BarListRow(fromUTF8(result.name), fromUTF8(result.country), false, new PlusMark);
    auto *button = new BarPressFadeButton(label, [this, id = result.id] { addCity(id); });
    button->setAccessibleName(fromUTF8(result.name));
    // A result the model disables stays listed but cannot be clicked.
    button->setEnabled(result.isEnabled);
    return button;
}

} // namespace tarnwick
