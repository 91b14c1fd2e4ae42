/*
 * Checks how listening TCP sockets are matched to the processes that hold them. The socket tables
 * give an endpoint for each inode, the descriptor links of a process name the inodes it holds, and
 * a scan joins the two into one LocalListener per process. Most tests run on a made-up /proc tree,
 * so the results are exact; a few use real sockets of this process. ListeningSocketScanner is held
 * against a fresh full scan after each change, and the lsof parser is tested on text alone.
 */
#include "ListeningSocketsFixture.h"

#include <TarnwickKit/Developer/ListeningSockets.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

using Listeners = std::vector<LocalListener>;

// The processes of the fixture tree, one per way a process can show in the tables.
std::vector<test::FakeProcess> fixtureProcesses()
{
    // Process 412 holds several listening sockets, 600 has no name, 700 holds sockets that do not
    // listen, and 950 holds an inode that is in no expected table entry. These last three must
    // stay out of the scan's result, each for its own reason.
    return {
        // Descriptors 9 and 10 come after 3 by number, not by their text.
        { 412, "node", { { 10, "socket:[1003]" }, { 3, "socket:[1001]" }, { 5, "pipe:[77]" }, { 9, "socket:[2001]" } },
          std::nullopt, {}, std::nullopt },
        { 500, "postgres", { { 7, "socket:[1002]" } }, std::nullopt, {}, std::nullopt },
        { 600, std::nullopt, { { 3, "socket:[1005]" } }, std::nullopt, {}, std::nullopt },
        { 700, "curl", { { 3, "socket:[1004]" }, { 4, "socket:[2004]" } }, std::nullopt, {}, std::nullopt },
        { 800, "agent", { { 3, "socket:[1006]" }, { 4, "socket:[2002]" }, { 5, "socket:[2003]" } },
          std::nullopt, {}, std::nullopt },
        { 900, "httpd-root", { { 3, "socket:[1007]" }, { 4, "/dev/null" } }, std::nullopt, {}, std::nullopt },
        { 950, "quiet", { { 0, "/dev/null" }, { 1, "socket:[999999]" } }, std::nullopt, {}, std::nullopt },
    };
}

TEST(ListeningSockets, ReadsTheSocketTablesOfAProcTree)
{
    // No processes are needed, since the tables alone give the map from inode to endpoint.
    const auto proc = test::makeProcTree({});
    // An address that stands for all interfaces is written as * in both families, so inodes 1001
    // and 2001 give the same text. Other IPv6 addresses get brackets to keep the port apart.
    // Sockets that are not listening, such as 1004 and 2004, must be missing.
    const std::unordered_map<uint64_t, std::string> expected {
        { 1001, "*:3000" },         { 1002, "127.0.0.1:5432" }, { 1003, "127.0.0.1:9229" },
        { 1005, "127.0.0.1:8080" }, { 1006, "10.0.0.5:4000" },  { 1007, "127.0.0.1:80" },
        { 2001, "*:3000" },         { 2002, "[::1]:8080" },     { 2003, "[::ffff:127.0.0.1]:5173" },
    };
    EXPECT_EQ(LocalListeners::listeningSockets(proc), expected);
}

TEST(ListeningSockets, ScansTheProcessesOfAProcTree)
{
    const auto proc = test::makeProcTree(fixtureProcesses());
    // Processes in ascending order; a nameless one, and ones without listening sockets, left out.
    const Listeners expected {
        { 412, "node", { "*:3000", "*:3000", "127.0.0.1:9229" } },
        { 500, "postgres", { "127.0.0.1:5432" } },
        { 800, "agent", { "10.0.0.5:4000", "[::1]:8080", "[::ffff:127.0.0.1]:5173" } },
        { 900, "httpd-root", { "127.0.0.1:80" } },
    };
    EXPECT_EQ(LocalListeners::scan(proc), expected);
    // This list takes in the nameless process and those without listening sockets, which the scan
    // leaves out. The net and self folders of the tree are not process numbers and must be
    // skipped.
    EXPECT_EQ(LocalListeners::userProcessIDs(proc), (std::vector<int32_t> { 412, 500, 600, 700, 800, 900, 950 }));
    EXPECT_EQ(LocalListeners::processName(412, proc), "node");
    EXPECT_EQ(LocalListeners::processName(600, proc), std::nullopt);
}

TEST(ListeningSockets, NothingToReadGivesNothing)
{
    const auto missing = test::testHome() / "no-proc";
    EXPECT_TRUE(LocalListeners::scan(missing).empty());
    EXPECT_TRUE(LocalListeners::userProcessIDs(missing).empty());
    EXPECT_TRUE(LocalListeners::listeningSockets(missing).empty());
}

// Rescans over the fixture tree after one change each: what a fresh full scan gives.
class ListeningSocketScannerTest : public ::testing::Test
{
protected:
    // The tree has to exist before the first scan. That scan also fills what the scanner
    // remembers, so each test then starts from a rescan and not from a first look.
    void SetUp() override
    {
        m_proc = test::makeProcTree(fixtureProcesses());
        ASSERT_EQ(m_scanner.scan(), LocalListeners::scan(m_proc));
    }

