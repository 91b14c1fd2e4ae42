#pragma once

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Panels/BarPanelMotion.h>
#include <TarnwickBarCore/Items/BarComposerContext.h>
#include <TarnwickBarCore/Items/BarItemContent.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickKit/Foundation/TarnwickMotion.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <QAbstractButton>
#include <QMargins>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarController;

// A style tile's short title and one-line description; the overview and AI usage modules word
// some styles their own way.
std::string_view tileTitle(BarItemStyle style, BarModuleID id);
std::string_view tileDetail(BarItemStyle style, BarModuleID id);

// One item style of a module: a live preview of the item in that style over its title and
// description, on a rounded tile that carries a check mark while it is the module's style.
class BarStyleTile : public QAbstractButton
{
public:
    static constexpr double tileHeight = 98;
    static constexpr double padding = 10;
    static constexpr double cornerRadius = 16;
    static constexpr double previewFitting = 98;
    static constexpr double previewItemHeight = 22;
    static constexpr double previewWellHeight = 28;
    static constexpr double previewWellRadius = 8;
    static constexpr double titlePoints = 12.5;
    static constexpr double detailPoints = 11;
    static constexpr double detailTop = 1;
    static constexpr int detailMaxLines = 2;
    static constexpr double selectedBorder = 1.5;
    static constexpr double plainBorder = 0.5;
    static constexpr double markDiameter = 16;
    static constexpr double markRing = 2;
    static constexpr double markPoints = 8;
    // How far the mark stands out past the tile's top trailing corner, right and up.
    static constexpr double markOverhang = 5;
    static constexpr double markStartScale = 0.5;
    static constexpr double selectedShadowOpacity = 0.16;
    static constexpr double plainShadowOpacity = 0.04;
    static constexpr double selectedShadowRadius = 8;
    static constexpr double selectedShadowDrop = 6;
    static constexpr double plainShadowRadius = 1;
    static constexpr double plainShadowDrop = 1;
    // Room around the tile's shape for the selected tile's glow (its blur and its drop below, and a
    // pixel for its smoothed edge) and for the mark over its top right corner, so neither is cut
    // square at the widget's edge. Only below is it more than the grid's spacing: the tile
    // underneath, made later, lies over it.
    static constexpr int glowReach = static_cast<int>(selectedShadowRadius) + 1;
    static constexpr QMargins bleed { glowReach, static_cast<int>(markOverhang), glowReach,
        glowReach + static_cast<int>(selectedShadowDrop) };
    static constexpr SpringAnimation animation = TarnwickMotion::standard;

    // How the tile is drawn, from 0 (not selected) to 1 (selected).
    struct Look
    {
        QColor border;
        double borderWidth = plainBorder;
        BarShadow shadow;
        // The check mark's opacity and its scale about its centre.
        double markOpacity = 0;
        double markScale = markStartScale;
    };

    BarStyleTile(BarItemStyle style, BarModuleID id, BarItemContent preview, bool selected,
        std::function<void()> choose, QWidget *parent = nullptr);

    static Look look(double selected, const BarAppearanceState &appearance);
    // The description cut to at most two lines of `width`, the last one elided.
    static std::vector<QString> detailLines(const QString &detail, double width);

    BarItemStyle style() const { return m_style; }
    bool isSelected() const { return m_selected; }
    // 0 to 1 while the selection springs to its new state.
    double selectedProgress() const { return m_selection.value(); }
    const BarItemContent &preview() const { return m_preview; }
    QString title() const;
    QString detail() const;

    void setPreview(BarItemContent preview);
    // Springs the border, shadow and mark to the new state; nothing when unchanged.
    void setSelected(bool selected);

    // The tile's shape within the widget, which is larger by `bleed` on every side.
    QRectF tileRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
    // The checked state mirrors the selection, which only the binding's owner changes.
    void nextCheckState() override { }

private:
    void paintPreview(QPainter &painter, const QRectF &content) const;
    void paintTexts(QPainter &painter, const QRectF &content) const;
    void paintMark(QPainter &painter, const Look &look) const;

    BarItemStyle m_style;
    BarModuleID m_id;
    BarItemContent m_preview;
    bool m_selected;
    BarPanelAnimation m_selection;
};

// The "Show as" grid of a module's page: one tile per offered style, in catalogue order, five
// columns whatever their number. Choosing a tile writes the selection binding; the previews
// follow the controller's live figures.
class BarStyleTiles : public QWidget
{
public:
    static constexpr int columns = 5;
    static constexpr double minimumColumnWidth = 60;
    static constexpr double spacing = 10;
    // Room for the first row's marks and the glows of the outer tiles.
    static constexpr QMargins margins = BarStyleTile::bleed;

    BarStyleTiles(BarModuleID id, BarBinding<BarItemStyle> selection, BarController &controller,
        QWidget *parent = nullptr);

    // The tile shapes for `count` tiles in a grid of `width`, row by row.
    static std::vector<QRectF> cellFrames(std::size_t count, double width);

    const std::vector<BarStyleTile *> &tiles() const { return m_tiles; }
    // The previews composed again with the live figures, and the selection read again.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeTiles();
    BarItemContent previewContent(BarItemStyle style, const BarItemComposer::Context &context) const;

    BarModuleID m_id;
    BarBinding<BarItemStyle> m_selection;
    BarController &m_controller;
    std::vector<BarStyleTile *> m_tiles;
    Subscription m_snapshots;
};

} // namespace tarnwick
