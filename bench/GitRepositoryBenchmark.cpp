// One repository read, as the monitor makes it every 30 seconds (the git folder already known),
// beside `git status --porcelain=v2 --branch` on the same working copy in the same run. The
// scene: two generated repositories of 50,000 tracked files under /tmp, one clean and one with
// 100 modified files, made once and kept between runs.

#include <TarnwickKit/Developer/GitRepositoryReader.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;

constexpr int fileCount = 50'000;
// 50,000 files at 100 each make 500 folders.
constexpr int filesPerFolder = 100;
constexpr int changedCount = 100;
constexpr double generousLimit = 600;

const fs::path sceneRoot = "/tmp/tarnwick-git-benchmark";

// Looked up once and then kept; an empty string means no git was found, which registerScene checks
// before anything else runs.
std::string gitExecutable()
{
    static const std::string git = RepositoryReader::gitPath().value_or("");
    return git;
}

bool runGit(const fs::path &folder, std::vector<std::string> arguments)
{
    // These go in front because -C and -c are options of git itself and must precede the
    // subcommand. Name, address and branch are given here so the commit does not depend on the
    // user's own configuration.
    arguments.insert(arguments.begin(), { "-C", folder.string(), "-c", "user.name=Bench", "-c",
                                          "user.email=bench@example.com", "-c", "init.defaultBranch=main" });
    const auto run = DevTool::run(gitExecutable(), arguments, RepositoryReader::gitEnvironment(),
                                  std::nullopt, generousLimit);
    return run && run->succeeded();
}

// Index 12345 gives folder123/file12345.txt.
fs::path filePath(const fs::path &folder, int index)
{
    return folder / ("folder" + std::to_string(index / filesPerFolder))
        / ("file" + std::to_string(index) + ".txt");
}

// Writes the files, adds them all and commits once; a finished repository is reused.
fs::path repository(const std::string &name, int changes)
{
    const fs::path folder = sceneRoot / name;
    // Without the marker the folder may be half made by an interrupted run, so it is removed and
    // built again from nothing.
    if (fs::exists(folder / ".git" / "tarnwick-ready"))
        return folder;
    fs::remove_all(folder);
    for (int index = 0; index < fileCount; ++index) {
        if (index % filesPerFolder == 0)
            fs::create_directories(filePath(folder, index).parent_path());
        std::ofstream(filePath(folder, index)) << "line of file " << index << '\n';
    }
    // An empty path tells registerScene of the failure; no marker is written, so the next run
    // starts over.
    if (!runGit(folder, { "init", "-q" }) || !runGit(folder, { "add", "-A" })
        || !runGit(folder, { "commit", "-q", "-m", "generated" }))
        return {};
    // With 100 changes the step is 500, so files 0, 500, up to 49,500 each gain a line. With 0
    // changes the body never runs, and neither does the division.
    for (int index = 0; index < changes; ++index)
        std::ofstream(filePath(folder, index * (fileCount / changes)), std::ios::app) << "changed\n";
    // A first status refreshes the index, as any earlier read would have.
    runGit(folder, { "status", "-s" });
    // Written last, as the sign that every step before it was reached. It lies inside .git, so git
    // status does not list it. It records no counts: new values for the constants take effect only
    // once the kept folders are deleted.
    std::ofstream(folder / ".git" / "tarnwick-ready") << "ready\n";
    return folder;
}

void readRepository(benchmark::State &state, const fs::path &folder)
{
    const std::string git = gitExecutable();
    const auto gitFolder = (folder / ".git").string();
    std::int64_t changeCount = 0;
    for (auto _ : state) {
        const auto read = RepositoryReader::read(folder.string(), git, gitFolder);
        if (!read.status) {
            state.SkipWithError("the read failed");
            return;
        }
        changeCount = read.status->changeCount;
    }
    state.counters["changes"] = static_cast<double>(changeCount);
}

void gitStatus(benchmark::State &state, const fs::path &folder)
{
    const std::string git = gitExecutable();
    for (auto _ : state) {
        // Every pass starts a new git process, with the same environment as the scene's own
        // commands; its output is collected but not parsed.
        const auto run = DevTool::run(git, { "-C", folder.string(), "status", "--porcelain=v2", "--branch" },
                                      RepositoryReader::gitEnvironment(), std::nullopt, generousLimit);
        if (!run || !run->succeeded()) {
            state.SkipWithError("git status failed");
            return;
        }
        benchmark::DoNotOptimize(run->output.size());
    }
}

// Both repositories must exist before a benchmark is registered. On failure nothing is registered,
// so the program prints the reason and ends without measuring.
void registerScene()
{
    if (gitExecutable().empty()) {
        std::fprintf(stderr, "git is not installed; nothing to measure\n");
        return;
    }
    const fs::path clean = repository("clean", 0);
    const fs::path changed = repository("changed", changedCount);
    if (clean.empty() || changed.empty()) {
        std::fprintf(stderr, "the repositories could not be made under %s\n", sceneRoot.c_str());
        return;
    }
    for (const auto &[label, folder] : { std::pair { "Clean", clean }, std::pair { "100Changes", changed } }) {
        // Real time is used for both kinds, because the work of a git child process does not show
        // in this thread's CPU time.
        benchmark::RegisterBenchmark((std::string("RepositoryRead/") + label).c_str(), readRepository, folder)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("GitStatus/") + label).c_str(), gitStatus, folder)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

} // namespace

// Written out instead of BENCHMARK_MAIN because the benchmarks are registered at run time, which
// has to happen before RunSpecifiedBenchmarks looks for them.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    registerScene();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
