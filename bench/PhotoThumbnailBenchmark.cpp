// A photo folder's thumbnail of a progressive JPEG that repeats its last scan 20,000 times, as a
// hostile file may: the time it costs is what the scan limit bounds. And the memory a thumbnail of
// a large progressive photo takes at its peak.

#include <Support/OwnMemory.h>
#include <Support/ProgressiveJPEG.h>

#include <TarnwickKit/Photos/PhotoFolder.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace tarnwick;

namespace {

void thumbnailOfARepeatedScan(benchmark::State &state)
{
    const auto file = std::filesystem::temp_directory_path()
        / ("repeated-scans-" + std::to_string(::getpid()) + ".jpg");
    const auto bytes = test::progressiveJPEG(3000, 2000, static_cast<int>(state.range(0)));
    std::ofstream(file, std::ios::binary) << bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(PhotoFolder::thumbnail(file, 400));
    state.counters["file MB"] = static_cast<double>(bytes.size()) / 1e6;
    std::filesystem::remove(file);
}

// The standard ten scans, and 20,000 more.
BENCHMARK(thumbnailOfARepeatedScan)->Arg(0)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The peak resident memory one thumbnail adds, of a progressive photo of the given size: the
// kernel's peak mark is set back to the present just before it (writing 5 to clear_refs).
void thumbnailPeakMemory(benchmark::State &state)
{
    const auto file = std::filesystem::temp_directory_path()
        / ("progressive-" + std::to_string(::getpid()) + ".jpg");
    std::ofstream(file, std::ios::binary)
        << test::progressiveJPEG(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0);
    for (auto _ : state) {
        test::resetPeakMemory();
        const double before = double(test::ownMemoryKiB("VmRSS").value_or(0)) / 1024;
        benchmark::DoNotOptimize(PhotoFolder::thumbnail(file, 400));
        state.counters["peak growth MiB"] = double(test::ownMemoryKiB("VmHWM").value_or(0)) / 1024 - before;
        state.counters["resident before MiB"] = before;
    }
    std::filesystem::remove(file);
}

// Six and twelve megapixels.
BENCHMARK(thumbnailPeakMemory)->Args({ 3000, 2000 })->Args({ 4000, 3000 })->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
