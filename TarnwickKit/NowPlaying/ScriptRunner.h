#pragma once

#include <TarnwickPlatform/Runtime/Queue.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Runs AppleScript or JavaScript for automation through the system's script tool, one
// short-lived child per run. Runs never throw: status 0 gives the trimmed output (possibly
// empty); anything else, a launch failure, output that is not UTF-8 or more output than a run
// keeps (`defaultOutputLimit`, 8 MiB) gives nothing.
namespace Script {

// The tool and the limit of a run. The tool is absent on Linux, so runs answer nothing there.
struct Tool
{
    static constexpr const char *defaultPath = "/usr/bin/osascript";
    // A hung child must not hold its thread for ever; framed scripts end well before this.
    static constexpr double defaultTimeLimit = 30.0;

    std::string path = defaultPath;
    double timeLimit = defaultTimeLimit;
};

using Completion = std::function<void(std::optional<std::string>)>;

// The tool's arguments for a script.
std::vector<std::string> arguments(const std::string &script, bool javaScript);

// One run, blocking its caller until the child has ended: never on the main thread.
std::optional<std::string> runOsascript(const std::string &script, bool javaScript,
                                        const Tool &tool = {});

// One run on a background thread; the completion gets the result on `resultQueue`.
void run(std::string script, bool javaScript, Completion completion,
         Queue &resultQueue = Queue::main(), Tool tool = {});

// The frame that talks to an application only while it runs, under a time limit.
std::string wrapForApplication(const std::string &bundleIdentifier, int seconds,
                               const std::string &body);

// Any text as an AppleScript string literal.
std::string quoted(const std::string &text);

} // namespace Script

// Whether this application may send events to another one, asked without prompting.
namespace Automation {

// True (allowed), false (refused) or nothing (not determined). Linux has no such events, so
// no target can be described and the answer is nothing.
std::optional<bool> permission(const std::string &bundleIdentifier);

} // namespace Automation

} // namespace tarnwick
