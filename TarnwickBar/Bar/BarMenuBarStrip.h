#pragma once

#include <TarnwickBar/Panels/BarPanelMotion.h>
#include <TarnwickBarCore/Items/BarComposerContext.h>
#include <TarnwickBarCore/Items/BarItemContent.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/TarnwickMotion.h>

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QRegion>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace tarnwick {

// The soft desktop behind the preview strip, in fixed light or dark colours.
struct BarStripWallpaper
{
    struct Glow
    {
        QPointF unitCentre;
        double radius;
    };
    static constexpr Glow warmGlow { { 0.1, 1.2 }, 200 };
    static constexpr Glow coolGlow { { 0.9, -0.2 }, 230 };

    static void paint(QPainter &painter, const QRectF &rect, bool dark);
};

// A small picture of the menu bar's right-hand end: the given items in order and a clock at the
// far right, on a translucent bar over a wallpaper. Its colours come from its own dark flag, so
// a light strip stays light on a dark desktop.
class BarMenuBarStrip : public QWidget
{
public:
    static constexpr double cornerRadius = 8;
    static constexpr double outlineWidth = 0.5;
    static constexpr double hairlineHeight = 0.5;
    static constexpr double rowSpacing = 1;
    static constexpr double rowTrailingPadding = 6;
    static constexpr double itemHeight = 22;
    static constexpr double itemPadding = 6;
    static constexpr double clockPadding = 6;
    static constexpr double clockPoints = 13;
    static constexpr double emptyTextPoints = 11.5;
    static constexpr double emptyTextPadding = 8;
    static constexpr double emptyTextOpacity = 0.5;
    static constexpr double fadedOpacity = 0.38;
    // Where an item that comes or goes starts or ends, about its centre.
    static constexpr double transitionScale = 0.7;
    static constexpr SpringAnimation animation = TarnwickMotion::standard;

    struct Item
    {
        BarItemContent content;
        bool faded = false;

        friend bool operator==(const Item &, const Item &) = default;
    };

    struct Fields
    {
        std::vector<Item> items;
        // None: the desktop's appearance decides.
        std::optional<bool> dark;
        double height = 38;
        double barHeight = 26;
        std::optional<QString> clock;
        std::optional<QString> emptyText;
    };

    // Where everything of the bar's row lands, in the strip's coordinates.
    struct Layout
    {
        std::vector<QRectF> items;
        std::optional<QRectF> clock;
        std::optional<QRectF> emptyText;
        double clockOpacity = 1;
    };

    explicit BarMenuBarStrip(Fields fields, QWidget *parent = nullptr);

    // The abbreviated weekday, one space and the short time: "Sun 9:41 AM". Empty locale and
    // the default calendar are the user's own.
    static QString clockText(
        Date date, const IcuCalendar &calendar = IcuCalendar(), std::string_view locale = {});
    // One unfaded item per config, each composed with the one context.
    static std::vector<Item> items(
        const std::vector<BarModuleConfig> &configs, const BarItemComposer::Context &context);

    static QColor ink(bool dark);
    static QColor barFill(bool dark);
    static QColor edgeColor(bool dark);
    bool isDark() const;

    // The row aligned to the bar's trailing edge; what does not fit runs off its leading edge.
    static Layout layout(const std::vector<Item> &items, const std::vector<double> &itemWidths,
        std::optional<double> clockWidth, std::optional<double> emptyTextWidth, double width,
        double barHeight);
    // The layout at the strip's width, without the items that would run off its leading edge
    // (their frames are empty).
    Layout currentLayout() const;
    // Whether all these items would have room at the strip's width, beside this clock.
    bool fitsWhole(const std::vector<Item> &items, const std::optional<QString> &clock) const;

    void setItems(std::vector<Item> items);
    void setClock(std::optional<QString> clock);
    const Fields &fields() const { return m_fields; }
    // How far the last change of items has come: 0 just changed, 1 settled.
    double transitionProgress() const { return m_progress; }
    // How far the item at the index has appeared: 1 for an item that was there before the change.
    double appearance(std::size_t index) const;
    std::size_t leavingCount() const { return m_leaving.size(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void transitionStepped();
    struct Leaving
    {
        Item item;
        // Distance of its frame from the strip's trailing edge when it left.
        QRectF fromTrailing;
    };

    static double itemWidth(const Item &item);
    static std::vector<double> itemWidths(const std::vector<Item> &items);
    // Repaints what a change of content leaves in place: only the items that changed, when
    // every item keeps its width and no transition runs. False when the row has to move.
    bool repaintInPlace(const std::vector<Item> &items, const std::vector<double> &widths);
    std::optional<double> clockWidth() const;
    std::optional<double> emptyTextWidth() const;
    QRectF fromTrailing(const QRectF &frame) const;
    // The wallpaper, the bar's fill, its hairline and the outline: all that is not an item, a
    // clock or a text, drawn once for each size, appearance and pixel ratio.
    const QImage &backdrop();
    void paintBackdrop(QPainter &painter) const;
    void paintBar(QPainter &painter, const QRectF &bar, const QRegion &dirty) const;
    void paintItem(QPainter &painter, const Item &item, const QRectF &frame, double appear) const;

    Fields m_fields;
    // The items' widths, measured once for each change of items.
    std::vector<double> m_widths;
    QImage m_backdrop;
    bool m_backdropDark = false;
    std::size_t m_keptCount = 0;
    std::vector<QRectF> m_startFrames;
    std::vector<Leaving> m_leaving;
    double m_progress = 1;
    // Runs on the main queue, so a test's virtual time settles it like every other motion.
    BarPanelAnimation m_transition;
};

} // namespace tarnwick
