// The live ask of the Codex app-server: a child speaking JSON-RPC in lines over its standard
// input and output.
#include <TarnwickKit/AIUsage/CodexSession.h>

#include <TarnwickKit/Activity/AppVersion.h>
#include <TarnwickPlatform/Files/FolderEntries.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Processes/Spawn.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// POSIX leaves this declaration to the program; childPath() walks the array to copy this process's
// environment for the child.
extern char **environ;

namespace tarnwick {

namespace {

constexpr const char *fallbackVersion = "0.1";
constexpr const char *fallbackPath = "/usr/bin:/bin:/usr/sbin:/sbin";
// The ids tell the replies apart in handle(): a reply to 1 releases the next two messages, a reply
// to 2 ends the exchange.
constexpr int initializeId = 1;
constexpr int rateLimitsId = 2;

using Steady = std::chrono::steady_clock;

// dump() without an indent writes no line breaks and escapes those inside strings, so the added
// line feed is the only one and marks the end of the message.
std::string line(const nlohmann::json &message)
{
    return message.dump() + "\n";
}

std::string initializeMessage(std::string_view name, std::string_view title)
{
    const auto version = AppVersion::shortVersion();
    return line({ { "id", initializeId }, { "method", "initialize" },
        { "params",
            { { "clientInfo",
                { { "name", name }, { "title", title },
                    { "version",
                        version.empty() ? fallbackVersion : std::string(version) } } } } } });
}

std::string initializedMessage()
{
    // Carries no id, which makes it a notification in JSON-RPC: no reply comes back, so converse()
    // sends the next request right behind it.
    return line({ { "method", "initialized" } });
}

std::string rateLimitsMessage()
{
    return line({ { "id", rateLimitsId }, { "method", "account/rateLimits/read" },
        { "params", { { "excludeResetCreditDetails", true } } } });
}

// Writing to a child that has gone must fail, not end this process.
void ignoreBrokenPipes()
{
    // The disposition holds for the whole process, so setting it once is enough. A write to a
    // closed pipe then fails with EPIPE, and writeAll() gives up.
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

void writeAll(int descriptor, const std::string &bytes)
{
    // A pipe may take only part of the bytes, so the loop goes on from `done`. A failure isn't
    // reported here; converse() notices a lost child by the end of its output or the deadline.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        done += static_cast<std::size_t>(wrote);
    }
}

// Names compared with their digit runs taken as numbers, so 20.10.0 comes after 20.9.0.
bool isNumericallyGreater(std::string_view x, std::string_view y)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto digitRun = [&](std::string_view text, std::size_t &at) {
        const std::size_t start = at;
        while (at < text.size() && isDigit(text[at]))
            ++at;
        auto run = text.substr(start, at - start);
        // Leading zeros go, so "007" equals "7". A run of zeros finds no other digit, and the
        // clamp to the run's size turns it into an empty run, below any other number.
        return run.substr(std::min(run.find_first_not_of('0'), run.size()));
    };
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < x.size() && b < y.size()) {
        if (isDigit(x[a]) && isDigit(y[b])) {
            const auto left = digitRun(x, a);
            const auto right = digitRun(y, b);
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare as text. 10 beats 9 by two digits to one, and no run is too long, as nothing
            // is converted.
            if (left.size() != right.size())
                return left.size() > right.size();
            if (left != right)
                return left > right;
        } else {
            if (x[a] != y[b])
                return x[a] > y[b];
            ++a;
            ++b;
        }
    }
    // Everything compared so far was equal, so x is greater only if it has text left: "v20.1"
    // beats "v20", while equal names give false.
    return a < x.size();
}

// Goes by the names alone and doesn't check what a folder holds. Between names that compare equal
// the first one met stays; without entries there is no result.
std::optional<std::string> newestNodeFolder(const std::filesystem::path &versions)
{
    std::optional<std::string> newest;
    for (const auto &entry : FolderEntries(versions)) {
        const auto name = entry.path().filename().string();
        if (!newest || isNumericallyGreater(name, *newest))
            newest = name;
    }
    return newest;
}