    // Adds a link to a process and creates the process if it is new. The name is overwritten in
    // either case, so 700 changes from curl to late, and a rescan must report the present name.
    // The target need not exist, as the link's text is what matters.
    void addDescriptor(int pid, int number, const std::string &target)
    {
        std::filesystem::create_directories(m_proc / std::to_string(pid) / "fd");
        std::filesystem::create_symlink(target, m_proc / std::to_string(pid) / "fd" / std::to_string(number));
        std::ofstream(m_proc / std::to_string(pid) / "comm") << "late\n";
    }

    // Rescans once and requires the whole result to equal a full scan, not just the entry asked
    // for. Each call is one more scan for the scanner, which matters where scans are counted.
    bool listed(int pid, const std::string &endpoint)
    {
        const auto listeners = m_scanner.scan();
        EXPECT_EQ(listeners, LocalListeners::scan(m_proc));
        return std::any_of(listeners.begin(), listeners.end(), [&](const LocalListener &listener) {
            return listener.pid == pid
                && std::find(listener.endpoints.begin(), listener.endpoints.end(), endpoint) != listener.endpoints.end();
        });
    }

    std::filesystem::path m_proc;
    // Made before SetUp() builds the tree, so it gets the path that makeProcTree() will use and
    // must not be asked to scan earlier.
    ListeningSocketScanner m_scanner { test::testHome() / "proc" };
};

TEST_F(ListeningSocketScannerTest, FindsANewSocketOfAProcessSeenBefore)
{
    // The link and the table row must name the same inode, 3001, or the two could not be joined.
    addDescriptor(700, 8, "socket:[3001]");
    std::ofstream(m_proc / "net/tcp", std::ios::app)
        << "   9: 0100007F:1F91 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 3001 1\n";
    EXPECT_TRUE(listed(700, "127.0.0.1:8081"));
}

TEST_F(ListeningSocketScannerTest, FindsANewProcessHoldingAKnownSocket)
{
    // The socket is already in the table and held by 500, so the new process is the only sign of a
    // change.
    addDescriptor(1000, 3, "socket:[1002]");
    EXPECT_TRUE(listed(1000, "127.0.0.1:5432"));
}

TEST_F(ListeningSocketScannerTest, DropsASocketItsHolderClosed)
{
    // The table still lists inode 1002 after this. The scanner must notice that the link is gone
    // and not trust the holder it remembers.
    std::filesystem::remove(m_proc / "500/fd/7");
    EXPECT_FALSE(listed(500, "127.0.0.1:5432"));
}

TEST_F(ListeningSocketScannerTest, ASocketHandedToAKnownProcessShowsByTheNextFullWalk)
{
    // Neither the table nor the set of processes changes, so a quick rescan may have nothing that
    // points to 700. It must show up once a full walk over the descriptors comes round.
    addDescriptor(700, 9, "socket:[1002]");
    bool found = false;
    for (int scan = 0; scan < ListeningSocketScanner::fullWalkEvery && !found; ++scan) {
        // Calls the scanner directly, because listed() would demand equality with a full scan, and
        // until the full walk the two may differ. Process 700 has no other listening socket, so
        // any entry for it proves the find.
        const auto listeners = m_scanner.scan();
        found = std::any_of(listeners.begin(), listeners.end(),
            [](const LocalListener &listener) { return listener.pid == 700; });
    }
    EXPECT_TRUE(found);
}

// A socket listening on a free port of the address, closed with the test.
class Listener
{
public:
    // Port 0 stays in the zeroed address, which lets the kernel choose a free port; getsockname
    // then tells which. If any step up to listen fails, m_port remains 0 and isListening() is
    // false.
    Listener(int family, const char *address)
    {
        m_fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage storage {};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
            v4->sin_family = AF_INET;
            ::inet_pton(AF_INET, address, &v4->sin_addr);
            length = sizeof *v4;
        } else {
            auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
            v6->sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, address, &v6->sin6_addr);
            length = sizeof *v6;
        }
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 || ::listen(m_fd, 4) != 0)
            return;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&storage), &length);
        m_port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in *>(&storage)->sin_port
                                         : reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port);
    }
    // Also closes a socket that was opened but could not be bound or made to listen.
    ~Listener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isListening() const { return m_port != 0; }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Takes the name from the kernel and not from the command line, since the kernel cuts long names
