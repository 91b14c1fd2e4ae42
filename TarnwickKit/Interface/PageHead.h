#pragma once

#include <TarnwickKit/Interface/HouseComponents.h>

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace tarnwick {

class ColourTile;
class FadingLabel;

// The header card of a settings page: the page's colour tile, its title, a wrapping description
// and the caller's control, on a raised House module.
class PageHead : public QWidget
{
    Q_OBJECT

public:
    static constexpr double tileSize = 44;
    static constexpr double spacing = 14;
    static constexpr double padding = 14;
    static constexpr double cornerRadius = 21;
    static constexpr double titleSize = 15;
    static constexpr double detailSize = 12;

    using ControlBuilder = std::function<QWidget *(QWidget *parent)>;

    PageHead(const QString &symbol, HouseColour color, const QString &title, const QString &detail, const ControlBuilder &control,
        QWidget *parent = nullptr);

    ColourTile &tile() const { return *m_tile; }
    FadingLabel &detail() const { return *m_detail; }
    QWidget *control() const { return m_control; }
    void setDetail(const QString &detail);
    QRectF surfaceFrame() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTextColours(KitAppearance appearance);

    ColourTile *m_tile;
    QLabel *m_title;
    FadingLabel *m_detail;
    QWidget *m_control = nullptr;
    KitAppearance m_textAppearance;
};

// A capsule search field on a flat House module: a magnifying glass, the text, a clear button
// while there is text, and an accent focus ring just outside the pill.
class SearchPill : public QWidget
{
    Q_OBJECT

public:
    static constexpr double pillHeight = 32;
    static constexpr double horizontalPadding = 12;
    static constexpr double spacing = 8;
    static constexpr double glassSize = 12;
    static constexpr double textSize = 13;
    static constexpr double ringWidth = 3.5;
    static constexpr double ringOpacity = 0.5;

    SearchPill(KitBinding<QString> text, const QString &prompt, QWidget *parent = nullptr);

    bool isFocused() const { return m_focused; }
    bool showsClearButton() const;
    QWidget &clearButton() const { return *m_clear; }
    QLineEdit &field() const { return *m_field; }
    // The pill's frame inside the widget, which keeps room for the ring outside it.
    QRectF pillFrame() const;
    // The ring's stroke path: a capsule whose line's inner edge meets the pill's outline.
    QPainterPath ringPath() const;
    double ringOpacityNow() const { return m_ring.value() * ringOpacity; }
    // Follows a change of the text made elsewhere.
    void refresh();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setFocused(bool focused);
    void clear();

    KitBinding<QString> m_text;
    QLineEdit *m_field;
    QWidget *m_clear;
    bool m_focused = false;
    KitSpring m_ring;
    KitSpring m_clearOpacity;
};

} // namespace tarnwick
