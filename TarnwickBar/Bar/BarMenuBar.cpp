/*
 * Keeps a row of status items in step with the module settings and turns clicks and drags on them
 * into actions. `start` subscribes to the sources of change; those that can alter which items show
 * lead to `apply`, which rebuilds the row when the wanted order differs, and the others lead to a
 * redraw. Items come from `makeItem`, called back by the item manager, and report clicks, moves
 * and removal through callbacks set there. A move goes the other way, from the screen back into
 * the registry. Queued work and callbacks hold weak pointers, so none of them keeps the menu bar
 * alive.
 */
#include <TarnwickBar/Bar/BarMenuBar.h>

#include <TarnwickBarCore/Items/BarItemComposer.h>
#include <TarnwickKit/Documents/KeepAwake.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// Wraps a handler so that it runs while the menu bar lives and does nothing afterwards. The
// wrapper takes arguments of any kind and drops them, so one form fits both plain change callbacks
// and Qt signals that carry a screen.
template<typename Handler>
auto weakly(const std::shared_ptr<BarMenuBar> &menuBar, Handler handler)
{
    return [weak = std::weak_ptr<BarMenuBar>(menuBar), handler = std::move(handler)](auto &&...) {
        if (const auto live = weak.lock())
            handler(*live);
    };
}

Subscription connection(QMetaObject::Connection connected)
{
    return Subscription([connected] { QObject::disconnect(connected); });
}

} // namespace

// The object has to live in a shared pointer, because the callbacks are built on `weak_from_this`
// and `shared_from_this`. Neither yields the object inside the constructor, so subscribing waits
// for `start`.
std::shared_ptr<BarMenuBar> BarMenuBar::make(Services services)
{
    return std::make_shared<BarMenuBar>(Passkey {}, std::move(services));
}

BarMenuBar::BarMenuBar(Passkey, Services services)
    : m_services(std::move(services))
    , m_scale(BarItemPicture::screenScale())
{
}

bool BarMenuBar::isClickable(BarModuleID id)
{
    // Relies on the declared order of the enumeration: a module placed outside the run from
    // `calendar` to `docker` takes no clicks.
    return id >= BarModuleID::calendar && id <= BarModuleID::docker;
}

void BarMenuBar::toggleKeepAwake(KeepAwakeShare *share, bool keepAwakeOn)
{
    if (!share)
        return;
    if (keepAwakeOn) {
        share->end();
        return;
    }
    const auto &session = share->session().value();
    share->start(std::nullopt, session ? session->mode : SharedKeepAwake::Mode::display);
}

// Made on first use. The manager's constructor loads the stored generation at once, so
// `m_services.defaults` must be set by then and must outlive the manager.
BarItemManager<BarStatusItem> &BarMenuBar::manager()
{
    if (m_manager)
        return *m_manager;
    std::weak_ptr<BarMenuBar> weak = weak_from_this();
    UserDefaults *defaults = m_services.defaults;
    BarItemManager<BarStatusItem>::Host host {
        .make = [weak](BarModuleID id, const std::string &name) -> std::shared_ptr<BarStatusItem> {
            const auto live = weak.lock();
            return live ? live->makeItem(id, name) : nullptr;
        },
        .remove = [weak](BarStatusItem &item) {
            // The count is taken before the item goes, so `m_imagesGiven` sums the images of
            // removed items and leaves out those still in the bar.
            if (const auto live = weak.lock())
                live->m_imagesGiven += item.painter().imagesGiven;
            item.remove();
        },
        .frame = [](BarModuleID id, BarStatusItem &item) {
            const QRectF frame = item.button()->screenFrame();
            return BarItemFrame { id, frame.x(), frame.y(), frame.width(), frame.height() };
        },
        .loadGeneration = [defaults]() -> std::int64_t {
            const auto stored = defaults->number(BarItemOrder::generationKey);
            return stored ? static_cast<std::int64_t>(std::llround(*stored)) : 0;
        },
        .saveGeneration = [defaults](std::int64_t generation) {
            defaults->setNumber(BarItemOrder::generationKey, static_cast<double>(generation));
        },
        // The strip keeps no places of its own in the defaults: there is nothing to forget.
        .forgetSavedPlaces = [] { },
        .now = m_services.uptime,
    };
    m_manager = std::make_unique<BarItemManager<BarStatusItem>>(std::move(host));
    return *m_manager;
}

