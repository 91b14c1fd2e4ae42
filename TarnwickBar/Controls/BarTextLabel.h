#pragma once

#include <TarnwickBar/Controls/BarPalette.h>
#include <TarnwickBar/Panels/BarPanelMotion.h>

#include <QFont>
#include <QString>
#include <QWidget>

class QPainter;

namespace tarnwick {

// A text in a palette colour, resolved each time it is drawn. One line shortened (in the middle, or
// at the end for words that must not be cut apart) when it does not fit, or wrapped onto as many
// lines as it needs (never truncated). A changed
// text can cross-fade or, as a figure, roll into place.
class BarTextLabel : public QWidget
{
public:
    enum class Lines { one, wrapping };
    // Where one line that does not fit loses its characters: the middle keeps both ends of a
    // path or a name; the end keeps a sentence's whole words up to the ellipsis.
    enum class Elision { middle, end };
    using Change = BarTextTransition::Kind;

    BarTextLabel(QString text, QFont font, BarColor color, Lines lines = Lines::one,
        QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(QString text, Change change = Change::jump);
    bool isTransitioning() const { return m_transition.isRunning(); }
    void setColor(BarColor color);
    void setFont(const QFont &font);
    // Extra space between wrapped lines, in points.
    void setLineSpacing(double points);
    void setElision(Elision elision);
    // One line that does not fit first shrinks, down to this share of its size (1: never).
    void setMinimumScale(double scale);
    // The text as it is drawn in `width`: shortened as the elision says when one line does not fit.
    QString shownText(int width) const;
    // The font one line of the text is drawn in at `width`.
    QFont shownFont(int width) const { return fontFor(m_text, width); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_lines == Lines::wrapping; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int lineCount(int width) const;
    QFont fontFor(const QString &text, int width) const;
    QString elided(const QString &text, int width) const;
    void drawText(QPainter &painter, const QString &text, double offsetY) const;

    QString m_text;
    QFont m_font;
    BarColor m_color;
    Lines m_lines;
    Elision m_elision = Elision::middle;
    double m_lineSpacing = 0;
    double m_minimumScale = 1;
    BarTextTransition m_transition;
};

} // namespace tarnwick
