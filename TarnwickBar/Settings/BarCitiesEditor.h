#pragma once

#include <TarnwickBarCore/Settings/BarCitiesEditorModel.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace tarnwick {

class BarIconButton;
class BarListRow;
class BarModuleRegistry;
class BarSearchField;

// The world-clocks page's list of cities: the first is the one in the menu bar; any other can be
// brought to the front, any can be removed, and the search field finds built-in cities to add.
// The list lives in the settings; only the search text is the editor's own.
class BarCitiesEditor : public QWidget
{
public:
    static constexpr double groupPadding = 14;
    static constexpr int searchSpacing = 8;
    static constexpr int searchPadding = 8;
    static constexpr double markPoints = 11.5;
    static constexpr double plusPoints = 11;

    struct CityRow
    {
        BarListRow *row = nullptr;
        // None for the menu-bar city and for ids that name no built-in city.
        BarIconButton *moveButton = nullptr;
        BarIconButton *removeButton = nullptr;
    };

    explicit BarCitiesEditor(std::shared_ptr<BarModuleRegistry> registry, QWidget *parent = nullptr);

    const BarCitiesEditorModel &model() const { return m_model; }
    const std::vector<CityRow> &cityRows() const { return m_cityRows; }
    const std::vector<QAbstractButton *> &resultButtons() const { return m_resultButtons; }
    BarSearchField *searchField() const { return m_searchField; }
    const std::string &search() const { return m_search; }
    void setSearch(std::string text);

    void moveCityToTop(const std::string &id);
    void removeCity(const std::string &id);
    void addCity(const std::string &id);

private:
    void refresh();
    void rebuildRows();
    CityRow makeCityRow(const BarCitiesEditorModel::Row &row);
    QAbstractButton *makeResultButton(const BarCitiesEditorModel::Result &result);

    std::shared_ptr<BarModuleRegistry> m_registry;
    std::string m_search;
    BarCitiesEditorModel m_model;
    QVBoxLayout *m_cities;
    QVBoxLayout *m_results;
    BarSearchField *m_searchField;
    std::vector<CityRow> m_cityRows;
    std::vector<QAbstractButton *> m_resultButtons;
    Subscription m_settings;
};

} // namespace tarnwick
