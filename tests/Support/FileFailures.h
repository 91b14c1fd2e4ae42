#pragma once

#include <filesystem>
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

// A group other than its own that this process may give its files: any group for root, else one
// of its other groups; nothing when it has none.
std::optional<gid_t> otherGroup();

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

// Another process holding a lock file's flock until released, as another app or a script would,
// or until `atMost` seconds have passed: a call that waits for the lock that long gets it, so a
// call that returns while it is still held did not wait for it.
class LockHolder
{
public:
    explicit LockHolder(const std::filesystem::path &lockFile, double atMost = 30);
    ~LockHolder();
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;

    // Whether the other process took the lock and still holds it.
    bool holding() const;
    void release();

private:
    pid_t m_child = -1;
    int m_release[2] = { -1, -1 };
    bool m_holding = false;
};

} // namespace tarnwick::test
