#pragma once

#include <Support/TestEnvironment.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::test {

// One process of a made-up /proc tree.
struct FakeProcess
{
    int pid = 0;
    std::optional<std::string> comm; // none: the process has no readable name
    std::vector<std::pair<int, std::string>> descriptors; // number and link target ("socket:[1001]")
    std::optional<std::string> exe;
    std::vector<std::string> cmdline;
    std::optional<std::string> cwd;
};

// A /proc tree in the test's home: the socket tables of tests/fixtures/servers and the given
// processes, laid out as the kernel shows them.
inline std::filesystem::path makeProcTree(const std::vector<FakeProcess> &processes)
{
    namespace fs = std::filesystem;
    const fs::path root = testHome() / "proc";
    const fs::path fixtures = fs::path(TARNWICK_FIXTURES_DIR) / "servers";
    fs::create_directories(root / "net");
    fs::copy_file(fixtures / "proc-net-tcp", root / "net/tcp");
    fs::copy_file(fixtures / "proc-net-tcp6", root / "net/tcp6");
    fs::create_directories(root / "self");
    for (const auto &process : processes) {
        const fs::path folder = root / std::to_string(process.pid);
        fs::create_directories(folder / "fd");
        if (process.comm)
            std::ofstream(folder / "comm") << *process.comm << "\n";
        for (const auto &[number, target] : process.descriptors)
            fs::create_symlink(target, folder / "fd" / std::to_string(number));
        if (process.exe)
            fs::create_symlink(*process.exe, folder / "exe");
        if (process.cwd)
            fs::create_directory_symlink(*process.cwd, folder / "cwd");
        std::ofstream cmdline(folder / "cmdline", std::ios::binary);
        for (const auto &argument : process.cmdline)
            cmdline << argument << '\0';
    }
    return root;
}

} // namespace tarnwick::test
