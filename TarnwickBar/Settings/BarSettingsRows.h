#pragma once

#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Bar/BarPainting.h>

#include <QAbstractButton>
#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QGraphicsOpacityEffect;
class QVBoxLayout;

namespace tarnwick {

class BarTextLabel;

// The separator of a row of a group: a hairline along the row's top edge, over its content,
// taking no clicks and no room.
class BarRowLine : public QWidget
{
public:
    static constexpr double thickness = 0.5;

    // Lays the line over `row`, following its width.
    static BarRowLine *apply(QWidget *row);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit BarRowLine(QWidget *row);
};

// The rounded card that holds a group's rows. The top point strip of the rows is cut away, so a
// row's separator shows only between rows.
class BarGroup : public QWidget
{
public:
    static constexpr double cornerRadius = 12;
    static constexpr double borderWidth = 0.5;
    static constexpr double shadowOpacity = 0.03;
    static constexpr double pagePadding = 14;

    explicit BarGroup(double padding = pagePadding, QWidget *parent = nullptr);

    void addRow(QWidget *row);
    // The strip of the rows that is drawn: all but the topmost point.
    static QRect visibleRows(const QSize &rows);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void nameAfterHeading();

    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
};

// A heading above a group, with an optional figure at its right end.
class BarHeading : public QWidget
{
public:
    static constexpr double sideInset = 4;
    static constexpr double firstTopInset = 4;
    static constexpr double topInset = 18;
    static constexpr double bottomInset = 7;
    static constexpr double trailingPoints = 11.5;
    static constexpr double minimumGap = 8;

    BarHeading(QString title, std::optional<QString> trailing, bool first, QWidget *parent = nullptr);

    static QMargins insets(bool first);
    void setTrailing(std::optional<QString> trailing);
    const QString &title() const { return m_title; }

private:
    QString m_title;
    BarTextLabel *m_trailing;
};

// The coloured square with a white symbol at the head of rows.
class BarSquare : public QWidget
{
public:
    static constexpr double cornerShare = 0.27;
    static constexpr double symbolShare = 0.52;
    static constexpr double rowSize = 22;

    BarSquare(std::string symbol, BarColor color, double size, QWidget *parent = nullptr);

    static double cornerRadius(double size) { return size * cornerShare; }
    static double symbolPoints(double size) { return size * symbolShare; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string m_symbol;
    BarColor m_color;
    double m_size;
};

// The standard settings row: optional symbol square, title, optional detail, trailing control.
class BarRow : public QWidget
{
public:
    static constexpr double spacing = 12;
    static constexpr double verticalInset = 8;
    static constexpr double standardMinHeight = 44;
    static constexpr double detailLineSpacing = 1.5;
    static constexpr double textSpacing = 2;

    struct Fields
    {
        QString title;
        std::optional<QString> detail;
        std::optional<std::string> symbol;
        std::optional<BarColor> symbolColor;
        double minHeight = standardMinHeight;

        // No symbol, the standard minimum height.
        static Fields titled(QString title, std::optional<QString> detail = std::nullopt)
        {
            return { std::move(title), std::move(detail), std::nullopt, std::nullopt, standardMinHeight };
        }
    };

    BarRow(Fields fields, QWidget *trailing, QWidget *parent = nullptr);

    // An empty detail shows no second line, exactly like none.
    static bool showsDetail(const std::optional<QString> &detail);
    static BarColor squareColor(const std::optional<BarColor> &symbolColor);

    void setDetail(std::optional<QString> detail);
    const QString &detail() const;
    QWidget *trailing() const { return m_trailing; }

private:
    BarTextLabel *m_detail;
    QWidget *m_trailing;
};

// A clickable row with a value and a chevron; the whole row is the click target.
class BarLinkRow : public QAbstractButton
{
public:
    static constexpr double trailingSpacing = 8;
    static constexpr double chevronPoints = 11;

    BarLinkRow(QString title, std::optional<QString> value, std::function<void()> action,
        QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void checkStateSet() override { }

private:
    void pressChanged();

    BarRow *m_row;
    QGraphicsOpacityEffect *m_fade;
};

// A row with a switch; only the switch takes clicks.
class BarSwitchRow : public BarRow
{
public:
    BarSwitchRow(QString title, std::optional<QString> detail, BarBinding<bool> isOn, QWidget *parent = nullptr);

    BarSwitch *control() const { return m_switch; }

private:
    BarSwitch *m_switch;
};

// A small grey paragraph under a group.
class BarFootnote : public QWidget
{
public:
    static constexpr double sideInset = 4;
    static constexpr double topInset = 7;
    static constexpr double lineSpacing = 2;

    explicit BarFootnote(QString text, QWidget *parent = nullptr);
};

} // namespace tarnwick
