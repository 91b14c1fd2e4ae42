#pragma once

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelMotion.h>
#include <TarnwickBarCore/Items/BarComposerContext.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class BarItemImageView;

// The desktop picture behind the welcome's mock menu bar: it covers the space, keeps its aspect
// ratio, is centred across and shows its top edge, as the real menu bar lies over the desktop.
namespace BarWelcomeBackdrop {

// Where the picture of `pictureSize` pixels is drawn in a space of `offered`.
QRectF drawnFrame(const QSizeF &offered, const QSize &pictureSize);
// Draws nothing for a null picture; never clips.
void paint(QPainter &painter, const QRectF &space, const QImage &picture);

} // namespace BarWelcomeBackdrop

// The live mock of the menu bar at the top of the modules step: this program's own bar as it sits
// on the desktop, the items it will get right-aligned in order with their figures and a clock, on
// a frosted band over the desktop picture, with no application's menus before them. The item
// added last is marked. It only reads what it is given.
class BarWelcomeModulesBar : public QWidget
{
public:
    static constexpr double previewHeight = 56;
    static constexpr double bandHeight = 26;
    static constexpr double bandBlurRadius = 14;
    static constexpr double hairlineHeight = 0.5;
    static constexpr double cornerRadius = 12;
    static constexpr double borderWidth = 0.5;
    static constexpr double stripPadding = 8;
    static constexpr double itemsLeadingPadding = 12;
    static constexpr double itemSpacing = 1;
    static constexpr double itemPadding = 6;
    static constexpr double itemHeight = 22;
    static constexpr double markRadius = 5;
    static constexpr double clockPoints = 12;
    static constexpr double clockLeadingPadding = 8;
    static constexpr double emptyTextPoints = 11.5;
    static constexpr double emptyTextOpacity = 0.5;
    static constexpr double itemEntryScale = 0.6;

    struct Fields
    {
        std::vector<BarModuleConfig> configs;
        std::optional<BarModuleID> lit;
        BarItemComposer::Context context;
        // Null when there is no desktop picture.
        QImage picture;
    };

    // The widths of what the strip holds, measured once per rebuild.
    struct StripContent
    {
        std::vector<double> itemWidths;
        double clockWidth = 0;
        double emptyTextWidth = 0;
    };

    // Where the strip's parts land, in the preview's coordinates.
    struct StripLayout
    {
        // The items' frames (padding included), trailing-aligned; leading ones may lie before
        // `itemsClip` and are cut off there.
        std::vector<QRectF> items;
        QRectF itemsClip;
        std::optional<QRectF> emptyText;
        QRectF clock;
    };

    struct Colors
    {
        QColor bandTint;
        QColor hairline;
        QColor border;
        QColor foreground;
    };

    explicit BarWelcomeModulesBar(Fields fields, QWidget *parent = nullptr);
    ~BarWelcomeModulesBar() override;

    static QString accessibilityLabel(const std::vector<BarModuleConfig> &configs);
    static StripLayout stripLayout(const StripContent &content, double width);
    static Colors colors(const BarAppearanceState &appearance);
    static const BarColor &foreground();
    static QString emptyText();

    void setFields(Fields fields);
    const Fields &fields() const { return m_fields; }
    // Where the strip's parts land once the present motion has settled.
    StripLayout currentLayout() const;
    // The item views, in config order.
    std::vector<BarItemImageView *> itemViews() const;
    // How far the item at `index` has come in, from 0 to 1.
    double appearance(std::size_t index) const;
    // Where the item at `index` stands now (padding included, before its entry scale), in the
    // preview's coordinates: between its old and new place while the row moves.
    QRectF itemFrame(std::size_t index) const;
    // The lit item's index, while its mark shows.
    std::optional<std::size_t> markedIndex() const;
    // How strongly the mark behind the item at `index` shows, from 0 to 1.
    double markOpacity(std::size_t index) const;
    // The views of items taken away that are still fading out, oldest first.
    std::vector<BarItemImageView *> leavingViews() const;
    // How much of the leaving item at `index` is still there, from 1 down to 0.
    double leavingAppearance(std::size_t index) const;
    // How far the empty bar's text has faded in, from 0 to 1.
    double emptyTextAppearance() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // One config's item: shown while the config is in `configs`, then leaving until it has faded.
    struct Item;

    StripContent measure() const;
    std::unique_ptr<Item> makeItem(const BarModuleConfig &config, double presence);
    void rebuildItems();
    void refreshContents();
    void replaceItems(std::vector<std::unique_ptr<Item>> kept);
    void markLit();
    QRectF shownFrame(std::size_t index, const StripLayout &target) const;
    QRectF shownClip(const StripLayout &target) const;
    StripLayout shownLayout() const;
    void layoutItems();
    void pruneLeaving();
    void paintMarks(QPainter &painter) const;
    const QImage &blurredPicture();
    void paintStrip(QPainter &painter, const StripLayout &layout, const Colors &colours) const;

    Fields m_fields;
    QWidget *m_itemsClip;
    StripContent m_measured;
    // In config order.
    std::vector<std::unique_ptr<Item>> m_items;
    std::vector<std::unique_ptr<Item>> m_leaving;
    // From where the row stood at the last change of configs (0) to its new layout (1).
    BarPanelAnimation m_move;
    QRectF m_clipFrom;
    BarPanelAnimation m_empty;
    // Where the empty bar's text stood before the first item came, to fade out there.
    QRectF m_emptyFrame;
    WorkItemHandle m_pruning;
    QImage m_blurred;
    QSize m_blurredFor;
};

} // namespace tarnwick
