/*
 * Builds a row of three thumbnail buttons bound to one appearance setting and paints their
 * pictures by hand. A click writes the binding and then has the parent refresh every thumbnail, so
 * the ring and the accessibility state move together. Each thumbnail asks the binding whether it
 * is chosen whenever it paints, and keeps no flag of its own. Painting runs from the picture to
 * its scene parts, then to a layout and a set of colours per part, through static functions that
 * need no widget.
 */
#include <TarnwickBar/Welcome/BarAppearanceChoice.h>

#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Bar/BarPainting.h>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace tarnwick {

namespace {

// The order here is the order on screen, and the index order of thumbnails() and pictureFrames().
constexpr std::array<BarAppearance, 3> appearances { BarAppearance::system, BarAppearance::light,
    BarAppearance::dark };

// Measured from the top of a 62-high picture, 12 + 12 + 4 + 24 = 52, which leaves 10 of bare
// desktop under the window.
constexpr double sceneTopInset = 12;
constexpr double sceneLeadingInset = 10;
constexpr double sceneTrailingInset = 10;
constexpr double sceneSpacing = 4;
constexpr double menuBarHeight = 12;
constexpr double windowHeight = 24;
constexpr double windowRadius = 5;
constexpr QSizeF accentBarSize { 30, 5 };
constexpr double accentBarInset = 4;

QFont titleFont(bool selected)
{
    return BarPainting::systemFont(BarAppearanceChoice::titlePoints, selected ? QFont::DemiBold : QFont::Normal);
}

void paintCapsule(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.fillPath(BarPainting::roundedRect(rect, rect.height() / 2), color);
}

// Paints back to front: desktop, menu bar, window, then the accent bar lying on the window.
void paintScene(QPainter &painter, const BarAppearanceChoice::ScenePart &part)
{
    const auto colors = BarAppearanceChoice::colors(part.dark);
    const auto laid = BarAppearanceChoice::sceneLayout(part.area, part.whole);
    painter.save();
    // Intersecting keeps the rounded clip that paintPicture has already set; replacing it would
    // let the desktop fill square off the picture's corners.
    painter.setClipRect(part.area, Qt::IntersectClip);
    painter.fillRect(part.area, colors.desktop);
    paintCapsule(painter, laid.menuBar, colors.menuBar);
    painter.fillPath(BarPainting::roundedRect(laid.window, windowRadius), colors.window);
    if (laid.accentBar)
        paintCapsule(painter, *laid.accentBar, colors.accentBar);
    painter.restore();
}

// One thumbnail: the picture with room for its ring, and the title under it.
class Thumbnail : public QAbstractButton
{
public:
    Thumbnail(BarAppearance appearance, const BarBinding<BarAppearance> &selection, QWidget *parent)
        : QAbstractButton(parent), m_appearance(appearance), m_selection(selection)
    {
        setText(BarAppearanceChoice::title(appearance));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        showSelection();
        // The binding must be set before the refresh, because showSelection reads it back. All
        // thumbnails are refreshed, not just this one, since the one chosen before has to lose its
        // ring and selected state. With a parent of another type the binding is still set but
        // nothing is refreshed here.
        QObject::connect(this, &QAbstractButton::clicked, this, [this] {
            m_selection.set(m_appearance);
            if (auto *choice = dynamic_cast<BarAppearanceChoice *>(parentWidget()))
                choice->refresh();
        });
    }

    bool isSelected() const { return m_selection.get() == m_appearance; }

    // One appearance is chosen among the others: a radio, selected while chosen.
    void showSelection()
    {
        KitAccessibility::setTrait(this, AccessibleTrait::radio);
        KitAccessibility::setSelected(this, isSelected());
        update();
    }

    // At its hinted width of 102 the picture starts at x = (102 - 96) / 2 = 3 and y = 3, exactly
    // the room the ring needs. Extra width is split evenly on both sides.
    QRectF pictureFrame() const
    {
        return { QPointF((width() - BarAppearanceChoice::pictureSize.width()) / 2, BarAppearanceChoice::ringRoom),
            BarAppearanceChoice::pictureSize };
    }

    QSize sizeHint() const override
    {
        // Measured in the heavier selected font whatever the current state, so choosing a
        // thumbnail does not change its size and shift the row.
        const double titleHeight = QFontMetricsF(titleFont(true)).height();
        const double width = BarAppearanceChoice::pictureSize.width() + 2 * BarAppearanceChoice::ringRoom;
        const double height = BarAppearanceChoice::ringRoom + BarAppearanceChoice::pictureSize.height()
            + BarAppearanceChoice::titleSpacing + titleHeight;
        // Rounded up so that a fractional title height is not cut off.
        return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)) };
    }

protected:
    // The binding alone decides what is chosen.
    void nextCheckState() override { }

    void paintEvent(QPaintEvent *) override
    {
        const bool selected = isSelected();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QRectF picture = pictureFrame();
        BarAppearanceChoice::paintPicture(painter, m_appearance, picture, selected);
        painter.setFont(titleFont(selected));
        painter.setPen(BarPalette::ink().color(BarPainting::appearance()));
        const QRectF title(0, picture.bottom() + BarAppearanceChoice::titleSpacing, width(),
            height() - picture.bottom() - BarAppearanceChoice::titleSpacing);
        PaintedTexts::draw(painter, title, Qt::AlignHCenter | Qt::AlignTop, text());
    }

private:
    BarAppearance m_appearance;
    BarBinding<BarAppearance> m_selection;
};

} // namespace

