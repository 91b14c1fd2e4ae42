#pragma once

#include <TarnwickKit/Interface/HouseComponents.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <QAbstractButton>

#include <optional>

namespace tarnwick {

// Fits a label on one line at its full natural width, at least `minWidth` wide (a negative or
// not-a-number minimum counts as 0). With no minimum the label is left as it is.
struct ButtonLabelFit
{
    std::optional<double> minWidth;

    double fittedWidth(double naturalWidth) const;
};

// The surface the kit's capsule buttons share: the accent with its shadow and the light along its
// top edge for the prominent kind, a raised House module for the others; hover and press change
// its brightness, and a disabled button is faded.
struct HouseCapsuleLook
{
    static constexpr double pressedBrightness = -0.08;
    static constexpr double hoverBrightness = 0.04;
    static constexpr double disabledOpacity = 0.45;
    static constexpr double highlightOpacity = 0.28;
    static constexpr double shadowRadius = 5;
    static constexpr double shadowDrop = 4;

    // The prominent fill's brightness change; pressed wins over hovering.
    static double brightness(bool pressed, bool hovering);
    static double opacity(bool isEnabled) { return isEnabled ? 1 : disabledOpacity; }
    // `hover` is how far the hover highlight has come in, from 0 to 1.
    static void paintSurface(QPainter &painter, const QRectF &frame, bool prominent, bool hovering, bool pressed,
        double hover, KitAppearance appearance);
};

// The look of the buttons of small dialogs and sheets: a 30-pt capsule, prominent (accent fill,
// white text) or plain (a raised House module, ink text).
struct PillButtonStyle : HouseCapsuleLook
{
    static constexpr double standardMinWidth = 52;
    static constexpr double height = 30;
    static constexpr double leadingPadding = 11;
    static constexpr double trailingPadding = 13;
    static constexpr double titleSize = 13;
    static constexpr double iconSize = 12;
    static constexpr double iconSpacing = 6;

    bool prominent = false;
    std::optional<double> minWidth;

    PillButtonStyle(bool prominent, std::optional<double> minWidth)
        : prominent(prominent)
        , minWidth(minWidth)
    {
    }
    explicit PillButtonStyle(bool prominent)
        : PillButtonStyle(prominent, standardMinWidth)
    {
    }

    ButtonLabelFit labelFit() const;
    // The whole pill's width for a label of the given natural width.
    double pillWidth(double labelWidth) const;
};

// A button drawn in the pill style, with a title and an optional leading symbol.
class PillButton : public QAbstractButton, public KitFocusOutline
{
    Q_OBJECT

public:
    PillButton(const QString &title, PillButtonStyle style, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    const PillButtonStyle &style() const { return m_style; }
    bool isHovering() const { return m_hovering; }
    // The label's natural width: the title, and the symbol with its spacing when there is one.
    double labelWidth() const;
    // The widget keeps room around the pill for its shadow.
    QRectF pillFrame() const;
    QRectF focusOutline() const override { return pillFrame(); }
    double focusOutlineRadius() const override { return pillFrame().height() / 2; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont titleFont() const;
    void setHovering(bool hovering);

    PillButtonStyle m_style;
    QString m_symbol;
    bool m_hovering = false;
    KitSpring m_hover;
};

} // namespace tarnwick
