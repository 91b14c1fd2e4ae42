/*
 * Shows one text either on a single line, shrunk and then shortened to fit, or wrapped over
 * several lines. Setters store the value and ask for a repaint, a new layout or both, depending on
 * what the value affects. Painting goes through the transition, which calls drawText with a text
 * and a vertical offset. Measuring and drawing of wrapped text have to use the same font, width
 * and line spacing, or the height given to the layout will not match the lines drawn.
 */
#include <TarnwickBar/Controls/BarTextLabel.h>

#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Bar/BarPainting.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <utility>

namespace tarnwick {

BarTextLabel::BarTextLabel(QString text, QFont font, BarColor color, Lines lines, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_font(std::move(font)), m_color(std::move(color)), m_lines(lines)
    , m_transition([this] { update(); })
{
    // A wrapping text's height follows its width, so it cannot be fixed at its one-line height.
    QSizePolicy policy(QSizePolicy::Preferred, lines == Lines::wrapping ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(lines == Lines::wrapping);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    KitAccessibility::setShownText(this, m_text);
}

void BarTextLabel::setText(QString text, Change change)
{
    // An equal text returns early, so repeated updates neither start a transition nor announce
    // anything.
    if (text == m_text)
        return;
    // The exchange stores the new text and hands the old one to the transition in a single step.
    m_transition.begin(std::exchange(m_text, std::move(text)), change);
    KitAccessibility::setShownText(this, m_text);
    updateGeometry();
    update();
}

void BarTextLabel::setColor(BarColor color)
{
    m_color = std::move(color);
    update();
}

void BarTextLabel::setFont(const QFont &font)
{
    m_font = font;
    updateGeometry();
    update();
}

void BarTextLabel::setLineSpacing(double points)
{
    m_lineSpacing = points;
    updateGeometry();
}

void BarTextLabel::setElision(Elision elision)
{
    // The size hints do not depend on the elision, so a repaint is enough.
    m_elision = elision;
    update();
}

void BarTextLabel::setMinimumScale(double scale)
{
    m_minimumScale = scale;
    update();
}

QString BarTextLabel::shownText(int width) const
{
    return elided(m_text, width);
}

// Takes the text as a parameter rather than reading m_text, because a transition may have another
// text drawn, which needs its own fit.
QFont BarTextLabel::fontFor(const QString &text, int width) const
{
    if (m_lines != Lines::one || m_minimumScale >= 1)
        return m_font;
    return BarPainting::shrunkToFit(m_font, m_minimumScale, text, width);
}

QString BarTextLabel::elided(const QString &text, int width) const
{
    const QFontMetricsF metrics(fontFor(text, width));
    if (m_elision == Elision::middle)
        return metrics.elidedText(text, Qt::ElideMiddle, width);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
    if (shown == text)
        return shown;
    // Back up to the last whole word that fits; a single word too long for the line is cut.
    const qsizetype kept = shown.size() - 1;
    // kept counts the characters before the ellipsis. If the next character of the full text is a
    // space, the cut already falls at the end of a word.
    if (kept <= 0 || kept >= text.size() || text.at(kept).isSpace())
        return shown;
    // For "Open the window" cut to "Open the wi…", kept is 11 and the space found is at 8, which
    // gives "Open the…".
    const qsizetype space = text.lastIndexOf(QLatin1Char(' '), kept - 1);
    if (space <= 0)
        return shown;
    return text.left(space).trimmed() + QChar(0x2026);
}

QSize BarTextLabel::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    // Measured at full size and rounded up, so a label given its hinted width need not shrink or
    // shorten.
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text)));
    return { width, static_cast<int>(std::ceil(metrics.height())) };
}

QSize BarTextLabel::minimumSizeHint() const
{
    // A width of 0 lets a layout squeeze the label below its text; shortening or wrapping deals
    // with the rest.
    return { 0, sizeHint().height() };
}

int BarTextLabel::lineCount(int width) const
{
    QTextLayout layout(m_text, m_font);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    // At least one line, so the spacing term in heightForWidth cannot become negative.
    return std::max(1, lines);
}

int BarTextLabel::heightForWidth(int width) const
{
    if (m_lines == Lines::one)
        return sizeHint().height();
    const QFontMetricsF metrics(m_font);
    const int lines = lineCount(std::max(1, width));
    // Spacing goes between lines only: 3 lines of 15.2 with spacing 2 need 45.6 + 4 = 49.6, so 50.
    return static_cast<int>(std::ceil(lines * metrics.height() + (lines - 1) * m_lineSpacing));
}

void BarTextLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_font);
    painter.setPen(m_color.color(BarPainting::appearance()));
    painter.setClipRect(rect());
    m_transition.paint(painter, height(), m_text,
        [this](QPainter &target, const QString &text, double offsetY) { drawText(target, text, offsetY); });
}

void BarTextLabel::drawText(QPainter &painter, const QString &text, double offsetY) const
{
    if (m_lines == Lines::one) {
        painter.setFont(fontFor(text, width()));
        const QString shown = elided(text, width());
        PaintedTexts::drawShortened(painter, QRectF(rect()).translated(0, offsetY), Qt::AlignLeft | Qt::AlignVCenter, text,
            shown, PaintedText::Fit::oneLine);
        return;
    }
    const QFontMetricsF metrics(m_font);
    QTextLayout layout(text, m_font);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width());
        line.setPosition(QPointF(0, y));
        // With a height of 16 and spacing 2 the lines start at 0, 18 and 36. The transition's
        // offset is left out here and applied to the whole block when drawing.
        y += metrics.height() + m_lineSpacing;
    }
    layout.endLayout();
    PaintedTexts::drawWrapped(painter, layout, QPointF(0, offsetY), width());
}

} // namespace tarnwick
