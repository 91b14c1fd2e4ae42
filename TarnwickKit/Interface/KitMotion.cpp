/*
 * Computes damped spring motion in closed form, runs a value along it, and keeps one process-wide
 * flag for reduced motion. KitSpring asks reducesMotion() at each new target, then either jumps
 * there or starts a Qt animation whose clock step() feeds to springProgress(). The flag is shared
 * between the bus thread and its readers, so it is atomic, and store() drops writes from a source
 * that has been superseded. The first reducesMotion() call may wait on the session bus.
 */
#include <TarnwickKit/Interface/KitMotion.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Desktop/DesktopPortalSettings.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <variant>

namespace tarnwick {

namespace KitMotion {

namespace {

constexpr double settledWithin = 0.001;
constexpr double smallestDamping = 0.05;
constexpr double longestSettle = 10;
constexpr uint64_t portalTimeoutMicroseconds = 500'000;

// The response is the undamped period in seconds, so 0.5 gives about 12.57 rad/s. The floor keeps
// a zero or negative response from dividing by zero or turning the decay into growth.
double angularFrequency(const SpringAnimation &spring)
{
    return 2 * std::numbers::pi / std::max(spring.response, 1e-6);
}

constexpr const char *gnomeInterface = "org.gnome.desktop.interface";
constexpr const char *animationsKey = "enable-animations";

// -1 while unread; else 0 or 1.
std::atomic<int> &reducesMotionState()
{
    static std::atomic<int> state { -1 };
    return state;
}

// Which source may write the state: each follower and each override takes a new number, and a
// follower's news counts only while its number is the latest.
std::atomic<std::uint64_t> &currentSource()
{
    static std::atomic<std::uint64_t> source { 0 };
    return source;
}

void store(std::uint64_t source, bool reduces)
{
    // If a follower holds number 1 and an override then takes 2, a later store(1, ...) changes
    // nothing.
    if (currentSource().load() == source)
        reducesMotionState().store(reduces ? 1 : 0);
}

// The portal wraps the value in one variant (ReadOne) or two (the older Read).
std::optional<bool> readBooleanVariant(sd_bus_message *reply)
{
    // Each pass tries for a variant holding a boolean, else steps into a variant holding a
    // variant. A single wrapping returns in the first pass, a double one in the second; anything
    // else gives nothing.
    for (int depth = 0; depth < 2; ++depth) {
        if (sd_bus_message_enter_container(reply, 'v', "b") > 0) {
            // sd-bus writes a boolean as an int, so a bool here would be overrun.
            int value = 0;
            if (sd_bus_message_read(reply, "b", &value) < 0)
                return std::nullopt;
            return value != 0;
        }
        if (sd_bus_message_enter_container(reply, 'v', "v") <= 0)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

double springProgress(const SpringAnimation &spring, double elapsed)
{
    if (elapsed <= 0)
        return 0;
    const double omega = angularFrequency(spring);
    const double zeta = std::max(spring.dampingFraction, smallestDamping);
    if (zeta >= 1) {
        // Critically or over-damped: the critically damped curve (over-damping is never asked for).
        return 1 - (1 + omega * elapsed) * std::exp(-omega * elapsed);
    }
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * elapsed);
    // The sine term cancels the decay's slope at zero, so the motion starts from rest. Below a
    // damping of 1 it overshoots: at 0.5 the first peak, half a damped turn in, is 1 + e^(−1.814),
    // about 1.163.
    return 1 - decay * (std::cos(damped * elapsed) + zeta * omega / damped * std::sin(damped * elapsed));
}

double settleTime(const SpringAnimation &spring)
{
    const double omega = angularFrequency(spring);
    const double zeta = std::clamp(spring.dampingFraction, smallestDamping, 1.0);
    // The envelope of the motion, (1 + ωt)·e^(−ζωt), bounds the distance left; walk it forward.
    constexpr double step = 0.001;
    // With weak damping the envelope first rises above 1, so the first time under the limit lies
    // past its peak and it stays under from there. Response 0.5 with damping 1 gives about 0.735
    // s. Response 1 with damping 0.05 still stands near 2.8 after 10 s, so the cap is returned.
    for (double t = 0; t < longestSettle; t += step) {
        if ((1 + omega * t) * std::exp(-zeta * omega * t) < settledWithin)
            return t;
    }
    return longestSettle;
}

std::optional<bool> readDesktopReducesMotion(DBusConnection &sessionBus)
{
    auto answer = sessionBus.performAndWait([](sd_bus *bus) -> std::optional<bool> {
        sd_bus_message *call = nullptr;
        sd_bus_message *reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        std::optional<bool> animationsEnabled;
        if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                "org.freedesktop.portal.Settings", "Read")
                >= 0
            && sd_bus_message_append(call, "ss", "org.gnome.desktop.interface", "enable-animations") >= 0
            && sd_bus_call(bus, call, portalTimeoutMicroseconds, &error, &reply) >= 0) {
            animationsEnabled = readBooleanVariant(reply);
        }
        // sd-bus accepts null messages and an unset error here, so one cleanup serves whichever
        // step failed.
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        return animationsEnabled;
    });
    if (!answer || !*answer)
        return std::nullopt;
    // The setting says animations are on, the result says motion is reduced, hence the negation.
    return !**answer;
}

bool reducesMotion()
{
    auto &state = reducesMotionState();
    if (state.load() < 0) {
        // The program's one follower of the session's desktop, for as long as the program runs.
        static const auto *follower = new KitDesktopMotion(DBusConnection::open(BusKind::session));
        (void)follower;
        // Without an answer the state becomes 0, so later calls skip this branch. The exchange
        // acts only on -1, so it cannot overwrite a value the follower has stored.
        int expected = -1;
        state.compare_exchange_strong(expected, 0);
    }
    return state.load() == 1;
}

void setReducesMotion(bool reduces)
{
    // Taking a new number first shuts out the follower's later news. An override made before the
    // first reducesMotion() also keeps that call from opening the bus, as the state is no longer
    // -1.
    const std::uint64_t source = ++currentSource();
    store(source, reduces);
}

} // namespace KitMotion

KitDesktopMotion::KitDesktopMotion(std::shared_ptr<DBusConnection> sessionBus)
    : m_bus(std::move(sessionBus))
{
    // Taken even without a bus, so the previous source stops counting while its last value stays.
    const std::uint64_t source = ++KitMotion::currentSource();
    if (!m_bus)
        return;
    m_changes = m_bus->addMatch(DesktopPortalSettings::changeRule(), [source](sd_bus_message *signal) {
        const auto change = DesktopPortalSettings::readChange(signal);
        if (!change || change->space != KitMotion::gnomeInterface || change->key != KitMotion::animationsKey)
            return;
        if (const auto *animations = std::get_if<bool>(&change->value))
            KitMotion::store(source, !*animations);
    });
    // Read on the bus thread after the match is in place, so a change announced meanwhile is
    // handled after this first answer and not overwritten by it.
    m_bus->performAndWait([this, source](sd_bus *) {
        if (const auto reduces = KitMotion::readDesktopReducesMotion(*m_bus))
            KitMotion::store(source, *reduces);
        return true;
    });
}

// Members go in reverse order: the subscription ends while the bus is still held.
KitDesktopMotion::~KitDesktopMotion() = default;

KitSpring::KitSpring(double value, QObject *parent)
    : QObject(parent)
    , m_value(value)
    , m_target(value)
{
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    QObject::connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &) {
        step(m_animation.currentTime() / 1000.0);
    });
}

