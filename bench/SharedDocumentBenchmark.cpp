// One read-modify-write of a shared document: lock, read and decode the file, change it, encode,
// write atomically (temporary file, fsync, rename, fsync of the folder), announce, and the
// writer's own re-read when the announcement comes back. On tmpfs, as the target is stated.

#include "TmpfsStore.h"

#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedToDoList.h>
#include <TarnwickPlatform/Bus/DistributedNotifications.h>
#include <TarnwickPlatform/Runtime/ManualLoop.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace tarnwick;

namespace {

// A to-do document of a realistic size: three lists of twenty items.
SharedToDos sampleToDos()
{
    SharedToDos value;
    for (int list = 0; list < 3; ++list) {
        value.change(UUID::random(), [](SharedToDoList &entries) {
            for (int item = 0; item < 20; ++item)
                entries.add("Something to do, item number " + std::to_string(item), UUID::random());
        });
    }
    return value;
}

void BM_SharedDocumentReadModifyWrite(benchmark::State &state)
{
    bench::TmpfsStore store;
    if (!store.isReady()) {
        state.SkipWithError("no writable tmpfs at /dev/shm");
        return;
    }
    ManualLoop loop;
    MainLoopBinding binding(loop);
    SharedDocument<SharedToDos> document(std::string(SharedToDos::documentName), sampleToDos());
    const UUID list = UUID::random();
    bool done = false;
    for (auto _ : state) {
        done = !done;
        const auto result = document.update([&](SharedToDos &value) {
            value.change(list, [&](SharedToDoList &entries) {
                if (entries.items.empty())
                    entries.add("Toggle me", UUID::random());
                entries.items.front().done = done;
            });
        });
        benchmark::DoNotOptimize(result);
        loop.runUntilIdle();
    }
    state.counters["revision"] = static_cast<double>(document.revision());
}
BENCHMARK(BM_SharedDocumentReadModifyWrite)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