// One app-server child: its process group, the write end of its input and the read end of its
// output. Finishing ends the group, reaps the child and closes both pipes.
class AppServerChild
{
public:
    static std::optional<AppServerChild> start(const std::filesystem::path &executable,
        const std::map<std::string, std::string> &environment)
    {
        int input[2];
        int output[2];
        // Close-on-exec keeps all four pipe ends out of the new program. The copies that dup2
        // makes below don't inherit the flag, so the child holds its two ends only as standard
        // input and output.
        if (::pipe2(input, O_CLOEXEC) != 0)
            return std::nullopt;
        if (::pipe2(output, O_CLOEXEC) != 0) {
            closeBoth(input);
            return std::nullopt;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string home = XdgPaths::home().string();
        posix_spawn_file_actions_addchdir_np(&actions, home.c_str());

        // Its own process group, so that the end reaches whatever it started.
        const auto pid = spawnInOwnGroup(executable.string(), { "app-server" }, environment, actions);
        // Next the child's ends are closed here, whether or not the spawn worked. With output[1]
        // still open in this process, converse() would never see the end of the output after the
        // child exits.
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        if (!pid) {
            ::close(input[1]);
            ::close(output[0]);
            return std::nullopt;
        }
        return AppServerChild(*pid, input[1], output[0]);
    }

    // Leaves -1 in the source, so the destructor of a moved-from object returns at once instead of
    // ending the group and closing descriptors the new owner still uses.
    AppServerChild(AppServerChild &&other) noexcept
        : m_pid(std::exchange(other.m_pid, -1))
        , m_input(std::exchange(other.m_input, -1))
        , m_output(std::exchange(other.m_output, -1))
    {
    }
    AppServerChild &operator=(AppServerChild &&) = delete;
    // Covers the paths that never call finish() themselves, with the default grace. After an
    // explicit finish() it does nothing.
    ~AppServerChild() { finish(AIUsageAppServerTimes {}.killGrace); }

    int output() const { return m_output; }
    void send(const std::string &message) const
    {
        if (m_input >= 0)
            writeAll(m_input, message);
    }

    // Closes its input, asks the group to end, kills it after the grace, and reaps the child.
    void finish(double killGrace)
    {
        // Negative after a move or an earlier finish(), which makes repeated calls harmless.
        if (m_pid < 0)
            return;
        // Goes first, so a server reading its input meets the end of it and can leave by itself,
        // even if it ignores the signal.
        closeDescriptor(m_input);
        ::kill(-m_pid, SIGTERM);
        const auto giveUp = Steady::now() + std::chrono::duration<double>(killGrace);
        int status = 0;
        // With WNOHANG the call returns 0 while the child still runs. Its pid, once reaped, or -1
        // on an error ends the loop; between tries the empty poll sleeps five milliseconds.
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Steady::now() >= giveUp) {
                ::kill(-m_pid, SIGKILL);
                while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
                break;
            }
            ::poll(nullptr, 0, reapPollMilliseconds);
        }
        // Anything of its group still alive holds the output open: it is given up, not awaited.
        ::kill(-m_pid, SIGKILL);
        closeDescriptor(m_output);
        // The pid is reaped and the system may hand it out again, so it must not be signalled any
        // more.
        m_pid = -1;
    }

private:
    static constexpr int reapPollMilliseconds = 5;

    // Private, so that start() is the only maker and the pid always leads a group of its own, as
    // the negative pids in finish() require.
    AppServerChild(pid_t pid, int input, int output)
        : m_pid(pid)
        , m_input(input)
        , m_output(output)
    {
    }

    static void closeBoth(int (&pair)[2])
    {
        ::close(pair[0]);
        ::close(pair[1]);
    }
    static void closeDescriptor(int &descriptor)
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
    }

    pid_t m_pid;
    int m_input;
    int m_output;
};

// What one line from the server means for the exchange.
enum class Step { ignore, goAhead, answered };

