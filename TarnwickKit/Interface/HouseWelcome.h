#pragma once

#include <TarnwickKit/Interface/HouseComponents.h>
#include <TarnwickKit/Interface/HousePalette.h>
#include <TarnwickKit/Interface/KitMotion.h>
#include <TarnwickKit/Interface/PillButtonStyle.h>

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTextLayout;

namespace tarnwick {

class RepeatingTimer;

// Lays the welcome's word-wrapped text out within `width`, its lines `lineSpacing` apart; returns
// the height the lines take (one line's height for no text).
double layOutWelcomeText(QTextLayout &layout, double width, double lineSpacing, Qt::Alignment alignment);

// Dresses a step's content as the rounded welcome card: two tinted layers behind it, the light
// along its top edge and a fine rim over it. Exactly as large as the content; the overlay takes
// no clicks. The surface owns the content.
class HouseWelcomeSurface : public QWidget
{
public:
    static constexpr double cornerRadius = 26;
    static constexpr double rimWidth = 0.5;

    explicit HouseWelcomeSurface(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    QWidget *overlay() const { return m_overlay; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content;
    QWidget *m_overlay;
};

// houseWelcomeSurface(): the content dressed as the welcome card.
HouseWelcomeSurface *houseWelcomeSurface(QWidget *content);

// Text that wraps to the width it is offered and is never cut off at the bottom, with optional
// extra line spacing, letter spacing and space above.
class HouseWelcomeText : public QWidget
{
public:
    struct Look
    {
        QFont font;
        std::optional<HouseColour> colour;
        double lineSpacing = 0;
        double top = 0;
    };

    HouseWelcomeText(QString text, Look look, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    const Look &look() const { return m_look; }
    // Ink when the text sets no colour of its own.
    QColor colour() const;
    int lineCount(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    Look m_look;
};

// houseWelcomeParagraph(): 13 regular, 3 of extra line spacing, in the secondary ink.
HouseWelcomeText *houseWelcomeParagraph(QString text);

// A step's large title: 22 bold, tracked -0.3, 4 of space above.
class HouseStepTitle : public HouseWelcomeText
{
public:
    static constexpr double points = 22;
    static constexpr double tracking = -0.3;
    static constexpr double top = 4;

    explicit HouseStepTitle(QString text, QWidget *parent = nullptr);
};

// The progress dots: the current step a wide accent capsule, the others small round dots.
// A change of index springs between the looks; the row keeps its width.
class HouseStepDots : public QWidget
{
public:
    static constexpr double dotSide = 6;
    static constexpr double currentWidth = 18;
    static constexpr double spacing = 5;

    HouseStepDots(int count, int index, QWidget *parent = nullptr);

    int count() const { return m_count; }
    int index() const { return m_index; }
    void setIndex(int index);
    // Each dot's frame and colour as drawn now.
    std::vector<QRectF> dotFrames() const;
    QColor dotColour(int dot) const;
    // How far each dot is into the current look: 1 for the current dot at rest, 0 for others.
    double currentness(int dot) const;
    KitSpring &motion() { return m_motion; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateLabel();

    int m_count;
    int m_index;
    int m_previousIndex;
    KitSpring m_motion;
};

// A step's footer bar, 72 high: the dots at the left, the step's buttons at the right, at least
// 16 apart. The footer owns the buttons.
class HouseStepFooter : public QWidget
{
public:
    static constexpr double footerHeight = 72;
    static constexpr double sidePadding = 24;
    static constexpr double spacing = 10;
    static constexpr double minimumGap = 16;

    HouseStepFooter(int count, int index, QWidget *buttons, QWidget *parent = nullptr);

    HouseStepDots *dots() const { return m_dots; }
    QWidget *buttons() const { return m_buttons; }

private:
    HouseStepDots *m_dots;
    QWidget *m_buttons;
};

// The look of the welcome's buttons: a 32-high capsule, the accent for the main action, a raised
// House surface for the others.
struct HouseWelcomeButtonStyle : HouseCapsuleLook
{
    static constexpr double standardMinWidth = 64;
    static constexpr double height = 32;
    static constexpr double titlePoints = 13;

    bool prominent = false;
    std::optional<double> minWidth = standardMinWidth;

    explicit HouseWelcomeButtonStyle(bool prominent, std::optional<double> minWidth = standardMinWidth)
        : prominent(prominent), minWidth(minWidth)
    {
    }

    double sidePadding() const { return prominent ? 22 : 18; }
    double labelAllowance() const { return 2 * sidePadding(); }
    ButtonLabelFit labelFit() const;
    double buttonWidth(double labelWidth) const;
    QFont titleFont() const;
};

// A button drawn in the welcome button style.
class HouseWelcomeButton : public QAbstractButton
{
public:
    HouseWelcomeButton(const QString &title, HouseWelcomeButtonStyle style, QWidget *parent = nullptr);

    const HouseWelcomeButtonStyle &style() const { return m_style; }
    bool isHovering() const { return m_hovering; }
    // The capsule inside the room kept for its shadow.
    QRectF capsuleFrame() const;
    // The opacity drawn now, springing between enabled and disabled.
    double opacity() const { return m_enabled.value(); }
    KitSpring &enabledMotion() { return m_enabled; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setHovering(bool hovering);

    HouseWelcomeButtonStyle m_style;
    bool m_hovering = false;
    KitSpring m_hover;
    KitSpring m_enabled;
};

// The white symbol of a feature row's tile: 13 semibold.
class HouseFeatureSymbol : public QWidget
{
public:
    static constexpr double points = 13;

    explicit HouseFeatureSymbol(QString name, QWidget *parent = nullptr);

    const QString &name() const { return m_name; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
};

// One line of what an app offers: a coloured tile with a white symbol, a title and a one-line
// detail on a raised surface that never reacts to the pointer. 50 high.
class HouseFeatureRow : public QWidget
{
public:
    static constexpr double rowHeight = 50;
    static constexpr double tileSide = 28;
    static constexpr double tileRadius = 7;
    static constexpr double spacing = 11;
    static constexpr double padding = 11;
    static constexpr double cornerRadius = 16;

    HouseFeatureRow(QColor colour, QString title, QString detail, QWidget *tile, QWidget *parent = nullptr);
    HouseFeatureRow(QString symbol, QColor colour, QString title, QString detail, QWidget *parent = nullptr);

    QWidget *tile() const { return m_tile; }
    QRectF tileFrame() const;
    // The texts as drawn in the row's width: one line each, cut at the end.
    QString shownTitle() const;
    QString shownDetail() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF textFrame() const;

    QColor m_colour;
    QString m_title;
    QString m_detail;
    QWidget *m_tile;
};

// The round check mark of a choice card: an accent disc with a white check, or an empty ring.
class HouseCheckMark : public QWidget
{
public:
    static constexpr double side = 20;
    static constexpr double ringWidth = 1.2;
    static constexpr double checkPoints = 9.5;

    explicit HouseCheckMark(bool selected, QWidget *parent = nullptr);

    static const HouseColour &ring();

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // 1 when fully selected, 0 when fully not.
    double selection() const { return m_motion.value(); }
    KitSpring &motion() { return m_motion; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected;
    KitSpring m_motion;
};

// A selectable card: a symbol well, a title, a wrapping detail, an optional accessory under it
// and a check mark. It reports clicks through `choose`; the caller owns the selection.
class HouseChoiceCard : public QAbstractButton
{
public:
    static constexpr double cornerRadius = 16;
    static constexpr double wellSide = 32;
    static constexpr double spacing = 12;
    static constexpr double selectedBorder = 1.5;

    HouseChoiceCard(QString symbol, QString title, QString detail, bool selected, std::function<void()> choose,
        QWidget *accessory = nullptr, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }
    // Whether the surface shows its hover look: hovered and not selected.
    bool showsHover() const { return m_hovering && !m_selected; }
    QWidget *well() const { return m_well; }
    HouseWelcomeText *detail() const { return m_detail; }
    HouseCheckMark *checkMark() const { return m_checkMark; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovering(bool hovering);

    QString m_symbol;
    bool m_selected;
    bool m_hovering = false;
    QWidget *m_well;
    HouseWelcomeText *m_detail;
    HouseCheckMark *m_checkMark;
    KitSpring m_hover;
    KitSpring m_selection;
};

// One entry of the window server's on-screen list, as the guide reads it.
struct SystemSettingsWindowEntry
{
    std::optional<std::int64_t> ownerPID;
    std::optional<std::int64_t> layer;
    // The bounds' entries ("X", "Y", "Width", "Height"); none when they are not numbers.
    std::optional<std::vector<std::pair<std::string, double>>> bounds;
};

// A capsule floating over the lower part of the desktop's settings window while a permission is
// granted by hand: the app's icon to drag into the list, a title and an instruction, switched to
// granted texts with a green check when the app says so. It follows the window 30 times a second
// and hides while the settings app is not in front.
class SystemSettingsGuide
{
public:
    static constexpr const char *defaultGrantedDetail = "Taking you back…";
    static constexpr QSizeF panelSize { 468, 112 };
    static constexpr QSizeF capsuleSize { 420, 64 };
    static constexpr double followInterval = 1.0 / 30;
    static constexpr double followTolerance = 0.005;

    // What the guide reads of the desktop and does to its panel; frames in the y-up screen space.
    struct Services
    {
        // The bundle identifier that names the settings app.
        std::string settingsAppIdentifier;
        std::function<std::optional<std::string>()> frontmostApplication;
        std::function<std::optional<std::int64_t>(const std::string &identifier)> processIdentifier;
        std::function<std::optional<std::vector<SystemSettingsWindowEntry>>()> windowList;
        // The screens' frames, primary first.
        std::function<std::vector<QRectF>()> screens;
    };

    struct Texts
    {
        QString title;
        QString detail;
        QString grantedTitle;
        QString grantedDetail = QString::fromUtf8(defaultGrantedDetail);
        bool granted = false;
        QString appName;

        friend bool operator==(const Texts &, const Texts &) = default;
    };

    // The settings window's frame found in a window list (y-down, primary screen's top left),
    // converted to the y-up space of the primary screen; nothing when none counts.
    static std::optional<QRectF> settingsWindowFrame(std::int64_t pid,
        const std::vector<SystemSettingsWindowEntry> &windows, const std::vector<QRectF> &screens);
    // Where the panel stands over a settings window frame.
    static QRectF panelFrame(const QRectF &settingsWindow);

    static SystemSettingsGuide &shared();
    // The desktop's side of the shared guide, given once at start where the desktop tells it;
    // until then (and under desktops that tell nothing) the guide finds no settings window.
    static void installSystemServices(Services services);
    explicit SystemSettingsGuide(Services services);
    ~SystemSettingsGuide();
    SystemSettingsGuide(const SystemSettingsGuide &) = delete;
    SystemSettingsGuide &operator=(const SystemSettingsGuide &) = delete;

    void show(const QString &appName, const QString &title, const QString &detail, const QString &grantedTitle,
        const QString &grantedDetail = QString::fromUtf8(defaultGrantedDetail));
    void reposition();
    void markGranted();
    void hide();
    bool isFollowing() const { return m_follow != nullptr; }
    std::optional<QRectF> settingsWindowFrame() const;

    const Texts &texts() const { return m_texts; }
    QWidget *panel() const { return m_panel; }
    // Called after each change of the texts.
    void setChanged(std::function<void()> changed) { m_changed = std::move(changed); }

private:
    void announce();

    Services m_services;
    Texts m_texts;
    QWidget *m_panel = nullptr;
    std::unique_ptr<RepeatingTimer> m_follow;
    std::function<void()> m_changed;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarnwick
