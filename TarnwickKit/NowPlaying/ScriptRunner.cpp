/*
 * Runs automation scripts in a child of the script tool and builds the AppleScript text they need.
 * A background run is the blocking one on a thread of its own: the thread waits for the child,
 * then hands the trimmed answer to the caller's queue, where the completion gets it. The
 * permission question is answered without running anything.
 */
#include <TarnwickKit/NowPlaying/ScriptRunner.h>

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <thread>

namespace tarnwick {

namespace Script {

std::vector<std::string> arguments(const std::string &script, bool javaScript)
{
    if (javaScript)
        return { "-l", "JavaScript", "-e", script };
    return { "-e", script };
}

std::optional<std::string> runOsascript(const std::string &script, bool javaScript,
                                        const Tool &tool)
{
    const auto run = DevTool::run(tool.path, arguments(script, javaScript), std::nullopt,
                                  std::nullopt, tool.timeLimit);
    // Output over the limit the run keeps is only its beginning, never the script's answer.
    if (!run || run->timedOut || run->outputCut || !run->succeeded()
        || !UnicodeText::isValidUTF8(run->output))
        return std::nullopt;
    return UnicodeText::trimmingWhitespaceAndNewlines(run->output);
}

void run(std::string script, bool javaScript, Completion completion, Queue &resultQueue,
         Tool tool)
{
    // The detached thread is never joined and holds the queue by reference, so the queue must
    // outlive the run. Script, tool and completion are moved in and need nothing from the caller.
    std::thread([script = std::move(script), javaScript, completion = std::move(completion),
                 &resultQueue, tool = std::move(tool)]() mutable {
        auto result = runOsascript(script, javaScript, tool);
        resultQueue.async([completion = std::move(completion), result = std::move(result)] {
            completion(result);
        });
    }).detach();
}

std::string wrapForApplication(const std::string &bundleIdentifier, int seconds,
                               const std::string &body)
{
    // The running test comes before the `tell`, which would otherwise launch the application. When
    // it is not running, the script has no result.
    return "if application id \"" + bundleIdentifier + "\" is running then\n    with timeout of "
        + std::to_string(seconds) + " seconds\n        tell application id \"" + bundleIdentifier
        + "\"\n            " + body + "\n        end tell\n    end timeout\nend if";
}

std::string quoted(const std::string &text)
{
    std::string result = "\"";
    for (const char c : text) {
        // Backslashes are escaped as well as quotes, or a trailing one would swallow the closing
        // quote: a"b becomes "a\"b".
        if (c == '\\' || c == '"')
            result += '\\';
        result += c;
    }
    return result + "\"";
}

} // namespace Script

namespace Automation {

std::optional<bool> permission(const std::string &)
{
    return std::nullopt;
}

} // namespace Automation

} // namespace tarnwick
