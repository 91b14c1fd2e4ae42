// A seeded random walk through the program's real windows, offscreen and in virtual time: it opens
// panels under their items, the settings window at any page and the welcome at any step; clicks
// whatever shows, presses Escape, Return, Tab, Ctrl+A, Ctrl+W, Ctrl+Q and Ctrl+comma; makes
// another program or another window active; turns modules on and off and changes the appearance;
// and closes what is open every way it can be closed, also from inside a drag's loop. Input goes
// through Qt's window-system entry, as a user's does. A failure, a crash included, prints the
// seed and the steps that led there.
//
// TARNWICK_MONKEY_STEPS and TARNWICK_MONKEY_SEED set a longer walk or another one.

#include "BarSettingsPagesSupport.h"
#include "BarWalkSupport.h"

#include <Kit/FakeEventStore.h>
#include <TarnwickBar/Panels/BarPanelController.h>
#include <TarnwickBar/Panels/BarPanelRoot.h>
#include <TarnwickBar/Settings/BarSettingsView.h>
#include <TarnwickBar/Settings/BarSettingsWindow.h>
#include <TarnwickBar/Welcome/BarDoneStep.h>
#include <TarnwickBar/Welcome/BarHelloStep.h>
#include <TarnwickBar/Welcome/BarModulesStep.h>
#include <TarnwickBar/Welcome/BarPermissionsStep.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomeStepView.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarRemindersAccess.h>
#include <TarnwickBarCore/Feeds/BarAIUsageFeed.h>
#include <TarnwickBarCore/Feeds/BarGitFeed.h>
#include <TarnwickBarCore/Settings/BarEnumeration.h>
#include <TarnwickBarCore/Settings/BarSettingsRouter.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// Defined by the sanitizer runtime. Being weak, the symbol has a null address in a build without a
// sanitizer, so walk() tests it before the call.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace tarnwick {
namespace {

// The steps so far, kept where a dying process can still print them.
struct Trail
{
    // Limits the printed trail. The count in taken goes on past it, so after 61 steps the list
    // starts at "2." and the numbers still tell how far the walk had come.
    static constexpr std::size_t kept = 60;
    unsigned seed = 0;
    std::size_t taken = 0;
    std::deque<std::string> last;

    void add(std::string step)
    {
        ++taken;
        last.push_back(std::to_string(taken) + ". " + std::move(step));
        if (last.size() > kept)
            last.pop_front();
    }

    std::string text() const
    {
        std::string out = "monkey walk, seed " + std::to_string(seed) + " (TARNWICK_MONKEY_SEED=" + std::to_string(seed)
            + "), the last " + std::to_string(last.size()) + " of " + std::to_string(taken) + " steps:\n";
        for (const auto &step : last)
            out += "  " + step + "\n";
        return out;
    }
};

// A signal handler gets no argument of ours, so the trail is reached through this global. It
// points into the running fixture and is set for the length of walk() alone.
Trail *dyingTrail = nullptr;

void printTrailOnDeath()
{
    // Taking the pointer out makes the trail print once, even when the sanitizer's callback and a
    // signal handler both run for the same death.
    Trail *trail = std::exchange(dyingTrail, nullptr);
    if (!trail)
        return;
    const std::string text = trail->text();
    // Writes straight to the descriptor, past the buffers of stdio, which a dying process may not
    // flush. A failed write is ignored, as nothing more could be done about it.
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size());
}

