/*
 * Finds a git executable and reads the state of a working copy by running it. A read first opens
 * the folder, then runs the status command, and only after that succeeds asks for remotes, the git
 * folder and a running operation. The git commands go through one helper that adds the folder, a
 * fixed environment and a time limit. Failures become a RepositoryProblem, chosen from the errno,
 * the exit status or git's error text. Nothing is kept between calls except the environment, which
 * is built once.
 */
#include <TarnwickKit/Developer/GitRepositoryReader.h>

#include <TarnwickKit/Developer/ShellCommand.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>

namespace tarnwick::RepositoryReader {

namespace {

constexpr std::string_view lineBreaks = "\r\n";

// Strips line breaks but not spaces, because a folder name that git prints may itself begin or end
// with a space.
std::string_view trimmedLineBreaks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(lineBreaks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(lineBreaks) - first + 1);
}

std::optional<DevTool::Run> runGit(const std::string &git, const std::string &folder,
                                   std::vector<std::string> arguments, double limit)
{
    // Git takes -C only ahead of the subcommand, so it goes to the very front, also before the
    // "-c" option that read passes.
    arguments.insert(arguments.begin(), { "-C", folder });
    return DevTool::run(git, arguments, gitEnvironment(), std::nullopt, limit);
}

bool succeeded(const std::optional<DevTool::Run> &run)
{
    return run && run->succeeded();
}

// The trimmed output of a command that succeeded; none otherwise or when it is empty.
std::optional<std::string> outputLine(const std::optional<DevTool::Run> &run)
{
    if (!succeeded(run))
        return std::nullopt;
    const std::string text = run->text();
    const std::string_view line = trimmedLineBreaks(text);
    if (line.empty())
        return std::nullopt;
    return std::string(line);
}

// The state counts as read although it failed. It carries no git folder, so the monitor's next
// read of this path asks git for it again.
RepositoryState failedState(RepositoryProblem problem)
{
    return { std::nullopt, std::nullopt, std::move(problem), true, std::nullopt };
}

// Opening the folder tells a missing folder from a forbidden one before any git starts.
std::optional<RepositoryProblem> folderProblem(const std::string &folder)
{
    // O_DIRECTORY makes a plain file fail with ENOTDIR, which is reported as missing below.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Saved at once, since later library calls may overwrite errno.
    const int error = errno;
    switch (error) {
    case EPERM:
    case EACCES: return RepositoryProblem::of(RepositoryProblem::Kind::noAccess);
    case ENOENT:
    case ENOTDIR: return RepositoryProblem::of(RepositoryProblem::Kind::missing);
    default: break;
    }
    // Anything else (a loop of links, a dead mount) is a real failure, not a missing folder.
    const char *description = ::strerrordesc_np(error);
    // strerrordesc_np gives null for an error number it doesn't know, hence the fallback text.
    return RepositoryProblem::failed(description ? description : "Git couldn’t read it");
}

std::vector<std::string> remotesOf(const std::string &folder, const std::string &git,
                                   double limit)
{
    const auto run = runGit(git, folder, { "remote" }, limit);
    std::vector<std::string> remotes;
    // A failure gives an empty list rather than a problem, so a status that was already read is
    // still shown.
    if (!succeeded(run))
        return remotes;
    const std::string text = run->text();
    std::size_t start = 0;
    // For "origin\nfork\n", 12 characters long, start goes 0, 7, 12 and 13. The round at 12 finds
    // an empty piece and adds nothing; a last line without a line break would still be taken.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start)
            remotes.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return remotes;
}

bool exists(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Needs a non-empty text, as U8_NEXT reads the first byte without checking the length;
// firstErrorLine returns before calling it with an empty one. Ill-formed UTF-8 at the start gives
// a negative code point, and the text is returned unchanged.
std::string upperCasedFirst(std::string_view text)
{
    int32_t index = 0;
    UChar32 first = 0;
    U8_NEXT(reinterpret_cast<const uint8_t *>(text.data()), index,
            static_cast<int32_t>(text.size()), first);
    if (first < 0)
        return std::string(text);
    std::string result;
    std::array<uint8_t, U8_MAX_LENGTH> bytes {};
    int32_t length = 0;
    [[maybe_unused]] UBool failed = false;
    U8_APPEND(bytes.data(), length, U8_MAX_LENGTH, u_toupper(first), failed);
    result.append(reinterpret_cast<const char *>(bytes.data()), static_cast<std::size_t>(length));
    // index counts the bytes of the original character and length those of its capital. The two
    // can differ: "ı" takes two bytes, "I" one.
    result.append(text.substr(static_cast<std::size_t>(index)));
    return result;
}

std::string_view withoutPrefix(std::string_view text, std::string_view prefix)
{
    if (!text.starts_with(prefix))
        return text;
    return ShellCommandOutput::trimmedHorizontalSpace(text.substr(prefix.size()));
}

} // namespace

std::optional<std::string> gitPath(const GitSearch &search, const Limits &limits)
{
    // The listed executables come first, so the developer folder tool is started only when none of
    // them can be used.
    if (auto installed = DevTool::firstExecutable(search.executables))
        return installed;
    std::vector<std::string> developerFolders { search.defaultDeveloperFolder };
    const auto run = DevTool::run(search.developerFolderTool, { "-p" }, std::nullopt, std::nullopt,
                                  limits.developerFolder);
    if (succeeded(run)) {
        const std::string text = run->text();
        const std::size_t first = text.find_first_not_of(" \t\r\n\v\f");
        // Put ahead of the default folder, so the folder the tool reports wins and the default
        // remains as a fallback.
        if (first != std::string::npos)
            developerFolders.insert(developerFolders.begin(),
                                    text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1));
    }
    for (const auto &folder : developerFolders) {
        // The two texts are joined without a separator, so gitInDeveloperFolder has to bring its
        // own leading slash.
        if (auto git = DevTool::firstExecutable({ folder + search.gitInDeveloperFolder }))
            return git;
    }
    return std::nullopt;
}

