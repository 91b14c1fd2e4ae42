#pragma once

#include <TarnwickBar/Controls/BarFadeLayers.h>
#include <TarnwickBar/Controls/BarPalette.h>
#include <TarnwickBar/Panels/BarPanelMotion.h>
#include <TarnwickBar/Welcome/BarWelcomeMenuHolder.h>
#include <TarnwickBar/Welcome/BarWelcomeStepView.h>
#include <TarnwickBarCore/Settings/BarWelcomeFlow.h>
#include <TarnwickKit/Interface/WelcomePlacement.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QColor>
#include <QMenuBar>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class BarWelcome;

// The welcome's window: the kit's welcome window with the app's tighter corners.
class BarWelcomeWindow : public HouseWelcomeWindow, public BarWelcomeMenuHolder
{
public:
    static constexpr double cornerPoints = 22;
    static constexpr const char *welcomeTitle = "Welcome to Tarnwick Pennant";
    static constexpr QSizeF accessorySize { 96, 44 };

    explicit BarWelcomeWindow(const QString &title);

    // Hides the kit's 26, which is not virtual: ask the window by its own type.
    double cornerRadius() const { return cornerPoints; }

    // The window with its stage, card and root in place, over the shared welcome.
    static BarWelcomeWindow *make();

    // The program's main menu, in the title band beside the window buttons.
    void setMenu(QMenuBar *menu);
    QMenuBar *menu() const override { return m_menu; }

private:
    QPointer<QMenuBar> m_menu;
};

// The paper surface behind the welcome's content, its rim on the window's rounded edge.
class BarWelcomeCard : public QWidget
{
public:
    static constexpr double cornerRadius = BarWelcomeWindow::cornerPoints;
    static constexpr double rimWidth = 0.5;

    explicit BarWelcomeCard(QWidget *parent = nullptr);

    static QColor rim(const BarAppearanceState &appearance);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Shows the step view of the flow's current step, top-aligned and centred across; a change of
// step brings a new view in with the kit's step transition while the old one fades out.
class BarWelcomeRoot : public QWidget
{
public:
    using StepViewMaker = std::function<BarWelcomeStepView *(BarWelcomeStep)>;

    // `reduceMotion` is asked at every change of step.
    BarWelcomeRoot(BarWelcome &welcome, std::function<bool()> reduceMotion, QWidget *parent = nullptr);
    BarWelcomeRoot(BarWelcome &welcome, std::function<bool()> reduceMotion, StepViewMaker makeStepView,
        QWidget *parent = nullptr);
    ~BarWelcomeRoot() override;

    // The view of the current step.
    BarWelcomeStepView *current() const { return m_current; }
    // Pictures of the steps still fading out.
    std::vector<BarLeavingPicture *> leavingSteps() const;
    // How far the current step has come in: 0 as a change starts, 1 once it shows whole.
    double currentAppearance() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Motion;

    void follow(const BarWelcomeFlow &flow);
    void present(BarWelcomeStep step, std::optional<bool> forward);
    void place(QWidget *layer, double offset) const;
    void bringIn(BarWelcomeStepView *view, const WelcomeStepTransition::Insertion &insertion);
    void retire(BarWelcomeStepView *view, const WelcomeAnimation &animation);
    // Drops a layer's motion once it has settled, after the step that settled it.
    void settled(QWidget *layer, std::function<void()> cleanUp);
    void applyInk();

    BarWelcome &m_welcome;
    std::function<bool()> m_reduceMotion;
    StepViewMaker m_makeStepView;
    QPointer<BarWelcomeStepView> m_current;
    std::vector<QPointer<BarLeavingPicture>> m_leaving;
    std::map<QWidget *, std::unique_ptr<Motion>> m_motions;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
