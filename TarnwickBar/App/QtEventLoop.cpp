#include <TarnwickBar/App/QtEventLoop.h>

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

QtEventLoop::QtEventLoop() : m_context(std::make_unique<QObject>()) { }

QtEventLoop::~QtEventLoop() = default;

void QtEventLoop::post(WorkItemHandle item, double delaySeconds)
{
    QObject *context = m_context.get();
    if (delaySeconds <= 0) {
        QMetaObject::invokeMethod(context, [item] { item->perform(); }, Qt::QueuedConnection);
        return;
    }
    // Timers belong to the loop's thread, so the delayed work is armed there; rounding up keeps
    // it from running before it is due.
    const auto milliseconds = static_cast<int>(
        std::min(std::ceil(delaySeconds * 1000), double(std::numeric_limits<int>::max())));
    QMetaObject::invokeMethod(
        context,
        [context, item, milliseconds] {
            QTimer::singleShot(milliseconds, context, [item] { item->perform(); });
        },
        Qt::QueuedConnection);
}

} // namespace tarnwick
