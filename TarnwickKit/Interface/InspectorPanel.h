#pragma once

#include <TarnwickKit/Interface/HousePalette.h>
#include <TarnwickKit/Interface/KitMotion.h>

#include <QFont>
#include <QMarginsF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace tarnwick {

// One line of text in a House colour, cut at the end when the room is short; it gives way
// before anything beside it does.
class KitTextLine : public QWidget
{
    Q_OBJECT

public:
    KitTextLine(const QString &text, const QFont &font, std::optional<HouseColour> colour, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // The old text fades out as the new one fades in.
    void crossFadeTo(const QString &text);
    void setColour(std::optional<HouseColour> colour);
    KitSpring &fade() { return m_fade; }
    // The text as drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QString m_fadingText;
    std::optional<HouseColour> m_colour; // none: the inherited ink
    KitSpring m_fade; // 1 once the text has fully come in
};

namespace KitFonts {

// The system font at a pixel size, weight and letter spacing.
QFont system(double pixelSize, QFont::Weight weight = QFont::Normal, double tracking = 0);

} // namespace KitFonts

// An inspector's heading row: a bold title over a one-line subtitle, and an accessory at the
// trailing side that is never squeezed.
class InspectorHeader : public QWidget
{
    Q_OBJECT

public:
    static constexpr int rowHeight = 42;
    static constexpr int spacing = 12;
    static constexpr int leading = 10;
    static constexpr int trailingPadding = 2;

    InspectorHeader(const QString &title, const QString &subtitle, QWidget *trailing = nullptr, QWidget *parent = nullptr);

    KitTextLine &title() const { return *m_title; }
    KitTextLine &subtitle() const { return *m_subtitle; }
    QWidget *trailing() const { return m_trailing; }

private:
    KitTextLine *m_title;
    KitTextLine *m_subtitle;
    QWidget *m_trailing;
};

// A stand-alone inspector surface: the content from the top, cut to a large rounded rectangle,
// on a translucent fill with a soft shadow, a light top edge and two hairlines.
class InspectorPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr double cornerRadius = 24;
    static constexpr double overhang = 24; // content may show this far beyond each side
    static constexpr double shadowRadius = 16;
    static constexpr double shadowDrop = 12;
    static constexpr double hairline = 0.5;

    explicit InspectorPanel(QWidget *content, QWidget *parent = nullptr);

    // The room around the panel inside this widget: the content's overhang and the shadow.
    static QMarginsF room();
    QRectF panelFrame() const;
    // Where the content may show: the rounded panel, and between the top and bottom bands a
    // plain rectangle reaching `overhang` beyond each side.
    QPainterPath contentMask() const;
    static QColor shadowColour(KitAppearance appearance);
    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Edges;

    QWidget *m_clip;
    QWidget *m_content;
    Edges *m_edges;
};

} // namespace tarnwick
