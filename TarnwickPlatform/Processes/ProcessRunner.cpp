#include <TarnwickPlatform/Processes/ProcessRunner.h>

#include <TarnwickPlatform/Processes/Spawn.h>
#include <TarnwickPlatform/Runtime/Quitting.h>
#include <TarnwickPlatform/Support/UniqueDescriptor.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick {

namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// Without a pidfd the loop cannot sleep until the child exits, so it looks this often.
constexpr int exitCheckMilliseconds = 10;
constexpr std::size_t readChunk = 65'536;

struct Pipe
{
    UniqueDescriptor read;
    UniqueDescriptor write;

    static std::optional<Pipe> make()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return std::nullopt;
        return Pipe { UniqueDescriptor(fds[0]), UniqueDescriptor(fds[1]) };
    }
};

void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// A write to a child that has gone must fail with EPIPE rather than end this process.
void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

struct ChildPipes
{
    Pipe output;
    Pipe errors;
    std::optional<Pipe> input;
};

// Starts the child as the leader of its own group with the pipes as its standard streams; the
// dispositions and mask this process changed are set back for it.
std::optional<pid_t> spawn(const ProcessRequest &request, const ChildPipes &pipes)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipes.input)
        posix_spawn_file_actions_adddup2(&actions, pipes.input->read.get(), STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipes.output.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes.errors.write.get(), STDERR_FILENO);
    if (request.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory->c_str());

    const auto child
        = spawnInOwnGroup(request.executable, request.arguments, request.environment, actions);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// What one stream has kept, up to its limit.
struct KeptOutput
{
    std::string text;
    std::size_t limit = 0;
    bool cut = false;

    void append(const char *bytes, std::size_t count)
    {
        const std::size_t room = limit - std::min(limit, text.size());
        text.append(bytes, std::min(room, count));
        cut = cut || count > room;
    }
};

// Reads what is there now; false once the pipe has reached its end or failed.
bool drain(int fd, KeptOutput &into)
{
    std::array<char, readChunk> buffer;
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0 && errno == EAGAIN;
    }
}

// Writes what the pipe takes now; false once everything is written or the child stopped reading.
bool feed(int fd, const std::string &input, std::size_t &written)
{
    while (written < input.size()) {
        const ssize_t count = ::write(fd, input.data() + written, input.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0 && errno == EAGAIN;
    }
    return false;
}

// Whether the child has exited, leaving it unreaped: while it is a zombie its id cannot be
// reused, so signalling its group stays safe until the end of the run. A child that cannot be
// waited for (children reaped elsewhere) counts as gone.
bool hasExited(pid_t child)
{
    siginfo_t info {};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == child;
}

ProcessTermination reap(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (WIFSIGNALED(status))
        return { ProcessTermination::Reason::signalled, WTERMSIG(status) };
    return { ProcessTermination::Reason::exited, WEXITSTATUS(status) };
}

// The children of runs under way. At the program's end their groups are killed, as what they
// would tell comes too late, and the runs reap them as usual. A child is reaped and forgotten
// under the lock the killing holds, so no reaped id, which may be reused, is ever signalled.
class LiveChildren
{
public:
    static LiveChildren &shared()
    {
        // Never destroyed: runs left behind at the program's end still use it.
        static auto *const children = [] {
            auto *made = new LiveChildren;
            Quitting::addEnder({ [made] { made->killAll(); },
                [made](Quitting::Deadline deadline) { made->waitUntilNone(deadline); } });
            return made;
        }();
        return *children;
    }

    // A child started as the program ends is killed at once.
    void add(pid_t child)
    {
        std::lock_guard lock(m_mutex);
        m_children.insert(child);
        if (m_ending)
            ::kill(-child, SIGKILL);
    }

    // Only once the child has exited, so that the lock is held for no wait.
    ProcessTermination reapExited(pid_t child)
    {
        ProcessTermination termination;
        {
            std::lock_guard lock(m_mutex);
            termination = reap(child);
            m_children.erase(child);
        }
        m_gone.notify_all();
        return termination;
    }

private:
    void killAll()
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
        for (const pid_t child : m_children)
            ::kill(-child, SIGKILL);
    }

    void waitUntilNone(Quitting::Deadline deadline)
    {
        std::unique_lock lock(m_mutex);
        m_gone.wait_until(lock, deadline, [this] { return m_children.empty(); });
    }

    std::mutex m_mutex;
    std::condition_variable m_gone;
    std::set<pid_t> m_children;
    bool m_ending = false;
};

int millisecondsUntil(TimePoint moment, TimePoint now)
{
    const double seconds = std::chrono::duration<double>(moment - now).count();
    return static_cast<int>(std::clamp(std::ceil(seconds * 1000), 0.0, 3'600'000.0));
}

TimePoint secondsAfter(TimePoint start, double seconds)
{
    return start
        + std::chrono::duration_cast<SteadyClock::duration>(
               std::chrono::duration<double>(std::max(seconds, 0.0)));
}

