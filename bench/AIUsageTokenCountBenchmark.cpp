// Counting Claude's transcripts: one cold pass over a generated tree with the pace throttle off,
// the incremental pass after 1,000 new lines, and the same cold pass paced as the program runs
// it, beside `grep -c` over the same tree in the same run.
//
// The tree is made once, outside the repository, with the generator beside it (about 1 GiB;
// --now puts every line inside the current week; run from the repository's folder):
//   python3 ../shared/tools/gen-claude-transcripts.py --home /tmp/claude-tree
//       --size-mb 1024 --days 2 --now 2026-12-15T00:00:00Z   (one command line)
//   AIUsageTokenCountBenchmark /tmp/claude-tree 2026-12-15T00:00:00Z
// The folder may also come from TARNWICK_CLAUDE_TREE and the time from TARNWICK_CLAUDE_TREE_NOW.
// The appended lines are cut off again at the end, so the tree stays as generated. Figures are
// with the tree in the page cache: grep runs first and warms it.

#include <Support/OwnMemory.h>

#include <TarnwickKit/AIUsage/AIUsageJSON.h>
#include <TarnwickKit/AIUsage/ClaudeTranscriptCounter.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <ctime>
#include <string>
#include <vector>

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;

constexpr int appendedLines = 1000;
constexpr int appendedFiles = 10;

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Measure
{
    double wall = 0;
    double cpu = 0;
};

template<typename Work>
Measure measure(int who, Work &&work)
{
    const double wall = wallSeconds();
    const double cpu = cpuSeconds(who);
    work();
    return { wallSeconds() - wall, cpuSeconds(who) - cpu };
}

std::vector<std::string> transcripts(const fs::path &root, uint64_t &bytes)
{
    std::vector<std::string> found;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl") {
            found.push_back(entry.path().string());
            bytes += entry.file_size();
        }
    return found;
}

// A reply line of the tree, to copy with fresh ids and a fresh time.
std::optional<std::string> replyTemplate(const std::vector<std::string> &files)
{
    for (const auto &file : files) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            if (AIUsageClaudeCounter::parseLine(line) && line.find("\"timestamp\":\"") != std::string::npos)
                return line;
    }
    return std::nullopt;
}

std::string freshReply(std::string line, int index, const std::string &stamp)
{
    const auto replace = [&](const std::string &key, const std::string &value) {
        const auto at = line.find(key);
        if (at == std::string::npos)
            return;
        const auto open = at + key.size();
        line.replace(open, line.find('"', open) - open, value);
    };
    replace("\"timestamp\":\"", stamp);
    replace("\"id\":\"", "msg_bench_" + std::to_string(index));
    replace("\"requestId\":\"", "req_bench_" + std::to_string(index));
    return line;
}

std::string isoText(Date date)
{
    const auto seconds = time_t(date.secondsSince1970);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&seconds));
    return text;
}

Date todayMidnight()
{
    const auto now = time_t(std::time(nullptr));
    return Date { double(now - now % 86400) };
}

} // namespace

int main(int argc, char **argv)
{
    const char *folderArgument = argc > 1 ? argv[1] : std::getenv("TARNWICK_CLAUDE_TREE");
    const char *nowArgument = argc > 2 ? argv[2] : std::getenv("TARNWICK_CLAUDE_TREE_NOW");
    if (!folderArgument) {
        std::cerr << "usage: AIUsageTokenCountBenchmark HOME [NOW]\n"
                     "HOME is a fake home made by\n"
                     "  python3 ../shared/tools/gen-claude-transcripts.py --home HOME --size-mb 1024 "
                     "--days 2 --now 2026-12-15T00:00:00Z\n"
                     "NOW (ISO, default today 00:00Z) is the time the counts are made at.\n";
        return 2;
    }
    const fs::path projects = fs::path(folderArgument) / ".claude" / "projects";
    const auto parsedNow = nowArgument ? AIUsageJSON::seconds(nowArgument) : std::nullopt;
    const Date now = parsedNow ? Date { *parsedNow } : todayMidnight();
    if (!fs::is_directory(projects)) {
        std::cerr << projects << " is not a folder; make the tree first (see the usage)\n";
        return 2;
    }

    uint64_t bytes = 0;
    const auto files = transcripts(projects, bytes);
    const double megabytes = double(bytes) / (1 << 20);
    std::printf("tree: %zu transcripts, %.0f MiB, counted at %s\n", files.size(), megabytes,
        isoText(now).c_str());

    const std::string grep = "grep -rc --include='*.jsonl' '\"role\":\"assistant\"' '" + projects.string()
        + "' | cat > /dev/null"; // straight to /dev/null, grep would stop at each file's first match
    const auto grepRun = measure(RUSAGE_CHILDREN, [&] {
        if (std::system(grep.c_str()) < 0)
            std::perror("grep");
    });
    std::printf("grep -c:   wall %.3f s  cpu %.3f s  %.0f MB/s\n", grepRun.wall, grepRun.cpu,
        megabytes / grepRun.wall);

    const long peakBefore = test::ownMemoryKiB("VmHWM").value_or(-1);
    AIUsageClaudeCounter counter(projects.string(), { .paces = false });
    AIUsageTokenUse cold;
    const auto coldRun = measure(RUSAGE_SELF, [&] { cold = counter.count(std::nullopt, now); });
    const long peakAfter = test::ownMemoryKiB("VmHWM").value_or(-1);
    std::printf("cold:      wall %.3f s  cpu %.3f s  %.0f MB/s  week %lld tokens\n", coldRun.wall,
        coldRun.cpu, megabytes / coldRun.wall, static_cast<long long>(cold.week));
    std::printf("peak:      VmHWM %.1f MiB (%.1f MiB before counting)\n", double(peakAfter) / 1024,
        double(peakBefore) / 1024);

    const auto reply = replyTemplate(files);
    if (!reply) {
        std::cerr << "no reply line found in the tree\n";
        return 1;
    }
    std::vector<std::pair<std::string, uintmax_t>> originalSizes;
    std::set<std::string> changed;
    for (int file = 0; file < appendedFiles && file < int(files.size()); ++file) {
        originalSizes.emplace_back(files[std::size_t(file)], fs::file_size(files[std::size_t(file)]));
        changed.insert(files[std::size_t(file)]);
    }
    const auto stamp = isoText(Date { now.secondsSince1970 - 60 });
    for (int line = 0; line < appendedLines; ++line) {
        std::ofstream out(originalSizes[std::size_t(line) % originalSizes.size()].first, std::ios::app);
        out << freshReply(*reply, line, stamp) << '\n';
    }
    AIUsageTokenUse incremental;
    const auto incrementalRun = measure(RUSAGE_SELF, [&] { incremental = counter.count(changed, now); });
    std::printf("increment: wall %.3f ms  cpu %.3f ms  after %d lines in %zu files, week %lld tokens\n",
        incrementalRun.wall * 1000, incrementalRun.cpu * 1000, appendedLines, originalSizes.size(),
        static_cast<long long>(incremental.week));
    for (const auto &[file, size] : originalSizes)
        fs::resize_file(file, size);

    AIUsageClaudeCounter paced(projects.string());
    AIUsageTokenUse pacedUse;
    const auto pacedRun = measure(RUSAGE_SELF, [&] { pacedUse = paced.count(std::nullopt, now); });
    std::printf("paced:     wall %.3f s  cpu %.3f s  (%.2f of one core)  week %lld tokens\n",
        pacedRun.wall, pacedRun.cpu, pacedRun.cpu / pacedRun.wall,
        static_cast<long long>(pacedUse.week));
    return 0;
}
