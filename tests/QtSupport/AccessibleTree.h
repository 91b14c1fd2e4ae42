#pragma once

#include <TarnwickKit/Interface/KitAccessibility.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnwick::test {

// One node of a screen as a screen reader sees it.
struct AccessibleNode
{
    QAccessible::Role role;
    QString name;
    QAccessible::State state;
    bool pressable = false;
    // Names of the nodes above it, outermost first, to say where a fault is.
    QString path;
};

inline bool isPressable(QAccessibleInterface *node)
{
    QAccessibleActionInterface *actions = node->actionInterface();
    return actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction());
}

inline void collectNodes(QAccessibleInterface *node, const QString &path, std::vector<AccessibleNode> &nodes)
{
    if (!node || !node->isValid() || node->state().invisible)
        return;
    const QString name = node->text(QAccessible::Name);
    nodes.push_back({ node->role(), name, node->state(), isPressable(node), path });
    const QString below = path + "/" + (name.isEmpty() ? QString::number(node->role(), 16) : name);
    for (int index = 0; index < node->childCount(); ++index)
        collectNodes(node->child(index), below, nodes);
}

// Every shown node under `widget`, in tree order.
inline std::vector<AccessibleNode> accessibleNodes(QWidget &widget)
{
    std::vector<AccessibleNode> nodes;
    collectNodes(QAccessible::queryAccessibleInterface(&widget), {}, nodes);
    return nodes;
}

// What a screen reader user could not use: a node that can be pressed or focused without a name.
inline std::vector<std::string> unnamedControls(QWidget &widget)
{
    std::vector<std::string> faults;
    for (const auto &node : accessibleNodes(widget)) {
        if (node.name.trimmed().isEmpty() && (node.pressable || node.state.focusable))
            faults.push_back((node.path + " role " + QString::number(node.role, 16)).toStdString());
    }
    return faults;
}

inline std::vector<const AccessibleNode *> nodesWithRole(const std::vector<AccessibleNode> &nodes,
    QAccessible::Role role)
{
    std::vector<const AccessibleNode *> found;
    for (const auto &node : nodes) {
        if (node.role == role)
            found.push_back(&node);
    }
    return found;
}

inline const AccessibleNode *nodeNamed(const std::vector<AccessibleNode> &nodes, const QString &name)
{
    for (const auto &node : nodes) {
        if (node.name == name)
            return &node;
    }
    return nullptr;
}

// The widgets Tab visits from the window's first stop until it comes round again, as a user
// pressing Tab would meet them (at most `limit` presses).
inline std::vector<QWidget *> tabStops(QWidget &window, int limit = 200)
{
    std::vector<QWidget *> stops;
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    for (int press = 0; press < limit; ++press) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(target, &tab);
        QWidget *focused = QApplication::focusWidget();
        if (!focused || (!stops.empty() && focused == stops.front()))
            break;
        stops.push_back(focused);
    }
    return stops;
}

// What the program's views tell a screen reader while it lives: each event's kind, view, part (-1
// for the view itself) and, for a state change, the states it says changed. Qt's own widgets tell
// nothing here: offscreen, no screen reader is ever on.
class AccessibleEventLog
{
public:
    struct Entry
    {
        QAccessible::Event kind;
        QObject *object;
        int part;
        QAccessible::State changed;
        // The node's state as a screen reader asking on the event reads it (Qt's bridge sends the
        // checked state it reads then).
        QAccessible::State stateThen;
    };

    AccessibleEventLog()
    {
        entries().clear();
        m_previous = QAccessible::installUpdateHandler(&record);
        KitAccessibility::tellWithoutAScreenReader(true);
    }
    ~AccessibleEventLog()
    {
        QAccessible::installUpdateHandler(m_previous);
        KitAccessibility::tellWithoutAScreenReader(false);
    }
    AccessibleEventLog(const AccessibleEventLog &) = delete;
    AccessibleEventLog &operator=(const AccessibleEventLog &) = delete;

    const std::vector<Entry> &heard() const { return entries(); }
    void clear() { entries().clear(); }

    // Where the first event of that kind about the view came, or -1.
    int firstIndex(QAccessible::Event kind, const QObject *object) const
    {
        const auto &all = entries();
        const auto found = std::find_if(all.begin(), all.end(),
            [&](const Entry &entry) { return entry.kind == kind && entry.object == object; });
        return found == all.end() ? -1 : static_cast<int>(found - all.begin());
    }

private:
    static std::vector<Entry> &entries()
    {
        static std::vector<Entry> log;
        return log;
    }

    static void record(QAccessibleEvent *event)
    {
        if (!KitAccessibility::passesOn(event))
            return;
        QAccessible::State changed;
        QAccessible::State stateThen;
        if (event->type() == QAccessible::StateChanged) {
            changed = static_cast<QAccessibleStateChangeEvent *>(event)->changedStates();
            if (QAccessibleInterface *node = event->accessibleInterface())
                stateThen = node->state();
        }
        entries().push_back({ event->type(), event->object(), event->child(), changed, stateThen });
    }

    QAccessible::UpdateHandler m_previous = nullptr;
};

} // namespace tarnwick::test
