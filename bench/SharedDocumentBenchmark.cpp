// One read-modify-write of a shared document: lock, read and decode the file, change it, encode,
// write atomically (temporary file, fsync, rename, fsync of the folder), announce, and the
// writer's own re-read when the announcement comes back. On tmpfs, as the target is stated.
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

class TmpfsStore
{
public:
    TmpfsStore()
    {
        std::string pattern = "/dev/shm/tarnwick-bench-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_root = pattern;
        SharedDocuments::setRootOverride(m_root);
        SharedDocuments::setNotifications(std::make_shared<DistributedNotifications>(nullptr));
    }
    ~TmpfsStore()
    {
        SharedDocuments::setNotifications(nullptr);
        SharedDocuments::setRootOverride(std::nullopt);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    bool isReady() const { return !m_root.empty(); }

private:
    std::filesystem::path m_root;
};

void BM_SharedDocumentReadModifyWrite(benchmark::State &state)
{
    TmpfsStore store;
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
