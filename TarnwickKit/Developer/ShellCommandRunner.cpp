#include <TarnwickKit/Developer/ShellCommandRunner.h>

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickPlatform/Processes/ChildProcess.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Support/UniqueDescriptor.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

using Outcome = ShellCommandResult::Outcome;

// The buffer is cut back to its tail once it grows past this...
constexpr std::size_t bufferLimit = 524'288;
// ...to what a result keeps plus the room in which a line start is looked for.
constexpr std::size_t bufferKeep = ShellCommandOutput::maxBytes + ShellCommandOutput::lineStartSearch;
// The current line looks at this much of the newest output only.
constexpr std::size_t currentLineBytes = 8'192;
constexpr std::size_t readChunk = 65'536;
// Without a process descriptor the reader looks for the shell's exit this often.
constexpr int exitCheckMilliseconds = 10;
constexpr std::int32_t signalExitBase = 128;

bool isFolder(const std::filesystem::path &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// NaN takes the default; the rest is held between one second and "no limit".
double effectiveTimeLimit(double limit)
{
    if (std::isnan(limit))
        limit = ShellCommand::defaultTimeLimit;
    return std::clamp(limit, ShellCommandRunner::minimumTimeLimit,
                      ShellCommandRunner::maximumTimeLimit);
}

std::int32_t exitCode(const ProcessTermination &termination)
{
    return termination.reason == ProcessTermination::Reason::signalled
        ? signalExitBase + termination.code
        : termination.code;
}

} // namespace

// The output of one run, shared by its reading thread and the main thread.
class OutputBuffer
{
public:
    void append(std::string_view bytes)
    {
        const std::lock_guard lock(m_lock);
        if (m_closed)
            return;
        m_data.append(bytes);
        if (m_data.size() > bufferLimit) {
            m_data = m_data.substr(m_data.size() - bufferKeep);
            m_trimmed = true;
        }
    }

    void markAtEnd()
    {
        const std::lock_guard lock(m_lock);
        m_atEnd = true;
    }

    bool atEnd() const
    {
        const std::lock_guard lock(m_lock);
        return m_atEnd;
    }

    ShellCommandOutput::Trimmed keptForResult() const
    {
        const std::lock_guard lock(m_lock);
        auto kept = ShellCommandOutput::trimmed(m_data, ShellCommandOutput::maxBytes);
        kept.dropped = kept.dropped || m_trimmed;
        return kept;
    }

    std::string newest(std::size_t count) const
    {
        const std::lock_guard lock(m_lock);
        return m_data.substr(m_data.size() - std::min(count, m_data.size()));
    }

    void close()
    {
        const std::lock_guard lock(m_lock);
        m_closed = true;
        m_data.clear();
        m_data.shrink_to_fit();
    }

private:
    mutable std::mutex m_lock;
    std::string m_data;
    bool m_trimmed = false;
    bool m_closed = false;
    bool m_atEnd = false;
};

// One run in progress: the shell, the thread that reads its pipe and watches for its exit, and
// the state of its stop.
class ShellCommandRunner::Job
{
public:
    Job(std::shared_ptr<ChildProcess> process, UniqueDescriptor pipe, UniqueDescriptor wake, Date started)
        : process(std::move(process))
        , started(started)
        , m_pipe(std::move(pipe))
        , m_wake(std::move(wake))
    {
    }

    // Joins the reader, then closes the pipe: a background process still holding its other end
    // keeps neither the descriptor nor the thread.
    ~Job()
    {
        if (m_reader.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
            m_reader.join();
        }
    }

    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;

    // `onExit` runs on the reading thread, once, when the shell has exited.
    void startReading(std::function<void()> onExit)
    {
        m_reader = std::thread([this, onExit = std::move(onExit)] { read(onExit); });
    }

    const std::shared_ptr<ChildProcess> process;
    const Date started;
    OutputBuffer output;
    std::optional<Outcome> ending;
    WorkItemHandle watchdog;

private:
    void read(const std::function<void()> &onExit)
    {
        bool exitSeen = false;
        bool atEnd = false;
        while (!(exitSeen && atEnd)) {
            std::array<pollfd, 3> fds {};
            nfds_t count = 0;
            fds[count++] = { m_wake.get(), POLLIN, 0 };
            if (!atEnd)
                fds[count++] = { m_pipe.get(), POLLIN, 0 };
            if (!exitSeen && process->exitDescriptor() >= 0)
                fds[count++] = { process->exitDescriptor(), POLLIN, 0 };
            const int timeout = !exitSeen && process->exitDescriptor() < 0 ? exitCheckMilliseconds : -1;
            if (::poll(fds.data(), count, timeout) < 0 && errno != EINTR)
                return;
            if (fds[0].revents != 0)
                return;
            if (!atEnd && !drain()) {
                atEnd = true;
                output.markAtEnd();
            }
            if (!exitSeen && process->hasExited()) {
                exitSeen = true;
                onExit();
            }
        }
    }

