/*
 * Writes each input over the same log file and has a new Codex log reader scan it. The initializer
 * must run first: it makes the temporary home and sets the path the runs share.
 */
#include <TarnwickKit/AIUsage/CodexSession.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::filesystem::path codexFuzzLog;

} // namespace

// A private home whose Codex sessions folder holds the one log each input becomes.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char folder[] = "/tmp/tarnwick-fuzz-codex-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    setenv("HOME", folder, 1);
    codexFuzzLog = std::filesystem::path(folder) / ".codex/sessions/2026/12/14/rollout.jsonl";
    std::filesystem::create_directories(codexFuzzLog.parent_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The stream is a temporary, closed when this statement ends, so the bytes are on file before
    // the scan opens it.
    std::ofstream(codexFuzzLog, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    tarnwick::AIUsageCodexLog log;
    log.scanNewestLog(codexFuzzLog.string());
    return 0;
}
