#include <TarnwickBar/Everyday/BarAppearanceModule.h>

#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Everyday/BarEveryday.h>
#include <TarnwickBar/Everyday/BarEverydayPanel.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBarCore/BarSystemSettingsOpener.h>

#include <QGuiApplication>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

Subscription applicationActivations(std::function<void()> activated)
{
    if (!qGuiApp)
        return {};
    auto connection = QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged,
        qGuiApp, [activated = std::move(activated)](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                activated();
        });
    return Subscription([connection] { QObject::disconnect(connection); });
}

} // namespace

BarAppearanceEngine::Services BarAppearanceEngine::Services::system()
{
    return {
        &DesktopColourScheme::system(),
        applicationActivations,
        BarSystemSettingsOpener::open,
    };
}

BarAppearanceEngine::BarAppearanceEngine()
    : BarAppearanceEngine(Services::system())
{
}

BarAppearanceEngine::BarAppearanceEngine(Services services)
    : m_services(std::move(services))
{
}

void BarAppearanceEngine::start(const std::shared_ptr<BarEveryday> &hub)
{
    m_hub = hub;
    if (!m_switching)
        readIntoState();
    std::weak_ptr<BarAppearanceEngine> weak = weak_from_this();
    m_themeObserver = m_services.scheme->subscribeToChanges([weak] {
        Queue::main().asyncAfter(changeDelay, [weak] {
            if (const auto engine = weak.lock())
                engine->schemeChanged();
        });
    });
    if (m_services.activations)
        m_activation = m_services.activations([weak] {
            if (const auto engine = weak.lock())
                engine->applicationActivated();
        });
}

void BarAppearanceEngine::stop()
{
    m_themeObserver.cancel();
    m_activation.cancel();
}

void BarAppearanceEngine::toggle()
{
    if (m_switching || m_hub.expired())
        return;
    m_switching = true;
    const std::uint64_t generation = ++m_generation;
    // The switch holds the engine until it ends, so one under way finishes after a stop: the
    // pending read holds it. The time limit, which the engine itself keeps, holds it only
    // weakly, or the two would keep each other alive for good when the limit never runs.
    auto self = shared_from_this();
    m_switchLimit = Queue::main().asyncAfter(switchTimeLimit, [weak = weak_from_this(), generation] {
        const auto engine = weak.lock();
        if (engine && engine->isCurrent(generation)) {
            engine->finishSwitch(generation);
            engine->readIntoState();
        }
    });
    m_services.scheme->read([self, generation](bool dark) {
        if (self->isCurrent(generation))
            self->switchTo(!dark, generation);
    });
}

void BarAppearanceEngine::switchTo(bool target, std::uint64_t generation)
{
    auto self = shared_from_this();
    m_services.scheme->checkPermission([self, target, generation](ColourSchemePermission answer) {
        if (!self->isCurrent(generation))
            return;
        if (answer == ColourSchemePermission::denied) {
            self->setState([](BarEverydayState &state) { state.appearanceDenied = true; });
            self->finishSwitch(generation);
            if (self->m_services.openSystemSettings)
                self->m_services.openSystemSettings(std::string(settingsAnchor));
            return;
        }
        // The item shows the new mode at once; the desktop's answer follows.
        self->setState([target](BarEverydayState &state) { state.isDark = target; });
        self->m_services.scheme->setDark(target, [self, generation](bool switched) {
            if (!self->isCurrent(generation))
                return;
            if (!switched) {
                self->switchFailed(generation);
                return;
            }
            self->setState([](BarEverydayState &state) { state.appearanceDenied = false; });
            Queue::main().asyncAfter(settleDelay, [self, generation] {
                if (!self->isCurrent(generation))
                    return;
                self->finishSwitch(generation);
                self->readIntoState();
            });
        });
    });
}

