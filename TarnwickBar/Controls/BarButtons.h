#pragma once

#include <TarnwickBar/Bar/BarPainting.h>

#include <QAbstractButton>

#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

// The settings' button look: plain, prominent (white on the accent) or destructive (red text).
struct BarButtonStyle
{
    static constexpr double height = 26;
    static constexpr double horizontalPadding = 12;
    static constexpr double cornerRadius = 7;
    static constexpr double titlePoints = 13;
    static constexpr double iconPoints = 12;
    static constexpr double iconSpacing = 6;
    static constexpr double borderWidth = 0.5;
    static constexpr double pressedOpacity = 0.72;
    static constexpr double disabledOpacity = 0.45;
    static constexpr double shadowOpacity = 0.08;

    bool prominent = false;
    bool destructive = false;

    struct Look
    {
        QColor text;
        QFont::Weight weight = QFont::Normal;
        QColor fill;
        // The plain box's border and shadow; none for the prominent look.
        std::optional<QColor> border;
        std::optional<BarShadow> shadow;
        double opacity = 1;
    };

    Look look(bool pressed, bool enabled, const BarAppearanceState &appearance) const;
    // The plain box behind plain buttons and arrow buttons.
    static BarShadow boxShadow();
};

// A button drawn in `BarButtonStyle`, with a title and an optional leading symbol. Never wraps or
// truncates: it is as wide as its label needs.
class BarButton : public QAbstractButton
{
public:
    BarButton(QString title, BarButtonStyle style, std::function<void()> action,
        std::optional<std::string> icon = std::nullopt, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont titleFont() const;

    BarButtonStyle m_style;
    std::optional<std::string> m_icon;
};

// A bare symbol button in a 22 × 22 frame; tooltip and accessibility label are `help`.
class BarIconButton : public QAbstractButton
{
public:
    static constexpr double side = 22;
    static constexpr double symbolPoints = 13;

    BarIconButton(std::string symbol, QString help, BarColor tint, std::function<void()> action,
        QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string m_symbol;
    BarColor m_tint;
};

// A boxed symbol button (30 × 26) in the plain button box; disabled, only the symbol greys.
class BarArrowButton : public QAbstractButton
{
public:
    static constexpr QSizeF frame { 30, 26 };
    static constexpr double symbolPoints = 12;

    BarArrowButton(std::string symbol, QString help, std::function<void()> action, QWidget *parent = nullptr);

    static QColor symbolColor(bool enabled, const BarAppearanceState &appearance);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string m_symbol;
};

} // namespace tarnwick
