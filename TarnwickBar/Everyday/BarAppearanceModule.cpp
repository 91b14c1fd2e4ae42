/*
 * Builds one settings section and then refreshes it in place. The constructor creates the mode
 * label, the denied row and its button, subscribes to the hub and calls show with the current
 * state; later states arrive through the same show. There a fresh model is made from the state,
 * and its texts and visibility flags are copied into the existing widgets, so the three of them
 * must exist before show first runs.
 */
#include <TarnwickBar/Everyday/BarAppearanceModule.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>

#include <QGuiApplication>
#include <QVBoxLayout>

namespace tarnwick {

BarAppearanceOptions::BarAppearanceOptions(const std::shared_ptr<BarEveryday> &hub,
    BarDesktopSettingsLink desktopSettings, QWidget *parent)
    : QWidget(parent)
    , m_desktopSettings(std::move(desktopSettings))
    , m_mode(new BarTextLabel({}, BarPalette::bodyFont().font(), BarPalette::faintInk()))
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(new BarHeading(fromUTF8(BarAppearanceOptionsModel::heading), std::nullopt, false));
    auto *group = new BarGroup(BarGroup::pagePadding);
    group->addRow(new BarRow(BarRow::Fields::titled(fromUTF8(BarAppearanceOptionsModel::modeTitle)), m_mode));
    m_openSettings = new BarButton(fromUTF8(BarAppearanceOptionsModel::openSettings), BarButtonStyle {}, [this] {
        // Asked again at the click, because the button's visibility rests on the answer given when
        // show last ran.
        if (m_desktopSettings.offers(BarAppearanceEngine::settingsPanel))
            m_desktopSettings.openPanel(BarAppearanceEngine::settingsPanel);
    });
    m_deniedRow = new BarRow(BarRow::Fields::titled(fromUTF8(BarAppearanceOptionsModel::deniedTitle),
                                 fromUTF8(BarAppearanceOptionsModel::deniedDetail)),
        m_openSettings);
    group->addRow(m_deniedRow);
    box->addWidget(group);
    // The callback uses this, so the subscription is held as a member and goes with the widget.
    m_stateWatch = hub->subscribeToState([this](const BarEverydayState &state) { show(state); });
    // Fills the section at once, without depending on a first publication.
    show(hub->state());
}

QWidget *BarAppearanceOptions::make(const BarEverydayViewContext &context)
{
    return new BarAppearanceOptions(context.everyday, context.desktopSettings);
}

void BarAppearanceOptions::show(const BarEverydayState &state)
{
    m_model = BarAppearanceOptionsModel::make(state, m_desktopSettings.offers(BarAppearanceEngine::settingsPanel));
    m_mode->setText(QString::fromStdString(m_model.mode));
    m_deniedRow->setDetail(QString::fromStdString(m_model.detail));
    m_openSettings->setVisible(m_model.showsOpenSettings);
    m_deniedRow->setVisible(m_model.showsDenied);
}

} // namespace tarnwick
