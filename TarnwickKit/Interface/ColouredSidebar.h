#pragma once

#include <TarnwickKit/Interface/HouseComponents.h>

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace tarnwick {

class FadingLabel;

// A square tile with a white symbol on a colour, grey while its feature is off.
class ColourTile : public QWidget
{
    Q_OBJECT

public:
    static constexpr double radiusFactor = 0.3;
    static constexpr double symbolFactor = 0.48;
    static constexpr double highlightOpacity = 0.25;

    ColourTile(QString symbol, HouseColour color, double size, bool isOn, QWidget *parent = nullptr);

    static HouseColour offGrey();
    static double cornerRadius(double size) { return size * radiusFactor; }
    static double symbolSize(double size) { return size * symbolFactor; }
    static QColor fill(const HouseColour &color, bool isOn, KitAppearance appearance);
    void setOn(bool isOn);
    // Paints the tile into a frame of any painter: views that draw a tile among other things.
    static void paint(QPainter &painter, const QRectF &frame, const QString &symbol, QColor fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    HouseColour m_color;
    double m_size;
    bool m_isOn;
};

// A sidebar entry: a round coloured badge and a title. The chosen entry sits on a raised House
// module; an entry under the pointer is washed lightly.
class ColourSidebarItem : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr double entryHeight = 40;
    static constexpr double badgeSide = 28;
    static constexpr double badgeSymbolSize = 13;
    static constexpr double spacing = 10;
    static constexpr double leadingPadding = 6;
    static constexpr double trailingPadding = 10;
    static constexpr double cornerRadius = 14;
    static constexpr double titleSize = 13.5;

    ColourSidebarItem(const QString &title, QString symbol, HouseColour color, bool selected, std::function<void()> choose,
        QWidget *parent = nullptr);

    // Entries stand close together in a sidebar: the chosen one's shadow gets a little room only.
    static QMarginsF room() { return QMarginsF(6, 3, 6, 10); }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }
    QRectF entryFrame() const;
    QFont titleFont() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_symbol;
    HouseColour m_color;
    bool m_selected;
    bool m_hovering = false;
    KitSpring m_selection;
    KitSpring m_hover;
};

// A small sidebar card: the caller's tile with a status dot on its corner, a title and a
// one-line status that cross-fades when it changes.
class SidebarStatusModule : public QWidget
{
    Q_OBJECT

public:
    static constexpr double dotSide = 10;
    static constexpr double dotRingWidth = 2;
    static constexpr double dotOffset = 3;
    static constexpr double spacing = 9;
    static constexpr double cornerRadius = 21;

    using TileBuilder = std::function<QWidget *(QWidget *parent)>;

    SidebarStatusModule(const QString &title, const QString &status, bool isOn, const TileBuilder &tile, QWidget *parent = nullptr);

    static HouseColour dotRing();
    static HouseColour dotFill(bool isOn);
    // The dot's frame for a tile's frame: its bottom-trailing corner 3 pt beyond the tile's.
    static QRectF dotFrame(const QRectF &tileFrame);
    void setOn(bool isOn);
    void setStatus(const QString &status);
    QWidget &tile() const { return *m_tile; }
    QWidget &dot() const { return *m_dot; }
    QRectF surfaceFrame() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeDot();
    void applyTextColours(KitAppearance appearance);

    QWidget *m_tile;
    QWidget *m_dot;
    QLabel *m_title;
    FadingLabel *m_status;
    KitAppearance m_textAppearance;
};

// A selectable row for a column of choices: a colour tile, a title, an optional subtitle and
// an optional trailing view; the chosen row is tinted with its own colour.
class ColourColumnRow : public QWidget
{
    Q_OBJECT

public:
    static constexpr double rowHeight = 50;
    static constexpr double tileSize = 30;
    static constexpr double spacing = 10;
    static constexpr double labelSpacing = 12;
    static constexpr double leadingPadding = 7;
    static constexpr double trailingPadding = 10;
    static constexpr double highlightInset = 2;
    static constexpr double cornerRadius = 15;
    static constexpr double selectedOpacity = 0.16;
    static constexpr double titleSize = 13.5;
    static constexpr double subtitleSize = 12;

    using TrailingBuilder = std::function<QWidget *(QWidget *parent)>;

    ColourColumnRow(const QString &symbol, HouseColour color, const QString &title, std::optional<QString> subtitle, bool selected,
        bool isOn, std::function<void()> choose, const TrailingBuilder &trailing, QWidget *parent = nullptr);
    // A row without a trailing view, its feature on.
    ColourColumnRow(const QString &symbol, HouseColour color, const QString &title, std::optional<QString> subtitle, bool selected,
        std::function<void()> choose, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isOn() const { return m_isOn; }
    bool isHovering() const { return m_hovering; }
    QWidget *trailing() const { return m_trailing; }
    // The background's frame: the row inset 2 pt at the top and bottom.
    QRectF highlightFrame() const;
    // What a click reaches: everything before the trailing view.
    QRectF buttonFrame() const;
    static QColor highlight(const HouseColour &color, bool selected, bool hovering, KitAppearance appearance);
    void setSubtitle(const QString &subtitle);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void applyTextColours(KitAppearance appearance);

    HouseColour m_color;
    bool m_selected;
    bool m_isOn;
    std::function<void()> m_choose;
    QWidget *m_button;
    ColourTile *m_tile;
    QLabel *m_title;
    FadingLabel *m_subtitle = nullptr;
    QWidget *m_trailing = nullptr;
    bool m_hovering = false;
    // A left press began on the row's button, and has not been released.
    bool m_pressedInButton = false;
    KitSpring m_selection;
    KitSpring m_hover;
    KitAppearance m_textAppearance;
};

} // namespace tarnwick
