// One read-modify-write of a shared document: lock, read and decode the file, change it, encode,
// write atomically (temporary file, fsync, rename, fsync of the folder), announce, and the
// writer's own re-read when the announcement comes back. On tmpfs, as the target is stated.
//
// And a change that meets the lock held by another app (here another open of the lock file) for
// 3 s: the main loop runs in step with the wall clock, and the figures are how long after the
// release the file holds the change (landedAfterReleaseS) and the longest turn of the main loop
// meanwhile (longestTurnMs).

#include "TmpfsStore.h"

#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedToDoList.h>
#include <TarnwickPlatform/Bus/DistributedNotifications.h>
#include <TarnwickPlatform/Runtime/ManualLoop.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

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

void BM_SharedDocumentChangeUnderAHeldLock(benchmark::State &state)
{
    const double held = static_cast<double>(state.range(0));
    bench::TmpfsStore store;
    if (!store.isReady()) {
        state.SkipWithError("no writable tmpfs at /dev/shm");
        return;
    }
    ManualLoop loop;
    MainLoopBinding binding(loop);
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    for (auto _ : state) {
        SharedDocument<SharedToDos> document(std::string(SharedToDos::documentName), sampleToDos());
        const UUID list = UUID::random();
        const auto add = [list](SharedToDos &value) {
            value.change(list, [](SharedToDoList &entries) { entries.add("One more", UUID::random()); });
        };
        document.update(add);
        const int holder = ::open(document.lockURL().c_str(), O_RDWR | O_CLOEXEC);
        ::flock(holder, LOCK_EX);
        const double from = elapsed();
        double loopAt = 0;
        double longestTurn = 0;
        const std::int64_t revision = document.revision();
        document.update(add);
        double released = -1;
        double landed = -1;
        while (landed < 0 && elapsed() - from < held + 60) {
            if (released < 0 && elapsed() - from >= held) {
                ::close(holder);
                released = elapsed();
            }
            const double now = elapsed() - from;
            const auto turnStart = elapsed();
            loop.advance(std::max(0.0, now - loopAt));
            longestTurn = std::max(longestTurn, elapsed() - turnStart);
            loopAt = std::max(loopAt, now);
            if (document.revision() != revision)
                landed = elapsed();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        state.counters["landedAfterReleaseS"] = landed < 0 ? -1 : landed - released;
        state.counters["longestTurnMs"] = longestTurn * 1e3;
    }
}
BENCHMARK(BM_SharedDocumentChangeUnderAHeldLock)->Arg(3)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