const DevTool::Environment &gitEnvironment()
{
    // No prompt, pager or editor may wait for a user who can't answer. GIT_OPTIONAL_LOCKS=0 keeps
    // a background status from taking the index lock while the user runs git. LC_ALL=C keeps
    // messages in English, which problem searches for. GIT_DIR, GIT_WORK_TREE and similar
    // variables, listed without a value, would lead git to another repository than the one in the
    // folder.
    static const DevTool::Environment environment = DevTool::environment({
        { "GIT_TERMINAL_PROMPT", "0" },
        { "GIT_OPTIONAL_LOCKS", "0" },
        { "GIT_ASKPASS", "" },
        { "SSH_ASKPASS", "" },
        { "SSH_ASKPASS_REQUIRE", "never" },
        { "GCM_INTERACTIVE", "never" },
        { "GIT_PAGER", "cat" },
        { "GIT_EDITOR", ":" },
        { "LC_ALL", "C" },
        { "GIT_DIR", std::nullopt },
        { "GIT_WORK_TREE", std::nullopt },
        { "GIT_INDEX_FILE", std::nullopt },
        { "GIT_COMMON_DIR", std::nullopt },
        { "GIT_OBJECT_DIRECTORY", std::nullopt },
        { "GIT_ALTERNATE_OBJECT_DIRECTORIES", std::nullopt },
        { "GIT_NAMESPACE", std::nullopt },
        { "GIT_PREFIX", std::nullopt },
    });
    return environment;
}

RepositoryState read(const std::string &folder, const std::string &git,
                     const std::optional<std::string> &gitFolder, const Limits &limits)
{
    if (auto problem = folderProblem(folder))
        return failedState(std::move(*problem));
    // A repository's own config must not make a status run programs of its choosing.
    const auto statusRun = runGit(
        git, folder,
        { "-c", "core.fsmonitor=false", "status", "--porcelain=v2", "--branch", "-z" },
        limits.status);
    // No run at all means that git couldn't be started, unlike a git that ran and failed. The
    // monitor answers this kind by dropping its stored git path.
    if (!statusRun)
        return failedState(RepositoryProblem::of(RepositoryProblem::Kind::noGit));
    if (statusRun->status != 0 || statusRun->timedOut)
        return failedState(problem(statusRun->errors, statusRun->timedOut));

    RepositoryState state;
    state.read = true;
    state.status = RepositoryStatusParser::parse(statusRun->output);
    // Costs a second git process, so remotes are listed only for a branch that has a head but no
    // upstream.
    if (state.status->branch && state.status->head && !state.status->upstream)
        state.status->remotes = remotesOf(folder, git, limits.remotes);
    // A git folder known from an earlier read saves another process. In a linked worktree git
    // reports that worktree's own folder, where its MERGE_HEAD lies.
    state.gitFolder = gitFolder
        ? gitFolder
        : outputLine(runGit(git, folder, { "rev-parse", "--absolute-git-dir" }, limits.gitFolder));
    // Without a git folder the operation stays unset, but the status is still returned.
    if (state.gitFolder) {
        const std::string base = *state.gitFolder + "/";
        state.operation = operation([&](std::string_view name) { return exists(base + std::string(name)); });
    }
    return state;
}

