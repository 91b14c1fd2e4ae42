/*
 * Builds the panel card: a fixed-width column of content between the glass the panel paints behind
 * it and a child widget that paints the glass over it. setContent() swaps the content and restores
 * that stacking; fadeNextChange() has to run before it, while the old look can still be captured.
 * At paint time the panel works out hairlines from the sections it finds, and Tab moves the focus
 * around its own stops. The outer shadow falls beyond the card, so paintShadowOn() draws it on an
 * enclosing widget.
 */
#include <TarnwickBar/Panels/BarPanelFrame.h>

#include <TarnwickBar/Bar/BarStatusItem.h>
#include <TarnwickBar/Panels/BarPanelGlass.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/SystemGlass.h>
#include <TarnwickKit/Interface/KitMotion.h>
#include <TarnwickKit/Interface/NestedLoops.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QApplication>
#include <QBoxLayout>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QTextLayout>

#include <algorithm>
#include <functional>
#include <cmath>
#include <utility>

namespace tarnwick {

namespace {

// The panel as it was before a change, laid over the new content and fading out, then gone.
class BarPanelChangeFade final : public QWidget
{
public:
    BarPanelChangeFade(QPixmap before, QWidget *panel)
        : QWidget(panel)
        , m_before(std::move(before))
        , m_shown(1, [this] { faded(); })
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        KitAccessibility::hide(this);
        setGeometry(QRect(QPoint(), m_before.deviceIndependentSize().toSize()));
        show();
        m_shown.animateTo(0, BarPanelCurve::spring(TarnwickMotion::quick));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(m_shown.value());
        painter.drawPixmap(0, 0, m_before);
    }

private:
    // May run while the animation is still going, so only a call that finds it stopped removes the
    // widget. The QPointer in the queued deletion is null if the widget was destroyed first, and
    // deleting null does nothing.
    void faded()
    {
        update();
        if (m_shown.isRunning())
            return;
        hide();
        // Not from inside the animation's own step.
        Queue::main().async([gone = QPointer<QWidget>(this)] { delete gone.data(); });
    }

    QPixmap m_before;
    BarPanelAnimation m_shown;
};

} // namespace

// MARK: - Panel

namespace {

// The glass's edges and highlight lie over the content and take no clicks.
class BarPanelGlassOver final : public QWidget
{
public:
    explicit BarPanelGlassOver(QWidget *parent)
        : QWidget(parent)
        , m_glass(BarPanelMetrics::cornerRadius, &BarPanelGlass::paintOver)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        KitAccessibility::hide(this);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        m_glass.paint(painter, size(), BarPanelStyle::appearance(), event->region());
    }

private:
    BarPanelGlassLayer m_glass;
};

// Depth first, as a list of all the descendants would order them, but done at the first found:
// the root asks for every repaint, and a text editor's document holds many objects.
const BarPanel *firstPanelBelow(const QObject &parent)
{
    for (const QObject *child : parent.children()) {
        if (const auto *panel = dynamic_cast<const BarPanel *>(child))
            return panel;
        if (const BarPanel *panel = firstPanelBelow(*child))
            return panel;
    }
    return nullptr;
}

} // namespace

