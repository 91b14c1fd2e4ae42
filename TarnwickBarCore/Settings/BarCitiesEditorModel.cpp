/*
 * Lists the chosen cities and the search matches, and edits the id list kept in the options. The
 * order of the ids matters, since the first one that names a built-in city is the menu bar's. The
 * edit functions change the options in place and return whether the list changed; a model built
 * earlier does not follow and has to be made again.
 */
#include <TarnwickBarCore/Settings/BarCitiesEditorModel.h>

#include <TarnwickKit/Day/WorldCity.h>

#include <algorithm>
#include <set>

namespace tarnwick {

namespace {

bool contains(const std::vector<std::string> &ids, std::string_view id)
{
    return std::ranges::find(ids, id) != ids.end();
}

std::vector<BarCitiesEditorModel::Row> rowsFor(const std::vector<std::string> &cityIDs)
{
    std::vector<BarCitiesEditorModel::Row> rows;
    // The views point into cityIDs, which stays unchanged while the rows are built.
    std::set<std::string_view> seen;
    bool marked = false;
    for (const auto &id : cityIDs) {
        if (!seen.insert(id).second)
            continue;
        const auto city = WorldCities::city(id);
        if (!city) {
            // Kept visible so that it can be removed: it still counts toward the limit.
            rows.push_back({ id, id, std::string(BarCitiesEditorModel::unknownDetail), false, false });
            continue;
        }
        // With an unknown id first, then two known cities, the first known one gets the mark.
        rows.push_back({ id, city->name, city->country, true, !marked });
        marked = true;
    }
    return rows;
}

std::vector<BarCitiesEditorModel::Result> resultsFor(
    const std::vector<std::string> &cityIDs, std::string_view search)
{
    std::vector<BarCitiesEditorModel::Result> results;
    if (search.empty())
        return results;
    for (const auto &city : WorldCities::search(search)) {
        if (results.size() == BarCitiesEditorModel::resultLimit)
            break;
        const std::string id = city.id();
        results.push_back({ id, city.name, city.country, !contains(cityIDs, id) });
    }
    return results;
}

} // namespace

BarCitiesEditorModel BarCitiesEditorModel::make(
    const std::vector<std::string> &cityIDs, std::string_view search)
{
    return { rowsFor(cityIDs), resultsFor(cityIDs, search) };
}

bool moveCity(BarOptions &options, std::string_view id, std::size_t index)
{
    auto &ids = options.cityIDs;
    // Kept for comparison, so putting a city back where it already stood returns false.
    const auto before = ids;
    // Erasing comes first, so the index counts places in the list without the id: moving A to 1 in
    // A, B, C gives B, A, C, and an index of 9 puts it at the end.
    std::erase(ids, id);
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(std::min(index, ids.size())), std::string(id));
    return ids != before;
}

bool removeCity(BarOptions &options, std::string_view id)
{
    return std::erase(options.cityIDs, id) > 0;
}

bool addCity(BarOptions &options, std::string_view id)
{
    auto &ids = options.cityIDs;
    if (contains(ids, id) || ids.size() >= BarCitiesEditorModel::cityLimit)
        return false;
    ids.emplace_back(id);
    return true;
}

} // namespace tarnwick
