#include <TarnwickBar/Controls/BarSpokenWords.h>

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>
#include <QWidget>

#include <utility>

namespace tarnwick::BarSpokenWords {

namespace {

// Qt's bridge names its connection to the accessibility bus so; the change must come from it, as
// the reader knows the node by that connection and the node's path.
const QString accessibilityBusConnection = QStringLiteral("a11y");
const QString nodePathPrefix = QStringLiteral("/org/a11y/atspi/accessible/");

BarSpokenWords::Recorder &recorder()
{
    static BarSpokenWords::Recorder kept;
    return kept;
}

void sendDescriptionChange(QAccessibleInterface &node, const QString &sentence)
{
    QDBusConnection bus(accessibilityBusConnection);
    if (!bus.isConnected())
        return;
    QDBusMessage change = QDBusMessage::createSignal(nodePathPrefix + QString::number(QAccessible::uniqueId(&node)),
        QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("PropertyChange"));
    change.setArguments({ QStringLiteral("accessible-description"), 0, 0,
        QVariant::fromValue(QDBusVariant(sentence)), QVariant::fromValue(QVariantMap()) });
    bus.send(change);
}

} // namespace

void say(QWidget *focused, const QString &sentence)
{
    if (!focused || sentence.isEmpty())
        return;
    if (recorder())
        recorder()(focused, sentence);
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(focused);
    if (!node)
        return;
    sendDescriptionChange(*node, sentence);
    // The reader kept the sentence as the node's description: Qt's word makes it ask again.
    QAccessibleEvent restored(focused, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&restored);
}

void record(Recorder kept)
{
    recorder() = std::move(kept);
}

} // namespace tarnwick::BarSpokenWords