// The run after the launch: one loop that reads both outputs, writes the input, watches the
// child's exit and applies the time limit with its two graces.
class Supervision
{
public:
    Supervision(const ProcessRequest &request, pid_t child, ChildPipes &pipes)
        : m_request(request)
        , m_child(child)
        , m_pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)))
        , m_output(std::move(pipes.output.read))
        , m_errors(std::move(pipes.errors.read))
        , m_limit(secondsAfter(SteadyClock::now(), request.timeout))
        , m_outputKept { {}, request.outputLimit }
        , m_errorsKept { {}, request.errorsLimit }
    {
        setNonBlocking(m_output.get());
        setNonBlocking(m_errors.get());
        if (pipes.input) {
            m_input = std::move(pipes.input->write);
            setNonBlocking(m_input.get());
            if (request.input->empty())
                m_input.reset();
        }
    }

    ProcessOutcome finish()
    {
        while (!isOver())
            wait();
        m_output.reset();
        m_errors.reset();
        m_input.reset();
        return { LiveChildren::shared().reapExited(m_child), std::move(m_outputKept.text), std::move(m_errorsKept.text), m_timedOut,
                 m_outputKept.cut || m_errorsKept.cut };
    }

private:
    enum class Phase { running, terminating, killed };

    bool isOver()
    {
        m_exited = m_exited || hasExited(m_child);
        if (m_exited && !m_output.isOpen() && !m_errors.isOpen())
            return true;
        const TimePoint now = SteadyClock::now();
        if (m_phase == Phase::running && now >= m_limit) {
            m_timedOut = true;
            ::kill(-m_child, SIGTERM);
            m_phase = Phase::terminating;
            m_next = secondsAfter(now, m_request.grace.kill);
        } else if (m_phase == Phase::terminating && now >= m_next) {
            ::kill(-m_child, SIGKILL);
            m_phase = Phase::killed;
            m_next = secondsAfter(now, m_request.grace.drain);
        } else if (m_phase == Phase::killed && now >= m_next && m_exited) {
            return true;
        }
        return false;
    }

    // Until the next step of the limit; once the drain grace is over, until the child exits.
    int pollTimeout() const
    {
        const TimePoint now = SteadyClock::now();
        const bool hasNextStep = m_phase != Phase::killed || now < m_next;
        int timeout = hasNextStep
            ? millisecondsUntil(m_phase == Phase::running ? m_limit : m_next, now)
            : -1;
        if (!m_pidfd.isOpen() && !m_exited)
            timeout = timeout < 0 ? exitCheckMilliseconds : std::min(timeout, exitCheckMilliseconds);
        return timeout;
    }

    void wait()
    {
        std::array<pollfd, 4> fds {};
        std::size_t count = 0;
        const auto watch = [&](int fd, short events) {
            if (fd >= 0)
                fds[count++] = { fd, events, 0 };
        };
        watch(m_output.get(), POLLIN);
        watch(m_errors.get(), POLLIN);
        watch(m_input.get(), POLLOUT);
        watch(m_exited ? -1 : m_pidfd.get(), POLLIN);

        if (::poll(fds.data(), count, pollTimeout()) <= 0)
            return;
        if (m_output.isOpen() && !drain(m_output.get(), m_outputKept))
            m_output.reset();
        if (m_errors.isOpen() && !drain(m_errors.get(), m_errorsKept))
            m_errors.reset();
        if (m_input.isOpen() && !feed(m_input.get(), *m_request.input, m_written))
            m_input.reset();
    }

    const ProcessRequest &m_request;
    pid_t m_child;
    UniqueDescriptor m_pidfd;
    UniqueDescriptor m_output;
    UniqueDescriptor m_errors;
    UniqueDescriptor m_input;
    std::size_t m_written = 0;
    TimePoint m_limit;
    TimePoint m_next;
    Phase m_phase = Phase::running;
    bool m_exited = false;
    KeptOutput m_outputKept;
    KeptOutput m_errorsKept;
    bool m_timedOut = false;
};

} // namespace

namespace ProcessRunner {

std::optional<ProcessOutcome> run(const ProcessRequest &request)
{
    if (Quitting::hasBegun())
        return std::nullopt;
    ignoreBrokenPipes();
    auto output = Pipe::make();
    auto errors = Pipe::make();
    if (!output || !errors)
        return std::nullopt;
    ChildPipes pipes { std::move(*output), std::move(*errors), std::nullopt };
    if (request.input) {
        pipes.input = Pipe::make();
        if (!pipes.input)
            return std::nullopt;
    }
    const auto child = spawn(request, pipes);
    if (!child)
        return std::nullopt;
    LiveChildren::shared().add(*child);
    // The child holds its own copies; ours of its ends would keep the pipes from ever ending.
    pipes.output.write.reset();
    pipes.errors.write.reset();
    if (pipes.input)
        pipes.input->read.reset();
    return Supervision(request, *child, pipes).finish();
}

} // namespace ProcessRunner

} // namespace tarnwick
