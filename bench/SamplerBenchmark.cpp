// The sampler ticks once a second or two for as long as the bar runs: this is the cost of one tick
// through the live probe, reading the machine and merging the result into the snapshot, with the
// default modules shown, and with every part due at once. Process CPU time counts the bounded
// reads' own threads too.

#include <TarnwickBarCore/System/BarLiveProbe.h>
#include <TarnwickBarCore/System/BarSampler.h>
#include <TarnwickPlatform/Runtime/ManualLoop.h>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tarnwick;

namespace {

struct TickBench
{
    ManualLoop loop; // the sampler's timer is armed here and never fires: the benchmark ticks
    MainLoopBinding binding { loop };
    double now = 1000;
    std::shared_ptr<BarSampler> sampler = BarSampler::make(
        std::make_shared<BarLiveProbe>(), nullptr, [this] { return now; }, [] { return true; },
        [] { return BarSampler::RunningApps {}; });

    explicit TickBench(BarDemand demand)
    {
        sampler->setDemand(demand);
        now += 2 * BarSampler::staleRateAge;
    }
};

BarDemand demandOf(const BarSettings &settings)
{
    BarDemand demand;
    for (const auto &module : settings.modules) {
        if (module.isOn)
            demand.shown.push_back(module);
    }
    return demand;
}

// Every tick of the default bar, each part read at its own cadence as the timer would.
void defaultModulesTick(benchmark::State &state)
{
    TickBench bench(demandOf(BarSettings {}));
    for (auto _ : state) {
        bench.now += bench.sampler->interval();
        bench.sampler->tick();
    }
    state.SetLabel(bench.sampler->parts().description());
}
BENCHMARK(defaultModulesTick)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// Every module shown and every part forced, the echo included.
void everyPartTick(benchmark::State &state)
{
    BarSettings settings;
    for (auto &module : settings.modules)
        module.isOn = true;
    TickBench bench(demandOf(settings));
    for (auto _ : state) {
        bench.now += bench.sampler->interval();
        bench.sampler->tick(BarParts::all);
    }
    state.SetLabel(bench.sampler->parts().description());
}
BENCHMARK(everyPartTick)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
