#pragma once

#include <TarnwickBar/Panels/BarPanelFrame.h>

#include <QRectF>
#include <QWidget>

namespace tarnwick {

// A small battery: the charge 2 inside a rounded outline, with a terminal nub.
class BarBatteryGlyph : public QWidget
{
public:
    static constexpr double bodyWidth = 26;
    static constexpr double bodyHeight = 12;
    static constexpr double chargeInset = 2;
    static constexpr double fullCharge = 22;
    static constexpr double minimumCharge = 1.5;

    BarBatteryGlyph(int percent, bool low = false, QWidget *parent = nullptr);

    // The charge's width: the percent clamped to 0...100, in whole steps of the 22 available,
    // never below a 1.5 sliver.
    static double chargeWidth(int percent);
    static QRectF chargeRect(int percent);
    static QRectF nubRect();
    const BarColor &chargeColor() const;
    void setCharge(int percent, bool low);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_percent;
    bool m_low;
};

// A progress ring of diameter 22 in a 28 × 28 frame, starting at 12 o'clock and running
// clockwise over a faint track of the same colour.
class BarTimerRing : public QWidget
{
public:
    static constexpr double frame = 28;
    static constexpr double diameter = 22;
    static constexpr double lineWidth = 3;
    static constexpr double trackOpacity = 0.2;

    BarTimerRing(double fraction, const BarColor &color = BarPalette::accent(),
        QWidget *parent = nullptr);

    // The fraction drawn: clamped to 0...1; not a number counts as 0.
    static double shownFraction(double fraction);
    // The progress arc's sweep in degrees, clockwise from 12 o'clock.
    static double sweepDegrees(double fraction);

    double fraction() const { return m_fraction; }
    void setFraction(double fraction);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction;
    const BarColor *m_color;
};

// A round tick box: a green disc with a white tick when done, else an empty outline ring.
class BarTickBox : public QWidget
{
public:
    static constexpr double side = 18;
    static constexpr double outlineWidth = 1.5;
    static constexpr double tickPoints = 9;

    explicit BarTickBox(bool done, QWidget *parent = nullptr);

    bool isDone() const { return m_done; }
    void setDone(bool done);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_done;
};

// A 6-high usage bar across the width offered: the used part in the accent fill, or orange
// when hot, over a faint track.
class BarLimitBar : public QWidget
{
public:
    static constexpr double height = 6;

    BarLimitBar(double fraction, bool hot = false, QWidget *parent = nullptr);

    // The used part's width in a bar `width` wide: nothing for no use (or not a number), at least
    // a pill as wide as the bar is high for any use, the whole bar above the limit.
    static double usedWidth(double fraction, double width);
    const BarColor &usedColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction;
    bool m_hot;
};

} // namespace tarnwick
