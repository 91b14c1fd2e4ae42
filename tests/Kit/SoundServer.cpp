/*
 * Launches the daemon directly and polls until a control command succeeds, which is the moment the
 * server counts as running. A missing program, a failed launch or 15 seconds without an answer
 * leaves the object not running, without an exception, so a test has to ask before using it.
 */
#include "SoundServer.h"

#include <TarnwickKit/Developer/DevTool.h>

#include <chrono>
#include <thread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tarnwick::test {

SoundServer::SoundServer(const std::filesystem::path &folder)
{
    const auto daemon = DevTool::firstExecutable({ "/usr/bin/pulseaudio" });
    if (!daemon)
        return;
    std::filesystem::create_directories(folder);
    const auto socket = folder / "native";
    m_address = "unix:" + socket.string();
    // With "-n" the daemon skips its default startup script, so the two modules named here are
    // what it loads.
    const std::vector<std::string> arguments = { *daemon, "-n", "--daemonize=no", "--exit-idle-time=-1",
        "--disable-shm=yes", "--use-pid-file=no", "--log-target=stderr", "--log-level=error",
        "-L", "module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1",
        "-L", "module-null-sink sink_name=tarnwick_test_output" };
    // The pointers refer to the strings above, which must stay unchanged until the launch returns.
    std::vector<char *> argv;
    for (const auto &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    // The daemon keeps its state and cookie in the test's folder, not in the user's.
    const std::string home = "HOME=" + folder.string();
    const std::string runtime = "XDG_RUNTIME_DIR=" + folder.string();
    // This replaces the whole environment; nothing is inherited from the test process.
    std::vector<char *> environment = { const_cast<char *>(home.c_str()), const_cast<char *>(runtime.c_str()), nullptr };
    if (::posix_spawn(&m_pid, daemon->c_str(), nullptr, nullptr, argv.data(), environment.data()) != 0) {
        // A failed launch leaves the id unspecified, and the destructor relies on it to decide
        // whether there is a process to stop.
        m_pid = -1;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        // The socket file can appear before the daemon answers, so its existence alone is not
        // enough. After a timeout the process id is kept, and the destructor still ends the
        // daemon.
        if (std::filesystem::exists(socket) && !control({ "info" }).empty()) {
            m_running = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SoundServer::~SoundServer()
{
    // For kill, 0 and negative ids address groups of processes, so they must not reach it.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

std::string SoundServer::control(const std::vector<std::string> &arguments) const
{
    std::vector<std::string> all = { "--server=" + m_address };
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto run = DevTool::run("/usr/bin/pactl", all, std::nullopt, std::nullopt, 10);
    if (!run || !run->succeeded())
        return {};
    // A command that succeeds silently returns a line feed, so that an empty string means failure
    // alone.
    return run->output.empty() ? std::string("\n") : run->output;
}

} // namespace tarnwick::test
