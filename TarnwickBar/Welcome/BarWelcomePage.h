#pragma once

#include <TarnwickBar/Controls/BarPalette.h>

#include <QAbstractButton>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

class QScrollArea;
class QShortcut;

namespace tarnwick {

// A flexible space in a welcome page's button row.
struct BarWelcomeSpacer
{
};

// One view of a page's button row: a widget, or a flexible space.
using BarWelcomeRowItem = std::variant<QWidget *, BarWelcomeSpacer>;

// The frame of every welcome step: the step's content stacked at the top, centred, and a row of
// buttons at the bottom, never closer than 24 below the content. The page asks for its whole
// height; given less (a screen too short for the step), its content scrolls between the top
// and the buttons, which stay in view, as do the views pinned above them. The page takes
// ownership of every widget it is given.
class BarWelcomePage : public QWidget
{
public:
    static constexpr double sidePadding = 44;
    static constexpr double bottomPadding = 26;
    static constexpr double minimumGap = 24;
    static constexpr double buttonSpacing = 8;

    BarWelcomePage(double top, std::vector<QWidget *> content, std::vector<BarWelcomeRowItem> buttons,
        QWidget *parent = nullptr);

    double top() const { return m_top; }
    // Views that end the content but never scroll out of view: they stand right below the
    // content, or, while it scrolls, right above the buttons' gap.
    void pinAboveButtons(std::vector<QWidget *> views);
    // The content stack, as much of it as is in view, the pinned views and the button row, as
    // laid out.
    QRect contentFrame() const;
    QRect pinnedFrame() const;
    QRect buttonRowFrame() const;
    // Whether the content is taller than its room and scrolls.
    bool scrolls() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int contentHeight(int width) const;
    int pinnedHeight(int width) const;
    int buttonRowHeight() const;
    void sizeChanged();
    void layOut();

    double m_top;
    QScrollArea *m_scroll;
    QWidget *m_content;
    QWidget *m_pinned;
    QWidget *m_buttonRow;
};

// A full-width row of a welcome page holding `view` at its own size, centred, `top` below what is
// above it; the row takes ownership of the view.
QWidget *welcomeCentredRow(QWidget *view, double top);
// Takes a step's page out of view, deleting it once the click that may have replaced it is over.
void retireWelcomePage(QWidget *page);

// Centred text that wraps onto as many lines as it needs and is never truncated, with space
// above it; the base of the welcome title and body text.
class BarWelcomeParagraph : public QWidget
{
public:
    const QString &text() const { return m_text; }
    const QFont &font() const { return m_font; }
    const BarColor &color() const { return m_color; }
    double top() const { return m_top; }
    double maxWidth() const { return m_maxWidth; }
    double lineSpacing() const { return m_lineSpacing; }
    // The lines the text breaks into at a width (the page's width, before the text's own limit).
    int lineCount(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    struct Look
    {
        QFont font;
        BarColor color;
        double top = 0;
        double maxWidth = 0;
        double lineSpacing = 0;
    };

    BarWelcomeParagraph(QString text, Look look, QWidget *parent);

    void paintEvent(QPaintEvent *event) override;

private:
    // The width the text wraps at inside a frame of `width`.
    double textWidth(int width) const;
    double textHeight(double textWidth) const;

    QString m_text;
    QFont m_font;
    BarColor m_color;
    double m_top;
    double m_maxWidth;
    double m_lineSpacing;
};

// A step's title: 24 bold, tracked -0.48, in the primary text colour.
class BarWelcomeTitle : public BarWelcomeParagraph
{
public:
    static constexpr double points = 24;
    static constexpr double tracking = -0.48;

    BarWelcomeTitle(QString text, double top, QWidget *parent = nullptr);
};

// A step's paragraph: 13.5 in the secondary text colour, at most `maxWidth` wide, 8 below what
// is above it.
class BarWelcomeText : public BarWelcomeParagraph
{
public:
    static constexpr double points = 13.5;
    static constexpr double extraLineSpacing = 3.5;
    static constexpr double topPadding = 8;

    BarWelcomeText(QString text, double maxWidth, QWidget *parent = nullptr);
};

// A capsule button 32 high, as wide as its one-line title plus 16 at each side. A primary button
// is the window's default button: Return presses it while it is enabled.
class BarWelcomeButton : public QAbstractButton
{
public:
    enum class Kind { primary, plain, ghost };

    static constexpr double capsuleHeight = 32;
    static constexpr double horizontalPadding = 16;
    static constexpr double titlePoints = 13;
    static constexpr double disabledOpacity = 0.45;

    BarWelcomeButton(QString title, Kind kind, bool enabled, std::function<void()> action,
        QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    // The opacity the whole button is drawn at now.
    double opacity() const;
    // The capsule's fill; none for a ghost button.
    std::optional<QColor> fill(const BarAppearanceState &appearance) const;
    QColor titleColor(const BarAppearanceState &appearance) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    Kind m_kind;
    QShortcut *m_defaultKey = nullptr;
};

// The ghost "Back" button: moves the shared welcome one step back.
class BarBackButton : public BarWelcomeButton
{
public:
    explicit BarBackButton(QWidget *parent = nullptr);
};

// The primary button that moves the shared welcome on (and, past its last step, closes it).
class BarContinueButton : public BarWelcomeButton
{
public:
    BarContinueButton(QString title, bool enabled, QWidget *parent = nullptr);
};

// A keyboard key shown inside a sentence: the key's text on a small raised plate.
class BarWelcomeKeyCap : public QWidget
{
public:
    static constexpr double points = 11.5;
    static constexpr double horizontalPadding = 6;
    static constexpr double minimumSide = 22;
    static constexpr double cornerRadius = 6;
    static constexpr double shadowOffset = 1;
    static constexpr double shadowOpacity = 0.08;
    static constexpr double borderOpacity = 0.14;
    static constexpr double borderWidth = 0.5;

    explicit BarWelcomeKeyCap(QString key, QWidget *parent = nullptr);

    const QString &key() const { return m_key; }
    // The plate, at the top of the view; its hard shadow lies just below it.
    QSize plateSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_key;
};

} // namespace tarnwick
