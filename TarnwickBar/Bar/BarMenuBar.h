#pragma once

#include <TarnwickBar/Bar/BarStatusItem.h>

#include <TarnwickBarCore/Items/BarClickRules.h>
#include <TarnwickBarCore/Items/BarComposerContext.h>
#include <TarnwickBarCore/Items/BarItemOrder.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickPlatform/Runtime/Signal.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

class KeepAwakeShare;

// The status items in their order, and the generation number that makes each rebuild's
// autosave names new. Acts on the platform only through its host.
template<typename Item>
class BarItemManager
{
public:
    using ItemPointer = std::shared_ptr<Item>;

    struct Host
    {
        std::function<ItemPointer(BarModuleID, const std::string &autosaveName)> make;
        std::function<void(Item &)> remove;
        std::function<BarItemFrame(BarModuleID, Item &)> frame;
        std::function<std::int64_t()> loadGeneration;
        std::function<void(std::int64_t)> saveGeneration;
        std::function<void()> forgetSavedPlaces;
        std::function<double()> now; // system uptime, seconds
    };

    // Frames are not read this soon after a rebuild: the items are still settling.
    static constexpr double settleTime = 2.0;

    explicit BarItemManager(Host host)
        : m_host(std::move(host))
        , m_generation(m_host.loadGeneration())
    {
    }

    ItemPointer item(BarModuleID id) const;
    std::vector<ItemPointer> statusItems() const;
    const std::vector<BarModuleID> &order() const { return m_order; }
    std::int64_t generation() const { return m_generation; }
    std::optional<double> rebuiltAt() const { return m_rebuiltAt; }

    void rebuild(const std::vector<BarModuleID> &wanted);
    // The order the items show on screen, when it is settled and differs from `order`.
    std::optional<std::vector<BarModuleID>> orderAfterMove() const;
    // A new order of the same items, taken without remaking them.
    void adopt(const std::vector<BarModuleID> &newOrder);

private:
    Host m_host;
    std::vector<std::pair<BarModuleID, ItemPointer>> m_items;
    std::vector<BarModuleID> m_order;
    std::int64_t m_generation;
    std::optional<double> m_rebuiltAt;
};

// Keeps one status item per shown module in the settings' order, redraws them once per burst
// of changes, reads a Ctrl-drag reorder back into the settings and routes clicks to the click
// rules. Main thread only.
class BarMenuBar : public std::enable_shared_from_this<BarMenuBar>
{
    struct Passkey
    {
        explicit Passkey() = default;
    };

public:
    // Subscribes a handler to one source of change.
    using ChangeSource = std::function<Subscription(std::function<void()>)>;

    // What the menu bar follows and acts on; the root controller fills it.
    struct Services
    {
        std::shared_ptr<BarModuleRegistry> registry;
        // Everything an item's content is made from, built once per redraw.
        std::function<BarItemComposer::Context()> itemContext;
        // Changes that only need a redraw: the snapshot, the feeds' states and ticks.
        std::vector<ChangeSource> redrawSources;
        // The everyday state: a change redraws, and re-applies when the hidden set changed.
        ChangeSource everydayChanged;
        // The desktop's increased contrast turning on or off: every item renders anew.
        ChangeSource contrastChanged;
        // Modules the settings show but the bar leaves out for now (eject without drives).
        std::function<bool(BarModuleID)> isHidden;
        // The panel under an item.
        std::function<std::optional<BarModuleID>()> openPanelID;
        std::function<void(BarStatusItem &)> openPanel;
        std::function<void()> closePanel;
        // Carries out a click answer other than `panel` and `nothing`.
        std::function<void(BarClick)> performClick;
        // Files dropped on the shelf item, as URLs; answers whether the shelf took them.
        std::function<bool(const std::vector<std::string> &)> dropOnShelf;
        // The gesture: the alternate key (Alt) and the left mouse button.
        std::function<bool()> alternateKeyHeld;
        std::function<bool()> leftButtonDown;
        std::function<double()> uptime;
        UserDefaults *defaults = nullptr;
        BarStrip *strip = nullptr;
    };

    static constexpr double moveSettleDelay = 0.5;
    static constexpr double longPress = 0.5;
    static constexpr double longPressPoll = 0.04;

    static std::shared_ptr<BarMenuBar> make(Services services);
    BarMenuBar(Passkey, Services services);
    BarMenuBar(const BarMenuBar &) = delete;
    BarMenuBar &operator=(const BarMenuBar &) = delete;