QVBoxLayout *bareColumn(QWidget *owner)
{
    // This also makes the column the owner's layout, so the owner must not have one yet. Margins
    // and spacing are zeroed because they would otherwise come from the style.
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

void replaceContent(QBoxLayout &layout, std::vector<QWidget *> content)
{
    NestedLoops::emptyLater(&layout);
    for (QWidget *widget : content)
        layout.addWidget(widget);
    const QWidget *owner = layout.parentWidget();
    // An owner not yet visible shows its children when it is shown itself; only a visible one
    // needs the loop below.
    if (!owner || !owner->isVisible())
        return;
    for (QWidget *widget : content) {
        // isHidden() is true of a new widget not shown yet as well as of one hidden on purpose.
        // The explicit flag tells them apart, so a deliberately hidden widget stays hidden.
        if (!(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            widget->show();
    }
    // Lays the new widgets out at once rather than on a later event, so they are not painted at
    // stale sizes.
    layout.activate();
}

BarPanel::BarPanel(std::vector<QWidget *> content, QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
    , m_glassBehind(BarPanelMetrics::cornerRadius, &BarPanelGlass::paintBehind)
    , m_frostAlone(BarPanelMetrics::cornerRadius, &BarPanelGlass::paintFrost)
    , m_glassOver(new BarPanelGlassOver(this))
{
    m_column->setSpacing(0);
    setFixedWidth(BarPanelMetrics::ceiling(BarPanelMetrics::width));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setContent(std::move(content));
}

QSize BarPanel::sizeHint() const
{
    // The panel's height is fixed to this hint, and a layout's own hint measures wrapped texts
    // at the width of their longest line: one line each.
    const int width = minimumWidth();
    if (!hasHeightForWidth())
        return { width, QWidget::sizeHint().height() };
    return { width, heightForWidth(width) };
}

void BarPanel::setContent(std::vector<QWidget *> content)
{
    // back() needs a list that is not empty. A foot as the last widget reduces the bottom margin
    // by footOverhang.
    const bool endsWithFoot = !content.empty() && dynamic_cast<BarPanelFoot *>(content.back());
    m_column->setContentsMargins(BarPanelMetrics::ceiling(BarPanelMetrics::sideInset),
        BarPanelMetrics::ceiling(BarPanelMetrics::topInset), BarPanelMetrics::ceiling(BarPanelMetrics::sideInset),
        BarPanelMetrics::ceiling(bottomInset(endsWithFoot)));
    replaceContent(*m_column, std::move(content));
    // New children stack above older ones, so the glass has to be raised over the content again.
    // The fade goes above both, as its picture already contains the glass.
    m_glassOver->raise();
    if (m_changeFade)
        m_changeFade->raise();
    update();
}

void BarPanel::fadeNextChange()
{
    if (KitMotion::reducesMotion() || !isVisible())
        return;
    // Deleted before grab(), or the old fade would be captured in the new picture.
    delete m_changeFade.data();
    m_changeFade = new BarPanelChangeFade(grab(), this);
}

const BarPanel *BarPanel::find(const QWidget &view)
{
    if (const auto *panel = dynamic_cast<const BarPanel *>(&view))
        return panel;
    return firstPanelBelow(view);
}

// The root must be an ancestor of the panel for mapTo(), and in the middle of its own paint event.
// Nothing is drawn when the exposed region misses the shadow.
void BarPanel::paintShadowOn(QWidget &root, const QRegion &exposed) const
{
    const BarPanelGlass glass(BarPanelMetrics::cornerRadius);
    const QRectF bounds(mapTo(&root, QPoint(0, 0)), QSizeF(size()));
    if (!glass.shadowMeets(exposed, bounds))
        return;
    QPainter painter(&root);
    glass.paintOuterShadow(painter, bounds, BarPanelStyle::appearance());
}

void BarPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The glass is not in the layout, so it has to be sized here.
    m_glassOver->setGeometry(rect());
}

double BarPanel::bottomInset(bool endsWithFoot)
{
    return endsWithFoot ? BarPanelMetrics::bottomInset - BarPanelMetrics::footOverhang
                        : BarPanelMetrics::bottomInset;
}

std::vector<QRectF> BarPanel::hairlines() const
{
    // One device pixel in the widget's units: 0.5 at a ratio of 2.
    const double pixel = 1 / devicePixelRatioF();
    std::vector<QRectF> lines;
    const auto add = [&](const QWidget *section, double drop) {
        if (section->isHidden())
            return;
        const QRectF frame(section->mapTo(this, QPoint(0, 0)), QSizeF(section->size()));
        lines.push_back(BarPanelHairline::line(frame, drop, pixel));
    };
    // The kit's pieces carry no meta-object of their own: find them by their C++ type. Only views
    // hold views, so a text editor's document and its many objects are never walked, as they
    // would be for every key.
    const std::function<void(const QObject &)> walk = [&](const QObject &parent) {
        for (const QObject *object : parent.children()) {
            if (!object->isWidgetType())
                continue;
            const auto *child = static_cast<const QWidget *>(object);
            if (dynamic_cast<const BarPanelModule *>(child))
                add(child, 0);
            else if (dynamic_cast<const BarPanelFoot *>(child))
                add(child, BarPanelMetrics::footHairlineDrop);
            walk(*child);
        }
    };
    walk(*this);
    return lines;
}

std::vector<QWidget *> BarPanel::tabStops() const
{
    return KitAccessibility::readingOrderStops(*this);
}

bool BarPanel::focusNextPrevChild(bool next)
{
    const auto stops = tabStops();
    if (stops.empty())
        return QWidget::focusNextPrevChild(next);
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    const auto current = std::ranges::find(stops, QApplication::focusWidget());
    std::ptrdiff_t index = next ? 0 : count - 1;
    // Adding count - 1 steps back without going negative. With four stops, back from the first is
    // (0 + 3) % 4 = 3 and forward from the last is (3 + 1) % 4 = 0. When the focused widget is not
    // a stop, index keeps its start value: the first stop going forward, the last going back.
    if (current != stops.end())
        index = (current - stops.begin() + (next ? 1 : count - 1)) % count;
    QWidget *target = stops[static_cast<std::size_t>(index)];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // setFocus() does not scroll, so the scroll areas around the target, innermost first, are
    // asked to bring it into view. The walk ends at the panel.
    for (QWidget *above = target->parentWidget(); above && above != this; above = above->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(above))
            area->ensureWidgetVisible(target);
    }
    return true;
}

void BarPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Done on show because the panel may be built before it sits in its final window.
    WindowBlur::of(*window()).addSurface(*this, BarPanelMetrics::cornerRadius);
}

void BarPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Without room around the card the shadow would show only beside its rounded corners.
    BarPanelGlassLayer &behind = BarStatusItem::panelRoom().isNull() ? m_frostAlone : m_glassBehind;
    behind.paint(painter, size(), BarPanelStyle::appearance());
    // Worked out on each paint, so the lines follow sections that moved or were hidden. They lie
    // below the child widgets, which paint after their parent.
    for (const QRectF &line : hairlines())
        BarPanelHairline::paint(painter, line);
}

} // namespace tarnwick
