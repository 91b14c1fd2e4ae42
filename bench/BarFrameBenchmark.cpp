// What the main thread does for the bar at rest each second, one step at a time, with the bar that
// scripts/measure-idle measures (cpu as value and graph, memory, date): the context the composer
// reads, the three items composed, the cpu item's picture rendered, and the picture painted into
// the strip. Qt draws offscreen here, so the X server's share is not in these figures.

#include "QtBenchmarkMain.h"

#include <TarnwickBar/Bar/BarItemPainter.h>
#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBarCore/Items/BarItemComposer.h>
#include <TarnwickBarCore/Items/BarSampleFigures.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

using namespace tarnwick;

namespace {

BarModuleConfig shown(BarModuleID id, BarItemStyle style)
{
    return BarModuleConfig(id, true, style);
}

const std::vector<BarModuleConfig> &restingBar()
{
    static const std::vector<BarModuleConfig> modules { shown(BarModuleID::cpu, BarItemStyle::valueAndGraph),
        shown(BarModuleID::memory, BarItemStyle::value), shown(BarModuleID::date, BarItemStyle::value) };
    return modules;
}

BarItemComposer::Context restingContext()
{
    BarItemComposer::Context context;
    context.snapshot = BarSampleFigures::snapshot();
    context.now = Clock::system().now();
    return context;
}

void composeContext(benchmark::State &state)
{
    const BarItemComposer::Context context = restingContext();
    for (auto _ : state) {
        BarItemComposer::Context copy = context;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(composeContext)->Unit(benchmark::kMicrosecond);

void composeItem(benchmark::State &state)
{
    const BarModuleConfig &config = restingBar().at(static_cast<std::size_t>(state.range(0)));
    const BarItemComposer::Context context = restingContext();
    for (auto _ : state)
        benchmark::DoNotOptimize(BarItemComposer::compose(config, context));
    state.SetLabel(info(config.id).title);
}
BENCHMARK(composeItem)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The cpu graph moves every tick, so its picture is drawn anew each time.
void renderGraphItem(benchmark::State &state)
{
    BarItemComposer::Context context = restingContext();
    const BarItemContent content = BarItemComposer::compose(restingBar().front(), context);
    for (auto _ : state)
        benchmark::DoNotOptimize(BarItemPicture::render(content, false, 1));
}
BENCHMARK(renderGraphItem)->Unit(benchmark::kMicrosecond);

// A new picture handed to the strip and painted there, as the event loop would.
void paintGraphItem(benchmark::State &state)
{
    BarStrip strip;
    strip.show();
    const auto button = strip.addButton();
    button->setVisible(true, {});
    const BarItemComposer::Context context = restingContext();
    const BarItemContent content = BarItemComposer::compose(restingBar().front(), context);
    const BarItemPicture picture = BarItemPicture::render(content, false, 1);
    QApplication::processEvents();
    for (auto _ : state) {
        button->setImage(picture.image);
        QApplication::processEvents();
    }
}
BENCHMARK(paintGraphItem)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runQtBenchmarks(argc, argv);
}
