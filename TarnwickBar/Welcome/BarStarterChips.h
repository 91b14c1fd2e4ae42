#pragma once

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelMotion.h>
#include <TarnwickBarCore/Settings/BarWelcomeFlow.h>

#include <QAbstractButton>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>

namespace tarnwick {

// A capsule naming a starter set and how many modules it holds here; choosing it replaces the
// picks with the set. It shows a check mark and the accent look while the picks are exactly it.
class BarStarterChip : public QAbstractButton
{
public:
    static constexpr double chipHeight = 28;
    static constexpr double horizontalPadding = 12;
    static constexpr double spacing = 6;
    static constexpr double checkPoints = 10.5;
    static constexpr double textPoints = 12.5;
    static constexpr double borderWidth = 1;
    static constexpr double checkEntryScale = 0.5;

    // The chip between plain (0) and chosen (1).
    struct Look
    {
        QColor ink;
        QColor countInk;
        QColor fill;
        // The chosen edge, clear on a plain chip.
        QColor border;
    };

    BarStarterChip(BarWelcomeStarter starter, std::size_t count, bool chosen, std::function<void()> choose,
        QWidget *parent = nullptr);

    static Look look(double chosen, const BarAppearanceState &appearance);
    // "Essentials, 4 modules".
    static QString accessibilityLabel(BarWelcomeStarter starter, std::size_t count);

    void refresh(std::size_t count, bool chosen);

    BarWelcomeStarter starter() const { return m_starter; }
    std::size_t count() const { return m_count; }
    bool isChosen() const { return m_chosen; }
    // How far the check mark has come in: 0 gone, 1 fully shown.
    double checkProgress() const { return m_chosenProgress.value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    // What is chosen comes from the flow alone.
    void nextCheckState() override { }

private:
    void changed();

    BarWelcomeStarter m_starter;
    std::size_t m_count;
    bool m_chosen;
    BarPanelAnimation m_chosenProgress;
};

// One tab of the group tabs: the group's title and, once a module of it is picked, a badge with
// the count. The tab row draws the selection marker behind it.
class BarWelcomeTab : public QAbstractButton
{
public:
    static constexpr double titlePoints = 12.5;
    static constexpr double badgeSpacing = 6;
    static constexpr double badgePoints = 10.5;
    static constexpr double badgePadding = 4;
    static constexpr double badgeMinimumSide = 16;
    static constexpr double badgeEntryScale = 0.6;

    BarWelcomeTab(BarModuleGroup group, std::size_t count, bool selected, std::function<void()> choose,
        QWidget *parent = nullptr);

    static double badgeWidth(std::size_t count);
    // "Developer" with nothing picked, else "Developer, 2 picked".
    static QString accessibilityLabel(BarModuleGroup group, std::size_t count);

    void refresh(std::size_t count, bool selected);

    BarModuleGroup group() const { return m_group; }
    std::size_t count() const { return m_count; }
    bool isSelected() const { return m_selected; }
    bool showsBadge() const { return m_count >= 1; }
    // While the badge's number rolls to a new count.
    bool isRollingCount() const { return m_number.isRunning(); }
    QColor titleColor(const BarAppearanceState &appearance) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override { }

private:
    BarModuleGroup m_group;
    std::size_t m_count;
    // The count the leaving badge showed, drawn while it shrinks away.
    std::size_t m_badgeCount;
    bool m_selected;
    BarPanelAnimation m_badge;
    BarTextTransition m_number;
};

// The segmented row over the module groups, in display order: it selects whose tiles the grid
// shows, with a raised marker that slides to the selected tab.
class BarWelcomeTabs : public QWidget
{
public:
    static constexpr double padding = 2;
    static constexpr double trackRadius = 10;
    static constexpr double tabHeight = 26;
    static constexpr double markerRadius = 8;
    static constexpr double markerShadowOpacity = 0.12;
    static constexpr double markerShadowRadius = 1.5;
    static constexpr double markerBorder = 0.5;

    using Counts = std::map<BarModuleGroup, std::size_t>;

    BarWelcomeTabs(BarModuleGroup selection, Counts counts, std::function<void(BarModuleGroup)> choose,
        QWidget *parent = nullptr);

    void refresh(BarModuleGroup selection, const Counts &counts);

    BarModuleGroup selection() const { return m_selection; }
    QList<BarWelcomeTab *> tabs() const { return m_tabs; }
    // The marker's frame now, on its way to the selected tab.
    QRectF markerFrame() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF tabFrame(BarModuleGroup group) const;

    BarModuleGroup m_selection;
    QList<BarWelcomeTab *> m_tabs;
    QRectF m_markerFrom;
    BarPanelAnimation m_marker;
};

} // namespace tarnwick
