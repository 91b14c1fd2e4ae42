// The sampler runs the quick servers scan every 10 seconds while the development servers module
// shows a figure. Measured beside the two tools that answer the same question, each started as a
// process the way a user would run it: `ss -Htlnp` and `lsof -nP -iTCP -sTCP:LISTEN`. The scan
// is also run as a process of its own (this program with --scan-once), so start-up costs compare.
//
// The scene: 20 listening sockets in 20 processes, and sleeping processes until the user has
// about 150, all children of this program, ended when it ends.

#include <TarnwickKit/Developer/LocalServer.h>
#include <TarnwickPlatform/Processes/ProcessRunner.h>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

constexpr int listenerCount = 20;
constexpr std::size_t processCount = 150;
constexpr const char *scanOnceFlag = "--scan-once";

// Children that hold the scene until the benchmark ends.
class Scene
{
public:
    Scene()
    {
        for (int index = 0; index < listenerCount; ++index)
            start(true);
        while (LocalListeners::userProcessIDs().size() < processCount)
            start(false);
    }
    ~Scene()
    {
        for (const pid_t child : m_children)
            ::kill(child, SIGKILL);
        for (const pid_t child : m_children)
            ::waitpid(child, nullptr, 0);
    }
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;

private:
    void start(bool listens)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            if (listens)
                listenOnLoopback();
            for (;;)
                ::pause();
        }
        if (child > 0)
            m_children.push_back(child);
    }

    static void listenOnLoopback()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(fd, 16);
    }

    std::vector<pid_t> m_children;
};

void runCommand(benchmark::State &state, std::string executable, std::vector<std::string> arguments)
{
    const ProcessRequest request { std::move(executable), std::move(arguments), std::nullopt, std::nullopt, 15,
                                   std::nullopt, {} };
    for (auto _ : state) {
        auto outcome = ProcessRunner::run(request);
        if (!outcome) {
            state.SkipWithError(("cannot run " + request.executable).c_str());
            return;
        }
        benchmark::DoNotOptimize(outcome->output);
    }
}

void quickServers(benchmark::State &state)
{
    for (auto _ : state) {
        auto servers = LocalServerScan::quickServers();
        benchmark::DoNotOptimize(servers);
    }
}
BENCHMARK(quickServers)->Unit(benchmark::kMillisecond);

void listeningSocketsScan(benchmark::State &state)
{
    for (auto _ : state) {
        auto listeners = LocalListeners::scan();
        benchmark::DoNotOptimize(listeners);
    }
}
BENCHMARK(listeningSocketsScan)->Unit(benchmark::kMillisecond);

// The floor: the kernel's socket tables (/proc/net/tcp and tcp6) alone, without walking any process.
void socketTablesOnly(benchmark::State &state)
{
    for (auto _ : state) {
        auto sockets = LocalListeners::socketTables();
        benchmark::DoNotOptimize(sockets);
    }
}
BENCHMARK(socketTablesOnly)->Unit(benchmark::kMillisecond);

// What the scan reads instead: the listening sockets alone, from the kernel's socket diagnostics.
void listeningSocketsOnly(benchmark::State &state)
{
    for (auto _ : state) {
        auto sockets = LocalListeners::listeningSockets();
        benchmark::DoNotOptimize(sockets);
    }
}
BENCHMARK(listeningSocketsOnly)->Unit(benchmark::kMillisecond);

void quickServersAsAProcess(benchmark::State &state)
{
    runCommand(state, "/proc/self/exe", { scanOnceFlag });
}
BENCHMARK(quickServersAsAProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void ssCommand(benchmark::State &state)
{
    runCommand(state, "/usr/bin/ss", { "-Htlnp" });
}
BENCHMARK(ssCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void lsofCommand(benchmark::State &state)
{
    runCommand(state, std::string(LocalListeners::lsofPath), { "-nP", "-iTCP", "-sTCP:LISTEN" });
}
BENCHMARK(lsofCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], scanOnceFlag) == 0) {
        for (const auto &server : LocalServerScan::quickServers())
            std::printf("%s %s\n", server.id().c_str(), server.title().c_str());
        return 0;
    }
    const Scene scene;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
