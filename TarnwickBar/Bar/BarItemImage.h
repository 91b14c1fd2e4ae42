#pragma once

#include <TarnwickBar/Bar/BarItemPainter.h>
#include <TarnwickBar/Controls/BarPalette.h>

#include <QWidget>

#include <optional>

namespace tarnwick {

// How an item image is sized outside the menu bar: magnified by `scale`, else within `fitting`
// wide and `height` high, else at its natural size.
struct BarItemImageSizing
{
    std::optional<double> fitting;
    double height = BarItemPicture::height;
    std::optional<double> scale;

    // The image's frame when its container offers `offered`; the image is stretched to it.
    QSizeF frame(const QSizeF &natural, const QSizeF &offered) const;
};

// A status item drawn outside the menu bar with the status items' own vector drawing. It is a
// template image tinted with `foreground`, unless the item shows a colour swatch.
// (`BarItemImage` is the painter's image record; this is the view that shows one.)
class BarItemImageView : public QWidget
{
public:
    BarItemImageView(BarItemContent content, BarItemImageSizing sizing, QWidget *parent = nullptr);

    const BarItemContent &content() const { return m_content; }
    void setContent(BarItemContent content);
    void setForeground(BarColor foreground);
    void setOpacity(double opacity);

    // The vector picture for the desktop's contrast setting now, with the content's description.
    BarItemImage picture() const;
    bool isTemplate() const { return !m_content.hasSwatch(); }
    QSizeF naturalSize() const;
    const BarItemImageSizing &sizing() const { return m_sizing; }
    void setSizing(BarItemImageSizing sizing);

    // Draws the picture into `frame`: tinted with `foreground` when it is a template.
    static void draw(QPainter &painter, const BarItemImage &picture, const QRectF &frame,
        const std::optional<QColor> &tint);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BarItemContent m_content;
    BarItemImageSizing m_sizing;
    BarColor m_foreground = BarPalette::ink();
    double m_opacity = 1;
};

} // namespace tarnwick