    // Whether a module's item reacts to clicks at all.
    static bool isClickable(BarModuleID id);
    // The keep-awake click: while keep awake shows off, an open-ended session in the mode of the
    // stored session (display when there is none); while it shows on, the session ends. Nothing
    // without a share.
    static void toggleKeepAwake(KeepAwakeShare *share, bool keepAwakeOn);

    void start();
    bool isStarted() const { return !m_subscriptions.empty(); }
    void apply();
    void rebuild(const std::vector<BarModuleID> &wanted);
    void scheduleRedraw();
    void redraw(bool force);
    // The screen's scale changed: redraws when the largest scale differs.
    void screenScaleChanged(double scale);
    // The accessibility display options changed: every painter renders anew.
    void accessibilityDisplayChanged();
    std::vector<std::shared_ptr<BarStatusItem>> statusItems() const;
    std::shared_ptr<BarStatusItem> makeItem(BarModuleID id, const std::string &autosaveName);
    void handleClick(BarStatusItem &item);
    void perform(BarStatusItem &item, bool alternate);
    void itemMoved();
    void readOrderBack();

    BarItemManager<BarStatusItem> &manager();
    double scale() const { return m_scale; }
    std::int64_t imagesGiven() const { return m_imagesGiven; }

private:
    void queueApply();
    BarStrip &strip() const;
    void performAnswer(BarStatusItem &item, BarClick answer);
    void pollLongPress(std::weak_ptr<BarStatusItem> item, double pressStart);
    std::vector<BarModuleID> wantedOrder() const;
    std::set<BarModuleID> hiddenShownModules() const;
    bool ejectHidden() const;

    Services m_services;
    std::unique_ptr<BarItemManager<BarStatusItem>> m_manager;
    SubscriptionSet m_subscriptions;
    bool m_redrawScheduled = false;
    bool m_moveCheckScheduled = false;
    double m_scale;
    std::optional<bool> m_ejectHidden;
    BarSettings m_lastSettings;
    std::int64_t m_imagesGiven = 0;
};


template<typename Item>
typename BarItemManager<Item>::ItemPointer BarItemManager<Item>::item(BarModuleID id) const
{
    for (const auto &[itemID, item] : m_items) {
        if (itemID == id)
            return item;
    }
    return nullptr;
}

template<typename Item>
std::vector<typename BarItemManager<Item>::ItemPointer> BarItemManager<Item>::statusItems() const
{
    std::vector<ItemPointer> items;
    for (const auto &pair : m_items)
        items.push_back(pair.second);
    return items;
}

template<typename Item>
void BarItemManager<Item>::rebuild(const std::vector<BarModuleID> &wanted)
{
    if (wanted == m_order)
        return;
    for (const auto &pair : m_items)
        m_host.remove(*pair.second);
    m_items.clear();
    m_host.forgetSavedPlaces();
    m_generation += 1;
    m_host.saveGeneration(m_generation);
    m_order = wanted;
    std::vector<std::pair<BarModuleID, ItemPointer>> made;
    for (const BarModuleID id : BarItemOrder::creationOrder(wanted))
        made.emplace_back(id, m_host.make(id, BarItemOrder::autosaveName(id, m_generation)));
    m_items.assign(made.rbegin(), made.rend());
    m_rebuiltAt = m_host.now();
}

template<typename Item>
std::optional<std::vector<BarModuleID>> BarItemManager<Item>::orderAfterMove() const
{
    if (m_rebuiltAt && m_host.now() < *m_rebuiltAt + settleTime)
        return std::nullopt;
    std::vector<BarItemFrame> frames;
    for (const auto &[id, item] : m_items)
        frames.push_back(m_host.frame(id, *item));
    auto read = BarItemOrder::orderFromFrames(std::move(frames));
    if (!read || *read == m_order)
        return std::nullopt;
    if (std::set<BarModuleID>(read->begin(), read->end())
        != std::set<BarModuleID>(m_order.begin(), m_order.end()))
        return std::nullopt;
    return read;
}

template<typename Item>
void BarItemManager<Item>::adopt(const std::vector<BarModuleID> &newOrder)
{
    if (newOrder.size() != m_order.size()
        || std::set<BarModuleID>(newOrder.begin(), newOrder.end())
            != std::set<BarModuleID>(m_order.begin(), m_order.end()))
        return;
    std::vector<std::pair<BarModuleID, ItemPointer>> items;
    for (const BarModuleID id : newOrder) {
        if (ItemPointer found = item(id))
            items.emplace_back(id, std::move(found));
    }
    m_items = std::move(items);
    m_order = newOrder;
}

} // namespace tarnwick
