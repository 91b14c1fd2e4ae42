#pragma once

#include <TarnwickBar/BarPalette.h>
#include <TarnwickBar/BarPanelMotion.h>
#include <TarnwickBarCore/BarModuleCatalogue.h>

#include <QMarginsF>
#include <QRectF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QBoxLayout;
class QPainter;
class QVBoxLayout;

namespace tarnwick {

// The panel kit's own colours beside the palette's, and the width of the time column of event
// rows. Colours resolve by the desktop's appearance each time they are drawn.
class BarPanelStyle
{
public:
    static const BarColor &hairline();
    static const BarColor &fill();
    static const BarColor &fillStrong();
    static const BarColor &accentFill();
    static const BarColor &artworkWell();

    // Decided once per process from the current locale.
    static double timeColumnWidth();
    // 60 where the locale's preferred hour format carries a day period (12-hour clocks), else
    // 46; also 46 when no format can be made for the locale.
    static double timeColumnWidth(const std::string &localeID);

    // The appearance every piece draws for now.
    static BarAppearanceState appearance();
    // The kit's text: the palette's font at a size in points (fractional sizes kept).
    static QFont font(double points, QFont::Weight weight = QFont::Normal);
    // Between two colours, for a hover eased from 0 to 1.
    static QColor blend(const QColor &from, const QColor &to, double amount);
};

// The kit's measures, in points.
namespace BarPanelMetrics {

inline constexpr double width = 320;
inline constexpr double sideInset = 10;
inline constexpr double topInset = 2;
inline constexpr double bottomInset = 10;
inline constexpr double cornerRadius = 26;
inline constexpr double titleHeight = 38;
inline constexpr double titleSpacing = 8;
inline constexpr double sectionGap = 6;
inline constexpr double footHeight = 38;
inline constexpr double footGap = 4;
inline constexpr double footSpacing = 10;
// The footer's separator sits this far below the footer's top edge.
inline constexpr double footHairlineDrop = 2;
// The footer reaches this far into the panel's bottom inset.
inline constexpr double footOverhang = 8;
// Section and footer separators reach this far beyond their own frame, to the panel's edges.
inline constexpr double hairlineOverreach = 10;
inline constexpr double pressedOpacity = 0.72;

} // namespace BarPanelMetrics

// A piece of text drawn the kit's way: one font, one colour, on one line truncated at its end,
// or wrapped to as many lines as it needs. A changed text can cross-fade or roll into place.
class BarPanelText : public QWidget
{
public:
    enum class Lines {
        one,
        wrapped,
    };
    using Change = BarTextTransition::Kind;

