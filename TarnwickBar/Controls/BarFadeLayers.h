#pragma once

#include <TarnwickBar/Controls/BarPalette.h>

#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace tarnwick {

// Fades that use no graphics effect. The views that fade hold effects of their own (tile presses,
// shadows), and Qt cannot draw one effect inside another: a view on its way out is shown as a
// picture taken as it left, and a view on its way in lies under a cover of the surface behind it
// that thins away. Over a plain surface both look like the view's own opacity changing.

// A picture of a view as it stood when it left, in the view's parent, at an opacity. Clicks pass
// through it.
class BarLeavingPicture : public QWidget
{
public:
    explicit BarLeavingPicture(QWidget &view);

    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    double m_opacity = 1;
};

// Lies over the whole of the view it is given (as its child, above its other children), filled
// with `surface` at `coverage`: 1 hides the view, 0 shows it whole. `surface` must be what lies
// behind the view. Clicks pass through it.
class BarArrivingCover : public QWidget
{
public:
    BarArrivingCover(QWidget &view, BarColor surface);

    double coverage() const { return m_coverage; }
    void setCoverage(double coverage);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    BarColor m_surface;
    double m_coverage = 1;
};

} // namespace tarnwick
