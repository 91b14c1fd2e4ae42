/*
 * Lists containers from the sampler's snapshots, one line each, or a note or message in their
 * place. Each published snapshot is turned into a model and compared with the one on show, and
 * only a difference leads to reevaluate. That method makes the model again from the sampler's
 * current snapshot and replaces the whole content of the panel frame: title, body and optional
 * footer.
 */
#include <TarnwickBar/Panels/BarContainersPanel.h>


#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Feeds/BarDevServersPresenter.h>
#include <TarnwickBarCore/System/BarSampler.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <QBoxLayout>

namespace tarnwick {

namespace {

constexpr double rowHeight = 46;
constexpr double portsSize = 12;
std::vector<QWidget *> rowContent(const BarContainersPanelModel::Row &row)
{
    std::vector<QWidget *> content {
        new BarRowIcon(row.symbol, row.needsAttention ? BarPalette::orange() : BarPalette::ink()),
        new BarRowText(fromUTF8(row.title), fromUTF8(row.caption), BarPalette::tertiaryInk())
    };
    // A container without ports gets no third widget, so its line holds just the icon and the
    // text.
    if (row.ports) {
        auto *ports = new BarPanelText(
            fromUTF8(*row.ports), BarFont { portsSize, QFont::Normal }, BarPalette::tertiaryInk());
        ports->setKeepsIdealWidth(true);
        content.push_back(ports);
    }
    return content;
}

} // namespace

BarContainersPanel::BarContainersPanel(BarSampler &sampler, QWidget *parent)
    : BarModulePanelView(parent)
    , m_sampler(sampler)
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    m_subscriptions.insert(
        m_sampler.snapshotPublisher().subscribe([this](const BarSnapshot &snapshot) {
            // The comparison covers only what the panel shows, so a snapshot that differs
            // elsewhere, or in container data the model leaves out, rebuilds nothing.
            if (BarContainersPanelModel::make(snapshot.docker) != m_model)
                reevaluate();
        }));
    // Fills the panel at once from the snapshot the sampler already holds.
    reevaluate();
}

BarModulePanelView *BarContainersPanel::make(const BarPanelContext &context)
{
    return new BarContainersPanel(context.owners.sampler);
}

void BarContainersPanel::reevaluate()
{
    // Read from the sampler and not passed in, so that a call from outside the subscription works
    // the same way.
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
    // This body requires m_model.emptyState to be set, as it is dereferenced without a check.
    case BarContainersPanelModel::Body::emptyState:
        content.push_back(new BarPanelEmpty(BarModuleID::docker, std::nullopt,
            fromUTF8(m_model.emptyState->title), fromUTF8(m_model.emptyState->detail)));
        break;
    case BarContainersPanelModel::Body::rows: {
        std::vector<QWidget *> rows;
        for (const auto &row : m_model.rows)
        {
            // One element: the name, caption and ports read together.
            auto *line = new BarPanelLine(rowHeight, rowContent(row));
            KitAccessibility::combine(line);
            rows.push_back(line);
        }
        // The overflow note goes inside the card, after the last container line.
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
