#pragma once

#include <TarnwickKit/Foundation/TarnwickMotion.h>

#include <QObject>
#include <QVariantAnimation>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class DBusConnection;

namespace KitMotion {

// Where the spring stands, from 0 (start) to 1 (target), `elapsed` seconds after it set off.
// Springs without damping never settle, so a damping fraction of 0 is treated as a small one.
double springProgress(const SpringAnimation &spring, double elapsed);
// Seconds until the spring stays within a thousandth of its target.
double settleTime(const SpringAnimation &spring);

// Whether the desktop asks for reduced motion: GNOME's `enable-animations` off, read through
// the desktop portal's Settings interface; nothing when the bus, portal or key is missing.
std::optional<bool> readDesktopReducesMotion(DBusConnection &sessionBus);

// Read from the session bus once, on first use; false (animations on) where that reads nothing.
bool reducesMotion();
// Overrides what the desktop said, for tests and for apps with their own setting.
void setReducesMotion(bool reduces);

} // namespace KitMotion

// A value that follows its target with one of the family's springs: Qt's animation clock drives
// it, and each frame steps the spring's closed-form motion, so the curve is the spring's own.
// With reduced motion it jumps to the target.
class KitSpring : public QObject
{
    Q_OBJECT

public:
    explicit KitSpring(double value, QObject *parent = nullptr);

    double value() const { return m_value; }
    double target() const { return m_target; }
    void animateTo(double target, const SpringAnimation &spring);
    void jumpTo(double target);
    // Called on the main thread with every new value.
    void setChanged(std::function<void(double)> changed) { m_changed = std::move(changed); }
    // The running animation, for tests that step it with setCurrentTime.
    QVariantAnimation &animation() { return m_animation; }

private:
    void step(double elapsed);
    void publish(double value);

    double m_value;
    double m_target;
    double m_from = 0;
    SpringAnimation m_spring;
    QVariantAnimation m_animation;
    std::function<void(double)> m_changed;
};

} // namespace tarnwick
