/*
 * Turns button clicks, or sessions where System offers them, into opening and closing a panel.
 * MenuBarClickRules holds the state and picks the next step; MenuBarItemClicks feeds it the time
 * and mouse state, carries the step out through the owner's actions and then updates the highlight
 * or the session. A close can arrive through dismiss() or panelDidClose(), and the isOpen checks
 * let it count once. wire() connects the button and runs again whenever takesClicks changes.
 */
#include <TarnwickKit/Interface/MenuBarItemClicks.h>

#include <TarnwickPlatform/Runtime/Queue.h>

#include <QGuiApplication>

#include <chrono>

namespace tarnwick {

namespace {

// The steady clock never jumps when the wall clock is set. Its starting point doesn't matter,
// since only differences are used.
double systemUptime()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

const char *text(bool flag) { return flag ? "true" : "false"; }

} // namespace

bool MenuBarClickRules::ignoresClick(double now) const
{
    // With a click-close at 10.0, a click at 10.2 is ignored and one at 10.5 is accepted. Without
    // an earlier click-close nothing is ignored.
    return closedByClickAt && now - *closedByClickAt < reopenGuard;
}

MenuBarClickRules::Step MenuBarClickRules::stepForClick(double now) const
{
    if (isOpen)
        return Step::close;
    return ignoresClick(now) ? Step::none : Step::open;
}

MenuBarClickRules::Step MenuBarClickRules::stepForSessionStart(double now) const
{
    // A session that starts while the panel is open is the click meant to close it, so it ends
    // instead of opening again.
    if (isOpen)
        return Step::endSession;
    return ignoresClick(now) ? Step::endSession : Step::open;
}

MenuBarClickRules::Step MenuBarClickRules::stepForSessionEnd(bool pointerInPanel, bool mouseDown) const
{
    // A session ending while the mouse is pressed inside the panel comes from using the panel, so
    // the panel stays open.
    return isOpen && !(pointerInPanel && mouseDown) ? Step::close : Step::none;
}

bool MenuBarClickRules::markClosed(bool byClick, double now)
{
    if (!isOpen)
        return false;
    isOpen = false;
    // A close without a mouse button down leaves the old time in place, so it starts no new guard
    // period.
    if (byClick)
        closedByClickAt = now;
    return true;
}

MenuBarItemClicks::System MenuBarItemClicks::systemFor(std::weak_ptr<MenuBarButton> button)
{
    return {
        .usesSessions = false,
        .cancelSession = [button] {
            if (const auto live = button.lock())
                live->cancelSession();
        },
        .highlight = [button](bool on) {
            if (const auto live = button.lock())
                live->highlight(on);
        },
        .mouseIsDown = [] { return QGuiApplication::mouseButtons() != Qt::NoButton; },
        .now = systemUptime,
    };
}

std::shared_ptr<MenuBarItemClicks> MenuBarItemClicks::make(std::weak_ptr<MenuBarButton> button,
    Actions actions)
{
    // Built first, because the next line moves the button away.
    System system = systemFor(button);
    return make(std::move(button), std::move(actions), std::move(system));
}

std::shared_ptr<MenuBarItemClicks> MenuBarItemClicks::make(std::weak_ptr<MenuBarButton> button,
    Actions actions, System system)
{
    auto clicks = std::make_shared<MenuBarItemClicks>(Passkey {}, std::move(button),
        std::move(actions), std::move(system));
    // Wiring needs weak_from_this(), which works only once the shared pointer exists.
    clicks->wire();
    return clicks;
}

MenuBarItemClicks::MenuBarItemClicks(Passkey, std::weak_ptr<MenuBarButton> button, Actions actions,
    System system)
    : m_actions(std::move(actions))
    , m_system(std::move(system))
    , m_button(std::move(button))
{
}

void MenuBarItemClicks::setTakesClicks(bool takesClicks)
{
    if (takesClicks == m_takesClicks)
        return;
    m_takesClicks = takesClicks;
    // The panel is closed before the button loses its handlers, as no click could close it
    // afterwards.
    if (!takesClicks)
        dismiss();
    wire();
}

void MenuBarItemClicks::wire()
{
    const auto button = m_button.lock();
    if (!button)
        return;
    // The button stores these handlers, so they must not keep this object alive.
    std::weak_ptr<MenuBarItemClicks> weak = weak_from_this();
    if (m_system.usesSessions) {
        MenuBarButton::SessionHandlers handlers;
        if (m_takesClicks) {
            handlers.began = [weak] {
                if (const auto clicks = weak.lock())
                    clicks->sessionBegan();
            };
            handlers.ended = [weak] {
                if (const auto clicks = weak.lock())
                    clicks->sessionEnded();
            };
        }
        // With clicks turned off both handlers are still empty, which removes the earlier ones.
        button->setSessionHandlers(std::move(handlers));
        return;
    }
    if (m_takesClicks) {
        button->setAction([weak] {
            if (const auto clicks = weak.lock())
                clicks->clickedButton();
        });
        button->setHighlightMask(m_highlightsBy.value_or(button->highlightMask()));
        return;
    }
    button->setAction({});
    // Saved only once: a second pass with clicks off would read the 0 set below and lose the real
    // mask. A mask of 1 is saved, becomes 0, and returns as 1 when clicks are taken again.
    if (!m_highlightsBy)
        m_highlightsBy = button->highlightMask();
    button->setHighlightMask(0);
}

void MenuBarItemClicks::refreshHighlight()
{
    m_system.highlight(m_rules.isOpen);
    std::weak_ptr<MenuBarItemClicks> weak = weak_from_this();
    // The queued pass reads isOpen when it runs, so it applies the state of that moment, not the
    // one at the time of the call.
    Queue::main().async([weak] {
        if (const auto clicks = weak.lock())
            clicks->m_system.highlight(clicks->m_rules.isOpen);
    });
}

void MenuBarItemClicks::clickedButton()
{
    const double now = m_system.now();
    switch (m_rules.stepForClick(now)) {
    case MenuBarClickRules::Step::close:
        dismiss();
        break;
    case MenuBarClickRules::Step::open:
        open();
        break;
    case MenuBarClickRules::Step::none:
    case MenuBarClickRules::Step::endSession:
        break;
    }
}

void MenuBarItemClicks::open()
{
    // The panel is marked open only if the owner reports success. On failure a session is
    // cancelled, so it doesn't stay active without a panel.
    if (m_actions.open()) {
        m_rules.markOpen();
        if (!m_system.usesSessions)
            refreshHighlight();
        return;
    }
    write("the panel didn't open");
    if (m_system.usesSessions)
        m_system.cancelSession();
}

void MenuBarItemClicks::dismiss()
{
    if (!m_rules.isOpen)
        return;
    // The owner's close may call panelDidClose() before returning, which already updates the
    // rules; the second isOpen check then prevents closing them twice.
    m_actions.close();
    const bool mouseDown = m_system.mouseIsDown();
    const double now = m_system.now();
    if (m_rules.isOpen)
        closeRules(mouseDown, now);
}

void MenuBarItemClicks::panelDidOpen()
{
    m_rules.markOpen();
    if (!m_system.usesSessions)
        refreshHighlight();
}

void MenuBarItemClicks::panelDidClose()
{
    const bool mouseDown = m_system.mouseIsDown();
    const double now = m_system.now();
    if (m_rules.isOpen)
        closeRules(mouseDown, now);
}

void MenuBarItemClicks::closeRules(bool mouseWasDown, double now)
{
    // The rules are closed first, so a session end reported during the cancel finds isOpen false
    // and does nothing, and the highlight refresh reads the new state.
    m_rules.markClosed(mouseWasDown, now);
    if (m_system.usesSessions)
        m_system.cancelSession();
    else
        refreshHighlight();
}

void MenuBarItemClicks::sessionBegan()
{
    const double now = m_system.now();
    const bool justClosed = m_rules.ignoresClick(now);
    write(std::string("session began, open ") + text(m_rules.isOpen) + ", just closed "
        + text(justClosed));
    if (m_rules.stepForSessionStart(now) == MenuBarClickRules::Step::endSession) {
        // If the panel had just been closed by a click, dismiss() finds it closed and returns,
        // leaving only the session to cancel.
        m_system.cancelSession();
        dismiss();
        return;
    }
    open();
}

void MenuBarItemClicks::sessionEnded()
{
    const bool inPanel = m_actions.pointerIsInPanel();
    const bool mouseDown = m_system.mouseIsDown();
    write(std::string("session ended, open ") + text(m_rules.isOpen) + ", in panel "
        + text(inPanel) + ", mouse down " + text(mouseDown));
    if (m_rules.stepForSessionEnd(inPanel, mouseDown) == MenuBarClickRules::Step::close)
        dismiss();
}

void MenuBarItemClicks::write(const std::string &line) const
{
    if (m_log)
        m_log(line);
}

} // namespace tarnwick
