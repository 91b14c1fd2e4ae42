#pragma once

#include <TarnwickBar/Panels/BarPanelGlass.h>
#include <TarnwickBar/Panels/BarPanelMotion.h>
#include <TarnwickBar/Panels/BarPanelSections.h>
#include <TarnwickBar/Panels/BarPanelStyle.h>
#include <TarnwickBar/Panels/BarPanelText.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>

#include <QMarginsF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QBoxLayout;
class QVBoxLayout;

namespace tarnwick {

// The panel container: a 320-wide column of content inside insets of 10 at the sides, 2 at the
// top and 10 at the bottom, on the panel glass, in ink unless a piece sets its own colour. It
// draws the separators of its sections and footers across its full width.
// A column with no margins or spacing: how a view hosts its panel flush.
QVBoxLayout *bareColumn(QWidget *owner);
// Puts the content in the layout in place of what it held. Shown at once and laid out in this
// same turn: a layout shows what it is given only on a later one, and a frame painted between
// would have the old content gone and the new one missing.
void replaceContent(QBoxLayout &layout, std::vector<QWidget *> content);

class BarPanel : public QWidget
{
public:
    explicit BarPanel(std::vector<QWidget *> content = {}, QWidget *parent = nullptr);

    // Replaces the panel's content.
    void setContent(std::vector<QWidget *> content);
    // A click's change to the content that follows fades in over the quick spring: the panel
    // as it is now is laid over the coming content and fades out. Nothing with reduced motion.
    void fadeNextChange();
    // The picture of the content before the change, while it fades; null otherwise.
    QWidget *changeFade() const { return m_changeFade; }
    // The separators of the sections and footers inside, in the panel's coordinates.
    std::vector<QRectF> hairlines() const;
    // The bottom inset left once a last footer has reached into it.
    static double bottomInset(bool endsWithFoot);

    // The panel's first frame among a view's descendants (the root draws its shadow around it).
    static const BarPanel *find(const QWidget &view);
    // The shadow around this panel on `root`, an ancestor painting the `exposed` part of itself;
    // nothing where the repaint lies wholly inside the panel.
    void paintShadowOn(QWidget &root, const QRegion &exposed) const;

    // As tall as the content needs at the panel's fixed width, wrapped texts included.
    QSize sizeHint() const override;

    // The views Tab stops at, in reading order: top to bottom, those side by side leading to
    // trailing, whatever order they were made in.
    std::vector<QWidget *> tabStops() const;

protected:
    // Tab and Shift+Tab follow the reading order, round the panel, and scroll a list to the view
    // they reach. A section made again comes where it shows, not after every view made before it.
    bool focusNextPrevChild(bool next) override;
    // The window's glass: blurred behind where the compositor offers it.
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QBoxLayout *m_column;
    BarPanelGlassLayer m_glassBehind;
    BarPanelGlassLayer m_frostAlone;
    // Draws the glass's edges and highlight over the content.
    QWidget *m_glassOver;
    QPointer<QWidget> m_changeFade;
};

} // namespace tarnwick