std::optional<std::string> topFolder(const std::string &folder, const std::string &git,
                                     const Limits &limits)
{
    return outputLine(runGit(git, folder, { "rev-parse", "--show-toplevel" }, limits.topFolder));
}

std::string folderName(std::string_view path)
{
    // "/src/app//" gives "app". For "/" nothing is left after trimming, so the path itself is
    // returned.
    std::string_view trimmed = path;
    while (trimmed.ends_with('/'))
        trimmed.remove_suffix(1);
    const std::size_t slash = trimmed.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    return std::string(name.empty() ? path : name);
}

std::optional<RepositoryOperation> operation(const std::function<bool(std::string_view)> &exists)
{
    // The first match wins, so a rebase that stopped at a merge and also has a MERGE_HEAD counts
    // as rebasing.
    if (exists("rebase-merge"))
        return RepositoryOperation::rebasing;
    // Git uses this folder both for "git am" and for one kind of rebase; the "applying" file is
    // there only for the former.
    if (exists("rebase-apply"))
        return exists("rebase-apply/applying") ? RepositoryOperation::applying
                                               : RepositoryOperation::rebasing;
    if (exists("MERGE_HEAD"))
        return RepositoryOperation::merging;
    if (exists("CHERRY_PICK_HEAD"))
        return RepositoryOperation::cherryPicking;
    if (exists("REVERT_HEAD"))
        return RepositoryOperation::reverting;
    if (exists("BISECT_LOG"))
        return RepositoryOperation::bisecting;
    return std::nullopt;
}

RepositoryProblem problem(std::string_view errors, bool timedOut)
{
    using Kind = RepositoryProblem::Kind;
    const auto contains = [&](std::string_view part) { return errors.find(part) != std::string_view::npos; };
    // Tested before the texts, because a command that was cut off may have written only part of
    // its errors, or none.
    if (timedOut)
        return RepositoryProblem::of(Kind::timedOut);
    if (contains("not a git repository"))
        return RepositoryProblem::of(Kind::notRepository);
    if (contains("must be run in a work tree"))
        return RepositoryProblem::failed("It’s a bare repository, with no files to show");
    if (contains("Operation not permitted") || contains("Permission denied"))
        return RepositoryProblem::of(Kind::noAccess);
    if (contains("dubious ownership"))
        return RepositoryProblem::failed("Git doesn’t trust this folder, as another user owns it");
    return RepositoryProblem::failed(firstErrorLine(errors).value_or("Git couldn’t read it"));
}

std::optional<std::string> firstErrorLine(std::string_view errors)
{
    std::optional<std::string_view> chosen;
    for (const auto line : DevTool::lines(errors)) {
        const std::string_view trimmed = ShellCommandOutput::trimmedHorizontalSpace(line);
        if (trimmed.empty())
            continue;
        if (trimmed.starts_with("fatal:") || trimmed.starts_with("error:")) {
            chosen = trimmed;
            break;
        }
        if (!chosen)
            chosen = trimmed;
    }
    if (!chosen)
        return std::nullopt;
    // "fatal:" comes off first, then "error:", so "fatal: error: x" gives "X" but "error: fatal:
    // x" gives "Fatal: x". A bare "fatal:" leaves nothing, and problem then uses its general text.
    const std::string_view rest = withoutPrefix(withoutPrefix(*chosen, "fatal:"), "error:");
    if (rest.empty())
        return std::nullopt;
    return upperCasedFirst(rest);
}

} // namespace tarnwick::RepositoryReader
