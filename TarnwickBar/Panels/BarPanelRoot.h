#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QGraphicsEffect>
#include <QPixmap>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tarnwick {

// One entry of the chooser's map: a panel for one module, or for every module of a group.
struct BarPanelRegistration
{
    std::variant<BarModuleID, BarModuleGroup> modules;
    BarPanelFactory make;

    bool matches(BarModuleID id) const;
    // The everyday group is the everyday hub's set of modules; the others are catalogue groups.
    static bool isInGroup(BarModuleID id, BarModuleGroup group);
};

// Which panel fills the window for a module, by its id alone.
namespace BarModulePanel {

enum class Choice {
    // The module's own panel, from the map.
    ownPanel,
    // The standard frame with the module's catalogue title and nothing else.
    titleOnly,
    // The module's own panel does not exist in this program yet: nothing opens.
    none,
};

// The modules that have a panel of their own (the everyday ones share theirs).
bool hasOwnPanel(BarModuleID id);
Choice choice(BarModuleID id);
// The chosen panel; nullptr when the choice is `none`.
BarModulePanelView *make(const BarPanelContext &context);

} // namespace BarModulePanel

// Scales what it is applied to about its top centre, leaving its laid-out size alone. Each frame
// scales one picture of it, taken at the first frame and again only when its size changes: a
// panel over a long text is not drawn anew for every frame of its growing in.
class BarPanelGrowEffect : public QGraphicsEffect
{
public:
    explicit BarPanelGrowEffect(QObject *parent = nullptr);

    double scale() const { return m_scale; }
    void setScale(double scale);
    // The panel's content changed while it grows (a long note's text arrived): the frames after
    // show it.
    void pictureAgain();

protected:
    void draw(QPainter *painter) override;
    void sourceChanged(ChangeFlags flags) override;

private:
    double m_scale = 1;
    QPixmap m_picture;
    QPoint m_pictureOffset;
};

// The whole content of the panel window: the chosen panel inside transparent margins that hold
// its shadow (24 above, 48 at the sides, 84 below), growing in from 96 % when first shown, and
// reporting every change of its laid-out size. Where windows are not composited it has neither
// margins nor shadow and lays an opaque ground under the panel's glass; it follows a compositor
// that starts or stops. Main thread only.
class BarPanelRoot : public QWidget
{
public:
    static constexpr double startScale = 0.96;

    using SizeChanged = std::function<void(QSizeF)>;

    struct Setup
    {
        BarModuleID id;
        SizeChanged sizeChanged;
        BarPanelOwners owners;
        BarPanelActions actions;
        // The desktop's reduce-motion setting: the panel shows at full size at once.
        bool reduceMotion = false;
        BarPanelFeeds feeds = BarPanelFeeds::shared();
    };

    // The panel map: the one place module panels are registered, in the order the chooser tests
    // them. A module panel adds one line to the table in BarPanelRoot.cpp: its module id (or
    // `BarModuleGroup::everyday`, for the panel the everyday modules share) and its factory.
    static const std::vector<BarPanelRegistration> &panelMap();
    // The factory registered for a module; empty when it has none.
    static BarPanelFactory panelFactory(BarModuleID id);
    // The root's size for a panel's size: the panel plus the margins.
    static QSizeF reportedSize(const QSizeF &panel);

    // The root for a module; nullptr when the module's panel does not exist yet, and then
    // nothing opens.
    static BarPanelRoot *make(Setup setup);
    explicit BarPanelRoot(Setup setup);
    ~BarPanelRoot() override;

    BarModuleID id() const { return m_id; }
    // None when the module's panel does not exist yet.
    BarModulePanelView *panel() const { return m_panel; }
    const BarPanelActions &actions() const { return m_actions; }
    bool appeared() const { return m_appeared; }
    double scale() const;
    // Hands the panel fresh inputs; called whenever an owner the root follows changes.
    void reevaluate();
    // The size last handed to `sizeChanged`.
    std::optional<QSizeF> lastReportedSize() const { return m_reported; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // The panel glass's shadow falls into the margins, outside the panel.
    void paintEvent(QPaintEvent *event) override;

private:
    void reportSize();
    void layOutMargins();

    BarModuleID m_id;
    SizeChanged m_sizeChanged;
    BarPanelOwners m_owners;
    BarPanelActions m_actions;
    BarPanelFeeds m_feeds;
    bool m_reduceMotion;
    bool m_appeared = false;
    BarModulePanelView *m_panel = nullptr;
    BarPanelGrowEffect *m_grow = nullptr;
    BarPanelAnimation m_growth;
    bool m_reevaluationQueued = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::optional<QSizeF> m_reported;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
