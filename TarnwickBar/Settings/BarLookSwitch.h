#pragma once

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelMotion.h>
#include <TarnwickBarCore/Settings/BarWelcomeFlow.h>

#include <QAbstractButton>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <functional>

namespace tarnwick {

class BarLabelGlyph;

// One segment of the look switch: the look's title, for the labelled look after the stacked
// "CPU" glyph. The switch draws the pill behind the selected one.
class BarLookSegment : public QAbstractButton
{
public:
    BarLookSegment(BarWelcomeLook look, bool selected, std::function<void()> choose, QWidget *parent = nullptr);

    void setSelected(bool selected);
    BarWelcomeLook look() const { return m_look; }
    bool isSelected() const { return m_selected; }
    QColor titleColor(const BarAppearanceState &appearance) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void nextCheckState() override { }

private:
    double glyphRoom() const;

    BarWelcomeLook m_look;
    bool m_selected;
    BarLabelGlyph *m_glyph = nullptr;
};

// The two-segment switch beside the modules step's title: how the picked items will look,
// "Symbols" or "Labelled". The pill slides to the chosen segment once the flow has the new look.
class BarWelcomeLookSwitch : public QWidget
{
public:
    static constexpr double padding = 2;
    static constexpr double trackRadius = 9;
    static constexpr double segmentHeight = 24;
    static constexpr double segmentPadding = 11;
    static constexpr double glyphSpacing = 6;
    static constexpr double titlePoints = 12;
    static constexpr double pillRadius = 7;
    static constexpr double pillShadowOpacity = 0.12;
    static constexpr double pillShadowRadius = 1.5;
    static constexpr double pillBorder = 0.5;

    BarWelcomeLookSwitch(BarWelcomeLook look, std::function<void(BarWelcomeLook)> choose, QWidget *parent = nullptr);

    void refresh(BarWelcomeLook look);

    BarWelcomeLook look() const { return m_look; }
    QList<BarLookSegment *> segments() const { return m_segments; }
    // The pill's frame now, on its way to the selected segment.
    QRectF pillFrame() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF segmentFrame(BarWelcomeLook look) const;

    BarWelcomeLook m_look;
    QList<BarLookSegment *> m_segments;
    QRectF m_pillFrom;
    BarPanelAnimation m_pill;
};

} // namespace tarnwick