void BarAppearanceEngine::switchFailed(std::uint64_t generation)
{
    auto self = shared_from_this();
    m_services.scheme->checkPermission([self, generation](ColourSchemePermission answer) {
        if (!self->isCurrent(generation))
            return;
        const bool denied = answer == ColourSchemePermission::denied;
        self->setState([denied](BarEverydayState &state) { state.appearanceDenied = denied; });
        self->finishSwitch(generation);
        self->readIntoState();
    });
}

void BarAppearanceEngine::finishSwitch(std::uint64_t generation)
{
    if (!isCurrent(generation))
        return;
    m_switching = false;
    if (m_switchLimit)
        m_switchLimit->cancel();
    m_switchLimit.reset();
}

bool BarAppearanceEngine::isCurrent(std::uint64_t generation) const
{
    return m_switching && m_generation == generation;
}

void BarAppearanceEngine::readIntoState()
{
    std::weak_ptr<BarAppearanceEngine> weak = weak_from_this();
    m_services.scheme->read([weak](bool dark) {
        const auto engine = weak.lock();
        // A switch begun meanwhile shows its own mode until it ends.
        if (engine && !engine->m_switching)
            engine->setState([dark](BarEverydayState &state) { state.isDark = dark; });
    });
}

void BarAppearanceEngine::schemeChanged()
{
    if (!m_switching)
        readIntoState();
}

void BarAppearanceEngine::applicationActivated()
{
    const auto hub = m_hub.lock();
    if (!hub || !hub->state().appearanceDenied || m_switching)
        return;
    std::weak_ptr<BarAppearanceEngine> weak = weak_from_this();
    m_services.scheme->checkPermission([weak](ColourSchemePermission answer) {
        const auto engine = weak.lock();
        if (engine && answer == ColourSchemePermission::granted)
            engine->setState([](BarEverydayState &state) { state.appearanceDenied = false; });
    });
}

void BarAppearanceEngine::setState(const std::function<void(BarEverydayState &)> &change) const
{
    if (const auto hub = m_hub.lock())
        hub->update(change);
}

BarAppearanceOptionsModel BarAppearanceOptionsModel::make(const BarEverydayState &state)
{
    return { state.isDark ? "Dark mode" : "Light mode", state.appearanceDenied };
}

BarAppearanceOptions::BarAppearanceOptions(const std::shared_ptr<BarEveryday> &hub,
    std::function<void(const std::string &anchor)> openSystemSettings, QWidget *parent)
    : QWidget(parent)
    , m_openSystemSettings(std::move(openSystemSettings))
    , m_mode(new BarTextLabel({}, BarPalette::bodyFont().font(), BarPalette::faintInk()))
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(new BarHeading(fromUTF8(BarAppearanceOptionsModel::heading), std::nullopt, false));
    auto *group = new BarGroup(BarGroup::pagePadding);
    group->addRow(new BarRow(BarRow::Fields::titled(fromUTF8(BarAppearanceOptionsModel::modeTitle)), m_mode));
    auto *open = new BarButton(fromUTF8(BarAppearanceOptionsModel::openSettings), BarButtonStyle {}, [this] {
        if (m_openSystemSettings)
            m_openSystemSettings(std::string(BarAppearanceEngine::settingsAnchor));
    });
    m_deniedRow = new BarRow(BarRow::Fields::titled(fromUTF8(BarAppearanceOptionsModel::deniedTitle),
                                 fromUTF8(BarAppearanceOptionsModel::deniedDetail)),
        open);
    group->addRow(m_deniedRow);
    box->addWidget(group);
    m_stateWatch = hub->subscribeToState([this](const BarEverydayState &state) { show(state); });
    show(hub->state());
}

QWidget *BarAppearanceOptions::make(const BarEverydayViewContext &context)
{
    return new BarAppearanceOptions(context.everyday, context.openSystemSettings);
}

void BarAppearanceOptions::show(const BarEverydayState &state)
{
    m_model = BarAppearanceOptionsModel::make(state);
    m_mode->setText(QString::fromStdString(m_model.mode));
    m_deniedRow->setVisible(m_model.showsDenied);
}

} // namespace tarnwick
