#pragma once

#include <TarnwickBar/Panels/BarPanelMotion.h>
#include <TarnwickBar/Panels/BarPanelStyle.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

// A piece of text drawn the kit's way: one font, one colour, on one line truncated at its end,
// or wrapped to as many lines as it needs. A changed text can cross-fade or roll into place.
class BarPanelText : public QWidget
{
public:
    enum class Lines {
        one,
        wrapped,
    };
    using Change = BarTextTransition::Kind;

    BarPanelText(QString text, BarFont font, const BarColor &color, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &text, Change change = Change::jump);
    void setColor(const BarColor &color);
    const BarColor &color() const { return *m_color; }
    const BarFont &barFont() const { return m_font; }
    // Wrapped text gets this much extra space between its lines.
    void setLines(Lines lines, double extraLineSpacing = 0);
    // A text that is never truncated: it keeps its ideal width and its neighbours give way.
    void setKeepsIdealWidth(bool keeps);
    // A list row's text, which its design cuts at the end with "…" when the row is too narrow;
    // every other one-line text is given the room it needs.
    void setTruncatesByDesign(bool truncates) { m_truncatesByDesign = truncates; }
    // The text as drawn in `width`: elided with "…" when one line does not hold it.
    QString shownText(double width) const;
    bool isTransitioning() const { return m_transition.isRunning(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void drawText(QPainter &painter, const QString &text, double offsetY) const;
    double wrappedHeight(double width) const;

    QString m_text;
    BarFont m_font;
    const BarColor *m_color;
    Lines m_lines = Lines::one;
    double m_extraLineSpacing = 0;
    bool m_keepsIdealWidth = false;
    bool m_truncatesByDesign = false;
    BarTextTransition m_transition;
    // Measuring a text shapes it: the layouts ask again and again, and a figure counting down
    // changes every second.
    mutable std::optional<QSize> m_idealSize;
};

// A view the kit's way of reacting to the pointer: hover (eased with the quick spring), press
// and a click when released over it. Subclasses say which points take clicks.
class BarPanelPressable : public QWidget
{
public:
    explicit BarPanelPressable(std::function<void()> action, QWidget *parent = nullptr);

    bool isHovering() const { return m_hovering; }
    // The hover flag eased: 0 off, 1 fully hovered.
    double hoverAmount() const { return m_hover.value(); }
    bool isPressed() const { return m_pressed; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    // What a click does: the action, also from Space, Return and a screen reader's press.
    void press();

protected:
    virtual bool takesClick(const QPointF &point) const;
    // Hover or press changed.
    virtual void stateChanged() { update(); }

    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setHovering(bool hovering);
    void setPressed(bool pressed);

    std::function<void()> m_action;
    bool m_hovering = false;
    bool m_pressed = false;
    BarPanelAnimation m_hover;
};

// A text button that looks like a link: secondary ink, easing to the link colour on hover,
// with an arrow after the text when it opens something outside the panel.
class BarPanelLink : public BarPanelPressable
{
public:
    static constexpr double spacing = 4;
    static constexpr double arrowPoints = 9;
    static constexpr const char *arrowSymbol = "arrow.up.right";

    BarPanelLink(QString title, double size, bool opensApp, std::function<void()> action,
        QWidget *parent = nullptr);

    bool showsArrow() const { return m_opensApp; }
    // The link's colour for an eased hover amount (0: secondary ink, 1: the link colour).
    static QColor color(double hoverAmount, const BarAppearanceState &appearance);
    // Where the text and the arrow are drawn within the link.
    QRectF textRect() const;
    std::optional<QRectF> arrowRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    double m_size;
    bool m_opensApp;
};

} // namespace tarnwick
