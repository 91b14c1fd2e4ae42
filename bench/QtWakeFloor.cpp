// The least a Qt program pays on this machine to wake once a second, to draw and show a bar-sized
// picture at each wake, and to take the bar's shape at rest (a read handed to a thread and back,
// then one more turn): the floor under the bar's figure at rest. Run it under an X server
// (scripts/measure-floor starts a private one); it prints the main thread's CPU per second for
// each step in turn.

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>

namespace {

double threadCpuMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// A window the size of the cpu item, painted in one of two colours so every repaint differs.
class Swatch final : public QWidget
{
public:
    bool dark = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), dark ? Qt::black : Qt::white);
    }
};

// Runs `work` at every tick of a one-second timer and answers the thread's CPU per second,
// counted from the first tick to the last so start-up is left out.
double microsecondsPerSecond(int seconds, const std::function<void()> &work)
{
    QEventLoop loop;
    QTimer timer;
    int ticks = 0;
    double start = 0;
    double end = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        work();
        if (ticks == 0)
            start = threadCpuMicroseconds();
        if (++ticks > seconds) {
            end = threadCpuMicroseconds();
            loop.quit();
        }
    });
    timer.start(1000);
    loop.exec();
    return (end - start) / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    Swatch swatch;
    swatch.resize(52, 22);
    swatch.show();
    QImage canvas(104, 44, QImage::Format_ARGB32_Premultiplied);
    bool dark = false;
    const auto drawCanvas = [&] {
        dark = !dark;
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(canvas.rect(), Qt::transparent);
        painter.drawLine(QPointF(0, dark ? 10 : 30), QPointF(104, 20));
    };
    // The bar's shape at rest: the timer hands a read to a thread of its own, the thread hands the
    // result back, and taking it queues one more turn for the redraw.
    std::mutex mutex;
    std::condition_variable wanted;
    bool asked = false;
    bool quitting = false;
    QObject receiver;
    std::thread reader([&] {
        std::unique_lock lock(mutex);
        while (true) {
            wanted.wait(lock, [&] { return asked || quitting; });
            if (quitting)
                return;
            asked = false;
            QMetaObject::invokeMethod(
                &receiver,
                [&] {
                    QMetaObject::invokeMethod(
                        &receiver, [] {}, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        }
    });
    const auto handOff = [&] {
        std::lock_guard lock(mutex);
        asked = true;
        wanted.notify_one();
    };
    const struct
    {
        const char *name;
        std::function<void()> work;
    } steps[] = {
        { "a timer's wake", [] {} },
        { "a wake that draws a 104x44 image", drawCanvas },
        { "a wake that repaints a 52x22 window",
            [&] {
                swatch.dark = !swatch.dark;
                swatch.repaint();
            } },
        { "a wake that hands off and takes 2 turns", handOff },
    };
    for (const auto &step : steps) {
        const double cost = microsecondsPerSecond(seconds, step.work);
        std::printf("%-40s %6.1f us of CPU a second\n", step.name, cost);
    }
    {
        std::lock_guard lock(mutex);
        quitting = true;
        wanted.notify_one();
    }
    reader.join();
    return 0;
}
