/*
 * Turns the list of local servers into the panel's rows. A missing list means nothing has been
 * read yet and keeps the looking note, while an empty list is a real answer and selects the empty
 * state.
 */
#include <TarnwickBarCore/Panels/BarDevServersPanelModel.h>

#include <TarnwickBarCore/Feeds/BarDevServersPresenter.h>
#include <TarnwickBarCore/System/BarSampler.h>

namespace tarnwick {

BarDevServersPanelModel::Row BarDevServersPanelModel::row(const LocalServer &server)
{
    Row row;
    row.id = server.id();
    row.opens = BarDevServersModule::canOpen(server);
    row.help = "Open " + server.address() + " in your browser";
    // The globe marks rows that open on a click; the address and help text are filled in either
    // way, so `opens` is what a view must check.
    row.symbol = row.opens ? "globe" : "server.rack";
    row.title = server.title();
    row.caption = BarDevServersModule::title(server);
    row.port = ":" + std::to_string(server.port);
    row.url = server.url();
    return row;
}

BarDevServersPanelModel BarDevServersPanelModel::make(
    const std::optional<std::vector<LocalServer>> &servers)
{
    BarDevServersPanelModel model;
    if (!servers)
        return model;
    model.detail = BarDevServersModule::runningText(std::int64_t(servers->size()));
    model.body = servers->empty() ? Body::empty : Body::rows;
    for (std::size_t index = 0; index < servers->size() && index < rowLimit; ++index)
        model.rows.push_back(row((*servers)[index]));
    // Eleven servers give eight rows and "3 more"; eight or fewer leave this unset.
    if (servers->size() > rowLimit)
        model.overflow = std::to_string(servers->size() - rowLimit) + " more";
    return model;
}

} // namespace tarnwick
