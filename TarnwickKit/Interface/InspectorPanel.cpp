/*
 * Draws an inspector's surface and the text lines of its heading. A text line measures itself at
 * full length, lets its layout squeeze it to nothing, and shortens the text when it paints. The
 * panel stacks three layers: its own shadow and fill at the back, a masked child holding the
 * content, and a click-through child drawing the edges on top. One inset frame, derived from the
 * widget's rectangle, drives the painting, the mask and the content's placement, so these stay
 * aligned as the panel is resized.
 */
#include <TarnwickKit/Interface/InspectorPanel.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickKit/Interface/HouseComponents.h>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace KitFonts {

QFont system(double pixelSize, QFont::Weight weight, double tracking)
{
    QFont font;
    // Pixel sizes are whole numbers in QFont, so a fraction is rounded to the nearest: 12.4 gives
    // 12 and 12.5 gives 13.
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setWeight(weight);
    if (tracking != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

} // namespace KitFonts

// The fade starts at 1, so the first paint shows the text at full strength with no old text under
// it. The font is kept as the widget's own, which makes measuring, shortening and painting use the
// same one.
KitTextLine::KitTextLine(const QString &text, const QFont &font, std::optional<HouseColour> colour, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_colour(std::move(colour))
    , m_fade(1, this)
{
    m_fade.setChanged([this](double) { update(); });
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KitTextLine::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

// The old text has to be saved before setText() replaces it. Jumping to 0 restarts a fade still
// under way, so the text that was coming in becomes the one going out. An unchanged text leaves
// the fade alone.
void KitTextLine::crossFadeTo(const QString &text)
{
    if (text == m_text)
        return;
    m_fadingText = m_text;
    setText(text);
    m_fade.jumpTo(0);
    m_fade.animateTo(1, TarnwickMotion::standard);
}

void KitTextLine::setColour(std::optional<HouseColour> colour)
{
    m_colour = std::move(colour);
    update();
}

QString KitTextLine::shownText() const
{
    return QFontMetricsF(font()).elidedText(m_text, Qt::ElideRight, width());
}

QSize KitTextLine::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounding up keeps a fractional advance from shortening a text that was given its full hint:
    // 80.2 asks for 81.
    return { int(std::ceil(metrics.horizontalAdvance(m_text))), int(std::ceil(metrics.height())) };
}

QSize KitTextLine::minimumSizeHint() const { return { 0, sizeHint().height() }; }

void KitTextLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_colour.value_or(House::ink()).resolved(this));
    const double comeIn = m_fade.value();
    // At 0.25 the old text is drawn at 0.75 opacity and the new one at 0.25. From 1 upwards the
    // old text is skipped and the opacity is left at full.
    if (comeIn < 1) {
        painter.setOpacity(1 - comeIn);
        PaintedTexts::drawElided(painter, QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, m_fadingText, PaintedText::Fit::oneLine);
        painter.setOpacity(comeIn);
    }
    PaintedTexts::drawShortened(painter, QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, m_text, shownText(), PaintedText::Fit::oneLine);
}

InspectorHeader::InspectorHeader(const QString &title, const QString &subtitle, QWidget *trailing, QWidget *parent)
    : QWidget(parent)
    , m_title(new KitTextLine(title, KitFonts::system(18, QFont::Bold, -0.2), std::nullopt))
    , m_subtitle(new KitTextLine(subtitle, KitFonts::system(12), House::secondaryInk()))
    , m_trailing(trailing)
{
    setFixedHeight(rowHeight);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);

    auto *row = new QHBoxLayout(this);
    row->setSpacing(spacing);
    row->setContentsMargins(leading, 0, trailingPadding, 0);
    // The texts take all the spare width, while the accessory's own size policy is overwritten
    // with a fixed one. Adding the widgets to the installed layout also makes them children of the
    // header.
    row->addLayout(texts, 1);
    if (trailing) {
        trailing->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

// The light top edge and the two hairlines, over the content; clicks pass through to it.
class InspectorPanel::Edges : public QWidget
{
public:
    explicit Edges(InspectorPanel *panel)
        : QWidget(panel)
        , m_panel(panel)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // This child covers the whole panel widget from the same origin, so the panel's frame can
        // be used here without conversion.
        const QRectF frame = m_panel->panelFrame();
        const HouseShape shape = HouseShape::roundedRectangle(cornerRadius);
        TopEdgeHighlight { shape, House::highlight().resolved(this) }.paint(painter, frame);
        HousePaint::border(painter, frame, shape, House::rim().resolved(this), hairline);
        // Growing the frame and the radius by the same 0.5 gives a radius of 24.5 and keeps both
        // hairlines' corners concentric.
        const QRectF grown = frame.adjusted(-hairline, -hairline, hairline, hairline);
        HousePaint::border(painter, grown, HouseShape::roundedRectangle(cornerRadius + hairline),
                           House::outline().resolved(this), hairline);
    }

private:
    InspectorPanel *m_panel;
};

