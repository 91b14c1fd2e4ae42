#pragma once

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickKit/Developer/GitRepositoryStatus.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads one folder with git into a `RepositoryState`. Everything but `folderName` and the pure
// helpers blocks its caller: call it on a background queue, never on the main thread.
namespace tarnwick::RepositoryReader {

// Where git may be installed.
struct GitSearch
{
    // Tried first, in order. Linux installs git in /usr/bin or /usr/local/bin.
    std::vector<std::string> executables { "/opt/homebrew/bin/git", "/usr/local/bin/git",
                                           "/usr/bin/git" };
    // Tells where the developer tools live; its git is tried before the default folder's.
    std::string developerFolderTool = "/usr/bin/xcode-select";
    std::string defaultDeveloperFolder = "/Library/Developer/CommandLineTools";
    // Appended to a developer folder.
    std::string gitInDeveloperFolder = "/usr/bin/git";
};

// How long each git command of a read may take, in seconds: 25 in all.
struct Limits
{
    double status = 15;
    double remotes = 5;
    double gitFolder = 5;
    double topFolder = 5;
    double developerFolder = 5;
};

// The git to use; none when no usable git exists.
std::optional<std::string> gitPath(const GitSearch &search = {}, const Limits &limits = {});

// This process's environment made safe for git: no prompts, no pager or editor, no optional
// locks, untranslated messages, and none of the variables that point git elsewhere.
const DevTool::Environment &gitEnvironment();

// Never fails: every failure is the state's problem. `gitFolder`, when known, is used unchanged.
RepositoryState read(const std::string &folder, const std::string &git,
                     const std::optional<std::string> &gitFolder, const Limits &limits = {});

// The top folder of the working copy that holds `folder`; none outside one, in a bare
// repository, or when git fails.
std::optional<std::string> topFolder(const std::string &folder, const std::string &git,
                                     const Limits &limits = {});

// The last path component, trailing slashes ignored; the whole path when that is empty.
std::string folderName(std::string_view path);

// The operation in progress, from which names exist inside the git folder.
std::optional<RepositoryOperation> operation(const std::function<bool(std::string_view)> &exists);

// What git's error output (with LC_ALL=C) and the time-out flag of a failed status mean.
RepositoryProblem problem(std::string_view errors, bool timedOut);

// The first "fatal:" or "error:" line (else the first line) without its prefix, first letter
// upper-cased; none when nothing is left.
std::optional<std::string> firstErrorLine(std::string_view errors);

} // namespace tarnwick::RepositoryReader
