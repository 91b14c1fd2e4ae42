// A photo folder's thumbnail of a progressive JPEG that repeats its last scan 20,000 times, as a
// hostile file may: the time it costs is what the scan limit bounds.

#include <Support/ProgressiveJPEG.h>

#include <TarnwickKit/Photos/PhotoFolder.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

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

} // namespace

BENCHMARK_MAIN();
