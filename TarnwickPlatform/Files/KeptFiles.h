#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the user keeps is never lost without a copy: each file the program sets aside or copies
// before it would lose something is said once, in the journal at once and, for those kept while
// the program starts, in the notice the application shows when it has started.
namespace KeptFiles {

struct Kept
{
    // What the file held, in the user's words ("settings", "notes").
    std::string what;
    std::filesystem::path where;
    // Whether the program goes on without what the file held, rather than keeping a copy of it.
    bool startedAfresh = false;

    friend bool operator==(const Kept &, const Kept &) = default;
};

void say(Kept kept);
// The files said since the last call, oldest first; each is given once.
std::vector<Kept> take();

} // namespace KeptFiles

} // namespace tarnwick
