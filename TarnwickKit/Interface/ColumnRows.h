#pragma once

#include <TarnwickKit/Interface/HousePalette.h>
#include <TarnwickKit/Interface/KitMotion.h>

#include <QAbstractButton>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tarnwick {

class KitTextLine;

// A selectable row of a column page: a well, a one-line title and an optional subtitle. The
// chosen row is filled with the accent and lifted; a row under the pointer is lightly filled.
// Selection belongs to the caller: a click only runs `choose`.
class ColumnRow : public QAbstractButton
{
    Q_OBJECT

public:
    struct Options
    {
        std::optional<QString> subtitle;
        bool selected = false;
        double height = 44;
        double titleSize = 13.5;
        double inset = 6;
        double gap = 12;
    };

    static constexpr double fillRadius = 15;
    static constexpr double hitRadius = 16;
    static constexpr double fillInset = 2;
    static constexpr double trailing = 12;

    ColumnRow(const QString &title, Options options, std::function<void()> choose, QWidget *well,
              QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setSubtitle(const QString &subtitle);
    bool isHovering() const { return m_hovering; }

    // The fill behind the row, 2 points shorter than the row at the top and at the bottom.
    QRectF fillFrame() const;
    QPainterPath hitArea() const;
    // The fill's colour now: the accent as selection comes in, the hover fill as hovering does.
    QColor fillColour(KitAppearance appearance) const;
    QColor textColour(KitAppearance appearance) const;
    KitTextLine &title() const { return *m_title; }
    KitTextLine *subtitle() const { return m_subtitle; }
    QWidget *well() const { return m_well; }
    KitSpring &hoverMotion() { return m_hoverProgress; }
    KitSpring &selectionMotion() { return m_selectionProgress; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void nextCheckState() override;

private:
    void setHovering(bool hovering);
    void applyTextColours();

    bool m_selected;
    bool m_hovering = false;
    std::function<void()> m_choose;
    QWidget *m_well;
    KitTextLine *m_title;
    KitTextLine *m_subtitle = nullptr;
    KitSpring m_hoverProgress;
    KitSpring m_selectionProgress;
};

// A rounded tile (or a circle) for a row's well, its content centred and clipped to it.
class RowWell : public QWidget
{
    Q_OBJECT

public:
    RowWell(bool selected, double size, bool round, QWidget *content, QWidget *parent = nullptr);

    double cornerRadius() const;
    double clipRadius() const;
    QColor fillColour(KitAppearance appearance) const;
    bool isRound() const { return m_round; }
    void setSelected(bool selected);
    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected;
    double m_size;
    bool m_round;
    QWidget *m_content;
};

// A symbol for a well: its tint when given, else the accent when selected, else the ink.
class WellSymbol : public QWidget
{
    Q_OBJECT

public:
    WellSymbol(const QString &symbol, std::optional<HouseColour> tint = std::nullopt, bool selected = false,
               double size = 15, QWidget *parent = nullptr);

    QColor colour(KitAppearance appearance) const;
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    std::optional<HouseColour> m_tint;
    bool m_selected;
    double m_size;
};

// Wraps its content in a lifted House module of radius 21, 5 points in.
class RowModule : public QWidget
{
    Q_OBJECT

public:
    static constexpr double cornerRadius = 21;
    static constexpr double padding = 5;

    explicit RowModule(QWidget *content, QWidget *parent = nullptr);

    QRectF surfaceFrame() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tarnwick
