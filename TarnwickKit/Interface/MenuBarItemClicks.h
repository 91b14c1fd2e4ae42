#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

// The open-and-close rules of a status item that opens a panel. The click that closes a panel
// with a mouse button down must not open it again on its mouse-up: a click-close is remembered
// and clicks within `reopenGuard` of it are ignored. Times are system uptime in seconds.
struct MenuBarClickRules
{
    static constexpr double reopenGuard = 0.4;

    enum class Step {
        none,
        open,
        close,
        endSession,
    };

    bool isOpen = false;
    std::optional<double> closedByClickAt;

    bool ignoresClick(double now) const;
    Step stepForClick(double now) const;
    Step stepForSessionStart(double now) const;
    Step stepForSessionEnd(bool pointerInPanel, bool mouseDown) const;
    void markOpen() { isOpen = true; }
    // False, changing nothing, when not open.
    bool markClosed(bool byClick, double now);

    friend bool operator==(const MenuBarClickRules &, const MenuBarClickRules &) = default;
};

// What the click handling needs of a status item's button. The button sends its action on
// left-mouse-up and right-mouse-up; its highlight mask says whether a press highlights it
// (0: never).
class MenuBarButton
{
public:
    struct SessionHandlers
    {
        std::function<void()> began;
        std::function<void()> ended;
    };

    virtual ~MenuBarButton() = default;

    // An empty action takes the button's clicks away.
    virtual void setAction(std::function<void()> action) = 0;
    virtual int highlightMask() const = 0;
    virtual void setHighlightMask(int mask) = 0;
    virtual void highlight(bool on) = 0;
    // Expanded-interface sessions, where the platform has them; empty handlers remove them.
    virtual void setSessionHandlers(SessionHandlers handlers) = 0;
    virtual void cancelSession() = 0;
};

// Applies the click rules to one status item's button: opens and closes its panel through the
// owner's actions and keeps the button's highlight in step with the panel. Main thread only.
class MenuBarItemClicks : public std::enable_shared_from_this<MenuBarItemClicks>
{
    struct Passkey
    {
        explicit Passkey() = default;
    };

public:
    struct Actions
    {
        std::function<bool()> open; // true when a panel is now open
        std::function<void()> close;
        std::function<bool()> pointerIsInPanel;
    };

    struct System
    {
        bool usesSessions = false;
        std::function<void()> cancelSession;
        std::function<void(bool)> highlight;
        std::function<bool()> mouseIsDown;
        std::function<double()> now;
    };

    using Log = std::function<void(const std::string &)>;

    // Sessions are never offered here: the button's own action carries the clicks.
    static System systemFor(std::weak_ptr<MenuBarButton> button);
    static std::shared_ptr<MenuBarItemClicks> make(std::weak_ptr<MenuBarButton> button,
        Actions actions);
    static std::shared_ptr<MenuBarItemClicks> make(std::weak_ptr<MenuBarButton> button,
        Actions actions, System system);

    MenuBarItemClicks(Passkey, std::weak_ptr<MenuBarButton> button, Actions actions,
        System system);
    MenuBarItemClicks(const MenuBarItemClicks &) = delete;
    MenuBarItemClicks &operator=(const MenuBarItemClicks &) = delete;

    bool isOpen() const { return m_rules.isOpen; }
    const MenuBarClickRules &rules() const { return m_rules; }
    bool takesClicks() const { return m_takesClicks; }
    void setTakesClicks(bool takesClicks);
    void setLog(Log log) { m_log = std::move(log); }

    void clickedButton();
    void open();
    void dismiss();
    void panelDidOpen();
    void panelDidClose();
    void sessionBegan();
    void sessionEnded();
    void wire();
    void refreshHighlight();

private:
    void closeRules(bool mouseWasDown, double now);
    void write(const std::string &line) const;

    Actions m_actions;
    System m_system;
    MenuBarClickRules m_rules;
    Log m_log;
    std::weak_ptr<MenuBarButton> m_button;
    bool m_takesClicks = true;
    std::optional<int> m_highlightsBy;
};

} // namespace tarnwick
