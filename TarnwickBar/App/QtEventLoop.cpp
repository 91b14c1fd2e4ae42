#include <TarnwickBar/App/QtEventLoop.h>

#include <QMetaObject>
#include <QThread>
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
    // Rounding up keeps the work from running before it is due.
    const auto milliseconds = static_cast<int>(
        std::min(std::ceil(delaySeconds * 1000), double(std::numeric_limits<int>::max())));
    // Timers belong to the loop's thread: armed at once there, else through a queued call.
    if (QThread::currentThread() == context->thread()) {
        QTimer::singleShot(milliseconds, context, [item] { item->perform(); });
        return;
    }
    QMetaObject::invokeMethod(
        context,
        [context, item, milliseconds] {
            QTimer::singleShot(milliseconds, context, [item] { item->perform(); });
        },
        Qt::QueuedConnection);
}

} // namespace tarnwick
