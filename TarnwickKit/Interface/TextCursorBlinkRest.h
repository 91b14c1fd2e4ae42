#pragma once

#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <QObject>

#include <memory>

struct sd_bus;

namespace tarnwick {

class DBusConnection;

// The desktop's rest for the text cursor, which Qt lacks: the cursor blinks for a while after the
// user's last key, click, scroll or input-method text, then stops and stays shown, as GTK's do.
// Resting sets Qt's cursor flash time to 0, which every text field follows at once with its
// cursor drawn; the next input gives back the flash time the platform gave. One watches the whole
// application; it counts time on the main queue.
class TextCursorBlinkRest final : public QObject
{
public:
    // GNOME's `cursor-blink` and `cursor-blink-timeout`; GTK's own defaults without a desktop.
    struct Desktop
    {
        bool blinks = true;
        // Seconds of blinking after the last input; 0 or less blinks for ever.
        int timeoutSeconds = 10;

        friend bool operator==(const Desktop &, const Desktop &) = default;
    };

    // What the desktop portal says of GNOME's two keys; the defaults for a key it does not have.
    static Desktop readDesktop(sd_bus *bus);
    static Desktop readDesktop(DBusConnection &sessionBus);
    // The same through the session bus; the defaults without one.
    static Desktop sessionDesktop();
    // The application's one rest, with GTK's defaults until the session's desktop answers: call
    // once the application and its main loop run; later calls do nothing.
    static void install();

    // Watches the application's input from now on, timed by `clock` on the main queue. Needs
    // the application.
    TextCursorBlinkRest(Desktop desktop, const Clock &clock);
    // Gives back the platform's flash time.
    ~TextCursorBlinkRest() override;
    TextCursorBlinkRest(const TextCursorBlinkRest &) = delete;
    TextCursorBlinkRest &operator=(const TextCursorBlinkRest &) = delete;

    bool isResting() const { return m_resting; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static bool isUserInput(const QObject *watched, const QEvent *event);
    // Takes the desktop's values from now on.
    void follow(Desktop desktop);
    void blinkAgain();
    void wake();
    void restAfter(double seconds);
    void restIfIdle();
    void rest();

    Desktop m_desktop;
    const Clock &m_clock;
    // Read before this ever sets 0.
    int m_platformFlashTime;
    bool m_resting = false;
    Date m_lastInput;
    // One at a time: input only moves the moment it checks against.
    WorkItemHandle m_pendingRest;
    // The session bus while it reads the desktop's values; ended here, on the main thread.
    std::shared_ptr<DBusConnection> m_reading;
};

} // namespace tarnwick
