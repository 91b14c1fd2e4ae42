#pragma once

#include <TarnwickPlatform/Files/AtomicFile.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the user keeps is never lost without a copy: each file the program sets aside or copies
// before it would lose something, leaves alone because it may not read it, or writes back after
// another program damaged it, is said in the journal and on standard error at once and on screen: those said while the
// program starts in the notice the application shows when it has started, later ones as they
// come. A file said again while it waits to be shown is said once.
namespace KeptFiles {

struct Kept
{
    enum class Outcome {
        copyKept, // the file held what the program cannot read; `where` keeps it as it was
        startedAfresh, // the file could not be read; it is kept at `where`, the program goes on without it
        leftUnreadable, // the program may not read the file at `where`; it is left alone, never written over
        restored, // the file at `where` was damaged or gone; what the program held is written back
        leftTooLarge, // the file at `where` is larger than the program reads; it is left alone
        notWritten, // a change to the file at `where` could not be written before the program ended
        keptForNextStart, // a change could not be written before the program ended; `where` keeps it for the next start
        writtenAtStart, // a change kept when the program last ended is now written to `where`
        partlyWrittenAtStart, // such a change met newer ones from another program, which stay; `where` keeps it as it was
    };
    // What the file held, in the user's words ("settings", "notes").
    std::string what;
    std::filesystem::path where;
    Outcome outcome = Outcome::copyKept;
    // Why a file left alone could not be read.
    AtomicFile::Failure failure = AtomicFile::Failure::other;
    // When older copies went to make room for this one: how many of the newest stay; else 0.
    std::size_t onlyNewestKept = 0;

    friend bool operator==(const Kept &, const Kept &) = default;
};

void say(Kept kept);
// The files said since the last call, oldest first; each is given once.
std::vector<Kept> take();
// Told after each file said, on the thread that said it, so that it can be shown while the
// program runs; empty to stop.
void setListener(std::function<void()> said);

// Where the files said too late to be shown wait for the next start.
std::filesystem::path untoldFile();
// Keeps the files said and not yet taken in the file, beside any kept there before, for the next
// start to say: at the end of the program, when no notice can show any more.
void keepUntold(const std::filesystem::path &file = untoldFile());
// Says again the files kept in the file, once: the file goes. Once the end has begun, the file
// stays for the next start.
void sayUntold(const std::filesystem::path &file = untoldFile());

} // namespace KeptFiles

} // namespace tarnwick
