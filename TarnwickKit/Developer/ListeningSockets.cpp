/*
 * Finds the TCP endpoints on which the user's processes listen. A first step maps the inode of
 * each listening socket to its "host:port" text, through the kernel's sock_diag interface or the
 * text tables below the proc folder; a second reads the descriptor links of the processes and
 * matches their socket inodes against that map. `ListeningSocketScanner` remembers the sockets and
 * processes of its previous scan, so that unchanged processes without a listening socket can be
 * passed over between full walks. `parseLsof` stands apart and builds the same listener records
 * from lsof's field output.
 */
#include <TarnwickKit/Developer/ListeningSockets.h>

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickPlatform/Support/UniqueDescriptor.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::LocalListeners {

namespace {

// The state column of the text tables is hexadecimal: 0A is 10, `TCP_LISTEN`.
constexpr std::string_view listenState = "0A";
// A descriptor link to a socket reads like "socket:[48213]", with the inode in the brackets.
constexpr std::string_view socketLinkPrefix = "socket:[";

// A folder listing that owns its descriptor.
class Listing
{
public:
    // Opening may fail, so ask `isOpen` before using `descriptor` or `next`, which need an open
    // stream.
    Listing(int folder, const char *name)
        : m_listing(openFolder(folder, name))
    {
    }
    ~Listing()
    {
        if (m_listing)
            ::closedir(m_listing);
    }
    // A copy would close the same stream a second time.
    Listing(const Listing &) = delete;
    Listing &operator=(const Listing &) = delete;

    bool isOpen() const { return m_listing; }
    int descriptor() const { return ::dirfd(m_listing); }
    // The name belongs to the stream and may be overwritten by the next call, so use or copy it
    // before then. Null means the end of the listing or a read error.
    const char *next()
    {
        const dirent *entry = ::readdir(m_listing);
        return entry ? entry->d_name : nullptr;
    }

private:
    static DIR *openFolder(int folder, const char *name)
    {
        const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        // On success the stream owns the descriptor and `closedir` closes it; on failure it is
        // still ours and must be closed here.
        DIR *listing = ::fdopendir(fd);
        if (!listing)
            ::close(fd);
        return listing;
    }

    DIR *m_listing;
};

// Reads a whole file below `folder` into `into`; false when it cannot be opened.
bool readFile(int folder, const char *name, std::string &into)
{
    const UniqueDescriptor file(::openat(folder, name, O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return false;
    // Clearing usually keeps the string's capacity, which lets `readSocketTable` reuse one buffer
    // for both tables.
    into.clear();
    std::array<char, 16'384> buffer;
    // Reads until a count of 0, as files in /proc report no useful size and may arrive in pieces.
    // An interrupted read is repeated; another error returns false and may leave part of the file
    // in `into`.
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count > 0)
            into.append(buffer.data(), static_cast<std::size_t>(count));
        else if (count == 0 || errno != EINTR)
            return count == 0;
    }
}

// The whole text must be hexadecimal digits without a "0x": "1F90" gives 8080. Empty text,
// trailing characters and values beyond 64 bits give none.
std::optional<uint64_t> hexNumber(std::string_view text)
{
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "*" for a wildcard address, else the address as text; IPv6 in brackets.
std::string hostFromBytes(const unsigned char *bytes, bool isIPv6)
{
    const std::size_t length = isIPv6 ? 16 : 4;
    if (std::all_of(bytes, bytes + length, [](unsigned char b) { return b == 0; }))
        return "*";
    // Large enough for the longest IPv6 text and its terminating NUL, hence for IPv4 too.
    std::array<char, INET6_ADDRSTRLEN> text {};
    if (!::inet_ntop(isIPv6 ? AF_INET6 : AF_INET, bytes, text.data(), text.size()))
        return "?";
    std::string host(text.data());
    // The brackets keep the address's own colons apart from the one before the port, as in
    // "[::1]:8080".
    if (isIPv6)
        host.insert(0, 1, '[').push_back(']');
    return host;
}

// The kernel writes an address as 32-bit words in this machine's byte order.
std::optional<std::string> hostText(std::string_view hex)
{
    // Eight digits are an IPv4 address, thirty-two an IPv6 one; other lengths are refused.
    constexpr std::size_t wordDigits = 8;
    if (hex.size() != wordDigits && hex.size() != 4 * wordDigits)
        return std::nullopt;
    std::array<unsigned char, 16> bytes {};
    for (std::size_t word = 0; word * wordDigits < hex.size(); ++word) {
        const auto value = hexNumber(hex.substr(word * wordDigits, wordDigits));
        if (!value)
            return std::nullopt;
        // Copying the number back in native order restores the address's network order. On a
        // little-endian machine "0100007F" becomes the bytes 7F 00 00 01, which is 127.0.0.1.
        const auto native = static_cast<uint32_t>(*value);
        std::memcpy(bytes.data() + word * sizeof native, &native, sizeof native);
    }
    return hostFromBytes(bytes.data(), hex.size() > wordDigits);
}

// "local_address st ... inode" of one line of /proc/net/tcp or tcp6, when the socket listens.
void readSocketLine(std::string_view line, std::unordered_map<uint64_t, std::string> &sockets)
{
    // The inode is the tenth column, so splitting stops there, and a line with fewer columns is
    // ignored.
    std::array<std::string_view, 10> fields;
    std::size_t count = 0;
    for (std::size_t position = 0; count < fields.size();) {
        const std::size_t start = line.find_first_not_of(' ', position);
        if (start == std::string_view::npos)
            return;
        // The last column may run to the end of the line, where `find` returns `npos`; `std::min`
        // turns that into the line's length.
        const std::size_t end = std::min(line.find(' ', start), line.size());
        fields[count++] = line.substr(start, end - start);
        position = end;
    }
    const std::string_view local = fields[1];
    const std::size_t colon = local.find(':');
    if (fields[3] != listenState || colon == std::string_view::npos)
        return;
    const auto host = hostText(local.substr(0, colon));
    const auto port = hexNumber(local.substr(colon + 1));
    // Inode 0 marks a socket that no descriptor link can name, so it could not be matched to a
    // process.
    const auto inode = DevTool::integer(fields[9]);
    if (!host || !port || !inode || *inode <= 0)
        return;
    sockets.emplace(static_cast<uint64_t>(*inode), *host + ":" + std::to_string(*port & 0xFFFF));
}

void readSocketTable(int proc, const char *name, std::string &buffer,
                     std::unordered_map<uint64_t, std::string> &sockets)
{
    if (!readFile(proc, name, buffer))
        return;
    std::string_view rest = buffer;
    // The first line names the columns.
    for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        // Cutting up to the line end before reading is what skips the column names. After the last
        // line end the rest is empty, and `readSocketLine` ignores it.
        rest.remove_prefix(end + 1);
        readSocketLine(rest.substr(0, rest.find('\n')), sockets);
    }
}

// The kernel's sock_diag interface answers with the listening sockets alone, where the text
// tables list every TCP socket of the namespace (time-wait ones too) for the reader to sift:
// 0.1 ms against 3 to 8 ms for the tables on a busy machine (bench/LocalServersBenchmark).
namespace ListeningSocketsDiag {

void add(const inet_diag_msg &message, std::unordered_map<uint64_t, std::string> &sockets)
{
    if (message.idiag_inode == 0)
        return;
    const bool isIPv6 = message.idiag_family == AF_INET6;
    // Here the address is already in network byte order, so its bytes are used as they stand,
    // without the word conversion of `hostText`; the port still needs `ntohs`.
    const auto *bytes = reinterpret_cast<const unsigned char *>(message.id.idiag_src);
    sockets.emplace(message.idiag_inode,
        hostFromBytes(bytes, isIPv6) + ":" + std::to_string(ntohs(message.id.idiag_sport)));
}

// One family's listening TCP sockets; false when the kernel did not answer in full.
bool readFamily(int link, uint8_t family, std::unordered_map<uint64_t, std::string> &sockets)
{
    // The request takes a bit mask of states, one bit per state number, and `TCP_LISTEN` is 10.
    constexpr uint32_t listening = 1u << 10; // TCP_LISTEN
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // The dump flag asks for all matching sockets instead of a single one.
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = listening;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(link, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
        return false;
    // Aligned for `nlmsghdr`, because the received bytes are read in place through header
    // pointers.
    alignas(nlmsghdr) std::array<char, 32'768> buffer;
    // An answer may span several datagrams, each holding several messages, and is complete only at
    // `NLMSG_DONE`. Reading up to that mark also leaves the link ready for the next family's
    // request.
    for (;;) {
        const ssize_t count = ::recv(link, buffer.data(), buffer.size(), 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        int remaining = static_cast<int>(count);
        for (auto *header = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type == NLMSG_DONE)
                return true;
            if (header->nlmsg_type == NLMSG_ERROR)
                return false;
            // The length is checked first so that the payload is not read as an `inet_diag_msg`
            // when the message is too short to hold one.
            if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY && header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
                add(*static_cast<const inet_diag_msg *>(NLMSG_DATA(header)), sockets);
        }
    }
}

// Both families share one link, and IPv6 is not asked for once IPv4 has failed. After a false
// result the map may hold part of the answer, so the caller must discard it.
bool read(std::unordered_map<uint64_t, std::string> &sockets)
{
    const UniqueDescriptor link(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (link.get() < 0)
        return false;
    return readFamily(link.get(), AF_INET, sockets) && readFamily(link.get(), AF_INET6, sockets);
}

} // namespace ListeningSocketsDiag

// The whole name must be a decimal number of at least 1 that fits 32 bits, which passes over
// entries such as "self", "net" and "..".
std::optional<int32_t> processID(const char *name)
{
    int32_t pid = 0;
    const char *end = name + std::strlen(name);
    const auto [stop, error] = std::from_chars(name, end, pid);
    if (error != std::errc() || stop != end || pid < 1)
        return std::nullopt;
    return pid;
}

// The inode of a descriptor that is a socket.
std::optional<uint64_t> socketInode(int descriptors, const char *name)
{
    std::array<char, 64> link;
    // `readlinkat` adds no terminating NUL, so the view is built from the returned length. A
    // failed call gives an empty view, which the prefix test refuses.
    const ssize_t length = ::readlinkat(descriptors, name, link.data(), link.size());
    const std::string_view target(link.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    if (!target.starts_with(socketLinkPrefix) || !target.ends_with(']'))
        return std::nullopt;
    // For "socket:[48213]", 14 characters less the 8 of the prefix and the closing bracket leave
    // the 5 digits of the inode.
    const auto inode = DevTool::integer(
        target.substr(socketLinkPrefix.size(), target.size() - socketLinkPrefix.size() - 1));
    if (!inode || *inode < 0)
        return std::nullopt;
    return static_cast<uint64_t>(*inode);
}

// The process's listening endpoints in descriptor order. `numbers` is reused across processes.
std::vector<std::string> endpointsOf(int proc, int32_t pid,
                                     const std::unordered_map<uint64_t, std::string> &sockets,
                                     std::vector<std::pair<int, uint64_t>> &numbers)
{
    const std::string folder = std::to_string(pid) + "/fd";
    Listing descriptors(proc, folder.c_str());
    // A process that has exited, or whose descriptors may not be read, looks the same as one that
    // does not listen.
    if (!descriptors.isOpen())
        return {};
    numbers.clear();
    while (const char *name = descriptors.next()) {
        const auto number = processID(name);
        const auto inode = number ? socketInode(descriptors.descriptor(), name) : std::nullopt;
        // Keeping only inodes found in the map drops files, pipes and other sockets, and it
        // guarantees that `sockets.at` below finds its entry.
        if (inode && sockets.contains(*inode))
            numbers.emplace_back(*number, *inode);
    }
    // Kernels list descriptors in order, other trees need not.
    std::sort(numbers.begin(), numbers.end());
    // One endpoint per descriptor: a socket held through two of them is listed twice.
    std::vector<std::string> endpoints;
    for (const auto &[number, inode] : numbers)
        endpoints.push_back(sockets.at(inode));
    return endpoints;
}

// The kernel's short name of the process, without its line end.
std::optional<std::string> nameOf(int proc, int32_t pid)
{
    std::string text;
    const std::string file = std::to_string(pid) + "/comm";
    // Fails when the process has ended since it was listed; `scan` then leaves that process out.
    if (!readFile(proc, file.c_str(), text))
        return std::nullopt;
    if (text.ends_with('\n'))
        text.pop_back();
    if (text.empty())
        return std::nullopt;
    return DevTool::decodedUTF8(text);
}

} // namespace

std::unordered_map<uint64_t, std::string> listeningSockets(const std::filesystem::path &proc)
{
    // The sock_diag interface describes the running kernel, so it can stand in only for the real
    // proc folder; another tree must be read from its own files. The map is local to this block,
    // so a partial answer is dropped before falling back to the tables.
    if (proc == procRoot) {
        std::unordered_map<uint64_t, std::string> sockets;
        if (ListeningSocketsDiag::read(sockets))
            return sockets;
    }
    return socketTables(proc);
}

// A table that cannot be read adds nothing, so a system without IPv6 still gives its IPv4 sockets.
// An empty map can mean either no listeners or an unreadable `proc`.
std::unordered_map<uint64_t, std::string> socketTables(const std::filesystem::path &proc)
{
    std::unordered_map<uint64_t, std::string> sockets;
    const UniqueDescriptor root(::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0)
        return sockets;
    std::string buffer;
    readSocketTable(root.get(), "net/tcp", buffer, sockets);
    readSocketTable(root.get(), "net/tcp6", buffer, sockets);
    return sockets;
}

// The ids come in ascending order, as `userProcesses` sorts them.
std::vector<int32_t> userProcessIDs(const std::filesystem::path &proc)
{
    std::vector<int32_t> pids;
    for (const auto &process : ListeningSocketScanner::userProcesses(proc))
        pids.push_back(process.pid);
    return pids;
}

std::optional<std::string> processName(int32_t pid, const std::filesystem::path &proc)
{
    const UniqueDescriptor root(::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return root.get() < 0 ? std::nullopt : nameOf(root.get(), pid);
}

// A new scanner remembers nothing, so this call looks at the descriptors of each of the user's
// processes.
std::vector<LocalListener> scan(const std::filesystem::path &proc)
{
    return ListeningSocketScanner(proc).scan();
}

// The first letter of a line tells what the rest holds, and a "p" line opens a new process. The
// lines "p412", "cnode" and "n*:3000" give process 412, named "node", with the endpoint "*:3000".
std::vector<LocalListener> parseLsof(std::string_view text)
{
    std::vector<LocalListener> listeners;
    LocalListener current;
    std::optional<std::string> command;
    // Stores the process gathered so far. One without a command line is dropped, and so is the
    // empty one before the first "p" line.
    const auto finish = [&] {
        if (command)
            listeners.push_back({ current.pid, std::move(*command), std::move(current.endpoints) });
    };
    for (const auto line : DevTool::lines(text)) {
        const std::string_view value = line.substr(1);
        switch (line.front()) {
        case 'p': {
            finish();
            const auto pid = DevTool::integer(value);
            // A number that is missing or does not fit 32 bits becomes process id 0.
            const bool fits = pid && *pid >= INT32_MIN && *pid <= INT32_MAX;
            current = { fits ? static_cast<int32_t>(*pid) : 0, {}, {} };
            // `finish` moves the text out but leaves the optional filled; without the reset, a
            // next process lacking a command would be stored with a leftover name.
            command.reset();
            break;
        }
        case 'c': command = std::string(value); break;
        case 'n':
            if (command)
                current.endpoints.emplace_back(value);
            break;
        default: break;
        }
    }
    // No further "p" line follows the last process, so it is stored here.
    finish();
    return listeners;
}

} // namespace tarnwick::LocalListeners

namespace tarnwick {

// Lists processes whose folder belongs to the current user, sorted by id. The mark, made of the
// folder's inode and change time, lets `scan` tell a process from a later one that was given the
// same id.
std::vector<ListeningSocketScanner::Process> ListeningSocketScanner::userProcesses(const std::filesystem::path &proc)
{
    std::vector<Process> processes;
    LocalListeners::Listing listing(AT_FDCWD, proc.c_str());
    if (!listing.isOpen())
        return processes;
    const uid_t user = ::getuid();
    while (const char *name = listing.next()) {
        const auto pid = LocalListeners::processID(name);
        struct stat info {};
        // A process may end between the listing and this call; `fstatat` then fails and the entry
        // is skipped.
        if (pid && ::fstatat(listing.descriptor(), name, &info, 0) == 0 && info.st_uid == user)
            processes.push_back({ *pid, { static_cast<uint64_t>(info.st_ino), info.st_ctim.tv_sec, info.st_ctim.tv_nsec } });
    }
    std::sort(processes.begin(), processes.end(), [](const Process &a, const Process &b) { return a.pid < b.pid; });
    return processes;
}

// Asks for a full walk when a socket inode is new since the last scan, or when enough lighter
// scans have passed: if `fullWalkEvery` were 10, nine light scans would be followed by a full one.
// A vanished socket needs none, since processes that listened before are read again anyway.
bool ListeningSocketScanner::needsFullWalk(const std::unordered_map<uint64_t, std::string> &sockets)
{
    if (m_scansSinceFullWalk + 1 >= fullWalkEvery)
        return true;
    return std::any_of(sockets.begin(), sockets.end(),
        [this](const auto &socket) { return !m_sockets.contains(socket.first); });
}

std::vector<LocalListener> ListeningSocketScanner::scan()
{
    const auto sockets = LocalListeners::listeningSockets(m_proc);
    const UniqueDescriptor root(::open(m_proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Without listening sockets no process needs a look. Forgetting makes the next scan that finds
    // one a full walk, as its inode is then unknown.
    if (sockets.empty() || root.get() < 0) {
        forget();
        return {};
    }
    // Must be decided before `m_sockets` is replaced below, as it compares the new sockets with
    // the previous ones.
    const bool fullWalk = needsFullWalk(sockets);
    m_scansSinceFullWalk = fullWalk ? 0 : m_scansSinceFullWalk + 1;
    // Built afresh on each scan, so processes that have ended drop out of the memory.
    std::unordered_map<int32_t, Known> known;
    std::vector<LocalListener> listeners;
    std::vector<std::pair<int, uint64_t>> numbers;
    for (const Process &process : userProcesses(m_proc)) {
        const auto before = m_known.find(process.pid);
        const bool unchanged = before != m_known.end() && before->second.mark == process.mark;
        // A process seen before without a listening socket gains one only by making it, which
        // a new socket's full walk catches, or by receiving it, which the periodic one does.
        if (!fullWalk && unchanged && !before->second.listens) {
            known.emplace(process.pid, before->second);
            continue;
        }
        auto endpoints = LocalListeners::endpointsOf(root.get(), process.pid, sockets, numbers);
        // Recorded before the name is read, so a process whose name is unavailable still counts as
        // listening and is read again next time.
        known.emplace(process.pid, Known { process.mark, !endpoints.empty() });
        if (endpoints.empty())
            continue;
        if (auto name = LocalListeners::nameOf(root.get(), process.pid))
            listeners.push_back({ process.pid, std::move(*name), std::move(endpoints) });
    }
    m_known = std::move(known);
    m_sockets.clear();
    for (const auto &socket : sockets)
        m_sockets.insert(socket.first);
    return listeners;
}

// With `m_sockets` empty, `needsFullWalk` sees the next socket as new, so the count of light scans
// can start again from 0.
void ListeningSocketScanner::forget()
{
    m_known.clear();
    m_sockets.clear();
    m_scansSinceFullWalk = 0;
}

} // namespace tarnwick