Step handle(std::string_view text, std::optional<AIUsageReport> &answer)
{
    // With exceptions off, text that isn't JSON gives a discarded value. That is no object, so
    // stray output from the server is passed over.
    const auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object())
        return Step::ignore;
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number())
        return Step::ignore;
    // Compared as a double, so an id sent back as 1.0 matches as well as 1.
    const double number = id->get<double>();
    if (number == initializeId)
        return Step::goAhead;
    if (number != rateLimitsId)
        return Step::ignore;
    // An error reply has no usable result: `answer` stays empty, but the exchange still ends at
    // once instead of waiting for the deadline.
    const auto result = message.find("result");
    if (result != message.end() && result->is_object()) {
        const auto rateLimits = result->find("rateLimits");
        // The reply has no time of its own here, so the report is stamped with the present. The
        // last argument selects the app-server's key spellings.
        if (rateLimits != result->end() && rateLimits->is_object())
            answer = AIUsageCodexLog::parseLimits(
                *rateLimits, Clock::system().now(), AIUsageReport::Source::live, true);
    }
    return Step::answered;
}

// Reads lines until the answer, the end of the output or the deadline.
std::optional<AIUsageReport> converse(const AppServerChild &child, Steady::time_point deadline)
{
    // Keeps the unfinished end of a line from one read to the next, since reads don't stop at line
    // ends.
    std::string buffer;
    char chunk[16384];
    while (true) {
        // Worked out anew each round, so a server that keeps sending ignored lines can't stretch
        // the wait. The cast drops fractions, so less than a millisecond left counts as over.
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd readable { child.output(), POLLIN, 0 };
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        const ssize_t got = ::read(child.output(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the output was closed, usually because the server has exited.
        if (got <= 0)
            return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(got));
        std::size_t lineFeed;
        // One read may bring several lines or none. Given "a\nb\nc", this handles "a" and "b" and
        // leaves "c" in the buffer.
        while ((lineFeed = buffer.find('\n')) != std::string::npos) {
            const std::string text = buffer.substr(0, lineFeed);
            buffer.erase(0, lineFeed + 1);
            std::optional<AIUsageReport> answer;
            switch (handle(text, answer)) {
            case Step::ignore:
                break;
            case Step::goAhead:
                child.send(initializedMessage());
                child.send(rateLimitsMessage());
                break;
            case Step::answered:
                // May be empty, when the server replied without limits.
                return answer;
            }
        }
    }
}

} // namespace

std::map<std::string, std::string> AIUsageCodexLog::childPath()
{
    std::map<std::string, std::string> environment;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        // Entries without "=" are skipped, and emplace keeps the first of two entries with the
        // same name.
        if (equals != std::string_view::npos)
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    const std::string home = XdgPaths::home().string();
    // These come before the inherited PATH, so a tool found in one of them wins over one of the
    // same name further along.
    std::vector<std::string> folders { "/opt/homebrew/bin", "/usr/local/bin", home + "/.local/bin",
        home + "/.volta/bin", home + "/.bun/bin", home + "/.npm-global/bin" };
    const auto versions = XdgPaths::home() / ".nvm" / "versions" / "node";
    if (const auto node = newestNodeFolder(versions))
        folders.push_back((versions / *node / "bin").string());
    const auto inherited = environment.find("PATH");
    // The fallback serves only when PATH is not set at all; a PATH that is set but empty adds no
    // folders.
    const std::string path = inherited == environment.end() ? fallbackPath : inherited->second;
    // Empty parts are dropped, as they would stand for the current folder: "/a::/b" adds "/a" and
    // "/b". The loop ends because after the last part `start` is one past the size.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t colon = std::min(path.find(':', start), path.size());
        if (colon > start)
            folders.push_back(path.substr(start, colon - start));
        start = colon + 1;
    }
    std::string joined;
    for (const auto &folder : folders)
        joined += (joined.empty() ? "" : ":") + folder;
    environment["PATH"] = joined;
    return environment;
}

std::optional<AIUsageReport> AIUsageCodexLog::askAppServer(const std::filesystem::path &executable,
    std::string_view clientName, std::string_view clientTitle, AppServerTimes times)
{
    ignoreBrokenPipes();
    auto child = AppServerChild::start(executable, childPath());
    if (!child)
        return std::nullopt;
    // The time starts once the child is launched and bounds the conversation; ending the child has
    // its own grace on top.
    const auto deadline = Steady::now()
        + std::chrono::duration_cast<Steady::duration>(
            std::chrono::duration<double>(times.deadline));
    child->send(initializeMessage(clientName, clientTitle));
    auto answer = converse(*child, deadline);
    // Called here rather than left to the destructor, so that the caller's grace applies instead
    // of the default.
    child->finish(times.killGrace);
    return answer;
}

} // namespace tarnwick
