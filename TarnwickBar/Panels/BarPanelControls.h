#pragma once

#include <TarnwickBar/Panels/BarPanelFrame.h>

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

// The capsule look of the panels' text buttons: plain (faintly tinted) or prominent (accent fill,
// white label), hugging the label or stretched across the width offered.
struct BarPanelButtonStyle
{
    static constexpr double labelPoints = 13;
    static constexpr double stretchedInset = 4;
    static constexpr double huggingInset = 14;
    static constexpr double disabledOpacity = 0.45;
    static constexpr double sheenOpacity = 0.12;

    bool prominent = false;
    double height = 30;
    bool stretches = false;

    // One drawing of a button in this style: what it shows for its label, press, enabled and
    // hover state.
    struct CapsuleBody
    {
        QString label;
        bool isPressed = false;
        bool prominent = false;
        double height = 30;
        bool stretches = false;
        bool enabled = true;
        bool hovering = false;

        const BarColor &fill() const;
        // The white sheen over the accent fill of a hovered, enabled prominent button.
        bool showsSheen() const;
        double opacity() const;
        const BarColor &labelColor() const;
        double horizontalInset() const;
    };

    CapsuleBody body(QString label, bool isPressed, bool enabled, bool hovering) const;
};

// A text button drawn in the capsule style. The capsule takes the clicks.
class BarPanelButton : public BarPanelPressable
{
public:
    BarPanelButton(QString label, BarPanelButtonStyle style, std::function<void()> action,
        QWidget *parent = nullptr);

    BarPanelButtonStyle::CapsuleBody body() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool takesClick(const QPointF &point) const override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    BarPanelButtonStyle m_style;
};

// A round symbol button: the symbol in ink on a circle that is always faintly tinted (filled) or
// only while hovered. The circle, not the square's corners, takes the clicks.
class BarRoundButton : public BarPanelPressable
{
public:
    struct Look
    {
        double size = 28;
        double glyph = 13;
        QFont::Weight weight = QFont::Medium;
        bool filled = false;
    };

    BarRoundButton(std::string symbol, QString help, std::optional<QString> label, Look look,
        std::function<void()> action, QWidget *parent = nullptr);

    // The circle's colour; none when the circle is clear.
    static const BarColor *circle(bool filled, bool hovering);
    const Look &look() const { return m_look; }

protected:
    bool takesClick(const QPointF &point) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::string m_symbol;
    Look m_look;
};

} // namespace tarnwick