BarAppearanceChoice::BarAppearanceChoice(BarBinding<BarAppearance> selection, QWidget *parent)
    : QWidget(parent), m_selection(std::move(selection))
{
    auto *row = new QHBoxLayout(this);
    // The rings lie outside the pictures: their room comes out of the insets and the spacing.
    const int side = static_cast<int>(std::lround(sideInset - ringRoom));
    // With a ring room of 3, the side margin is 4 - 3 = 1 and the top 12 - 3 = 9, while the
    // spacing is 16 - 6 = 10 because two rings share each gap. The bottom inset stays whole, as
    // the title lies there and not a ring.
    row->setContentsMargins(side, static_cast<int>(std::lround(topInset - ringRoom)), side,
        static_cast<int>(bottomInset));
    row->setSpacing(static_cast<int>(std::lround(spacing - 2 * ringRoom)));
    for (std::size_t index = 0; index < appearances.size(); ++index) {
        // Passes the member, since the parameter has been moved from by now.
        m_thumbnails[index] = new Thumbnail(appearances[index], m_selection, this);
        row->addWidget(m_thumbnails[index]);
    }
    // Takes up the spare width, keeping the thumbnails together at the leading edge.
    row->addStretch(1);
}

// The cast relies on the constructor filling the array with Thumbnail objects alone. Nothing here
// listens to the binding, so a change made elsewhere needs this call to be shown.
void BarAppearanceChoice::refresh()
{
    for (QAbstractButton *thumbnail : m_thumbnails)
        static_cast<Thumbnail *>(thumbnail)->showSelection();
    update();
}

QString BarAppearanceChoice::title(BarAppearance appearance)
{
    switch (appearance) {
    case BarAppearance::system:
        return QStringLiteral("System");
    case BarAppearance::light:
        return QStringLiteral("Light");
    case BarAppearance::dark:
        return QStringLiteral("Dark");
    }
    return {};
}

BarAppearanceChoice::SceneColors BarAppearanceChoice::colors(bool dark)
{
    if (dark)
        return { QColor(0x1F, 0x22, 0x30), QColor(0x3A, 0x3D, 0x4A), QColor(0x2C, 0x2F, 0x3A), QColor(0x0A, 0x62, 0xD8) };
    return { QColor(0xE9, 0xEC, 0xF5), QColor(Qt::white), QColor(Qt::white), QColor(0x0A, 0x6C, 0xF0) };
}

// For a whole 96 × 62 area at the origin, the bars are 96 - 10 - 10 = 76 wide, the menu bar spans
// y 12 to 24, the window 28 to 52, and the accent bar starts at (14, 32). A part that is not whole
// drops the trailing inset, so in a 48-wide half they run 38 to its right edge.
BarAppearanceChoice::SceneLayout BarAppearanceChoice::sceneLayout(const QRectF &area, bool whole)
{
    const double left = area.left() + sceneLeadingInset;
    const double width = area.right() - (whole ? sceneTrailingInset : 0) - left;
    const QRectF menuBar(left, area.top() + sceneTopInset, width, menuBarHeight);
    const QRectF window(left, menuBar.bottom() + sceneSpacing, width, windowHeight);
    std::optional<QRectF> accentBar;
    if (whole)
        accentBar = QRectF(window.topLeft() + QPointF(accentBarInset, accentBarInset), accentBarSize);
    return { menuBar, window, accentBar };
}

std::vector<BarAppearanceChoice::ScenePart> BarAppearanceChoice::sceneParts(
    BarAppearance appearance, const QRectF &picture)
{
    switch (appearance) {
    case BarAppearance::system: {
        // A 96-wide picture gives a light half from 0 to 48 and a dark one from 48 to 96, each
        // laid out as its own scene.
        const double half = picture.width() / 2;
        return { { QRectF(picture.topLeft(), QSizeF(half, picture.height())), false, false },
            { QRectF(picture.left() + half, picture.top(), half, picture.height()), true, false } };
    }
    case BarAppearance::light:
        return { { picture, false, true } };
    case BarAppearance::dark:
        return { { picture, true, true } };
    }
    return {};
}

void BarAppearanceChoice::paintPicture(
    QPainter &painter, BarAppearance appearance, const QRectF &picture, bool selected)
{
    painter.save();
    painter.setClipPath(BarPainting::roundedRect(picture, pictureRadius), Qt::IntersectClip);
    for (const auto &part : sceneParts(appearance, picture))
        paintScene(painter, part);
    // The clip has to go before the ring is drawn, because the ring lies wholly outside the
    // picture.
    painter.restore();
    BarPainting::strokeInside(painter, picture, pictureRadius, QColor::fromRgbF(0, 0, 0, borderOpacity), borderWidth);
    if (!selected)
        return;
    // The stroke is centred on this path: 1.5 out with a width of 3 covers 0 to 3 beyond the
    // picture, which is ringRoom. Adding the outset to the radius, 9 + 1.5, keeps the corners
    // concentric.
    const QRectF ring = picture.adjusted(-ringOutset, -ringOutset, ringOutset, ringOutset);
    painter.save();
    painter.setPen(QPen(BarPalette::accent().color(BarPainting::appearance()), ringWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(BarPainting::roundedRect(ring, pictureRadius + ringOutset));
    painter.restore();
}

std::array<QRectF, 3> BarAppearanceChoice::pictureFrames() const
{
    std::array<QRectF, 3> frames;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const auto *thumbnail = static_cast<const Thumbnail *>(m_thumbnails[index]);
        // pictureFrame is in the thumbnail's own coordinates, so its position is added; the result
        // is meaningful only once the layout has placed the thumbnails.
        frames[index] = thumbnail->pictureFrame().translated(thumbnail->pos());
    }
    return frames;
}

} // namespace tarnwick
