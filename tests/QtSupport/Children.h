#pragma once

#include <QList>
#include <QObject>

namespace tarnwick::test {

// The children of a type, found by the C++ type: Qt's own search goes by the meta-object, which
// for a class without Q_OBJECT is its Qt base's, so it would also find every sibling class.
template <typename T>
QList<T *> childrenOfType(const QObject &parent)
{
    QList<T *> found;
    for (auto *child : parent.findChildren<QObject *>()) {
        if (auto *typed = dynamic_cast<T *>(child))
            found.append(typed);
    }
    return found;
}

template <typename T>
T *childOfType(const QObject &parent)
{
    const auto found = childrenOfType<T>(parent);
    return found.isEmpty() ? nullptr : found.front();
}

template <typename T>
int countOfType(const QObject &parent)
{
    return static_cast<int>(childrenOfType<T>(parent).size());
}

} // namespace tarnwick::test
