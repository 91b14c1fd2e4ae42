/*
 * Reads the kernel's small text files whole and parses the numbers, fields, lines and processor
 * lists in them. readFile() opens and closes the file on each call, while KernelFile keeps its
 * descriptor between reads where the file system allows it; both go through readToEnd(). A failed
 * read or parse comes back as an empty optional, so it cannot be mistaken for a zero. fields() and
 * lines() return views into the caller's text, which must outlive them.
 */
#include <TarnwickPlatform/Support/LinuxProcFS.h>

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <utility>
#include <unistd.h>

namespace tarnwick::LinuxProcFS {

namespace {

constexpr std::size_t readChunk = 4096;
// Far above any machine's processor count; a list beyond it is taken as malformed.
constexpr std::uint64_t processorNumberLimit = 1 << 16;

// The file read to its end (kernel files report a size of 0), from where the descriptor stands
// or, `fromTop`, from its first byte whatever was read before.
std::optional<std::string> readToEnd(int fd, bool fromTop)
{
    std::string contents;
    for (;;) {
        // Grows the text by one chunk, reads into the new tail and cuts it back to what arrived. A
        // short read does not end the loop; only a count of 0 does.
        const auto used = contents.size();
        contents.resize(used + readChunk);
        const ssize_t count = fromTop
            ? ::pread(fd, contents.data() + used, readChunk, static_cast<off_t>(used))
            : ::read(fd, contents.data() + used, readChunk);
        if (count < 0 && errno == EINTR) {
            // Takes the unfilled chunk off again; otherwise the retry would leave a gap in the
            // text and, with pread, skip that many bytes of the file.
            contents.resize(used);
            continue;
        }
        if (count < 0)
            return std::nullopt;
        contents.resize(used + static_cast<std::size_t>(count));
        if (count == 0)
            return contents;
    }
}

// Files of /proc and /sys are written afresh on every read from the top; any other file (a
// fixture, say) may be replaced by another, so it is opened again each time.
bool isWrittenByTheKernel(int fd)
{
    struct statfs system {};
    // If fstatfs fails the answer is false, so the file is simply opened again for each read.
    return ::fstatfs(fd, &system) == 0
        && (system.f_type == PROC_SUPER_MAGIC || system.f_type == SYSFS_MAGIC);
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    // Text of nothing but blanks has no first character to cut from, so it gives an empty view.
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

template<typename Number> std::optional<Number> parseNumber(std::string_view text, int base)
{
    const auto digits = trimmed(text);
    if (digits.empty())
        return std::nullopt;
    Number value {};
    const auto [end, error]
        = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // is checked too: "12 kB" stops after "12" and is refused. An overflow shows up in the error.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::string> readFile(const std::filesystem::path &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    auto contents = readToEnd(fd, false);
    ::close(fd);
    return contents;
}

KernelFile::KernelFile(std::filesystem::path path) : m_path(std::move(path)) { }

KernelFile::~KernelFile()
{
    close();
}

std::optional<std::string> KernelFile::read()
{
    // Held through the whole read, since a failed read on another thread would otherwise close the
    // descriptor in use here.
    std::lock_guard lock(m_mutex);
    if (m_descriptor < 0) {
        m_descriptor = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        m_keepsDescriptor = m_descriptor >= 0 && isWrittenByTheKernel(m_descriptor);
    }
    if (m_descriptor < 0)
        return std::nullopt;
    auto contents = readToEnd(m_descriptor, true);
    if (!contents || !m_keepsDescriptor)
        close();
    return contents;
}

// Takes no lock itself: read() calls it with m_mutex already held, and locking that again would
// deadlock.
void KernelFile::close()
{
    // Back to -1, which makes the next read() open the file again and a second close() do nothing.
    if (m_descriptor >= 0)
        ::close(std::exchange(m_descriptor, -1));
}

std::optional<std::string> readFirstLine(const std::filesystem::path &path)
{
    auto contents = readFile(path);
    if (!contents)
        return std::nullopt;
    const auto end = contents->find('\n');
    // A file without a line break is returned whole, and an empty file gives an empty string
    // rather than none.
    if (end != std::string::npos)
        contents->resize(end);
    return contents;
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text)
{
    return parseNumber<std::uint64_t>(text, 10);
}

std::optional<std::int64_t> parseSigned(std::string_view text)
{
    return parseNumber<std::int64_t>(text, 10);
}

std::optional<double> parseDecimal(std::string_view text)
{
    const auto digits = trimmed(text);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parseHexadecimal(std::string_view text)
{
    auto digits = trimmed(text);
    // from_chars does not know the prefix even in base 16: it would read the "0" and stop at the
    // "x".
    if (digits.starts_with("0x") || digits.starts_with("0X"))
        digits.remove_prefix(2);
    return parseNumber<std::uint64_t>(digits, 16);
}

std::optional<std::uint64_t> readUnsigned(const std::filesystem::path &path)
{
    const auto line = readFirstLine(path);
    return line ? parseUnsigned(*line) : std::nullopt;
}

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> pieces;
    std::size_t position = 0;
    while (position < line.size()) {
        const auto start = line.find_first_not_of(" \t", position);
        if (start == std::string_view::npos)
            break;
        // The last piece has no blank after it; min turns that npos into the end of the line. "cpu
        // 12 7" gives "cpu", "12" and "7".
        const auto end = std::min(line.find_first_of(" \t", start), line.size());
        pieces.push_back(line.substr(start, end - start));
        position = end;
    }
    return pieces;
}

std::optional<std::string> ueventValue(const std::filesystem::path &uevent, std::string_view key)
{
    const auto text = readFile(uevent);
    if (!text)
        return std::nullopt;
    for (const auto line : lines(*text)) {
        // The '=' must follow the key directly, so a longer key that starts with this one does not
        // match. The size test comes first to keep line[key.size()] in range. An empty value gives
        // an empty string, not none.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            return std::string(line.substr(key.size() + 1));
    }
    return std::nullopt;
}

// A line break at the end adds no empty line, but one in the middle is kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const auto end = text.find('\n');
        result.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return result;
}

// Expands each piece between commas in the order written: "0-3,8" gives 0, 1, 2, 3 and 8. Blank
// text gives an empty list, not none, while an empty piece as in "0,,2" fails to parse and refuses
// the whole list.
std::optional<std::vector<int>> parseCPUList(std::string_view text)
{
    std::vector<int> numbers;
    const auto list = trimmed(text);
    std::size_t position = 0;
    while (position < list.size()) {
        const auto end = std::min(list.find(',', position), list.size());
        const auto range = list.substr(position, end - position);
        const auto dash = range.find('-');
        const auto first = parseUnsigned(range.substr(0, dash));
        const auto last
            = dash == std::string_view::npos ? first : parseUnsigned(range.substr(dash + 1));
        // Checked before expanding, so a huge range cannot fill memory and the cast to int cannot
        // overflow. With first no greater than last, testing last covers both.
        if (!first || !last || *last < *first || *last >= processorNumberLimit)
            return std::nullopt;
        for (auto number = *first; number <= *last; ++number)
            numbers.push_back(static_cast<int>(number));
        position = end + 1;
    }
    return numbers;
}

} // namespace tarnwick::LinuxProcFS
