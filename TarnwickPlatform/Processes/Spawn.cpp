/*
 * Turns a program path, its arguments and an optional environment into the C arrays posix_spawn
 * wants, and starts the child with them. The string vectors own the text while the pointer vectors
 * only borrow it, so both stay alive until posix_spawn has returned. Nothing here waits for the
 * child; the caller gets its id.
 */
#include <TarnwickPlatform/Processes/Spawn.h>

#include <csignal>

extern char **environ;

namespace tarnwick {

namespace {

std::vector<std::string> environmentEntries(const std::map<std::string, std::string> &environment)
{
    std::vector<std::string> entries;
    entries.reserve(environment.size());
    for (const auto &[name, value] : environment)
        entries.push_back(name + "=" + value);
    return entries;
}

// The null-terminated list posix_spawn takes; valid while `texts` lives unchanged.
std::vector<char *> nullTerminatedPointers(std::vector<std::string> &texts)
{
    std::vector<char *> result;
    result.reserve(texts.size() + 1);
    for (auto &text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

void setUpAttributes(posix_spawnattr_t &attributes, bool newSession)
{
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // A session leader cannot be moved to another process group, so the two flags exclude each
    // other; a new session brings its own group.
    flags |= newSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setflags(&attributes, flags);
    // Group 0 stands for the child's own id; the value has no effect without
    // POSIX_SPAWN_SETPGROUP.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, unlike a caught one, so SIGPIPE has to be set
    // back explicitly.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigmask(&attributes, &noneBlocked);
}

} // namespace

std::optional<pid_t> spawnInOwnGroup(const std::string &executable,
    const std::vector<std::string> &arguments,
    const std::optional<std::map<std::string, std::string>> &environment,
    const posix_spawn_file_actions_t &actions, bool newSession)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    setUpAttributes(attributes, newSession);

    std::vector<std::string> argumentTexts { executable };
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts;
    if (environment)
        environmentTexts = environmentEntries(*environment);
    auto argv = nullTerminatedPointers(argumentTexts);
    auto envp = nullTerminatedPointers(environmentTexts);

    pid_t child = 0;
    // The error number is the return value, not errno. An empty map gives the child an empty
    // environment, while no map passes on this process's.
    const int error = ::posix_spawn(&child, executable.c_str(), &actions, &attributes, argv.data(),
        environment ? envp.data() : environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return std::nullopt;
    return child;
}

} // namespace tarnwick
