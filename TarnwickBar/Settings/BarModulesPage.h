#pragma once

#include <TarnwickBar/Panels/BarPanelMotion.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QRect>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;
class QVBoxLayout;

namespace tarnwick {

class BarControlTile;
class BarController;
class BarFootnote;
class BarHeading;
class BarMenuBarStrip;
class BarModuleRegistry;
class BarSettingsRouter;

// A group's grid of tiles: five flexible columns, rows of tile height, in the settings' order.
// A new order moves the tiles to their new cells with the standard spring.
class BarModulesGrid : public QWidget
{
public:
    static constexpr int columns = 5;
    static constexpr double columnMinimum = 60;
    static constexpr double spacing = 10;

    explicit BarModulesGrid(QWidget *parent = nullptr);

    // Each cell's frame for `count` tiles in a grid `width` wide.
    static std::vector<QRect> cells(std::size_t count, int width);

    void setTiles(std::vector<BarControlTile *> tiles);
    const std::vector<BarControlTile *> &tiles() const { return m_tiles; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    std::vector<BarControlTile *> m_tiles;
    std::map<BarControlTile *, QRect> m_from;
    BarPanelAnimation m_motion;
};

// The settings window's Modules page: a card with a live mock of the menu bar, a footnote that
// counts its items, then each group's heading and grid of module tiles. It keeps no settings:
// the tiles change them through the registry, and every publication of the registry, the
// sampler, the family feed, the everyday hub or the controller draws the page again.
class BarModulesPage : public QWidget
{
public:
    static constexpr double cardPadding = 8;
    static constexpr double cardRadius = 12;
    static constexpr double cardShadowOpacity = 0.03;
    static constexpr double cardBorder = 0.5;
    static constexpr double stripHeight = 44;
    static constexpr double stripBarHeight = 26;
    static constexpr std::string_view emptyStripText = "Your modules show here";

    // One group's part of the page.
    struct Section
    {
        BarModuleGroup group;
        // Settings order; no weather without the weather service.
        std::vector<BarModuleConfig> configs;
        // Those that are on and available.
        std::size_t onCount = 0;

        // "2 of 12 on".
        std::string trailing() const;
    };

    // `router` takes the tiles' clicks to the module pages; `clock` dates the live figures.
    BarModulesPage(BarController &controller, BarSettingsRouter &router,
        const Clock &clock = Clock::system(), QWidget *parent = nullptr);
    ~BarModulesPage() override;

    // The sentence under the card for `count` modules in the menu bar. `locale` words the count;
    // empty means the user's.
    static std::string footnote(std::size_t count, std::string_view locale = {});
    // What the card says for accessibility: the shown modules' titles as the locale lists them.
    static std::string cardLabel(const std::vector<BarModuleConfig> &shown, std::string_view locale = {});
    static Section section(BarModuleGroup group, const BarSettings &settings,
        const BarModuleAvailability &availability);

    // Starts a tile drag of `id`: the page's `dragging` becomes it; the caller owns the payload.
    QMimeData *dragItem(BarModuleID id);
    // Sends the settings window to the module's own page.
    void openModulePage(BarModuleID id);
    const std::optional<BarModuleID> &dragging() const { return m_dragging; }

    // Null when the page shows no tile for the module.
    BarControlTile *tile(BarModuleID id) const;
    // A group's tiles in their grid's order.
    std::vector<BarControlTile *> tiles(BarModuleGroup group) const;
    QWidget *card() const { return m_card; }
    BarMenuBarStrip *strip() const { return m_strip; }
    BarHeading *heading(BarModuleGroup group) const;
    const QString &footnoteText() const { return m_footnoteText; }

private:
    struct GroupViews
    {
        BarHeading *heading = nullptr;
        BarModulesGrid *grid = nullptr;
    };

    QWidget *makeCard();
    BarControlTile *tile(const BarModuleConfig &config);
    void startDrag(BarModuleID id);
    void setDragging(std::optional<BarModuleID> dragging);
    void subscribe();
    void refresh();
    void refreshFootnote(std::size_t count);
    void followTilesWithTab();

    BarController &m_controller;
    BarSettingsRouter &m_router;
    const Clock &m_clock;
    std::shared_ptr<BarModuleRegistry> m_registry;
    std::optional<BarModuleID> m_dragging;
    QVBoxLayout *m_layout;
    QWidget *m_card = nullptr;
    BarMenuBarStrip *m_strip = nullptr;
    BarFootnote *m_footnote = nullptr;
    QString m_footnoteText;
    std::map<BarModuleGroup, GroupViews> m_groups;
    std::map<BarModuleID, BarControlTile *> m_tiles;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