// The content must not be null. It becomes a child of the clipping widget, so the panel owns it
// from here on.
InspectorPanel::InspectorPanel(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_clip(new QWidget(this))
    , m_content(content)
    , m_edges(new Edges(this))
{
    content->setParent(m_clip);
    m_edges->raise();
}

// With the current constants this is 24 at each side, 4 above and 28 below: the shadow reaches 16
// around the panel but is shifted down by 12.
QMarginsF InspectorPanel::room()
{
    const double side = std::max(overhang, shadowRadius);
    return { side, std::max(0.0, shadowRadius - shadowDrop), side, shadowRadius + shadowDrop };
}

QRectF InspectorPanel::panelFrame() const { return QRectF(rect()) - room(); }

QPainterPath InspectorPanel::contentMask() const
{
    const QRectF panel = panelFrame();
    QPainterPath mask = HouseShape::roundedRectangle(cornerRadius).path(panel);
    QPainterPath band;
    // The band starts 24 below the top and ends 24 above the bottom, which is where the rounded
    // corners of the same radius end, so the corners stay cut.
    band.addRect(panel.adjusted(-overhang, overhang, overhang, -overhang));
    return mask.united(band);
}

QColor InspectorPanel::shadowColour(KitAppearance appearance)
{
    static const HouseColour colour = House::dynamic(House::rgb(0x081848, 0.14), House::black(0.3));
    return colour.resolved(appearance);
}

void InspectorPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_clip->setGeometry(rect());
    m_edges->setGeometry(rect());
    // The mask sits on the parent, so it cuts the content wherever that is placed, and clicks
    // outside it do not reach the content either.
    m_clip->setMask(QRegion(contentMask().toFillPolygon().toPolygon()));

    // The content takes the room offered where it expands, else its own size, top-centred.
    const QRectF panel = panelFrame();
    // A widget without a layout or a hint of its own reports an invalid size, so its present size
    // is used.
    const QSize hint = m_content->sizeHint().isValid() ? m_content->sizeHint() : m_content->size();
    const QSize ideal = hint.expandedTo(m_content->minimumSize()).boundedTo(m_content->maximumSize());
    const QSizePolicy policy = m_content->sizePolicy();
    const double width = policy.expandingDirections() & Qt::Horizontal ? panel.width() : ideal.width();
    const double height = policy.expandingDirections() & Qt::Vertical ? panel.height() : ideal.height();
    // In a 348 by 432 widget the panel is 300 by 400 at (24, 4). Content 340 wide lands at x = 4
    // and shows 20 beyond each side, within the overhang.
    m_content->setGeometry(QRectF(panel.center().x() - width / 2, panel.top(), width, height).toRect());
}

void InspectorPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = panelFrame();
    const HouseShape shape = HouseShape::roundedRectangle(cornerRadius);
    // The shadow goes down before the translucent fill, and both lie beneath the child widgets,
    // which Qt paints after their parent.
    HousePaint::shadow(painter, shape.path(panel), shadowColour(KitAppearance::of(this)), shadowRadius,
                       QPointF(0, shadowDrop));
    HousePaint::fill(painter, panel, shape, House::glassTint().resolved(this));
}

} // namespace tarnwick
