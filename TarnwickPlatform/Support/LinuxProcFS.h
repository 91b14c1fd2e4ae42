#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small readers of the kernel's text files under /proc and /sys, shared by the Linux backends.
// Every reader takes its root folder as a parameter so that tests can point it at a fixture tree.
namespace tarnwick::LinuxProcFS {

// The whole file, read with one descriptor; none when it cannot be opened or read. Kernel files
// report a size of 0, so the file is read to its end rather than by its size.
std::optional<std::string> readFile(const std::filesystem::path &path);

// A kernel file read again and again through one descriptor, for the figures read every
// second: each read starts from the top, where the kernel writes the file afresh, so the path is
// not looked up and the descriptor not opened each time. A read that fails lets the descriptor go,
// and the next one opens the file again; so does every read of a file outside /proc and /sys.
// Safe to read from several threads.
class KernelFile
{
public:
    explicit KernelFile(std::filesystem::path path);
    ~KernelFile();
    KernelFile(const KernelFile &) = delete;
    KernelFile &operator=(const KernelFile &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    // The whole file; none when it cannot be opened or read.
    std::optional<std::string> read();

private:
    void close();

    const std::filesystem::path m_path;
    std::mutex m_mutex;
    int m_descriptor = -1;
    bool m_keepsDescriptor = false;
};

// The file's first line without its line break, as the one-value files of /sys hold it.
std::optional<std::string> readFirstLine(const std::filesystem::path &path);

// A whole decimal number (surrounding white space allowed); none for anything else, a sign or
// an overflow included.
std::optional<std::uint64_t> parseUnsigned(std::string_view text);
std::optional<std::int64_t> parseSigned(std::string_view text);
// A number with an optional fraction ("12.50"), read the same in every locale.
std::optional<double> parseDecimal(std::string_view text);
// A number written as "0x1003" (or without the prefix) in hexadecimal.
std::optional<std::uint64_t> parseHexadecimal(std::string_view text);

std::optional<std::uint64_t> readUnsigned(const std::filesystem::path &path);

// The value of `KEY=value` among the lines of a uevent file; none when the key is absent.
std::optional<std::string> ueventValue(const std::filesystem::path &uevent, std::string_view key);

// The pieces of a line between runs of blanks and tabs.
std::vector<std::string_view> fields(std::string_view line);
std::vector<std::string_view> lines(std::string_view text);

// A list of processor numbers as the kernel writes it ("0-3,8,10-11"); none when malformed.
std::optional<std::vector<int>> parseCPUList(std::string_view text);

} // namespace tarnwick::LinuxProcFS