// to 15 characters. getline drops the newline at the end.
std::string ownName()
{
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST(ListeningSockets, FindsThisProcessListeningOnLoopback)
{
    const Listener ipv4(AF_INET, "127.0.0.1");
    // Required, as the checks below need at least this socket. IPv6 may be absent on a machine, so
    // it is not demanded here.
    ASSERT_TRUE(ipv4.isListening());
    const Listener ipv6(AF_INET6, "::1");

    // The kernel's socket diagnostics and its text tables tell the same of these sockets.
    const auto sockets = LocalListeners::listeningSockets();
    const auto tables = LocalListeners::socketTables();
    for (const auto &[inode, endpoint] : sockets) {
        // Other sockets of the machine can come and go between the two reads, so just the ones
        // opened here are compared. A failed IPv6 listener has port 0, which matches no listening
        // socket.
        if (endpoint == "127.0.0.1:" + std::to_string(ipv4.port()) || endpoint == "[::1]:" + std::to_string(ipv6.port())) {
            // An inode missing from the tables gives an empty text, which differs from the
            // endpoint and so fails the check.
            EXPECT_EQ(tables.contains(inode) ? tables.at(inode) : "", endpoint);
        }
    }

    const auto listeners = LocalListeners::scan();
    const auto self = std::find_if(listeners.begin(), listeners.end(),
                                   [](const auto &listener) { return listener.pid == ::getpid(); });
    ASSERT_NE(self, listeners.end());
    EXPECT_EQ(self->command, ownName());
    const auto has = [&](const std::string &endpoint) {
        return std::find(self->endpoints.begin(), self->endpoints.end(), endpoint) != self->endpoints.end();
    };
    EXPECT_TRUE(has("127.0.0.1:" + std::to_string(ipv4.port())));
    EXPECT_TRUE(std::is_sorted(listeners.begin(), listeners.end(),
                               [](const auto &a, const auto &b) { return a.pid < b.pid; }));
    // Comes after the IPv4 checks, so those have run even where the test is then reported as
    // skipped.
    if (!ipv6.isListening())
        GTEST_SKIP() << "no IPv6 loopback on this machine: the [::1] listener was not checked";
    EXPECT_TRUE(has("[::1]:" + std::to_string(ipv6.port())));
}

TEST(ListeningSockets, UserProcessesIncludeThisOneInOrder)
{
    const auto pids = LocalListeners::userProcessIDs();
    EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));
    EXPECT_NE(std::find(pids.begin(), pids.end(), ::getpid()), pids.end());
}

// The name also becomes the last part of the test's name, so it must be unique and made of
// letters, digits and underscores.
struct LsofCase
{
    const char *name;
    std::string output;
    Listeners expected;
};

// Found by GoogleTest through the type's namespace; it shows the short name in place of the raw
// text with its line breaks.
void PrintTo(const LsofCase &c, std::ostream *out)
{
    *out << c.name;
}

class ListeningSocketsLsof : public testing::TestWithParam<LsofCase>
{
};

TEST_P(ListeningSocketsLsof, ParsesFieldOutput)
{
    EXPECT_EQ(LocalListeners::parseLsof(GetParam().output), GetParam().expected);
}

// Each line starts with a letter for its field: p a process, c its command, f a descriptor, n a
// socket name. A process is listed once its command is read, so names before that are dropped, and
// a process without a command is too. A number that is no number or does not fit gives 0:
// 4294967296 is one past 32 bits. Carriage returns and the Unicode line separator end a line just
// as a newline does.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListeningSocketsLsof,
    testing::Values(
        LsofCase { "one_process_two_sockets", "p412\ncnode\nf23\nn*:3000\nf24\nn[::1]:3000\n",
                   { { 412, "node", { "*:3000", "[::1]:3000" } } } },
        LsofCase { "name_before_command_is_dropped", "p412\nn*:1\ncnode\nn*:2\n", { { 412, "node", { "*:2" } } } },
        LsofCase { "pid_that_is_not_a_number", "pabc\ncx\nn*:1\n", { { 0, "x", { "*:1" } } } },
        LsofCase { "pid_that_does_not_fit", "p4294967296\ncx\n", { { 0, "x", {} } } },
        LsofCase { "signed_pid", "p+7\ncx\n", { { 7, "x", {} } } },
        LsofCase { "command_without_names_is_kept", "p5\ncidle\np6\ncweb\nn*:80\n",
                   { { 5, "idle", {} }, { 6, "web", { "*:80" } } } },
        LsofCase { "a_second_command_line_replaces_the_first", "p5\nca\ncb\nn*:9\n", { { 5, "b", { "*:9" } } } },
        LsofCase { "process_without_command_adds_nothing", "p5\nn*:1\np6\ncb\n", { { 6, "b", {} } } },
        LsofCase { "other_line_ends", "p1\r\nca\rn*:1\xE2\x80\xA8n*:2\n", { { 1, "a", { "*:1", "*:2" } } } },
        LsofCase { "empty_output", "", {} }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ListeningSocketsLsof, ReadsARecordedRun)
{
    std::ifstream file(std::string(TARNWICK_FIXTURES_DIR) + "/servers/lsof-listen.txt");
    // Reads the whole file with its line ends unchanged. The extra parentheses keep the line from
    // being taken as the declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const Listeners expected {
        { 412, "node", { "*:3000", "[::1]:3000" } },
        { 513, "postgres", { "127.0.0.1:5432", "[::1]:5432" } },
        { 977, "Python", { "*:8000" } },
    };
    EXPECT_EQ(LocalListeners::parseLsof(text), expected);
}

} // namespace
