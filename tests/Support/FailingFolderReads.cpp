/*
 * Forks a child that runs the caller's work and sends its text back through a pipe, with a seccomp
 * filter the work can switch on. The filter binds the child alone, so the parent goes on reading
 * folders normally. The parent drains the pipe, reaps the child and then chooses between the text,
 * a signal's number and nothing.
 */
#include <Support/FailingFolderReads.h>

#include <cerrno>
#include <cstddef>
#include <iterator>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick::test {

namespace {

#if defined(__x86_64__)
constexpr unsigned failingReadsArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned failingReadsArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned failingReadsArch = 0;
#endif

bool failFolderReads()
{
    if (failingReadsArch == 0)
        return false;
    // The architecture is checked first because syscall numbers differ between architectures: a
    // match skips the first allow. After that getdents64 falls into the EIO return, and any other
    // number jumps over it to the last allow.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, failingReadsArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getdents64, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program { static_cast<unsigned short>(std::size(filter)), filter };
    // Without no_new_privs the kernel refuses a filter from an unprivileged process.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

std::optional<std::string> runWithFailingFolderReads(
    const std::function<std::string(const std::function<bool()> &failReads)> &work)
{
    int report[2];
    if (::pipe(report) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        // Starts true so that work which never calls the switch still has its text returned.
        bool failing = true;
        std::string text = work([&failing] { return failing = failFolderReads(); });
        if (!failing)
            text = "no seccomp";
        (void)!::write(report[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char buffer[256];
    // Read to the end before waitpid: a child whose text overfills the pipe would otherwise block
    // in write while the parent waited for it.
    for (ssize_t got; child > 0 && (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(report[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || text == "no seccomp")
        return std::nullopt;
    if (WIFSIGNALED(status))
        return "the child ended by signal " + std::to_string(WTERMSIG(status));
    return text;
}

} // namespace tarnwick::test
