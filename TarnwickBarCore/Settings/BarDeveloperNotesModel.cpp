/*
 * Turns the latest developer readings into what their settings pages show, a capped list of
 * servers and a short phrase for the container engine, and hands a missing reading on as none,
 * apart from an empty list or a failed answer.
 */
#include <TarnwickBarCore/Feeds/BarDevServersPresenter.h>
#include <TarnwickBarCore/Settings/BarDeveloperNotesModel.h>

namespace tarnwick {

BarDevServersSettingsModel BarDevServersSettingsModel::make(const std::optional<std::vector<LocalServer>> &servers)
{
    BarDevServersSettingsModel made;
    if (!servers)
        return made;
    // Set before the loop, so a reading without servers becomes an empty list, not none.
    made.rows.emplace();
    for (const auto &server : *servers) {
        if (made.rows->size() == rowLimit)
            break;
        made.rows->push_back({ server.title(), ":" + std::to_string(server.port) });
    }
    return made;
}

std::optional<std::string> BarDockerSettingsText::state(const std::optional<ContainerSocketScan> &scan)
{
    if (!scan)
        return std::nullopt;
    switch (scan->kind) {
    case ContainerSocketScan::Kind::running:
        return BarDockerModule::runningText(static_cast<std::int64_t>(scan->containers.size()));
    case ContainerSocketScan::Kind::notInstalled:
        return "Not installed";
    case ContainerSocketScan::Kind::stopped:
        return "Not running";
    case ContainerSocketScan::Kind::noAnswer:
        break;
    }
    return "Didn't answer";
}

} // namespace tarnwick
