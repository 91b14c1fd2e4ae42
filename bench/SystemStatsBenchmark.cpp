// The system-stats sampler reads every asked-for part on each tick, once a second or faster, for
// as long as a view shows live figures: this is the cost of one such read of the live machine.

#include <TarnwickKit/System/SystemStatsProbe.h>

#include <benchmark/benchmark.h>

using namespace tarnwick;

namespace {

// The probe's clock only needs to move on by a tick's interval between two reads.
constexpr double tickInterval = 1.0;

void fullRead(benchmark::State &state)
{
    SystemStatsProbe probe;
    double now = 0;
    for (auto _ : state) {
        now += tickInterval;
        benchmark::DoNotOptimize(probe.cpu(now));
        benchmark::DoNotOptimize(probe.memory());
        benchmark::DoNotOptimize(probe.network(now));
        benchmark::DoNotOptimize(probe.gpu());
        benchmark::DoNotOptimize(probe.disk());
    }
    state.SetLabel("one read of every part");
}
BENCHMARK(fullRead)->Unit(benchmark::kMicrosecond);

// Each part on its own, to see where a read's time goes.
void processors(benchmark::State &state)
{
    SystemStatsProbe probe;
    double now = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(probe.cpu(now += tickInterval));
}
BENCHMARK(processors)->Unit(benchmark::kMicrosecond);

void memory(benchmark::State &state)
{
    SystemStatsProbe probe;
    for (auto _ : state)
        benchmark::DoNotOptimize(probe.memory());
}
BENCHMARK(memory)->Unit(benchmark::kMicrosecond);

void network(benchmark::State &state)
{
    SystemStatsProbe probe;
    double now = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(probe.network(now += tickInterval));
}
BENCHMARK(network)->Unit(benchmark::kMicrosecond);

void graphics(benchmark::State &state)
{
    SystemStatsProbe probe;
    for (auto _ : state)
        benchmark::DoNotOptimize(probe.gpu());
}
BENCHMARK(graphics)->Unit(benchmark::kMicrosecond);

void startupVolume(benchmark::State &state)
{
    SystemStatsProbe probe;
    for (auto _ : state)
        benchmark::DoNotOptimize(probe.disk());
}
BENCHMARK(startupVolume)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
