#include <TarnwickMediaBridge/MediaBridge.h>

#include <csignal>
#include <cstdlib>

#include <unistd.h>

namespace {

// Not one of the statuses the app acts on: it restarts the bridge as after any other stop.
constexpr int internalFailure = 1;

} // namespace

// The one export. Perl passes its interpreter and the subroutine; both are ignored. It never
// returns: perl cannot see a return value, so the process ends here with the bridge's status.
extern "C" __attribute__((visibility("default"))) void tarnwick_media_bridge() noexcept
{
    // A reader that has gone must show as a failed write (status 0), not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    int status = internalFailure;
    try {
        status = tarnwick::runMediaBridge(STDIN_FILENO, STDOUT_FILENO);
    } catch (...) {
        status = internalFailure;
    }
    _exit(status);
}
