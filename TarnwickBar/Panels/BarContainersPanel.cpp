#include <TarnwickBar/Panels/BarContainersPanel.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/BarDevServersPresenter.h>
#include <TarnwickBarCore/BarSampler.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <QBoxLayout>

namespace tarnwick {

namespace {

constexpr double rowHeight = 46;
constexpr double portsSize = 12;
constexpr std::string_view separator = " · ";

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
    case ContainerSocketScan::Kind::running:
        break;
    }
    return std::nullopt;
}

std::vector<QWidget *> rowContent(const BarContainersPanelModel::Row &row)
{
    std::vector<QWidget *> content {
        new BarRowIcon(row.symbol, row.needsAttention ? BarPalette::orange() : BarPalette::ink()),
        new BarRowText(fromUTF8(row.title), fromUTF8(row.caption), BarPalette::tertiaryInk())
    };
    if (row.ports) {
        auto *ports = new BarPanelText(
            fromUTF8(*row.ports), BarFont { portsSize, QFont::Normal }, BarPalette::tertiaryInk());
        ports->setKeepsIdealWidth(true);
        content.push_back(ports);
    }
    return content;
}

} // namespace

BarContainersPanelModel::Row BarContainersPanelModel::row(const EngineContainer &container)
{
    Row row;
    row.id = container.id;
    row.needsAttention = container.needsAttention();
    row.symbol = row.needsAttention ? "exclamationmark.triangle" : "shippingbox";
    row.title = container.name;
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
    if (!scan)
        return model;
    if (auto message = stateMessage(scan->kind)) {
        model.body = Body::emptyState;
        model.emptyState = std::move(message);
        return model;
    }
    const auto &containers = scan->containers;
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
    if (containers.size() > rowLimit)
        model.overflow = std::to_string(containers.size() - rowLimit) + " more";
    return model;
}

BarContainersPanel::BarContainersPanel(BarSampler &sampler, QWidget *parent)
    : BarModulePanelView(parent)
    , m_sampler(sampler)
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    m_subscriptions.insert(
        m_sampler.snapshotPublisher().subscribe([this](const BarSnapshot &snapshot) {
            if (BarContainersPanelModel::make(snapshot.docker) != m_model)
                reevaluate();
        }));
    reevaluate();
}

BarModulePanelView *BarContainersPanel::make(const BarPanelContext &context)
{
    return new BarContainersPanel(context.owners.sampler);
}

void BarContainersPanel::reevaluate()
{
    m_model = BarContainersPanelModel::make(m_sampler.snapshot().docker);
    std::vector<QWidget *> content;
    const auto detail
        = m_model.detail ? std::optional<QString>(fromUTF8(*m_model.detail)) : std::nullopt;
    content.push_back(new BarPanelTitle(fromUTF8(BarContainersPanelModel::title), detail));
    switch (m_model.body) {
    case BarContainersPanelModel::Body::asking:
        content.push_back(new BarPanelModule(
            { 4, 0, 4, 0 }, { new BarPanelNote(fromUTF8(BarContainersPanelModel::asking), 0) }));
        break;
    case BarContainersPanelModel::Body::emptyState:
        content.push_back(new BarPanelEmpty(BarModuleID::docker, std::nullopt,
            fromUTF8(m_model.emptyState->title), fromUTF8(m_model.emptyState->detail)));
        break;
    case BarContainersPanelModel::Body::rows: {
        std::vector<QWidget *> rows;
        for (const auto &row : m_model.rows)
            rows.push_back(new BarPanelLine(rowHeight, rowContent(row)));
        if (m_model.overflow)
            rows.push_back(
                new BarPanelNote(fromUTF8(*m_model.overflow), BarContainersPanelModel::overflowInset));
        content.push_back(new BarPanelModule({ 4, 0, 4, 0 }, std::move(rows)));
        break;
    }
    }
    if (m_model.hasFooter)
        content.push_back(BarPanelFoot::withText(fromUTF8(BarContainersPanelModel::footer)));
    m_panel->setContent(std::move(content));
}

} // namespace tarnwick
