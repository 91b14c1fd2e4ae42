#include <TarnwickBar/Settings/BarDeveloperNotes.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarTextLabel.h>

#include <QVBoxLayout>

namespace tarnwick {

namespace {

QVBoxLayout *column(QWidget *holder)
{
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

void clear(QVBoxLayout *layout)
{
    while (auto *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

BarTextLabel *trailingText(const std::string &text, double points)
{
    return new BarTextLabel(fromUTF8(text), BarPainting::systemFont(points), BarPalette::quietInk());
}

} // namespace

BarDevServersSettings::BarDevServersSettings(BarController &controller, QWidget *parent)
    : QWidget(parent), m_sampler(controller.sampler()), m_layout(column(this))
{
    m_snapshot = m_sampler.snapshotPublisher().subscribe([this](const BarSnapshot &) { rebuild(); });
    rebuild();
}

void BarDevServersSettings::rebuild()
{
    auto next = BarDevServersSettingsModel::make(m_sampler.snapshot().servers);
    if (next == m_model && m_layout->count() > 0)
        return;
    m_model = std::move(next);
    clear(m_layout);
    if (!m_model.rows)
        return;
    m_layout->addWidget(new BarHeading(fromUTF8(BarDevServersSettingsModel::heading), std::nullopt, false));
    auto *group = new BarGroup(BarGroup::pagePadding);
    if (m_model.rows->empty())
        group->addRow(new BarRow(BarRow::Fields::titled(fromUTF8(BarDevServersSettingsModel::noneTitle)), nullptr));
    for (const auto &row : *m_model.rows)
        group->addRow(new BarRow(BarRow::Fields::titled(fromUTF8(row.title)), trailingText(row.port, portPoints)));
    m_layout->addWidget(group);
}

BarDockerSettings::BarDockerSettings(BarController &controller, QWidget *parent)
    : QWidget(parent), m_sampler(controller.sampler()), m_layout(column(this))
{
    m_snapshot = m_sampler.snapshotPublisher().subscribe([this](const BarSnapshot &) { rebuild(); });
    rebuild();
}

void BarDockerSettings::rebuild()
{
    auto next = BarDockerSettingsText::state(m_sampler.snapshot().docker);
    if (next == m_state && m_layout->count() > 0)
        return;
    m_state = std::move(next);
    clear(m_layout);
    if (!m_state)
        return;
    m_layout->addWidget(new BarHeading(fromUTF8(BarDockerSettingsText::heading), std::nullopt, false));
    auto *group = new BarGroup(BarGroup::pagePadding);
    group->addRow(new BarRow(BarRow::Fields::titled(fromUTF8(BarDockerSettingsText::rowTitle)),
        trailingText(*m_state, statePoints)));
    m_layout->addWidget(group);
}

BarDevServersNote::BarDevServersNote(QWidget *parent) : BarFootnote(fromUTF8(BarDevServersSettingsModel::note), parent) { }

BarDockerNote::BarDockerNote(QWidget *parent) : BarFootnote(fromUTF8(BarDockerSettingsText::note), parent) { }

BarVPNNote::BarVPNNote(QWidget *parent) : BarFootnote(fromUTF8(BarNetworkNotes::vpn), parent) { }

BarWiFiNote::BarWiFiNote(QWidget *parent) : BarFootnote(fromUTF8(BarNetworkNotes::wifi), parent) { }

} // namespace tarnwick
