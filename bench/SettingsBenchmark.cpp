// Decoding and normalising the settings document happens at every start; encoding, at every
// effective change.

#include <TarnwickBarCore/Settings/BarSettings.h>

#include <benchmark/benchmark.h>

using namespace tarnwick;

namespace {

// Every key set away from its default, the module list reordered and partly on.
BarSettings fullSettings()
{
    BarSettings settings;
    settings.move(BarModuleID::uptime, 0);
    settings.move(BarModuleID::git, 3);
    for (const auto id : { BarModuleID::network, BarModuleID::git, BarModuleID::ping,
             BarModuleID::weather, BarModuleID::clocks })
        settings.setOn(id, true);
    settings.setStyle(BarItemStyle::labelled, BarModuleID::cpu);
    settings.sampling = BarSamplingRate::fast;
    settings.appearance = BarAppearance::dark;
    settings.temperatureUnit = BarTemperatureUnit::celsius;
    settings.welcomeFinished = true;
    auto &options = settings.options;
    options.overviewParts = { BarOverviewPart::gpu, BarOverviewPart::cpu };
    options.memoryFigure = BarMemoryFigure::pressure;
    options.networkBits = true;
    options.diskVolume = "/media/me/Photos";
    // The accented name puts text beyond ASCII through both the encoder and the decoder.
    options.cityIDs
        = { "Tokyo, Japan", "Lima, Peru", "Cape Town, South Africa", "Reykjavík, Iceland" };
    options.timerPresets = { 1, 3, 5, 10, 25, 50 };
    options.nowPlayingLength = 40;
    options.git = BarGitOptions({ "/home/me/src/pennant", "/home/me/src/site", "/srv/notes" });
    options.ping = BarPingOptions("one.one.one.one");
    // Fixed identifiers, unlike random ones, keep the encoded document the same from run to run.
    options.everyday.noteID = UUID::fromString("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    options.everyday.todoListID = UUID::fromString("5C1D8E1A-2B0F-4C3E-9A7D-1E2F3A4B5C6D");
    options.everyday.place = BarPlace::city("Tokyo, Japan");
    options.everyday.dateShowsWeek = false;
    return settings;
}

// Times decoding alone: the input is encoded once beforehand, so the decoder reads just what the
// encoder writes for the full settings. An untimed first decode keeps one-off work out of the
// loop.
void decodeAndNormalise(benchmark::State &state)
{
    const auto bytes = fullSettings().encode().value();
    // The world-city table behind the place is built once per process, on first use.
    BarSettings::decode(bytes);
    for (auto _ : state) {
        auto settings = BarSettings::decode(bytes);
        benchmark::DoNotOptimize(settings);
    }
    // The total over all passes, from which the library reports a rate: 1,000 passes over a
    // 2,000-byte document count as 2,000,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(decodeAndNormalise);

// The settings are built once outside the loop, and each pass encodes the same unchanged value, so
// the cost of making them is left out.
void encode(benchmark::State &state)
{
    const auto settings = fullSettings();
    for (auto _ : state) {
        auto bytes = settings.encode();
        // Handing the result over keeps the compiler from dropping an encode whose output is
        // otherwise unused.
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(encode);

} // namespace

BENCHMARK_MAIN();
