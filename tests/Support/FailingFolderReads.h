#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tarnwick::test {

// Runs `work` in a child process and gives back the text it returns. `work` is handed a switch:
// once it is called, every further read of a folder's entries (getdents64) fails with EIO, a
// real read error such as a removable or network folder going away gives, through a seccomp
// filter the child cannot undo. A child that dies (an exception nothing caught) gives the
// signal that ended it. Nothing when the child cannot run or seccomp is unavailable.
std::optional<std::string> runWithFailingFolderReads(
    const std::function<std::string(const std::function<bool()> &failReads)> &work);

} // namespace tarnwick::test
