/*
 * Maps the last scan of the container engine to one of three panel bodies. Without a scan the
 * model keeps its defaults and shows the asking note; a scan that didn't reach a running engine
 * becomes a message; a running engine gives a detail, a footer and either rows or a message that
 * nothing runs. The scan's kind is therefore settled before its containers are looked at.
 */
#include <TarnwickBarCore/Panels/BarContainersPanelModel.h>

#include <TarnwickBarCore/Feeds/BarDevServersPresenter.h>
#include <TarnwickBarCore/System/BarSampler.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

namespace tarnwick {

namespace {

constexpr std::string_view separator = " · ";

// Gives the message for an engine that can't list containers. No value means the engine is running
// and the caller should go on to the containers.
std::optional<BarContainersPanelModel::EmptyState> stateMessage(ContainerSocketScan::Kind kind)
{
    switch (kind) {
    case ContainerSocketScan::Kind::notInstalled:
        return BarContainersPanelModel::EmptyState { std::string(platformText<"Docker isn't on ", PlatformWords::thisComputer>),
            "Once Docker, or another engine that answers on Docker's socket, is installed, its running "
            "containers show here." };
    case ContainerSocketScan::Kind::stopped:
        return BarContainersPanelModel::EmptyState { "Docker isn't running",
            "Start Docker, and its running containers show here." };
    case ContainerSocketScan::Kind::noAnswer:
        return BarContainersPanelModel::EmptyState { "Docker didn't answer",
            "It may be starting up. Tarnwick Pennant asks again in a moment." };
    // Listed rather than caught by a default, so a compiler that warns about unhandled enumerators
    // can point here when a kind is added.
    case ContainerSocketScan::Kind::running:
        break;
    }
    return std::nullopt;
}

} // namespace

BarContainersPanelModel::Row BarContainersPanelModel::row(const EngineContainer &container)
{
    Row row;
    row.id = container.id;
    row.needsAttention = container.needsAttention();
    row.symbol = row.needsAttention ? "exclamationmark.triangle" : "shippingbox";
    row.title = container.name;
    // Joins status and image, skipping empty parts; the separator goes in only once the caption
    // has text, so a missing status leaves no stray dot in front.
    for (const std::string &part : { container.status, container.shortImage() }) {
        if (part.empty())
            continue;
        if (!row.caption.empty())
            row.caption += separator;
        row.caption += part;
    }
    row.ports = BarDockerModule::portsText(container);
    return row;
}

BarContainersPanelModel BarContainersPanelModel::make(
    const std::optional<ContainerSocketScan> &scan)
{
    BarContainersPanelModel model;
    // The default body is the asking note, with no detail or footer.
    if (!scan)
        return model;
    if (auto message = stateMessage(scan->kind)) {
        model.body = Body::emptyState;
        model.emptyState = std::move(message);
        return model;
    }
    const auto &containers = scan->containers;
    // Set before the check for an empty list, so a running engine with no containers still shows
    // its count and the footer.
    model.detail = BarDockerModule::runningText(std::int64_t(containers.size()));
    model.hasFooter = true;
    if (containers.empty()) {
        model.body = Body::emptyState;
        model.emptyState = EmptyState { "No containers running",
            "Start one, and it shows here with its ports." };
        return model;
    }
    model.body = Body::rows;
    for (std::size_t index = 0; index < containers.size() && index < rowLimit; ++index)
        model.rows.push_back(row(containers[index]));
    // With eleven containers, eight get rows and this reads "3 more"; with exactly eight it stays
    // unset.
    if (containers.size() > rowLimit)
        model.overflow = std::to_string(containers.size() - rowLimit) + " more";
    return model;
}

} // namespace tarnwick
