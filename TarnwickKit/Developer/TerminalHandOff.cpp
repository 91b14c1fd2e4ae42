/*
 * Writes a saved command to a script and starts a terminal on it. open() picks the terminal,
 * checks both folders, writes the file, makes it executable and launches it, and gives up at the
 * first step that fails. Setup carries the environment's values, so the other functions work on
 * what they are given. The script outlives open(), since the terminal reads it at a time of its
 * own; a delayed call on the main queue deletes it.
 */
#include <TarnwickKit/Developer/TerminalHandOff.h>

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Processes/ChildProcess.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::ShellCommandTerminal {

namespace {

constexpr mode_t privateMode = 0700;
constexpr mode_t groupAndOtherBits = 0077;
constexpr std::string_view scriptExtension = ".command";

struct KnownTerminal
{
    std::string_view name;
    std::vector<std::string> argumentsBeforeScript;
};

// In order of preference: the desktop's chosen terminal first.
const std::array<KnownTerminal, 6> &knownTerminals()
{
    static const std::array<KnownTerminal, 6> terminals { {
        { "x-terminal-emulator", { "-e" } },
        { "xdg-terminal-exec", {} },
        { "gnome-terminal", { "--" } },
        { "konsole", { "-e" } },
        { "xfce4-terminal", { "-x" } },
        { "xterm", { "-e" } },
    } };
    return terminals;
}

std::vector<std::string> searchFolders(std::string_view searchPath)
{
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        // find() gives npos for the last entry, which min() cuts to the text's end.
        // "/usr/bin::/bin" gives 0 to 8, then an empty entry at 9 that is skipped, then 10 to 14;
        // start becomes 15 and the loop ends.
        const std::size_t end = std::min(searchPath.find(':', start), searchPath.size());
        if (end > start)
            folders.emplace_back(searchPath.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

// A real folder (not a link) of this user that nobody else may enter.
bool isPrivateFolder(const std::filesystem::path &path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & groupAndOtherBits) == 0;
}

bool makePrivateFolder(const std::filesystem::path &path)
{
    // A folder left by an earlier hand-off is fine, but so is anything else of that name as far as
    // mkdir can tell. The check below therefore decides on type, owner and mode in both cases.
    if (::mkdir(path.c_str(), privateMode) != 0 && errno != EEXIST)
        return false;
    return isPrivateFolder(path);
}

// The terminal starts in the scripts' folder and gets the script's bare name: some terminals
// split a command at spaces, and the folder's name has one.
bool launch(const Terminal &terminal, const std::filesystem::path &script)
{
    std::vector<std::string> arguments = terminal.argumentsBeforeScript;
    arguments.push_back("./" + script.filename().string());
    std::shared_ptr<ChildProcess> process = ChildProcess::spawn(
        { terminal.executable, arguments, std::nullopt, script.parent_path().string(), -1, true });
    if (!process)
        return false;
    // The thread shares ownership of the process and waits for its end, so the caller does not
    // block for as long as the terminal is open.
    std::thread([process] { process->waitForExit(); }).detach();
    return true;
}

} // namespace

Setup Setup::current()
{
    const char *path = std::getenv("PATH");
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    Setup setup { path ? path : "", std::nullopt };
    // An empty variable counts as unset; otherwise the scripts' folder would become a path
    // relative to the current folder.
    if (runtime && *runtime)
        setup.runtimeFolder = std::filesystem::path(runtime);
    return setup;
}

std::optional<Terminal> defaultTerminal(std::string_view searchPath)
{
    const auto folders = searchFolders(searchPath);
    // Terminals outside, folders inside: preference beats the order of the search path. A konsole
    // in the last folder wins over an xterm in the first.
    for (const auto &known : knownTerminals()) {
        for (const auto &folder : folders) {
            if (auto executable = DevTool::firstExecutable({ folder + "/" + std::string(known.name) }))
                return Terminal { *executable, known.argumentsBeforeScript };
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> folderURL(const Setup &setup)
{
    if (!setup.runtimeFolder)
        return std::nullopt;
    return *setup.runtimeFolder / std::string(folderName);
}

std::string quote(std::string_view text)
{
    std::string quoted = "'";
    for (const char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new quote opened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string script(const ShellCommand &command)
{
    std::string title = command.title();
    // The title stands in a comment line of the script; text after a line break would run as a
    // command.
    std::ranges::replace(title, '\n', ' ');
    // The folder is quoted as data, while the command goes in as written because it is shell code.
    // "--" keeps a folder name from being read as an option, and "exit 1" keeps the command from
    // running in the wrong folder.
    return "#!/bin/zsh -il\n# " + title + ", from Tarnwick Marram\ncd -- "
        + quote(command.folderURL().string()) + " || exit 1\n" + command.command + "\n";
}

bool open(const ShellCommand &command, const Setup &setup)
{
    const auto terminal = defaultTerminal(setup.searchPath);
    const auto folder = folderURL(setup);
    // The order matters: folderURL() has a value only when the runtime folder is set, so the
    // dereference after it is valid.
    if (!terminal || !folder || !isPrivateFolder(*setup.runtimeFolder) || !makePrivateFolder(*folder))
        return false;
    const auto file = *folder / (UUID::random().uuidString() + std::string(scriptExtension));
    if (!AtomicFile::write(file, script(command)))
        return false;
    // The terminal runs the file by its path, which needs the execute bit.
    if (::chmod(file.c_str(), privateMode) != 0)
        return false;
    if (!launch(*terminal, file)) {
        removeFile(file);
        return false;
    }
    // A successful launch only means the terminal was started, not that it has opened the script
    // yet, hence the delay.
    Queue::main().asyncAfter(removalDelay, [file] { removeFile(file); });
    return true;
}

void removeFile(const std::filesystem::path &path)
{
    // The error_code form reports failure without throwing. A script that removeAll() has already
    // taken away is simply not found.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

void removeAll(const Setup &setup)
{
    if (const auto folder = folderURL(setup)) {
        std::error_code ignored;
        // Takes the folder itself too, with scripts still waiting for their delayed removal; the
        // next open() creates it again.
        std::filesystem::remove_all(*folder, ignored);
    }
}

} // namespace tarnwick::ShellCommandTerminal
