/*
 * Starts command-line tools and reads what they print. Both run overloads end in
 * ProcessRunner::run, whose outcome runFrom reshapes into a Run; runInBackground makes the same
 * blocking call on a thread of its own and posts the result to a queue. environment prepares the
 * variables for a child, and firstExecutable picks a tool from candidate paths. The text functions
 * then take the output apart; lines and trimmedBlanks return views, so the text they are given
 * must outlive their results.
 */
#include <TarnwickKit/Developer/DevTool.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <unicode/unistr.h>

extern char **environ;

namespace tarnwick::DevTool {

namespace {

constexpr std::string_view defaultSearchPath = "/usr/bin:/bin:/usr/sbin:/sbin";

// Where tools are installed on this system, appended in this order when the search path lacks them.
std::array<std::string, 3> toolFolders()
{
    return { "/usr/local/bin", "/usr/bin", (XdgPaths::home() / ".local/bin").string() };
}

// Compares whole components: a path holding only /usr/local/bin does not list /usr/bin.
bool listsFolder(std::string_view searchPath, std::string_view folder)
{
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        // The last component has no colon after it, so npos is cut to the size; start then becomes
        // size + 1, which ends the loop.
        const std::size_t end = std::min(searchPath.find(':', start), searchPath.size());
        if (searchPath.substr(start, end - start) == folder)
            return true;
        start = end + 1;
    }
    return false;
}

Environment currentEnvironment()
{
    Environment result;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        // An entry without an equals sign is dropped, and of two entries with the same name the
        // first stays, because emplace does not overwrite.
        if (equals != std::string_view::npos)
            result.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return result;
}

// The byte length of the line break at `index`, 0 when there is none.
std::size_t lineBreakLength(std::string_view text, std::size_t index)
{
    switch (text[index]) {
    case '\n':
    case '\v':
    case '\f':
    case '\r': return 1;
    default: break;
    }
    // The remaining breaks take several bytes in UTF-8: NEL two, LS and PS three. The caller skips
    // the whole length, so no stray byte starts the next line.
    const std::string_view rest = text.substr(index);
    if (rest.starts_with("\xC2\x85"))
        return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9"))
        return 3;
    return 0;
}

// A registered name or IPv4 address (unreserved, sub-delimiters, percent escapes) or an IPv6
// literal in brackets.
bool isURLHost(std::string_view host)
{
    if (host.empty())
        return false;
    // Checks the characters between the brackets: [::1] passes, [] fails on its size, and a zone
    // suffix fails because the percent sign is not in the set.
    if (host.front() == '[')
        return host.size() > 2 && host.back() == ']'
            && host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.")
            == std::string_view::npos;
    constexpr std::string_view allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789-._~!$&'()*+,;=";
    for (std::size_t index = 0; index < host.size(); ++index) {
        if (host[index] == '%') {
            // In a%4 the percent sign is at index 1, and 1 + 2 reaches the size 3, so the host is
            // refused before a read past its end. The casts matter because isxdigit is undefined
            // for negative char values.
            if (index + 2 >= host.size() || !std::isxdigit(static_cast<unsigned char>(host[index + 1]))
                || !std::isxdigit(static_cast<unsigned char>(host[index + 2])))
                return false;
            index += 2;
        } else if (allowed.find(host[index]) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

Run runFrom(ProcessOutcome outcome)
{
    // Standard error is decoded here once, while the output stays raw bytes and is decoded on each
    // call of text().
    return { outcome.termination.code, std::move(outcome.output), decodedUTF8(outcome.errors),
             outcome.timedOut, outcome.termination.reason, outcome.outputCut };
}

} // namespace

std::string Run::text() const
{
    return decodedUTF8(output);
}

bool Run::succeeded() const
{
    return status == 0 && !timedOut && termination == ProcessTermination::Reason::exited;
}

std::optional<Run> run(const std::string &executable, const std::vector<std::string> &arguments,
                       const std::optional<Environment> &environment,
                       const std::optional<std::string> &input, double timeout,
                       const ProcessGrace &grace)
{
    return run(ProcessRequest { executable, arguments, environment, input, timeout, std::nullopt,
                                grace });
}

std::optional<Run> run(const ProcessRequest &request)
{
    auto outcome = ProcessRunner::run(request);
    if (!outcome)
        return std::nullopt;
    return runFrom(std::move(*outcome));
}

void runInBackground(std::string executable, std::vector<std::string> arguments,
                     std::optional<Environment> environment, double timeout,
                     std::function<void(std::optional<Run>)> completion, Queue &resultQueue)
{
    // The thread owns all it needs except resultQueue, which it holds by reference: the queue must
    // outlive the run. A failed launch still reaches the completion, as nullopt.
    std::thread([executable = std::move(executable), arguments = std::move(arguments),
                 environment = std::move(environment), timeout,
                 completion = std::move(completion), &resultQueue]() mutable {
        auto result = run(executable, arguments, environment, std::nullopt, timeout);
        resultQueue.async([completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    }).detach();
}

Environment environment(const std::map<std::string, std::optional<std::string>> &entries)
{
    Environment result = currentEnvironment();
    // Applied before PATH is read, so a PATH among the entries is the one extended below, and
    // removing PATH leads to the default search path.
    for (const auto &[name, value] : entries) {
        if (value)
            result[name] = *value;
        else
            result.erase(name);
    }
    const auto inherited = result.find("PATH");
    std::string searchPath = inherited != result.end() ? inherited->second
                                                       : std::string(defaultSearchPath);
    // Folders go at the end, so tools found through the inherited path keep precedence. The
    // default path gains /usr/local/bin and the home folder's .local/bin, but not a second
    // /usr/bin.
    for (const auto &folder : toolFolders()) {
        if (!listsFolder(searchPath, folder))
            searchPath += ":" + folder;
    }
    result["PATH"] = searchPath;
    return result;
}

std::optional<std::string> firstExecutable(const std::vector<std::string> &paths)
{
    for (const auto &path : paths) {
        struct stat info {};
        // stat follows symbolic links, so a link to a tool counts. The regular-file test is needed
        // because a searchable directory also passes X_OK.
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
            && ::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::nullopt;
}

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    const auto endLine = [&](std::size_t end, std::size_t breakLength) {
        // Dropping empty lines also settles CR LF: it counts as two breaks, and the empty piece
        // between them is not added.
        if (end > start)
            result.push_back(text.substr(start, end - start));
        start = end + breakLength;
    };
    for (std::size_t index = 0; index < text.size();) {
        const std::size_t length = lineBreakLength(text, index);
        if (length > 0) {
            endLine(index, length);
            index += length;
        } else {
            ++index;
        }
    }
    // Adds a last line that has no break after it.
    endLine(text.size(), 0);
    return result;
}

std::string_view trimmedBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<int64_t> integer(std::string_view text, int base)
{
    const bool negative = text.starts_with('-');
    // The sign is removed by hand because from_chars reads none into an unsigned type; a second
    // sign, as in +-5, therefore fails.
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    uint64_t magnitude = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, magnitude, base);
    constexpr auto largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // Text left over, as in 12px, is refused. The negative side reaches one further:
    // 9223372036854775808 fits only with a minus sign.
    if (text.empty() || error != std::errc() || stop != end || magnitude > largest + (negative ? 1 : 0))
        return std::nullopt;
    // Subtracting as unsigned avoids the signed overflow that negating the smallest int64_t's
    // magnitude would cause.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::optional<std::string> webURL(std::string_view scheme, std::string_view host, int64_t port)
{
    if (!isURLHost(host))
        return std::nullopt;
    return std::string(scheme) + "://" + std::string(host) + ":" + std::to_string(port);
}

std::string decodedUTF8(std::string_view bytes)
{
    if (UnicodeText::isValidUTF8(bytes))
        return std::string(bytes);
    std::string result;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
        .toUTF8String(result);
    return result;
}

} // namespace tarnwick::DevTool
