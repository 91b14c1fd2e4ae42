/*
 * Draws one module's tile and carries its clicks and drags to the registry and to the callbacks
 * its page supplies. The tile's State decides its look: setState animates a change between shown
 * and not shown, and applyState hands the rest to the face, switch, circle, chip and fade. The
 * face paints from the tile's two progress values, so it holds a reference to the tile that is its
 * parent. The switch does not flip itself: toggle asks the registry, and the answer comes back
 * through setState. In a drag, the tile being entered checks the payload and moves the dragged
 * module at once, so the drop only clears the shared dragging value.
 */
#include <TarnwickBar/Settings/BarModuleTile.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Settings/BarSettingsPageActions.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/KitMotion.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <utility>

namespace tarnwick {

namespace {

int whole(double points)
{
    // Rounds up, so a fractional size is not cut short: 33.5 gives 34, while 28 stays 28.
    return static_cast<int>(std::ceil(points));
}

QColor mixed(const QColor &from, const QColor &to, double share)
{
    // A straight blend of each channel, alpha included: an alpha going from 0.2 to 0.6 is 0.3 at a
    // share of 0.25.
    const auto mix = [share](float a, float b) { return a + (b - a) * static_cast<float>(share); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
        mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

// The title's font: 12 points, shrunk as far as 75% to fit on its line.
QFont fittedTitleFont(const QString &title, bool shown, double width)
{
    const QFont::Weight weight = shown ? QFont::DemiBold : QFont::Medium;
    QFont font = BarPainting::systemFont(BarControlTile::titlePoints, weight);
    const double natural = QFontMetricsF(font).horizontalAdvance(title);
    // The second test covers a title with no width, which must not reach the division by natural
    // below.
    if (natural <= width || natural <= 0)
        return font;
    // Glyph advances do not shrink in proportion at small sizes: step down until the title fits.
    constexpr double step = 0.01;
    // A title 100 wide in a space of 80 starts at scale 0.8, or 9.6 points; if it still measures
    // too wide there, the next try is 0.79.
    double scale = std::max(BarControlTile::titleMinimumScale, width / natural);
    font = BarPainting::systemFont(BarControlTile::titlePoints * scale, weight);
    // The floor is tested before stepping, so the scale does not drop below titleMinimumScale, 8.4
    // points for a 12-point title. A title too wide even then leaves here too wide, and paintTitle
    // leaves the rest to drawElided.
    while (QFontMetricsF(font).horizontalAdvance(title) > width && scale - step >= BarControlTile::titleMinimumScale) {
        scale -= step;
        font = BarPainting::systemFont(BarControlTile::titlePoints * scale, weight);
    }
    return font;
}

// The tile's card: the button that opens the module's page and starts a drag.
class BarControlTileFace : public QAbstractButton
{
public:
    BarControlTileFace(const BarControlTile &tile, std::function<void()> startDrag, QWidget *parent)
        : QAbstractButton(parent), m_tile(tile), m_startDrag(std::move(startDrag))
    {
        // Handed over as a function, so the reduced-motion setting can be read when it is needed
        // instead of being fixed when the tile is made.
        new BarTilePressEffect(this, [] { return KitMotion::reducesMotion(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto appearance = BarPainting::appearance();
        const double shown = m_tile.shownProgress();
        const QRectF card(rect());
        const auto shape = BarPainting::roundedRect(card, BarControlTile::cornerRadius);
        // Fill and shadow both follow the animated progress, not the on/off state: halfway
        // through, the shadow's opacity is 0.04 × 0.5 = 0.02, and at 0 it has none.
        BarPainting::fillShape(painter, shape,
            mixed(BarPalette::tileOff().color(appearance), BarPalette::tileOn().color(appearance), shown),
            BarShadow { QColor::fromRgbF(0, 0, 0, static_cast<float>(BarControlTile::shadowOpacity * shown)),
                1, 0, 1 });
        // The wash goes over the fill but under the border and title, so hovering leaves those two
        // colours as they are.
        if (m_tile.hoverProgress() > 0) {
            QColor wash = BarPalette::ink().color(appearance);
            wash.setAlphaF(static_cast<float>(BarControlTile::hoverWashOpacity * m_tile.hoverProgress()));
            BarPainting::fillShape(painter, shape, wash);
        }
        BarPainting::strokeInside(painter, card, BarControlTile::cornerRadius,
            mixed(BarPalette::tileEdgeOff().color(appearance), BarPalette::tileEdgeOn().color(appearance),
                shown),
            BarControlTile::borderWidth);
        paintTitle(painter, appearance);
    }

    bool hitButton(const QPoint &position) const override
    {
        // The corners outside the rounded card do not count as the button, so a press there
        // neither opens the page nor starts a drag.
        return BarPainting::roundedRect(QRectF(rect()), BarControlTile::cornerRadius).contains(position);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressedAt = event->position();
        QAbstractButton::mousePressEvent(event);
    }

    // Past the drag distance the press becomes a drag and no longer clicks.
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // A move event carries no button of its own, so the held buttons are tested. The distance
        // is the sum of both directions: 6 across and 5 down count as 11.
        if (m_pressedAt && (event->buttons() & Qt::LeftButton)
            && (event->position() - *m_pressedAt).manhattanLength() >= QApplication::startDragDistance()) {
            // The start point is forgotten before the drag runs, so a further move cannot start a
            // second one. With the button no longer down, a release does not click. setDown sends
            // no signal, so released is emitted by hand for whatever follows the press.
            m_pressedAt.reset();
            setDown(false);
            Q_EMIT released();
            if (m_startDrag)
                m_startDrag();
            // Nothing of the face is touched once startDrag returns: the page's drag runs a nested
            // event loop, and the page may be gone by the time it ends.
            return;
        }
        QAbstractButton::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        m_pressedAt.reset();
        QAbstractButton::mouseReleaseEvent(event);
    }

private:
    void paintTitle(QPainter &painter, const BarAppearanceState &appearance)
    {
        const bool shown = m_tile.isShown();
        const double padding = BarControlTile::padding;
        const double width = std::max(0.0, this->width() - 2 * padding);
        const QString title = m_tile.title();
        const QFont font = fittedTitleFont(title, shown, width);
        const QFontMetricsF metrics(font);
        // The line hangs from the tile's bottom edge: in a tile 100 high with padding 10, a text
        // 15 high starts at 75.
        const QRectF line(padding, height() - padding - metrics.height(), width, metrics.height());
        painter.setFont(font);
        painter.setPen((shown ? BarPalette::ink() : BarPalette::softInk()).color(appearance));
        PaintedTexts::drawElided(painter, line, Qt::AlignLeft | Qt::AlignVCenter, title, PaintedText::Fit::oneLine);
    }

    const BarControlTile &m_tile;
    std::function<void()> m_startDrag;
    std::optional<QPointF> m_pressedAt;
};

// The round switch in the tile's top-leading corner; it fades while pressed.
class BarTileSwitch : public QAbstractButton
{
public:
    explicit BarTileSwitch(QWidget *parent) : QAbstractButton(parent), m_fade(new QGraphicsOpacityEffect(this))
    {
        setCheckable(true);
        // With a 28-point circle and 10 points of padding the widget is 48 square. It sits at the
        // tile's corner, so the padding is what sets the circle in from the edges.
        setFixedSize(whole(BarControlTile::switchSize + 2 * BarControlTile::switchPadding),
            whole(BarControlTile::switchSize + 2 * BarControlTile::switchPadding));
        setGraphicsEffect(m_fade);
        // The effect is on only while pressed; at rest the switch is drawn directly, without the
        // detour through an effect.
        m_fade->setEnabled(false);
        connect(this, &QAbstractButton::pressed, this, [this] { fade(true); });
        connect(this, &QAbstractButton::released, this, [this] { fade(false); });
    }

protected:
    // Empty because the circle, a child widget laid over the switch, draws everything there is to
    // see.
    void paintEvent(QPaintEvent *) override { }

    bool hitButton(const QPoint &position) const override
    {
        // Only the 28-point square under the circle reacts; the padding around it is not part of
        // the switch.
        const double inset = BarControlTile::switchPadding;
        return QRectF(rect()).adjusted(inset, inset, -inset, -inset).contains(position);
    }

    // The face shows the registry's answer, never a guess made by the click.
    void nextCheckState() override { }

private:
    void fade(bool pressed)
    {
        m_fade->setOpacity(BarPressFade::opacity(pressed));
        m_fade->setEnabled(pressed);
    }

    QGraphicsOpacityEffect *m_fade;
};

} // namespace

// --- The drop handler

BarModuleDrop::BarModuleDrop(BarModuleID target, BarBinding<std::optional<BarModuleID>> dragging,
    std::shared_ptr<BarModuleRegistry> registry)
    : m_target(target), m_dragging(std::move(dragging)), m_registry(std::move(registry))
{
}

QMimeData *BarModuleDrop::payload(BarModuleID id)
{
    // The caller owns the result. The page passes it to a QDrag, which takes it over.
    auto *mime = new QMimeData;
    const auto raw = QByteArray::fromStdString(std::string(toString(id)));
    mime->setData(QString::fromLatin1(mimeType), raw);
    mime->setText(QString::fromLatin1(raw));
    return mime;
}

std::optional<BarModuleID> BarModuleDrop::draggedModule(const QMimeData &mime)
{
    const QString type = QString::fromLatin1(mimeType);
    // Only the private type is looked at, so plain text that happens to spell a module's raw value
    // names no module.
    if (!mime.hasFormat(type))
        return std::nullopt;
    return fromString<BarModuleID>(mime.data(type).toStdString());
}

bool BarModuleDrop::validateDrop(const QMimeData &mime) const
{
    // The first test is needed: without a drag both sides would be empty, and two empty optionals
    // compare equal.
    const auto dragging = m_dragging.get();
    return dragging && draggedModule(mime) == dragging;
}

void BarModuleDrop::dropEntered()
{
    const auto dragging = m_dragging.get();
    // The dragged tile can itself come under the pointer once the order has changed; entering it
    // must not ask for another move.
    if (!dragging || *dragging == m_target)
        return;
    moveAnimated(*dragging);
}

bool BarModuleDrop::performDrop(const QMimeData &mime)
{
    if (!validateDrop(mime))
        return false;
    // Clearing the value through the binding reaches the page's setDragging, which ends the fading
    // of the dragged tile.
    m_dragging.set(std::nullopt);
    return true;
}

void BarModuleDrop::moveAnimated(BarModuleID dragged)
{
    m_registry->moveModule(dragged, m_target);
}

// --- The tile

BarControlTile::BarControlTile(State state, BarItemContent content, BarModuleDrop drop, Actions actions,
    std::shared_ptr<BarModuleRegistry> registry, QWidget *parent)
    : QWidget(parent)
    , m_state(std::move(state))
    , m_drop(std::move(drop))
    , m_actions(std::move(actions))
    , m_registry(std::move(registry))
    , m_shownLook(isShown(m_state) ? 1 : 0, [this] { m_face->update(); })
    , m_hoverWash(0, [this] { m_face->update(); })
    , m_fade(new QGraphicsOpacityEffect(this))
{
    setAcceptDrops(true);
    setGraphicsEffect(m_fade);
    // The callbacks of both animations use m_face without a null check, so the face must exist
    // before either animation can run.
    m_face = new BarControlTileFace(*this, [this] { BarSettingsPageActions::run(m_actions.startDrag); }, this);
    connect(m_face, &QAbstractButton::clicked, this, [this] { BarSettingsPageActions::run(m_actions.openModulePage); });
    KitAccessibility::setLabel(m_face, title() + QStringLiteral(" settings"));

    m_chip = new BarItemChip(std::move(content), !isShown(), chipHeight, m_face);
    m_grip = new BarGrip(m_face);
    // Presses on the grip pass through to the face, which is what starts the drag.
    m_grip->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Made after the face, so it lies above it and gets the mouse first. Being the tile's child
    // and not the face's, it can be pressed without pressing the face.
    m_switch = new BarTileSwitch(this);
    KitAccessibility::setTrait(m_switch, AccessibleTrait::toggle);
    KitAccessibility::setLabel(m_switch, title());
    m_circle = new BarToggleCircle(info(m_state.config.id).symbol, isShown(), switchSize, BarPalette::accent(), m_switch);
    m_circle->setAttribute(Qt::WA_TransparentForMouseEvents);
    KitAccessibility::hide(m_circle);
    // The same square that the switch's hitButton accepts; the two must change together.
    m_circle->setGeometry(whole(switchPadding), whole(switchPadding), whole(switchSize), whole(switchSize));
    connect(m_switch, &QAbstractButton::clicked, this, [this] { toggle(); });

    setMinimumHeight(whole(tileHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Comes last because it uses the face, switch, circle and chip made above.
    applyState();
}

QString BarControlTile::switchHelp(const QString &title, bool shown)
{
    return shown ? QStringLiteral("Take ") + title + QStringLiteral(" out of the menu bar")
                 : QStringLiteral("Put ") + title + QStringLiteral(" in the menu bar");
}

double BarControlTile::opacity(const State &state)
{
    // The two reasons do not add up: an unavailable tile being dragged is still at 0.5, not 0.25.
    return state.available && !state.dragging ? 1 : fadedOpacity;
}

QString BarControlTile::title() const
{
    return fromUTF8(info(m_state.config.id).title);
}

void BarControlTile::setState(State state)
{
    // The page sets the state on every refresh, so an unchanged one stops here before any widget
    // is touched.
    if (state == m_state)
        return;
    // Read before m_state is replaced. Switching on a module this computer cannot show changes the
    // settings but not isShown, so nothing animates.
    const bool wasShown = isShown();
    m_state = std::move(state);
    if (isShown() != wasShown)
        m_shownLook.animateTo(isShown() ? 1 : 0, BarPanelCurve::spring(TarnwickMotion::standard));
    applyState();
}

void BarControlTile::setContent(BarItemContent content)
{
    m_chip->setContent(std::move(content));
    // The chip's width follows its content, so the pieces are laid out again.
    layoutPieces();
}

void BarControlTile::toggle()
{
    // Asks for the opposite of what is shown and leaves m_state alone until the registry's change
    // arrives.
    m_registry->setOn(m_state.config.id, !isShown());
}

void BarControlTile::applyState()
{
    const bool shown = isShown();
    const auto &module = info(m_state.config.id);
    m_face->setToolTip(fromUTF8(m_state.reason.value_or(module.summary)));
    m_switch->setToolTip(switchHelp(title(), shown));
    // The switch's checked state is set here and not by a click. setChecked does not emit clicked,
    // so this cannot lead back into toggle.
    m_switch->setChecked(shown);
    KitAccessibility::setValue(m_switch, shown ? QStringLiteral("On") : QStringLiteral("Off"));
    m_switch->setEnabled(m_state.available);
    m_circle->setOn(shown, TarnwickMotion::quick);
    m_chip->setDimmed(!shown, TarnwickMotion::standard);
    const double faded = opacity(m_state);
    m_fade->setOpacity(faded);
    m_fade->setEnabled(faded < 1);
    m_face->update();
}

void BarControlTile::setHovering(bool hovering)
{
    m_hoverWash.animateTo(hovering ? 1 : 0, BarPanelCurve::spring(TarnwickMotion::quick));
}

QSize BarControlTile::sizeHint() const
{
    // Chip and title are left out of the width, 2 × 10 + 28 = 48: they shrink to the tile and do
    // not widen it.
    return { whole(2 * padding + switchSize), whole(tileHeight) };
}

QSize BarControlTile::minimumSizeHint() const
{
    return sizeHint();
}

void BarControlTile::resizeEvent(QResizeEvent *)
{
    layoutPieces();
}

void BarControlTile::layoutPieces()
{
    m_face->setGeometry(rect());
    m_switch->move(0, 0);
    const QSize chip = m_chip->sizeHint();
    // The chip keeps its own width until it would cross the padding: a tile 160 wide allows it
    // 140. Its top is 10 + 28 + 9 = 47, just below the switch row.
    const int chipWidth = std::min(chip.width(), std::max(0, width() - 2 * whole(padding)));
    m_chip->setGeometry(whole(padding), whole(padding + switchRowHeight + chipSpacing), chipWidth, whole(chipHeight));
    const QSize grip = m_grip->sizeHint();
    m_grip->setGeometry(width() - whole(gripTrailing) - grip.width(), whole(gripTop), grip.width(), grip.height());
}

void BarControlTile::enterEvent(QEnterEvent *)
{
    setHovering(true);
}

void BarControlTile::leaveEvent(QEvent *)
{
    setHovering(false);
}

void BarControlTile::dragEnterEvent(QDragEnterEvent *event)
{
    if (!m_drop.validateDrop(*event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(m_drop.dropUpdated());
    event->accept();
    // The event is answered first, since this call changes the registry and can rearrange the
    // tiles, this one included.
    m_drop.dropEntered();
}

void BarControlTile::dragMoveEvent(QDragMoveEvent *event)
{
    // Checked again on each move because dragging may have changed since the entry. The order
    // changes only on entry, so resting over a tile does not move the module again.
    if (!m_drop.validateDrop(*event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(m_drop.dropUpdated());
    event->accept();
}

void BarControlTile::dropEvent(QDropEvent *event)
{
    if (!m_drop.performDrop(*event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

} // namespace tarnwick
