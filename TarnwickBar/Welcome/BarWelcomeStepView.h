#pragma once

#include <TarnwickBar/Controls/BarPalette.h>
#include <TarnwickBar/Panels/BarPanelMotion.h>
#include <TarnwickBarCore/Settings/BarWelcomeFlow.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class QScreen;

namespace tarnwick {

class BarWelcome;

// The progress dots over a welcome step: one capsule per step of the flow, the current one wide
// and dark, those taken and those ahead narrow and faint. A change of step springs between them.
class BarWelcomeDots : public QWidget
{
public:
    static constexpr double capsuleHeight = 6;
    static constexpr double dotWidth = 6;
    static constexpr double currentWidth = 18;
    static constexpr double spacing = 6;

    struct Capsule
    {
        QRectF rect;
        QColor color;
    };

    explicit BarWelcomeDots(BarWelcome &welcome, QWidget *parent = nullptr);

    // "Step 2 of 4" for the zero-based index 1 of four steps.
    static QString label(std::size_t index, std::size_t count);
    // The capsules with the current one at `position`; between two steps while the dots move.
    static std::vector<Capsule> capsules(std::size_t count, double position,
        const BarAppearanceState &appearance);

    std::size_t count() const { return m_count; }
    std::size_t index() const { return m_index; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow(const BarWelcomeFlow &flow);

    std::size_t m_count = 0;
    std::size_t m_index = 0;
    BarPanelAnimation m_position;
    Subscription m_flow;
};

// What a step asks of its frame, in points: its width and its least height, or, when `fixed`,
// exactly that height.
struct BarWelcomeStepSize
{
    double width = 0;
    double height = 0;
    bool fixed = false;

    friend bool operator==(const BarWelcomeStepSize &, const BarWelcomeStepSize &) = default;
};

// The frame of one welcome step: makes the step's view, gives it the size the step calls for
// within the room on the screen (never taller than that room, whatever its content), lays the
// progress dots over its top edge and, while its step is the current one, reports its size so
// that the window can fit it.
class BarWelcomeStepView : public QWidget
{
public:
    static constexpr double dotsTop = 20;
    // The least room between the dots and the window's menu beside them.
    static constexpr int menuClearance = 12;

    // Makes the view of a step, parented later by the step view.
    using StepMaker = std::function<QWidget *(BarWelcomeStep)>;

    // The collaborators; `shared()` wires the program's own.
    struct Setup
    {
        BarWelcome *welcome = nullptr;
        StepMaker makeStep;
        std::function<void(QSize)> reportSize;

        static Setup shared();
    };

    BarWelcomeStepView(BarWelcomeStep step, bool measures, std::optional<double> largest,
        Setup setup = Setup::shared(), QWidget *parent = nullptr);

    static BarWelcomeStepSize stepSize(BarWelcomeStep step, double available);
    // `largest` when given; otherwise the height of the room the window is fitted to on the
    // screen, below the strip (795 without a screen).
    static double availableHeight(std::optional<double> largest, const QScreen *screen);
    // The screen with the active window, else the first attached one; none without screens.
    static const QScreen *mainScreen();
    // The real views of the four steps over the program's shared objects.
    static QWidget *makeStep(BarWelcomeStep step);

    BarWelcomeStep step() const { return m_step; }
    QWidget *content() const { return m_content; }
    BarWelcomeDots *dots() const { return m_dots; }
    // The size as laid out, once known.
    std::optional<QSize> measured() const { return m_measured; }

    QSize sizeHint() const override;
    // Centred across the top, or just clear of the window's menu where the centre falls on it.
    void placeDots();

protected:
    bool event(QEvent *event) override;

private:
    void layOut();
    int contentHeight(int width) const;

    BarWelcomeStep m_step;
    bool m_measures;
    // The height the screen has room for: a step whose content is taller stops there, and its
    // page scrolls the content above its buttons.
    double m_available;
    BarWelcomeStepSize m_size;
    Setup m_setup;
    QWidget *m_content;
    BarWelcomeDots *m_dots;
    std::optional<QSize> m_measured;
};

} // namespace tarnwick