void BarMenuBar::start()
{
    if (isStarted())
        return;
    const auto self = shared_from_this();
    m_lastSettings = m_services.registry->settings();
    m_subscriptions.insert(m_services.registry->subscribeToSettings(
        weakly(self, [](BarMenuBar &menuBar) {
            const BarSettings &settings = menuBar.m_services.registry->settings();
            if (settings == menuBar.m_lastSettings)
                return;
            menuBar.m_lastSettings = settings;
            menuBar.queueApply();
        })));
    m_subscriptions.insert(m_services.registry->subscribeToAvailability(
        weakly(self, [](BarMenuBar &menuBar) { menuBar.queueApply(); })));
    for (const ChangeSource &source : m_services.redrawSources)
        m_subscriptions.insert(source(weakly(self, [](BarMenuBar &menuBar) {
            menuBar.scheduleRedraw();
        })));
    if (m_services.everydayChanged)
        m_subscriptions.insert(m_services.everydayChanged(weakly(self, [](BarMenuBar &menuBar) {
            menuBar.scheduleRedraw();
            // `m_ejectHidden` holds what the last `apply` saw, so an everyday change that leaves
            // eject as it was costs a redraw and no re-apply.
            if (menuBar.m_ejectHidden != menuBar.ejectHidden())
                menuBar.queueApply();
        })));
    if (m_services.contrastChanged)
        m_subscriptions.insert(m_services.contrastChanged(
            weakly(self, [](BarMenuBar &menuBar) { menuBar.accessibilityDisplayChanged(); })));
    const auto followScreens = weakly(self, [](BarMenuBar &menuBar) {
        std::weak_ptr<BarMenuBar> weak = menuBar.weak_from_this();
        Queue::main().async([weak] {
            if (const auto live = weak.lock())
                live->screenScaleChanged(BarItemPicture::screenScale());
        });
    });
    m_subscriptions.insert(connection(
        QObject::connect(qGuiApp, &QGuiApplication::screenAdded, followScreens)));
    m_subscriptions.insert(connection(
        QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, followScreens)));
    apply();
}

// Calls are not merged: two in a row give two `apply` runs. If nothing changed in between, the
// second finds the order already right and just schedules a redraw, which is merged.
void BarMenuBar::queueApply()
{
    std::weak_ptr<BarMenuBar> weak = weak_from_this();
    Queue::main().async([weak] {
        if (const auto live = weak.lock())
            live->apply();
    });
}

bool BarMenuBar::ejectHidden() const
{
    return m_services.isHidden && m_services.isHidden(BarModuleID::eject);
}

std::vector<BarModuleID> BarMenuBar::wantedOrder() const
{
    std::vector<BarModuleID> wanted;
    for (const BarModuleConfig &config : m_services.registry->barModules()) {
        if (!m_services.isHidden || !m_services.isHidden(config.id))
            wanted.push_back(config.id);
    }
    return wanted;
}

void BarMenuBar::apply()
{
    m_ejectHidden = ejectHidden();
    const std::vector<BarModuleID> wanted = wantedOrder();
    if (wanted != manager().order())
        rebuild(wanted);
    scheduleRedraw();
}

void BarMenuBar::rebuild(const std::vector<BarModuleID> &wanted)
{
    // Read before the panel closes, because it decides which panel to reopen below. The old items
    // go in the manager's rebuild, so the panel is closed first and opened again under the new
    // item; if its module left the row, `item` gives null and the panel stays closed.
    const std::optional<BarModuleID> openID
        = m_services.openPanelID ? m_services.openPanelID() : std::nullopt;
    if (m_services.closePanel)
        m_services.closePanel();
    manager().rebuild(wanted);
    redraw(false);
    if (!openID || !m_services.openPanel)
        return;
    if (const auto item = manager().item(*openID))
        m_services.openPanel(*item);
}

void BarMenuBar::scheduleRedraw()
{
    if (m_redrawScheduled)
        return;
    m_redrawScheduled = true;
    std::weak_ptr<BarMenuBar> weak = weak_from_this();
    Queue::main().async([weak] {
        if (const auto live = weak.lock()) {
            // Cleared before drawing, so a change reported during `redraw` queues another one
            // instead of being lost. Three calls before the queue gets here give one redraw.
            live->m_redrawScheduled = false;
            live->redraw(false);
        }
    });
}

void BarMenuBar::redraw(bool force)
{
    const BarItemComposer::Context context = m_services.itemContext();
    for (const auto &item : statusItems()) {
        item->clicks().setTakesClicks(isClickable(item->id()));
        const BarModuleConfig config = m_services.registry->config(item->id());
        item->show(BarItemComposer::compose(config, context), force, m_scale);
    }
}

void BarMenuBar::screenScaleChanged(double scale)
{
    if (scale == m_scale)
        return;
    m_scale = scale;
    redraw(false);
}

// Queued apart from `scheduleRedraw`, whose flag would let a pending unforced redraw swallow this
// forced one.
void BarMenuBar::accessibilityDisplayChanged()
{
    std::weak_ptr<BarMenuBar> weak = weak_from_this();
    Queue::main().async([weak] {
        if (const auto live = weak.lock())
            live->redraw(true);
    });
}

std::vector<std::shared_ptr<BarStatusItem>> BarMenuBar::statusItems() const
{
    return m_manager ? m_manager->statusItems() : std::vector<std::shared_ptr<BarStatusItem>> {};
}

std::shared_ptr<BarStatusItem> BarMenuBar::makeItem(BarModuleID id, const std::string &autosaveName)
{
    auto item = BarStatusItem::make(id, autosaveName, strip());
    std::weak_ptr<BarMenuBar> weak = weak_from_this();
    item->onClick = [weak](BarStatusItem &clicked) {
        if (const auto live = weak.lock())
            live->handleClick(clicked);
    };
    if (id == BarModuleID::shelf && m_services.dropOnShelf)
        item->acceptDrops(m_services.dropOnShelf);
    // A held press resets the stopwatch: its click comes at the press, while the button is down
    // for `handleClick` to time, not at the release.
    if (id == BarModuleID::stopwatch && item->button())
        item->button()->setActsOnPress(true);
    item->onClose = [weak] {
        if (const auto live = weak.lock(); live && live->m_services.closePanel)
            live->m_services.closePanel();
    };
    item->onRemoved = [weak](BarModuleID removed) {
        // Waits for the item's callback to return before touching the settings, since switching
        // the module off can lead to a rebuild that removes items.
        Queue::main().async([weak, removed] {
            if (const auto live = weak.lock())
                live->m_services.registry->setOn(removed, false);
        });
    };
    item->onMoved = [weak] {
        if (const auto live = weak.lock())
            live->itemMoved();
    };
    return item;
}

BarStrip &BarMenuBar::strip() const
{
    return m_services.strip ? *m_services.strip : BarStrip::shared();
}

void BarMenuBar::handleClick(BarStatusItem &item)
{
    if (strip().clickIsSecondary()) {
        performAnswer(item, BarClickRules::secondaryClick(item.id()));
        return;
    }
    // Only the stopwatch, pressed without the alternate key and with the button still down, has to
    // be timed; other clicks are answered at once.
    const bool longPressCan = item.id() == BarModuleID::stopwatch && !m_services.alternateKeyHeld()
        && m_services.leftButtonDown();
    if (!longPressCan) {
        perform(item, m_services.alternateKeyHeld());
        return;
    }
    if (m_services.closePanel)
        m_services.closePanel();
    // The item goes along as a weak pointer: if a rebuild drops it during the press, the press
    // ends without an answer.
    pollLongPress(item.weak_from_this(), m_services.uptime());
}

// Polls until the button comes up or the press has lasted long enough to be a long one.
void BarMenuBar::pollLongPress(std::weak_ptr<BarStatusItem> item, double pressStart)
{
    // Example: a press at 10.0 still down at 10.48 is held 0.48, below 0.5, and is polled again
    // 0.04 later; at 10.52 it counts as long and is answered while the button is down. A release
    // seen at 10.2 gives a plain click.
    const double held = m_services.uptime() - pressStart;
    if (m_services.leftButtonDown() && held < longPress) {
        std::weak_ptr<BarMenuBar> weak = weak_from_this();
        Queue::main().asyncAfter(longPressPoll, [weak, item, pressStart] {
            if (const auto live = weak.lock())
                live->pollLongPress(item, pressStart);
        });
        return;
    }
    if (const auto live = item.lock())
        perform(*live, held >= longPress);
}

void BarMenuBar::perform(BarStatusItem &item, bool alternate)
{
    performAnswer(item, BarClickRules::click(item.id(), alternate));
}

void BarMenuBar::performAnswer(BarStatusItem &item, BarClick answer)
{
    if (answer == BarClick::panel) {
        if (m_services.openPanel)
            m_services.openPanel(item);
        return;
    }
    if (m_services.closePanel)
        m_services.closePanel();
    if (answer != BarClick::nothing && m_services.performClick)
        m_services.performClick(answer);
}

void BarMenuBar::itemMoved()
{
    // The wait runs from the first move of a burst, and further moves within that 0.5 seconds add
    // no check of their own.
    if (m_moveCheckScheduled)
        return;
    m_moveCheckScheduled = true;
    std::weak_ptr<BarMenuBar> weak = weak_from_this();
    Queue::main().asyncAfter(moveSettleDelay, [weak] {
        if (const auto live = weak.lock())
            live->readOrderBack();
    });
}

std::set<BarModuleID> BarMenuBar::hiddenShownModules() const
{
    std::set<BarModuleID> hidden;
    for (const BarModuleConfig &config : m_services.registry->shownModules()) {
        if (m_services.isHidden && m_services.isHidden(config.id))
            hidden.insert(config.id);
    }
    return hidden;
}

void BarMenuBar::readOrderBack()
{
    m_moveCheckScheduled = false;
    const auto order = manager().orderAfterMove();
    if (!order)
        return;
    // Without this, the `apply` queued by the settings change would find an order other than the
    // manager's and rebuild the row the user has just arranged. With it, the items stay as they
    // are and are merely redrawn.
    manager().adopt(*order);
    m_services.registry->applyBarOrder(*order, hiddenShownModules());
}

} // namespace tarnwick