    BarPanelText(QString text, BarFont font, const BarColor &color, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &text, Change change = Change::jump);
    void setColor(const BarColor &color);
    const BarColor &color() const { return *m_color; }
    const BarFont &barFont() const { return m_font; }
    // Wrapped text gets this much extra space between its lines.
    void setLines(Lines lines, double extraLineSpacing = 0);
    // A text that is never truncated: it keeps its ideal width and its neighbours give way.
    void setKeepsIdealWidth(bool keeps);
    // The text as drawn in `width`: elided with "…" when one line does not hold it.
    QString shownText(double width) const;
    bool isTransitioning() const { return m_transition.isRunning(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawText(QPainter &painter, const QString &text, double offsetY) const;
    double wrappedHeight(double width) const;

    QString m_text;
    BarFont m_font;
    const BarColor *m_color;
    Lines m_lines = Lines::one;
    double m_extraLineSpacing = 0;
    bool m_keepsIdealWidth = false;
    BarTextTransition m_transition;
};

// A view the kit's way of reacting to the pointer: hover (eased with the quick spring), press
// and a click when released over it. Subclasses say which points take clicks.
class BarPanelPressable : public QWidget
{
public:
    explicit BarPanelPressable(std::function<void()> action, QWidget *parent = nullptr);

    bool isHovering() const { return m_hovering; }
    // The hover flag eased: 0 off, 1 fully hovered.
    double hoverAmount() const { return m_hover.value(); }
    bool isPressed() const { return m_pressed; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

protected:
    virtual bool takesClick(const QPointF &point) const;
    // Hover or press changed.
    virtual void stateChanged() { update(); }

    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setHovering(bool hovering);
    void setPressed(bool pressed);

    std::function<void()> m_action;
    bool m_hovering = false;
    bool m_pressed = false;
    BarPanelAnimation m_hover;
};

// The kit's symbols, drawn from the symbol font in one colour.
namespace BarPanelSymbols {

QFont font(double points);
// The symbol's size at `points`; empty for a name the symbol table lacks.
QSizeF size(std::string_view name, double points);
// Draws the symbol centred in `box`; nothing for a name the symbol table lacks.
void draw(QPainter &painter, std::string_view name, double points, const QColor &color,
    const QRectF &box);

} // namespace BarPanelSymbols

// A separator line: as thick as one device pixel, never below half a point.
namespace BarPanelHairline {

inline constexpr double minimumThickness = 0.5;

double thickness(double pixel);
// The line of a section or footer whose frame is `frame`, in its panel's coordinates.
QRectF line(const QRectF &frame, double drop, double pixel);
void paint(QPainter &painter, const QRectF &line);

} // namespace BarPanelHairline

// The thin ink edge along a rounded outline that only increased contrast shows.
namespace BarContrastEdge {

inline constexpr double lineWidth = 1;
inline constexpr double inkOpacity = 0.5;

bool isDrawn(const BarAppearanceState &appearance);
// Ink at half opacity for the appearance.
QColor color(const BarAppearanceState &appearance);
// Stroked inside `bounds`; draws nothing with standard contrast.
void paint(QPainter &painter, const QRectF &bounds, double radius,
    const BarAppearanceState &appearance);

} // namespace BarContrastEdge

// A section of a panel: a full-width separator at its very top, 6 of space, then its content
// as a column inside `padding` (top, leading, bottom, trailing).
class BarPanelModule : public QWidget
{
public:
    struct Padding
    {
        double top = 0;
        double leading = 0;
        double bottom = 0;
        double trailing = 0;
    };

    BarPanelModule(Padding padding, std::vector<QWidget *> content, QWidget *parent = nullptr);

    const Padding &padding() const { return m_padding; }
    // Replaces the section's content.
    void setContent(std::vector<QWidget *> content);

private:
    Padding m_padding;
    QBoxLayout *m_column;
};

// The title row: the title, a flexible space, the detail (when there is one) and a trailing view,
// 38 high.
class BarPanelTitle : public QWidget
{
public:
    BarPanelTitle(QString title, std::optional<QString> detail = std::nullopt,
        QWidget *trailing = nullptr, QWidget *parent = nullptr);

    BarPanelText &title() const { return *m_title; }
    // None while the title has no detail.
    BarPanelText *detail() const;
    // A changed detail cross-fades from the old text.
    void setDetail(const std::optional<QString> &detail);
    // Moves the trailing view this far in from the side inset; a negative padding moves it out.
    void setTrailingPadding(double points);

private:
    BarPanelText *m_title;
    BarPanelText *m_detail = nullptr;
};

// A section heading: 11.5 semibold in tertiary ink, inset 10 at the sides, 8 above, 4 below.
class BarPanelHeading : public QWidget
{
public:
    explicit BarPanelHeading(QString title, QWidget *parent = nullptr);

    BarPanelText &title() const { return *m_title; }

private:
    BarPanelText *m_title;
};

// The footer: leading content, a flexible space, trailing content, 38 high; its separator 2
// below its top edge. The last footer of a panel reaches 8 into the panel's bottom inset.
class BarPanelFoot : public QWidget
{
public:
    BarPanelFoot(QWidget *leading, QWidget *trailing = nullptr, QWidget *parent = nullptr);
    // The usual footer: a short text at the leading end, in the footer's own font and colour.
    static BarPanelFoot *withText(const QString &leading, QWidget *trailing = nullptr);
    // The footer's own text style, for texts it holds that set none of their own.
    static BarFont textFont();
    static const BarColor &textColor();
};

// A text button that looks like a link: secondary ink, easing to the link colour on hover,
// with an arrow after the text when it opens something outside the panel.
class BarPanelLink : public BarPanelPressable
{
public:
    static constexpr double spacing = 4;
    static constexpr double arrowPoints = 9;
    static constexpr const char *arrowSymbol = "arrow.up.right";

    BarPanelLink(QString title, double size, bool opensApp, std::function<void()> action,
        QWidget *parent = nullptr);

    bool showsArrow() const { return m_opensApp; }
    // The link's colour for an eased hover amount (0: secondary ink, 1: the link colour).
    static QColor color(double hoverAmount, const BarAppearanceState &appearance);
    // Where the text and the arrow are drawn within the link.
    QRectF textRect() const;
    std::optional<QRectF> arrowRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    double m_size;
    bool m_opensApp;
};

// The panel container: a 320-wide column of content inside insets of 10 at the sides, 2 at the
// top and 10 at the bottom, on the panel glass, in ink unless a piece sets its own colour. It
// draws the separators of its sections and footers across its full width.
// A column with no margins or spacing: how a view hosts its panel flush.
QVBoxLayout *bareColumn(QWidget *owner);

class BarPanel : public QWidget
{
public:
    explicit BarPanel(std::vector<QWidget *> content = {}, QWidget *parent = nullptr);

    // Replaces the panel's content.
    void setContent(std::vector<QWidget *> content);
    // A click's change to the content that follows fades in over the quick spring: the panel
    // as it is now is laid over the coming content and fades out. Nothing with reduced motion.
    void fadeNextChange();
    // The picture of the content before the change, while it fades; null otherwise.
    QWidget *changeFade() const { return m_changeFade; }
    // The separators of the sections and footers inside, in the panel's coordinates.
    std::vector<QRectF> hairlines() const;
    // The bottom inset left once a last footer has reached into it.
    static double bottomInset(bool endsWithFoot);

    // The panel's first frame among a view's descendants (the root draws its shadow around it).
    static const BarPanel *find(const QWidget &view);

    // As tall as the content needs at the panel's fixed width, wrapped texts included.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QBoxLayout *m_column;
    // Draws the glass's edges and highlight over the content.
    QWidget *m_glassOver;
    QPointer<QWidget> m_changeFade;
};

// The actions of panel controls that lead out of the panel: each closes the open panel first,
// then does its one thing, also when that one thing comes to nothing.
class BarPanelActions
{
public:
    static constexpr const char *remindersApplication = "com.apple.reminders";
    static constexpr const char *remindersPrivacyAnchor =
        "com.apple.preference.security?Privacy_Reminders";

    // What the actions act through. An empty callback is a step this program cannot take yet:
    // the panel still closes.
    struct Services
    {
        std::function<void()> closePanel;
        // The settings window at a module's page; wired when the settings window exists.
        std::function<void(BarModuleID)> showSettings;
        std::function<void(const std::string &bundleIdentifier)> openApplication;
        std::function<void(const std::string &anchor)> openSystemSettings;
        // Makes sure the reminders access object exists before its privacy pane opens.
        std::function<void()> prepareRemindersAccess;
        std::function<void()> openCalendarApp;
        std::function<void()> openCalendarPrivacy;
    };

    explicit BarPanelActions(Services services);

    void closeThen(const std::function<void()> &then) const;
    void openSettings(BarModuleID module) const;
    void openCountdownSettings() const { openSettings(BarModuleID::countdown); }
    void openSunMoonSettings() const { openSettings(BarModuleID::sunMoon); }
    void openWeatherSettings() const { openSettings(BarModuleID::weather); }
    void openClocksSettings() const { openSettings(BarModuleID::clocks); }
    void openGitSettings() const { openSettings(BarModuleID::git); }
    void openReminders() const;
    void openRemindersPrivacy() const;
    void openCalendar() const;
    void openCalendarPrivacy() const;

private:
    Services m_services;
};

} // namespace tarnwick
