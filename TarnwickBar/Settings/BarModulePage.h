#pragma once

#include <TarnwickBar/Bar/BarMenuBarStrip.h>
#include <TarnwickBarCore/Items/BarComposerContext.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace tarnwick {

class BarController;
class BarModuleRegistry;
class BarStyleTiles;
class BarSwitch;
class BarTextLabel;

// The settings page of one module: a header card with its square, title, one line about it, its
// menu-bar switch and its item now in a light and a dark mock menu bar; then, when this machine
// can show it, its item styles and its options. While the page is on screen its module is the
// controller's preview module, so its figures are read even while it is off. The page keeps no
// settings of its own: it reads the registry each time and changes it only through it.
class BarModulePage : public QWidget
{
public:
    static constexpr double headerPadding = 14;
    static constexpr double headerSpacing = 12;
    static constexpr double squareSize = 40;
    static constexpr double titlePoints = 15;
    static constexpr double linePoints = 12;
    static constexpr double textSpacing = 1;
    static constexpr double previewTop = 12;
    static constexpr double previewSpacing = 8;
    static constexpr double stripHeight = 34;
    static constexpr double stripBarHeight = 24;

    BarModulePage(BarModuleID id, BarController &controller, QWidget *parent = nullptr);
    ~BarModulePage() override;

    // The page's module becomes the controller's preview module, unless it already is.
    static void beginPreview(BarController &controller, BarModuleID id);
    // The preview module goes back to none, only while it is still the page's module.
    static void endPreview(BarController &controller, BarModuleID id);

    // The line under the title: the blurb, else why this machine cannot show the module.
    static QString lineText(BarModuleID id, const BarModuleAvailability &availability);
    // The item drawn faded beside the module's own: the shown module after it, else the first
    // other shown module, else none.
    static std::optional<BarModuleConfig> neighbour(BarModuleID id, const std::vector<BarModuleConfig> &shown);
    // The module's item as if it were on, in its style, then the faded neighbour.
    static std::vector<BarMenuBarStrip::Item> previewItems(
        BarModuleID id, const BarModuleRegistry &registry, const BarItemComposer::Context &context);

    BarModuleID id() const { return m_id; }
    bool isAvailable() const;
    BarTextLabel *line() const { return m_line; }
    BarSwitch *menuBarSwitch() const { return m_switch; }
    BarMenuBarStrip *lightStrip() const { return m_lightStrip; }
    BarMenuBarStrip *darkStrip() const { return m_darkStrip; }
    QWidget *preview() const { return m_preview; }
    // Null when the module offers one style or this machine cannot show it.
    BarStyleTiles *styleTiles() const { return m_styleTiles; }

    // Everything read again from the registry, the controller and its feeds.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeHeaderCard();
    QWidget *makeHeaderRow();
    QWidget *makePreviewRow();
    void rebuildBody();
    void subscribe();
    void showPreview();

    BarModuleID m_id;
    BarController &m_controller;
    SubscriptionSet m_subscriptions;
    BarTextLabel *m_line = nullptr;
    BarSwitch *m_switch = nullptr;
    QWidget *m_preview = nullptr;
    BarMenuBarStrip *m_lightStrip = nullptr;
    BarMenuBarStrip *m_darkStrip = nullptr;
    std::vector<BarMenuBarStrip::Item> m_previewItems;
    QString m_previewClock;
    // What follows the header card; made again when the module's availability changes.
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    std::optional<bool> m_bodyAvailable;
    BarStyleTiles *m_styleTiles = nullptr;
};

} // namespace tarnwick