    // Reads what is there now; false once the pipe has reached its end.
    bool drain()
    {
        std::array<char, readChunk> buffer;
        for (;;) {
            const ssize_t count = ::read(m_pipe.get(), buffer.data(), buffer.size());
            if (count > 0) {
                output.append({ buffer.data(), static_cast<std::size_t>(count) });
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            return count < 0 && errno == EAGAIN;
        }
    }

    UniqueDescriptor m_pipe;
    UniqueDescriptor m_wake;
    std::thread m_reader;
};

std::shared_ptr<ShellCommandRunner> ShellCommandRunner::make(const Clock &clock)
{
    return std::shared_ptr<ShellCommandRunner>(new ShellCommandRunner(clock));
}

ShellCommandRunner::ShellCommandRunner(const Clock &clock)
    : m_clock(clock)
{
}

ShellCommandRunner::~ShellCommandRunner() = default;

Subscription ShellCommandRunner::subscribeToRunning(Published<Running>::Handler handler)
{
    return m_running.subscribe(std::move(handler));
}

std::vector<std::string> ShellCommandRunner::shellArguments(const std::string &command) const
{
    if (m_readsStartupFiles)
        return { "-lc", std::string(prelude), "zsh", command };
    return { "-fc", command };
}

bool ShellCommandRunner::run(const ShellCommand &command,
                             std::optional<std::map<std::string, std::string>> environment)
{
    if (m_jobs.contains(command.id) || !command.hasCommand())
        return false;
    const Date started = m_clock.now();
    const auto folder = command.folderURL();
    if (!isFolder(folder)) {
        reportCouldNotStart(command.id, started, "No folder at " + folder.string());
        return true;
    }
    int pipeEnds[2];
    UniqueDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.isOpen() || ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        reportCouldNotStart(command.id, started, "Couldn’t start " + std::string(shell));
        return true;
    }
    UniqueDescriptor readEnd(pipeEnds[0]);
    UniqueDescriptor writeEnd(pipeEnds[1]);
    std::shared_ptr<ChildProcess> process = ChildProcess::spawn({
        std::string(shell), shellArguments(command.command), std::move(environment),
        folder.string(), writeEnd.get(), false });
    // The shell holds its own copy; ours would keep the pipe from ever ending.
    writeEnd.reset();
    if (!process) {
        reportCouldNotStart(command.id, started, "Couldn’t start " + std::string(shell));
        return true;
    }
    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);

    auto job = std::make_shared<Job>(std::move(process), std::move(readEnd), std::move(wake), started);
    const UUID id = command.id;
    // Holds the runner until the shell has exited and its result is made.
    job->startReading([self = shared_from_this(), id, weakJob = std::weak_ptr<Job>(job)] {
        Queue::main().async([self, id, weakJob] { self->finish(id, weakJob, self->m_clock.now()); });
    });
    job->watchdog = Queue::main().asyncAfter(effectiveTimeLimit(command.timeLimit),
                                             [weak = weak_from_this(), id] {
                                                 if (const auto runner = weak.lock())
                                                     runner->stopRun(id, true);
                                             });
    m_jobs.emplace(id, std::move(job));
    Running running = this->running();
    running[id] = started;
    setRunning(std::move(running));
    return true;
}

void ShellCommandRunner::reportCouldNotStart(const UUID &id, Date started, std::string lastLine)
{
    const auto result = ShellCommandResult::make(Outcome::couldNotStart, std::nullopt, started,
                                                 m_clock.now(), {}, false, std::move(lastLine));
    Running running = this->running();
    running.erase(id);
    setRunning(std::move(running));
    if (m_onFinish)
        m_onFinish(id, result);
}

void ShellCommandRunner::stop(const UUID &id)
{
    stopRun(id, false);
}

void ShellCommandRunner::stopRun(const UUID &id, bool timedOut)
{
    const auto found = m_jobs.find(id);
    if (found == m_jobs.end())
        return;
    Job &job = *found->second;
    if (job.ending || job.process->hasExited())
        return;
    job.ending = timedOut ? Outcome::timedOut : Outcome::stopped;
    job.process->signalGroup(SIGTERM);
    // The whole group, even when the shell has gone: its descendants may ignore SIGTERM. The
    // process object keeps the group's id from being reused until then.
    Queue::main().asyncAfter(killDelay, [process = job.process] { process->signalGroup(SIGKILL); });
}

std::optional<std::string> ShellCommandRunner::currentLine(const UUID &id) const
{
    const auto found = m_jobs.find(id);
    if (found == m_jobs.end())
        return std::nullopt;
    const std::string newest = found->second->output.newest(currentLineBytes);
    return ShellCommandOutput::lastLine(ShellCommandOutput::clean(DevTool::decodedUTF8(newest)),
                                        ShellCommandOutput::currentLineLimit);
}

void ShellCommandRunner::finish(const UUID &id, const std::weak_ptr<Job> &run, Date firstTry)
{
    const auto self = shared_from_this();
    const auto found = m_jobs.find(id);
    if (found == m_jobs.end() || found->second != run.lock())
        return;
    const std::shared_ptr<Job> job = found->second;
    if (!job->output.atEnd() && m_clock.now().secondsSince(firstTry) < outputWait) {
        Queue::main().asyncAfter(outputRetry, [self, id, run, firstTry] { self->finish(id, run, firstTry); });
        return;
    }
    m_jobs.erase(found);
    job->watchdog->cancel();

    auto kept = job->output.keptForResult();
    std::string output = ShellCommandOutput::clean(DevTool::decodedUTF8(kept.bytes));
    const ProcessTermination termination = job->process->termination().value_or(ProcessTermination {});
    const bool exitedCleanly = termination.reason == ProcessTermination::Reason::exited && termination.code == 0;
    const Outcome outcome = job->ending.value_or(exitedCleanly ? Outcome::succeeded : Outcome::failed);
    const auto result = ShellCommandResult::make(outcome, exitCode(termination), job->started,
                                                 m_clock.now(), std::move(output), kept.dropped);
    Running running = this->running();
    running.erase(id);
    setRunning(std::move(running));
    if (m_onFinish)
        m_onFinish(id, result);
    job->output.close();
}

void ShellCommandRunner::setRunning(Running running)
{
    // Observers hear of every change, even one that finds nothing to remove.
    m_running.set(std::move(running));
}

} // namespace tarnwick