void KitSpring::animateTo(double target, const SpringAnimation &spring)
{
    if (target == m_target && m_animation.state() == QAbstractAnimation::Stopped && m_value == target)
        return;
    if (KitMotion::reducesMotion()) {
        jumpTo(target);
        return;
    }
    // start() does nothing on a running animation, so a new target needs the stop to begin again
    // at time zero.
    m_animation.stop();
    // A change of target in mid-flight goes on from the current value: at 60 and sent to 0, half
    // progress gives 60 + (0 − 60) · 0.5 = 30. The speed it had is not carried over.
    m_from = m_value;
    m_target = target;
    m_spring = spring;
    m_animation.setDuration(static_cast<int>(std::ceil(KitMotion::settleTime(spring) * 1000)));
    m_animation.start();
}

void KitSpring::jumpTo(double target)
{
    m_animation.stop();
    m_target = target;
    publish(target);
}

void KitSpring::step(double elapsed)
{
    const bool finished = elapsed * 1000 >= m_animation.duration();
    publish(finished ? m_target : m_from + (m_target - m_from) * KitMotion::springProgress(m_spring, elapsed));
}

void KitSpring::publish(double value)
{
    // Stored before the callback, so a listener that reads value() gets the new one.
    m_value = value;
    if (m_changed)
        m_changed(value);
}

} // namespace tarnwick