// Prints the trail, then restores the default action and raises the same signal, so the process
// still ends by that signal and the test runner sees a crash.
void printTrailAndDie(int signal)
{
    printTrailOnDeath();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::size_t fromEnvironment(const char *name, std::size_t fallback)
{
    const char *value = std::getenv(name);
    // Unset and empty both give the fallback. Otherwise the leading decimal digits count: "12x"
    // gives 12, and text without digits gives 0.
    return value && *value ? static_cast<std::size_t>(std::strtoull(value, nullptr, 10)) : fallback;
}

// Qt's messages that tell of a slip in the program rather than of the offscreen platform.
bool isSlip(const QString &message)
{
    // Each fragment may stand anywhere in the message, so "QObject::" covers a whole family of
    // warnings. A new kind of slip is caught by adding its fragment here and raising the array's
    // size.
    static const std::array<const char *, 6> slips { "No such method", "QObject::", "QWidget::setParent",
        "Timers can", "Recursive repaint", "QPainter::begin" };
    for (const char *slip : slips)
        if (message.contains(QLatin1String(slip)))
            return true;
    return false;
}

// Qt's message handler is a plain function pointer and can capture nothing, so the messages are
// gathered in a static list. checkInvariants() reads and empties it after each step.
std::vector<QString> &slips()
{
    static std::vector<QString> found;
    return found;
}

// Puts the panels, the settings window and the welcome together over one controller, with the test
// standing in for the menu bar and the desktop. Each step draws its choices from one seeded
// generator, then runs through step(), which records, acts, settles and checks.
class MonkeyWalk : public test::SettingsPageTest
{
protected:
    void SetUp() override
    {
        makeController({ BarModuleID::cpu, BarModuleID::notes, BarModuleID::shelf, BarModuleID::git,
            BarModuleID::calendar, BarModuleID::timers });
        everyday = test::demoEveryday(clock());
        strip.setGeometry(0, 0, 1440, BarStrip::itemHeight);
        // Lays the items out side by side, 28 wide at a pitch of 32, so they start at 200, 232,
        // 264 and so on. Each item needs its entry in frames, because buttonWindowFrame looks it
        // up with at(), which throws for an unknown one.
        double left = 200;
        for (const BarModuleID id : allCases<BarModuleID>()) {
            items[id] = BarStatusItem::make(id, "bar.monkey." + std::string(toString(id)), strip);
            frames[items[id].get()] = QRectF(left, 0, 28, BarStrip::itemHeight);
            left += 32;
        }
        // The callbacks below refer to one another's members, settings among them, which are not
        // yet made here. That works because they capture this and read the member when called.
        panels = BarPanelController::make(panelEnvironment());
        settings = std::make_unique<BarSettingsWindowController>(settingsServices());
        welcome = makeWelcome();
        other.setWindowTitle(QStringLiteral("another window"));
        other.resize(300, 200);
        // The lambda captures nothing, as Qt's handler type demands. The message types are
        // compared one by one because QtInfoMsg has a higher number than the warnings, so an
        // ordering test would let it through. Messages that are no slip are dropped while this is
        // in place.
        m_previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type != QtDebugMsg && type != QtInfoMsg && isSlip(message))
                slips().push_back(message);
        });
    }

    void TearDown() override
    {
        // Put back first, so what Qt says during the teardown is not gathered as a slip of the
        // walk.
        qInstallMessageHandler(m_previousHandler);
        closeWelcome();
        settings.reset();
        panels.reset();
        // Closing leaves objects waiting for deferred deletion. They are deleted here, while the
        // controller and the members they may refer to still exist.
        settle();
        test::SettingsPageTest::TearDown();
    }

    // --- What the program is made of here

    BarPanelController::Environment panelEnvironment()
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        return {
            .makeContent = [this](BarModuleID id, BarPanelController::SizeChanged sizeChanged) -> QWidget * {
                // Gathered anew for each panel, from the controller and the feeds the fixture
                // keeps, so a panel opened later in the walk works on the same registry and data
                // as the one before.
                const BarPanelOwners owners { controller->sharedRegistry(), controller->sampler(), everyday,
                    [this](std::function<void()> handler) { return controller->subscribeToChanges(std::move(handler)); } };
                // The panel's own buttons come back to the same members the steps use. The actions
                // that would leave the program are left empty, so a random click starts nothing
                // outside the test.
                BarPanelActions actions({
                    .closePanel = [this] { panels->close(); },
                    .showSettings = [this](BarModuleID module) { settings->show(module); },
                    .openApplication = {},
                    .openCalendarApp = {},
                    .openCalendarPrivacy = {},
                    .taskProgram = {},
                });
                return BarPanelRoot::make({ id, std::move(sizeChanged), owners, std::move(actions), true,
                    BarPanelFeeds { [this] { return git; }, [this] { return aiUsage; } } });
            },
            .setOpenPanel = [](BarModuleID) { },
            .clearOpenPanel = [] { },
            .statusItems = [this] {
                std::vector<std::shared_ptr<BarStatusItem>> all;
                for (const auto &[id, item] : items)
                    all.push_back(item);
                return all;
            },
            .showSettings = [this](std::optional<BarModuleID> module) { settings->show(module); },
            .terminate = [this] { ++quits; },
            .mouseLocation = [] { return QPointF(QCursor::pos()); },
            .buttonWindowFrame = [this](const BarStatusItem &item) -> std::optional<QRectF> { return frames.at(&item); },
            .buttonScreen = [screen](const BarStatusItem &) { return screen; },
            .screens = [screen] { return std::vector { screen }; },
            .mainScreen = [screen] { return screen; },
            .visibleFrame = [](QScreen *screen) { return QRectF(screen->availableGeometry()); },
            .windowFrame = BarPanelController::placedFrame,
            .screenSpaceBottom = [screen] { return double(screen->geometry().bottom() + 1); },
            // The program's live events, told of other programs through `activation`; dropped
            // from inside their own event filter when a key closes the panel.
            .makeEvents = [this](QWidget *window) {
                return std::shared_ptr<BarLivePanelEvents>(
                    new BarLivePanelEvents(window, nullptr,
                        [this](std::function<void(bool)> observer) {
                            // Keeps the panel's observer, so that a step can play another program
                            // becoming active. Ending the subscription empties it again, which is
                            // why the users of activation test it before the call.
                            activation = std::move(observer);
                            return Subscription([this] { activation = {}; });
                        }),
                    [](BarLivePanelEvents *events) {
                        // The order matters: stop ends the listening at once, while the object
                        // lives on until settle() delivers its deferred deletion, when its event
                        // filter has returned.
                        events->stop();
                        events->deleteLater();
                    });
            },
        };
    }

    // The settings window's way back to the rest of the fixture: closing, the panel, the welcome
    // and quitting all land in the functions and counters the steps use too.
    BarSettingsWindowController::Services settingsServices()
    {
        BarSettingsPageActions actions;
        actions.closeSettingsWindow = [this] { closeSettingsWindow(); };
        actions.closePanel = [this] { panels->close(); };
        actions.showWelcome = [this] { openWelcome(); };
        actions.quit = [this] { ++quits; };
        BarSettingsWindowController::Services services;
        // Plain pointers to members. Both are declared before settings and so outlive it; TearDown
        // also drops the settings window before them.
        services.router = &router;
        services.defaults = &defaults;
        // Copies actions, since the function runs when the window needs its content, long after
        // this local is gone.
        services.makeContent = [this, actions] {
            return new BarSettingsView(router, controller->sharedRegistry(), BarSettingsView::pages(*controller, actions));
        };
        services.menuActions = { {}, [this] { settings->show(); }, {}, {}, {}, [this] { ++quits; } };
        services.closePanel = [this] { panels->close(); };
        services.screen = [] { return QGuiApplication::primaryScreen(); };
        return services;
    }

    std::shared_ptr<BarWelcome> makeWelcome()
    {
        BarWelcome::Services services = test::welcomeServices(controller);
        // The welcome's own buttons thus open and close the same window as the walk's steps, so
        // both ways are tried against each other.
        services.showWindow = [this] { openWelcome(); };
        services.closeWindow = [this] { closeWelcome(); };
        return BarWelcome::make(services);
    }

    QWidget *welcomeStep(BarWelcomeStep step)
    {
        switch (step) {
        case BarWelcomeStep::hello:
            return new BarHelloStep(controller->registry(), clock().now(), IcuCalendar::gregorian("UTC"));
        case BarWelcomeStep::modules:
            return new BarModulesStep(*welcome, [] { return QImage(); }, clock());
        case BarWelcomeStep::permissions:
            return new BarPermissionsStep(*welcome, *agenda, *reminders, { [] { return AgendaAccess::notAsked; } });
        case BarWelcomeStep::done:
            return new BarDoneStep(*welcome);
        }
        return nullptr;
    }

    // The welcome's window: the current step's view, made afresh when the step changes.
    void openWelcome()
    {
        // The window is reused while it lives. It deletes itself on closing, which empties the
        // QPointer, so the next opening makes a new window, layout and subscription.
        if (!welcomeWindow) {
            welcomeWindow = new QWidget(nullptr, Qt::Window);
            welcomeWindow->setAttribute(Qt::WA_DeleteOnClose);
            new QVBoxLayout(welcomeWindow);
            m_welcomeStep = welcome->flow().subscribe([this](const BarWelcomeFlow &flow) { showWelcomeStep(flow.step); });
        }
        // Shows the present step without relying on the subscription to report it. If it did so
        // already, showWelcomeStep() sees the same step and does nothing.
        showWelcomeStep(welcome->flow().value().step);
        welcomeWindow->show();
        welcomeWindow->activateWindow();
    }

    void showWelcomeStep(BarWelcomeStep step)
    {
        // Ignores a notice that arrives when the window is gone, and one for the step already
        // shown, so an unchanged step keeps its view and whatever was typed or picked in it.
        if (!welcomeWindow || (m_stepView && m_stepView->step() == step))
            return;
        // Deferred, because the step often changes from a click inside this very view, whose
        // handler is still running.
        if (m_stepView)
            m_stepView->deleteLater();
        m_stepView = new BarWelcomeStepView(step, true, std::nullopt,
            BarWelcomeStepView::Setup { welcome.get(), [this](BarWelcomeStep shown) { return welcomeStep(shown); },
                [this](QSize size) {
                    // The view may report a size after the window has gone, hence the check of the
                    // QPointer; an empty size would shrink the window to nothing.
                    if (welcomeWindow && !size.isEmpty())
                        welcomeWindow->resize(size);
                } });
        welcomeWindow->layout()->addWidget(m_stepView);
    }

    void closeWelcome()
    {
        // Cancelled before the close, so a change of step during or after closing builds no view
        // for a window that is going away.
        m_welcomeStep.cancel();
        if (welcomeWindow)
            welcomeWindow->close();
    }

    void closeSettingsWindow()
    {
        // There may be no window yet, or no longer, as the walk closes things in any order.
        if (auto *window = settings->window())
            window->close();
    }

    // --- Where input goes

    std::vector<QWidget *> shownWindows() const
    {
        std::vector<QWidget *> shown;
        // A native handle is required because input is sent to the QWindow. The strip is left out,
        // so the walk opens panels through openPanel() and not by clicking items.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->windowHandle() && window != &strip)
                shown.push_back(window);
        return shown;
    }

    // The popup if one shows, else the active window, else any shown window.
    QWidget *keyTarget()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            return popup;
        if (QWidget *active = QApplication::activeWindow(); active && active->isVisible())
            return active;
        // Falls back on a random window, which draws from the generator; the two earlier cases
        // draw nothing. The result is null when no window shows, so callers must check it.
        const auto shown = shownWindows();
        return shown.empty() ? nullptr : pick(shown);
    }

    template<typename Container> typename Container::value_type pick(const Container &from)
    {
        // The container must not be empty, as its size less one would wrap round to a huge bound.
        // Drawing from the one seeded generator is what lets a seed name a walk.
        return from[std::uniform_int_distribution<std::size_t>(0, std::size(from) - 1)(m_random)];
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_random); }

    // A shown widget of a shown window, and its centre in the window.
    std::optional<std::pair<QWidget *, QPoint>> someWidget()
    {
        // Gives nothing when no window shows or the chosen widget's centre lies outside its
        // window, as when it is scrolled away. The caller then returns without a step, and the
        // walk draws again.
        const auto windows = shownWindows();
        if (windows.empty())
            return std::nullopt;
        // An open popup takes seven picks in ten. The rest may go to any shown window, so that
        // clicks beside a popup are tried too.
        QWidget *window = QApplication::activePopupWidget() && chance(0.7) ? QApplication::activePopupWidget() : pick(windows);
        // The window itself is the first candidate, so there is something to pick even when it has
        // no usable children.
        std::vector<QWidget *> candidates { window };
        for (QWidget *child : window->findChildren<QWidget *>())
            if (child->isVisible() && child->isEnabled() && !child->rect().isEmpty())
                candidates.push_back(child);
        QWidget *chosen = pick(candidates);
        const QPoint at = chosen->mapTo(window, chosen->rect().center());
        if (!window->rect().contains(at))
            return std::nullopt;
        return std::pair { chosen, at };
    }

    static std::string describe(const QWidget *widget)
    {
        // Uses the class names from the meta object, so a button in a plain window reads
        // "QPushButton in QWidget". It is called before the act, as the widget may not survive it.
        std::string name = widget->metaObject()->className();
        if (const auto *window = widget->window(); window && window != widget)
            name += " in " + std::string(window->metaObject()->className());
        return name;
    }

    // --- The steps

    void openPanel()
    {
        // Draws from all the modules, including those turned off, so panels are also opened for a
        // module whose item need not show.
        const BarModuleID id = pick(allCases<BarModuleID>());
        step("open the " + std::string(toString(id)) + " panel", [this, id] { panels->open(*items.at(id)); });
    }

    void click()
    {
        const auto target = someWidget();
        if (!target)
            return;
        auto [widget, at] = *target;
        // Keeps the native window and the point, not the widget. The click enters at the window
        // and Qt finds the receiver, so whatever lies on top at that point gets it.
        QWindow *window = widget->window()->windowHandle();
        step("click " + describe(widget), [window, at] { QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at); });
    }

    void press()
    {
        struct Key
        {
            const char *name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
        };
        static const std::vector<Key> keys { { "Escape", Qt::Key_Escape, Qt::NoModifier },
            { "Return", Qt::Key_Return, Qt::NoModifier }, { "Tab", Qt::Key_Tab, Qt::NoModifier },
            { "Ctrl+A", Qt::Key_A, Qt::ControlModifier }, { "Ctrl+W", Qt::Key_W, Qt::ControlModifier },
            { "Ctrl+Q", Qt::Key_Q, Qt::ControlModifier }, { "Ctrl+comma", Qt::Key_Comma, Qt::ControlModifier },
            { "x", Qt::Key_X, Qt::NoModifier } };
        QWidget *target = keyTarget();
        if (!target)
            return;
        const Key key = pick(keys);
        // Guards against the window being deleted before the key is sent, in which case the step
        // does nothing.
        QPointer<QWidget> window(target);
        step(std::string(key.name) + " in " + describe(target), [window, key] {
            if (window && window->windowHandle())
                QTest::keyClick(window->windowHandle(), key.key, key.modifiers);
        });
    }

    // Another program becomes active, or another of our windows.
    void moveFocus()
    {
        // The draw comes first, so it uses up one random number whether or not a panel is
        // listening. With no listener the step turns to the other window.
        if (chance(0.5) && activation) {
            step("another program becomes active", [this] {
                if (activation)
                    activation(false);
            });
            return;
        }
        step("another window becomes active", [this] {
            other.show();
            other.raise();
            other.activateWindow();
        });
    }

    void changeModules()
    {
        const BarModuleID id = pick(allCases<BarModuleID>());
        // Flips the module's present setting, so the walk moves both ways and does not drift to
        // all on or all off.
        const bool on = !controller->registry().settings().isOn(id);
        step(std::string(on ? "turn on " : "turn off ") + std::string(toString(id)),
            [this, id, on] { controller->registry().setOn(id, on); });
    }

    void changeAppearance()
    {
        const BarAppearance appearance = pick(allCases<BarAppearance>());
        step("appearance " + std::string(toString(appearance)), [this, appearance] {
            controller->registry().update([appearance](BarSettings &settings) { settings.appearance = appearance; });
        });
    }

    void openSettings()
    {
        const auto pages = everySettingsPage();
        const BarSettingsPage page = pick(pages);
        step("open settings at " + title(page), [this, page] {
            // The page is set before the window is shown, so a window made by this call opens at
            // that page, and one already open has to change to it.
            router.go(page);
            settings->show();
        });
    }

    void openTheWelcome()
    {
        const BarWelcomeStep at = pick(allCases<BarWelcomeStep>());
        step("open the welcome at " + std::string(toString(at)), [this, at] {
            welcome->reset();
            // A step may hold the flow (nothing picked yet): as far as it goes.
            for (int turn = 0; turn < 4 && welcome->flow().value().step != at; ++turn)
                welcome->next();
            openWelcome();
        });
    }

    // Every way a window or panel closes, chosen by `way`.
    std::pair<std::string, std::function<void()>> closing(int way)
    {
        // Returns the name and the act without running it, so that close() can run it directly and
        // dragAndCloseInside() from a timer. The key cases look up their target when the act runs,
        // as the windows may have changed by then.
        switch (way) {
        case 0:
            return { "close the panel", [this] { panels->close(); } };
        case 1:
            return { "close the settings window", [this] { closeSettingsWindow(); } };
        case 2:
            return { "close the welcome", [this] { closeWelcome(); } };
        case 3:
            return { "Escape", [this] {
                        if (QWidget *target = keyTarget())
                            QTest::keyClick(target->windowHandle(), Qt::Key_Escape);
                    } };
        case 4:
            return { "Ctrl+W", [this] {
                        if (QWidget *target = keyTarget())
                            QTest::keyClick(target->windowHandle(), Qt::Key_W, Qt::ControlModifier);
                    } };
        case 5:
            return { "another program becomes active", [this] {
                        if (activation)
                            activation(false);
                    } };
        case 6:
            return { "turn every module off", [this] {
                        for (const BarModuleID id : allCases<BarModuleID>())
                            controller->registry().setOn(id, false);
                    } };
        default:
            return { "open another panel", [this] { panels->open(*items.at(BarModuleID::cpu)); } };
        }
    }

    void close()
    {
        // Draws 0 to 7. Seven named cases cover 0 to 6, and 7 falls to the default, so each way is
        // equally likely.
        auto [name, act] = closing(std::uniform_int_distribution<int>(0, 7)(m_random));
        step(name, act);
    }

    // A press and a drag from a widget; if it starts a drag, a timer closes something from inside
    // the drag's loop and then ends the drag. Whatever was pressed may start a menu or a dialog
    // instead, which the same timer closes under it.
    void dragAndCloseInside()
    {
        const auto target = someWidget();
        if (!target)
            return;
        auto [widget, at] = *target;
        auto [name, act] = closing(std::uniform_int_distribution<int>(0, 7)(m_random));
        QPointer<QWidget> window(widget->window());
        step("drag " + describe(widget) + ", inside it: " + name, [this, window, at, act] {
            // Queued before the press, because a drag, menu or dialog may run a loop of its own
            // inside the mouse calls below, and those do not return until it ends. The timer fires
            // inside that loop; set afterwards, it would come too late.
            QTimer::singleShot(0, [act] {
                act();
                // Ends a drag still running; nothing when none runs.
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(qApp, &escape);
            });
            if (!window || !window->windowHandle())
                return;
            QWindow *handle = window->windowHandle();
            QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
            // The press may have closed and deleted the window, so it is checked again before each
            // further event. The move of 40 and 12 pixels is well past Qt's usual distance for
            // starting a drag.
            if (window)
                QTest::mouseMove(handle, at + QPoint(40, 12));
            // Also checks that the window still has the same native handle, since the release must
            // not go to one that has been destroyed.
            if (window && window->windowHandle() == handle)
                QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at + QPoint(40, 12));
        });
    }

    void passTime()
    {
        const double seconds = std::uniform_real_distribution<double>(0, 3)(m_random);
        // This time is virtual: a wait of up to 3 s lets timers and animations run without holding
        // the test up that long.
        step("wait " + std::to_string(seconds) + " s", [this, seconds] { advance(seconds); });
    }

    void step(std::string name, const std::function<void()> &act)
    {
        // Recorded before the act, so when the act crashes the last line of the trail names the
        // step that did it.
        m_trail.add(std::move(name));
        act();
        settle();
        // Checked after settling, so states that pass while windows open and close do not count as
        // failures.
        checkInvariants();
    }

    void settle()
    {
        QApplication::processEvents();
        advance(0);
        // Deferred deletions are not delivered by processEvents() when no event loop is running,
        // so they are sent by hand. Without this, closed windows would pile up and faults in their
        // destruction would not show at the step that caused them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void checkInvariants()
    {
        // Rules that hold after each step: at most one panel window shows, the controller's open
        // panel is visible, and Qt has reported no slip.
        int panelWindows = 0;
        for (QWidget *window : shownWindows())
            if (qobject_cast<MenuBarPanelWindow *>(window))
                ++panelWindows;
        if (panelWindows > 1)
            fail(std::to_string(panelWindows) + " panel windows show at once");
        if (panels->panel() && !panels->panel()->isVisible())
            fail("the open panel does not show");
        if (!slips().empty()) {
            for (const QString &slip : slips())
                fail("Qt says: " + slip.toStdString());
            slips().clear();
        }
    }

    void fail(const std::string &what)
    {
        ADD_FAILURE() << what << "\n" << m_trail.text();
        // ADD_FAILURE does not end the test. The flag stops the walk after this step, so the other
        // failures of the same step are still reported.
        m_failed = true;
    }

    // Seeds the generator, arms the printing of the trail, then takes weighted random steps until
    // enough are taken or one fails, and at the end disarms what it set.
    void walk(unsigned seed, std::size_t steps)
    {
        m_random.seed(seed);
        m_trail.seed = seed;
        dyingTrail = &m_trail;
        if (__sanitizer_set_death_callback)
            __sanitizer_set_death_callback(printTrailOnDeath);
        for (const int signal : { SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL })
            std::signal(signal, printTrailAndDie);
        using Step = void (MonkeyWalk::*)();
        // The weights add up to 80, so a click, at 30, comes in 37.5 per cent of the draws and
        // opening a panel, at 6, in 7.5 per cent.
        const std::vector<std::pair<int, Step>> weighted { { 6, &MonkeyWalk::openPanel }, { 30, &MonkeyWalk::click },
            { 14, &MonkeyWalk::press }, { 4, &MonkeyWalk::moveFocus }, { 3, &MonkeyWalk::changeModules },
            { 2, &MonkeyWalk::changeAppearance }, { 3, &MonkeyWalk::openSettings }, { 2, &MonkeyWalk::openTheWelcome },
            { 6, &MonkeyWalk::close }, { 6, &MonkeyWalk::dragAndCloseInside }, { 4, &MonkeyWalk::passTime } };
        std::vector<int> weights;
        for (const auto &[weight, stepKind] : weighted)
            weights.push_back(weight);
        // Gives an index into weighted, so the weights must be in the same order as the steps.
        std::discrete_distribution<std::size_t> next(weights.begin(), weights.end());
        QElapsedTimer timer;
        timer.start();
        // Counts recorded steps and not turns of the loop: a click that finds no widget adds
        // nothing, so the walk still reaches the full number.
        while (m_trail.taken < steps && !m_failed)
            (this->*weighted[next(m_random)].second)();
        const double seconds = double(timer.elapsed()) / 1000;
        // The lower bound on the seconds avoids dividing by zero when the walk ends within the
        // timer's first millisecond.
        RecordProperty("steps_per_second", std::to_string(int(double(m_trail.taken) / std::max(seconds, 0.001))));
        std::printf("monkey walk: seed %u, %zu steps in %.2f s (%.0f steps/s)\n", seed, m_trail.taken, seconds,
            double(m_trail.taken) / std::max(seconds, 0.001));
        for (const int signal : { SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL })
            std::signal(signal, SIG_DFL);
        // The trail goes with the fixture, so the pointer must not outlive the walk. The
        // sanitizer's callback stays set, but finds null here and prints nothing.
        dyingTrail = nullptr;
    }

    static std::vector<BarSettingsPage> everySettingsPage()
    {
        std::vector<BarSettingsPage> pages { BarSettingsPage { BarSettingsSection::general },
            BarSettingsPage { BarSettingsSection::modules }, BarSettingsPage { BarSettingsSection::privacy },
            BarSettingsPage { BarSettingsSection::about } };
        // Adds a page for each module to the four fixed sections, so a new module is walked
        // without a change here.
        for (const BarModuleID id : allCases<BarModuleID>())
            pages.push_back(BarSettingsPage { id });
        return pages;
    }

    std::shared_ptr<BarEveryday> everyday;
    std::shared_ptr<BarGitFeed> git = BarGitFeed::make(BarGitFeed::Timing {});
    std::shared_ptr<BarAIUsageFeed> aiUsage = BarAIUsageFeed::make(std::make_shared<test::QuietAIUsageEngine>(), clock());
    // Declared before agenda, whose initializer uses it; members are initialized in the order of
    // their declaration.
    test::FakeAgendaSurroundings surroundings;
    std::shared_ptr<CalendarAgenda> agenda
        = CalendarAgenda::make(surroundings.environment(clock(), IcuCalendar::gregorian("UTC")), {});
    std::shared_ptr<BarRemindersAccess> reminders
        = BarRemindersAccess::make(std::make_shared<UnavailableReminderStore>(), {});
    // Declared before the items made on it, so it is destroyed after them.
    BarStrip strip;
    std::map<BarModuleID, std::shared_ptr<BarStatusItem>> items;
    // Keyed by the item's address, which stays valid because items holds a reference to each for
    // the life of the fixture.
    std::map<const BarStatusItem *, QRectF> frames;
    std::shared_ptr<BarPanelController> panels;
    BarSettingsRouter router;
    UserDefaults defaults;
    std::unique_ptr<BarSettingsWindowController> settings;
    std::shared_ptr<BarWelcome> welcome;
    QPointer<QWidget> welcomeWindow;
    QWidget other;
    // Empty unless a panel's live events are subscribed. Calling it with false plays another
    // program becoming active.
    std::function<void(bool)> activation;
    // Counts the requests to quit, which would otherwise end the test process in the middle of a
    // walk.
    int quits = 0;

private:
    std::mt19937 m_random;
    Trail m_trail;
    bool m_failed = false;
    Subscription m_welcomeStep;
    QPointer<BarWelcomeStepView> m_stepView;
    QtMessageHandler m_previousHandler = nullptr;
};

TEST_F(MonkeyWalk, ThousandsOfStepsEndNothingAndLeaveNoSlip)
{
    // With nothing set, the seed is fixed and not drawn from the clock, so ordinary runs repeat
    // the same 2000 steps and a failure does not come and go by chance of the seed.
    walk(static_cast<unsigned>(fromEnvironment("TARNWICK_MONKEY_SEED", 64)), fromEnvironment("TARNWICK_MONKEY_STEPS", 2000));
}

} // namespace
} // namespace tarnwick
