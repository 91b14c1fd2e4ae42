#pragma once

#include <TarnwickKit/Interface/HousePalette.h>

#include <QList>
#include <QMarginsF>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace tarnwick {

class EdgeScroll;
class InspectorHeader;
class KitTextLine;

// Values a kit widget inherits from the nearest ancestor that set them.
namespace KitEnvironment {

// The spacing of the stack of modules a widget stands in; 0 outside any.
double moduleStackSpacing(const QWidget *widget);
void setModuleStackSpacing(QWidget &widget, double spacing);
// The tint of setting rows; none unless someone set it.
std::optional<HouseColour> settingTint(const QWidget *widget);
void setSettingTint(QWidget &widget, std::optional<HouseColour> tint);

} // namespace KitEnvironment

// A caption between modules: its gaps to the neighbouring modules, whatever the stack's spacing.
class ModuleCaption : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    // Above and below the caption, less the stack's spacing (so possibly negative).
    virtual QMarginsF padding() const = 0;
};

// A vertical stack of modules with a spacing, which it also hands down as `moduleStackSpacing`.
// Qt layouts take no negative gaps, so the stack applies its captions' paddings as its gaps.
class ModuleStack : public QWidget
{
    Q_OBJECT

public:
    explicit ModuleStack(double spacing, const QList<QWidget *> &modules, QWidget *parent = nullptr);

    double spacing() const { return m_spacing; }
    // The gap between two neighbours: the spacing plus what the captions among them ask.
    double gapBetween(const QWidget *above, const QWidget *below) const;
    void relayout();

private:
    double m_spacing;
    QList<QWidget *> m_modules;
    QVBoxLayout *m_layout;
};

// A column page's header: a bold title over a cross-fading subtitle, on a 52-point row whose
// texts sit on its bottom edge.
class ColumnHeader : public QWidget
{
    Q_OBJECT

public:
    static constexpr int rowHeight = 52;

    ColumnHeader(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    KitTextLine &title() const { return *m_title; }
    KitTextLine &subtitle() const { return *m_subtitle; }
    // Cross-fades to the new subtitle.
    void setSubtitle(const QString &subtitle);

private:
    KitTextLine *m_title;
    KitTextLine *m_subtitle;
};

// A column of modules under a title and subtitle, in an edge scroll without indicators.
class ColumnPage : public QWidget
{
    Q_OBJECT

public:
    ColumnPage(const QString &title, const QString &subtitle, const QList<QWidget *> &content, QWidget *parent = nullptr);

    EdgeScroll &scroll() const { return *m_scroll; }
    ColumnHeader &header() const { return *m_header; }
    ModuleStack &stack() const { return *m_stack; }

private:
    ColumnHeader *m_header;
    ModuleStack *m_stack;
    EdgeScroll *m_scroll;
};

// A stack of modules under an inspector header and an optional bar, in an edge scroll.
class InspectorPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr double moduleSpacing = 10;

    InspectorPage(const QString &title, const QString &subtitle, const QList<QWidget *> &content,
                  QWidget *trailing = nullptr, QWidget *bar = nullptr, QWidget *parent = nullptr);

    EdgeScroll &scroll() const { return *m_scroll; }
    InspectorHeader &header() const { return *m_header; }
    ModuleStack &stack() const { return *m_stack; }

private:
    InspectorHeader *m_header;
    ModuleStack *m_stack;
    EdgeScroll *m_scroll;
};

// The caption above a group of modules: a semibold title and an optional note at the trailing end.
class ModuleLabel : public ModuleCaption
{
    Q_OBJECT

public:
    static constexpr double defaultTop = 14;
    static constexpr double bottom = 7;
    static constexpr double minimumGap = 10;

    explicit ModuleLabel(const QString &title, std::optional<QString> note = std::nullopt, double top = defaultTop,
                         QWidget *parent = nullptr);

    QMarginsF padding() const override;
    KitTextLine &title() const { return *m_title; }
    KitTextLine *note() const { return m_note; }

private:
    double m_top;
    KitTextLine *m_title;
    KitTextLine *m_note = nullptr;
};

// The note below a group of modules: an info symbol and a text that wraps onto every line it needs.
class ColumnNote : public ModuleCaption
{
    Q_OBJECT

public:
    static constexpr double top = 12;
    static constexpr double spacing = 9;
    static constexpr double symbolSize = 13;

    explicit ColumnNote(const QString &text, QWidget *parent = nullptr);

    QMarginsF padding() const override;
    QLabel &text() const { return *m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_symbol;
    QLabel *m_text;
    std::optional<KitAppearance> m_textAppearance;
};

} // namespace tarnwick
