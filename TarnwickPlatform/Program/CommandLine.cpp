/*
 * Recovers the process's own argument list from the kernel and sorts a start's arguments into
 * help, version, the program's flags, Qt's options and refusals. The sorting is one pass from left
 * to right: the first deciding argument returns at once, the others only add to the request or are
 * stepped over. Qt's options are recognised so that they are not refused, and of their values only
 * the display's is kept.
 */
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Program/CommandLine.h>

#include <algorithm>
#include <array>

namespace tarnwick::CommandLine {

std::vector<std::string> arguments()
{
    // The kernel keeps the command line as arguments each ended by a zero byte.
    const auto bytes = AtomicFile::read("/proc/self/cmdline");
    std::vector<std::string> result;
    if (!bytes)
        return result;
    std::size_t start = 0;
    // The bytes "ab\0\0c\0" give "ab", an empty argument and "c": start goes 0, 3, 4 and then 6,
    // the size, which ends the loop. Empty arguments are kept, and a last one without its zero
    // byte is still taken.
    while (start < bytes->size()) {
        const std::size_t end = bytes->find('\0', start);
        const std::size_t stop = end == std::string::npos ? bytes->size() : end;
        result.emplace_back(bytes->substr(start, stop - start));
        start = stop + 1;
    }
    return result;
}

namespace {

using namespace std::string_view_literals;

// The options QApplication and its X11 platform take out of the arguments, named with one dash;
// Qt takes each with two dashes as well.
constexpr std::array qtOptionsWithAValue { displayOption, "-name"sv, "-visual"sv, "-platform"sv,
    "-platformpluginpath"sv, "-platformtheme"sv, "-plugin"sv, "-qwindowgeometry"sv, "-geometry"sv,
    "-qwindowtitle"sv, "-title"sv, "-qwindowicon"sv, "-icon"sv, "-session"sv, "-style"sv,
    "-stylesheet"sv };
constexpr std::array qtFlags { "-reverse"sv, "-widgetcount"sv, "-testability"sv, "-nograb"sv,
    "-dograb"sv };
// Taken with their value after an equals sign.
constexpr std::array qtOptionPrefixes { "-style="sv, "-stylesheet="sv, "-qmljsdebugger="sv };

template<std::size_t Size>
bool isAmong(std::string_view word, const std::array<std::string_view, Size> &words)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Qt's spelling with one dash.
std::string_view asQtOption(std::string_view argument)
{
    // Only one dash goes: "--style=x" becomes "-style=x", and "-style=x" stays as it is.
    return argument.starts_with("--") ? argument.substr(1) : argument;
}

bool isQtOptionWithPrefix(std::string_view option)
{
    return std::any_of(qtOptionPrefixes.begin(), qtOptionPrefixes.end(),
        [option](std::string_view prefix) { return option.starts_with(prefix); });
}

Request answer(Request::Action action, std::string problem = {})
{
    Request request;
    request.action = action;
    request.problem = std::move(problem);
    return request;
}

Request refusal(std::string problem)
{
    return answer(Request::Action::refuse, std::move(problem));
}

} // namespace

Request interpret(
    std::span<const std::string_view> arguments, std::span<const std::string_view> flags)
{
    Request request;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        // The answer is a fresh request, so flags gathered so far are dropped and later arguments
        // are not looked at. An earlier bad argument still wins: "--bogus --help" is refused.
        if (argument == helpOption || argument == shortHelpOption)
            return answer(Request::Action::showHelp);
        if (argument == versionOption || argument == shortVersionOption)
            return answer(Request::Action::showVersion);
        // The program's flags come before Qt's options, so a word in both lists counts as the
        // program's. A flag given twice is stored twice.
        if (std::find(flags.begin(), flags.end(), argument) != flags.end()) {
            request.flags.emplace_back(argument);
            continue;
        }
        // The end-of-options mark is accepted only as the last argument, since the program takes
        // no positional ones. It is tested before the dash is cut, which would turn it into "-".
        if (argument == "--") {
            if (index + 1 < arguments.size())
                return refusal("unexpected argument '" + std::string(arguments[index + 1]) + "'");
            break;
        }
        const std::string_view qtOption = asQtOption(argument);
        if (isAmong(qtOption, qtOptionsWithAValue)) {
            // Stepping onto the value keeps it from being read as an option itself: in "-title
            // --help" the second word is the title. Refusals quote the argument as typed, not its
            // one-dash form.
            if (++index == arguments.size())
                return refusal("option '" + std::string(argument) + "' needs a value");
            if (qtOption == displayOption)
                request.display = std::string(arguments[index]);
            continue;
        }
        if (isAmong(qtOption, qtFlags) || isQtOptionWithPrefix(qtOption))
            continue;
        // A lone "-" and an empty argument are not options, so both fall through to the refusal
        // below.
        if (argument.size() > 1 && argument.front() == '-')
            return refusal("unknown option '" + std::string(argument) + "'");
        return refusal("unexpected argument '" + std::string(argument) + "'");
    }
    return request;
}

} // namespace tarnwick::CommandLine
