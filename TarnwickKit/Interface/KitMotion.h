#pragma once

#include <TarnwickKit/Foundation/TarnwickMotion.h>

#include <QObject>
#include <QVariantAnimation>

#include <TarnwickPlatform/Runtime/Signal.h>

#include <cstdint>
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

// What the desktop asks for now. The first use starts following the session bus's portal (see
// KitDesktopMotion); every later call only reads the value kept current by the portal's signal,
// so a motion never waits on the bus. False (animations on) where the bus reads nothing.
bool reducesMotion();
// Overrides what the desktop said, for tests and for apps with their own setting, until a new
// KitDesktopMotion follows the desktop again.
void setReducesMotion(bool reduces);

} // namespace KitMotion

// Keeps KitMotion::reducesMotion() current with a desktop: reads GNOME's `enable-animations`
// through the portal once, then takes each `SettingChanged` of it as it comes, on the bus's own
// thread. The latest follower (or override) is the one that counts; ending it leaves the last
// value in place.
class KitDesktopMotion
{
public:
    explicit KitDesktopMotion(std::shared_ptr<DBusConnection> sessionBus);
    ~KitDesktopMotion();
    KitDesktopMotion(const KitDesktopMotion &) = delete;
    KitDesktopMotion &operator=(const KitDesktopMotion &) = delete;

private:
    std::shared_ptr<DBusConnection> m_bus;
    Subscription m_changes;
};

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
