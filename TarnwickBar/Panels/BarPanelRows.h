#pragma once

#include <TarnwickBar/Panels/BarPanelFrame.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QGraphicsOpacityEffect;

namespace tarnwick {

// Measures shared by the rows.
namespace BarRowMetrics {

inline constexpr double highlightRadius = 12;
inline constexpr double lineInset = 10;
inline constexpr double lineSpacing = 10;
inline constexpr double iconSide = 30;
inline constexpr double iconRadius = 8;
inline constexpr double iconPoints = 13.5;
inline constexpr double glyphWidth = 18;
inline constexpr double glyphPoints = 14;
inline constexpr double textSpacing = 2;
inline constexpr double noteHeight = 34;

} // namespace BarRowMetrics

// A clickable row: its content leading to trailing, a rounded highlight that eases in while
// hovered, dimmed while pressed, with a tooltip. Anywhere in it takes the click.
class BarPanelRow : public BarPanelPressable
{
public:
    BarPanelRow(QString help, double height, double inset, double spacing,
        std::function<void()> action, std::vector<QWidget *> content, QWidget *parent = nullptr);

    // The highlight's colour for an eased hover amount; none when nothing is drawn.
    static std::optional<QColor> highlight(double hoverAmount,
        const BarAppearanceState &appearance);
    // The opacity the whole row draws at.
    double opacity() const;

protected:
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QGraphicsOpacityEffect *m_dimming;
};

// The row's frame without the button: content spaced 10, inset 10, never highlighted.
class BarPanelLine : public QWidget
{
public:
    BarPanelLine(double height, std::vector<QWidget *> content, QWidget *parent = nullptr);
};

// A symbol in a faint 30 × 30 rounded square.
class BarRowIcon : public QWidget
{
public:
    explicit BarRowIcon(std::string symbol, const BarColor &tint = BarPalette::ink(),
        QWidget *parent = nullptr);

    // The symbol drawn for a name: a trailing ".circle.fill" or ".circle" is dropped, since the
    // square already frames it.
    static std::string drawnSymbol(std::string_view symbol);
    const std::string &symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string m_symbol;
    const BarColor *m_tint;
};

// A bare symbol in secondary ink, centred in a frame 18 wide.
class BarRowGlyph : public QWidget
{
public:
    explicit BarRowGlyph(std::string symbol, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string m_symbol;
};

// A row's title with an optional caption under it, taking the width the row leaves; each line
// truncated at its end.
class BarRowText : public QWidget
{
public:
    BarRowText(QString title, std::optional<QString> caption = std::nullopt,
        const BarColor &captionColor = BarPalette::tertiaryInk(), QWidget *parent = nullptr);

    BarPanelText &title() const { return *m_title; }
    // None while the row has no caption.
    BarPanelText *caption() const;
    void setTitle(const QString &title);
    void setCaption(const std::optional<QString> &caption);

private:
    BarPanelText *m_title;
    BarPanelText *m_caption;
};

// A short figure at its ideal width, never truncated; a changed figure rolls into place.
class BarRowFigure : public BarPanelText
{
public:
    BarRowFigure(QString text, const BarColor &color = BarPalette::ink(), double size = 13,
        QWidget *parent = nullptr);

    void setFigure(const QString &text) { setText(text, Change::roll); }
};

// A one-line note in tertiary ink, 34 high, at the leading edge of its section.
class BarPanelNote : public QWidget
{
public:
    explicit BarPanelNote(QString text, double leading = 0, QWidget *parent = nullptr);

    BarPanelText &text() const { return *m_text; }

private:
    BarPanelText *m_text;
};

// What an empty panel shows: the module's symbol (or another), what is missing, what the user
// can do, and an optional action under the texts.
class BarPanelEmptyContent : public QWidget
{
public:
    static constexpr double detailLineSpacing = 1.5;

    BarPanelEmptyContent(BarModuleID id, std::optional<std::string> symbol, QString title,
        QString detail, QWidget *action = nullptr, QWidget *parent = nullptr);

    // The icon's symbol: the one given, else the module's catalogue symbol.
    static std::string iconSymbol(BarModuleID id, const std::optional<std::string> &symbol);
    const BarRowIcon &icon() const { return *m_icon; }
    const BarPanelText &title() const { return *m_title; }
    const BarPanelText &detail() const { return *m_detail; }

private:
    BarRowIcon *m_icon;
    BarPanelText *m_title;
    BarPanelText *m_detail;
};

// The empty state as panels use it: a section (padding 4, 0, 4, 0) holding the content.
class BarPanelEmpty : public BarPanelModule
{
public:
    BarPanelEmpty(BarModuleID id, std::optional<std::string> symbol, QString title,
        QString detail, QWidget *action = nullptr, QWidget *parent = nullptr);

    const BarPanelEmptyContent &content() const { return *m_content; }

private:
    BarPanelEmptyContent *m_content;
};

} // namespace tarnwick
