/*
 * Switches the desktop between light and dark and mirrors its mode into the hub's state. A toggle
 * reads the current mode, checks permission, sets the opposite, waits for the desktop to settle
 * and reads the mode back. Each answer carries the generation of its switch and is ignored once
 * that switch is over. While a switch runs, change notices do not write the mode. start has to
 * come first, because toggle does nothing without a hub.
 */
#include <TarnwickBarCore/Everyday/BarAppearanceEngine.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>

namespace tarnwick {

BarAppearanceEngine::BarAppearanceEngine(Services services)
    : m_services(std::move(services))
{
}

void BarAppearanceEngine::start(const std::shared_ptr<BarEveryday> &hub)
{
    m_hub = hub;
    // A switch can outlive a stop, so one may still be running here; it reads the mode back itself
    // when it ends.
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
    // The hub is held weakly and is also empty before start, so this covers both a hub not yet
    // given and one already gone.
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
            // The switch is ended first, because readIntoState discards its answer while one is
            // running. The read then corrects a mode that was shown ahead of the desktop.
            engine->finishSwitch(generation);
            engine->readIntoState();
        }
    });
    // The target comes from the desktop's real mode instead of the state's isDark, which may be
    // behind.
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
        // Only an outright denial stops here. Any other answer goes on to setDark, whose result
        // then decides.
        if (answer == ColourSchemePermission::denied) {
            self->setState([](BarEverydayState &state) { state.appearanceDenied = true; });
            self->finishSwitch(generation);
            if (self->m_services.openSystemSettings)
                self->m_services.openSystemSettings(settingsPanel);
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
            // The switch still counts as running while the desktop settles, so a change notice in
            // that time cannot write a mode that is not final.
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
    // The failed call gives only false, so permission is asked again to tell a denial from another
    // failure. The closing read undoes the target mode shown in advance.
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
    // Both tests are needed. If switch 4 is given up, the flag rejects its late answers while
    // nothing runs; once switch 5 sets the flag again, the number rejects them.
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
    // Permission is checked again only while a denial is on show, so ordinary app changes cost no
    // query.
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
    // Once the hub is gone the change is simply dropped, so late answers need no check of their
    // own.
    if (const auto hub = m_hub.lock())
        hub->update(change);
}

} // namespace tarnwick
