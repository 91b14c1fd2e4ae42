#pragma once

#include <functional>
#include <optional>

#include <sys/resource.h>
#include <sys/types.h>

namespace tarnwick::test {

// Root reads and writes every file whatever its mode, so a check of what a user may not do runs
// in a child process: as `nobody` when this process is root, else as this user.
constexpr uid_t unprivilegedUser = 65534;
// The user the child runs as.
uid_t childUser();
// The check's answer, or nothing when the child could not drop to an unprivileged user.
std::optional<bool> inUnprivilegedChild(const std::function<bool()> &check);

// While alive, every file this process writes stops at a few bytes, as on a full disk (root
// included): a write past it fails with EFBIG.
class FullDisk
{
public:
    static constexpr rlim_t room = 16;

    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

private:
    rlimit m_saved {};
    void (*m_handler)(int) = nullptr;
};

} // namespace tarnwick::test
