/*
 * Tests the way from Docker's configuration to a list of containers: finding the socket path,
 * sending one HTTP request over the Unix socket, framing the reply and decoding its JSON. The
 * first two suites are parameterised tables, one over environment variables and files, the other
 * over replies served by a FakeEngineServer. Further tests cover the ways a connection fails, and
 * the last ones call the parsing steps directly on byte strings. Throughout, a complete but empty
 * list differs from a reply that cannot be used, which gives no value or noAnswer.
 */
#include "FakeEngineServer.h"

#include <Support/TestEnvironment.h>

#include <TarnwickKit/Developer/ContainerSocketScan.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick;
using test::FakeEngineServer;

namespace {

using Kind = ContainerSocketScan::Kind;
using State = EngineContainer::State;

// Sets variables for one test and puts the old values back after it.
class ScopedEnvironment
{
public:
    // An entry without a value removes the variable, which is not the same as setting it to an
    // empty text. Keep the object in a named variable, since the old values return when it is
    // destroyed.
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>> &values)
    {
        for (const auto &[name, value] : values) {
            const char *old = std::getenv(name.c_str());
            // The old text is copied before set() runs, because changing the environment may
            // invalidate the pointer getenv returned. A variable that was not set is remembered as
            // such, so the destructor removes it again.
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
            set(name, value);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto &[name, value] : m_saved)
            set(name, value);
    }

private:
    static void set(const std::string &name, const std::optional<std::string> &value)
    {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    std::map<std::string, std::optional<std::string>> m_saved;
};

// Starting point for tests that read the configuration: it removes these variables so that the
// settings of whoever runs the tests cannot change the result.
const std::map<std::string, std::optional<std::string>> noDockerVariables {
    { "DOCKER_HOST", std::nullopt }, { "DOCKER_CONFIG", std::nullopt }, { "DOCKER_CONTEXT", std::nullopt }
};

// The meta folder the docker tool writes for the context "desktop-linux" (its SHA-256).
constexpr const char *desktopLinuxMeta
    = ".docker/contexts/meta/fe9c6bd7a66301f49ca9b6a70b217107cd1284598bfc254700c989b916da791e/meta.json";

// One configuration and the socket path it must lead to. No expected value means that the
// configuration names no Unix socket that can be used.
struct PathCase
{
    const char *name;
    std::map<std::string, std::optional<std::string>> variables; // "~" stands for the home folder
    std::map<std::string, std::string> files; // below the home folder
    std::optional<std::string> expected;
};

// GoogleTest finds this by its name and the argument's type and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const PathCase &c, std::ostream *out)
{
    *out << c.name;
}

class ContainerSocketPath : public testing::TestWithParam<PathCase>
{
};

std::string inHome(const std::string &text)
{
    std::string result = text;
    for (std::size_t at = result.find('~'); at != std::string::npos; at = result.find('~'))
        result.replace(at, 1, test::testHome().string());
    return result;
}

TEST_P(ContainerSocketPath, FollowsTheDockerToolsConfiguration)
{
    // The case's variables are laid over the removed ones, so a variable that a case does not
    // mention is unset rather than inherited.
    auto variables = noDockerVariables;
    for (const auto &[name, value] : GetParam().variables)
        variables[name] = value ? std::optional<std::string>(inHome(*value)) : std::nullopt;
    const ScopedEnvironment environment(variables);
    for (const auto &[relative, content] : GetParam().files) {
        const auto file = test::testHome() / relative;
        std::filesystem::create_directories(file.parent_path());
        // File contents are expanded as well, because a context's JSON can hold a socket path
        // below the home folder.
        std::ofstream(file) << inHome(content);
    }
    const auto expected = GetParam().expected ? std::optional<std::string>(inHome(*GetParam().expected)) : std::nullopt;
    EXPECT_EQ(ContainerSocket::path(), expected);
}

// DOCKER_HOST decides first, and a tcp address there gives no path instead of falling back to the
// config file; an empty value counts as unset. DOCKER_CONTEXT comes next, then currentContext in
// config.json. The context "default" means /var/run/docker.sock and needs no meta file. Another
// context must have a meta file with a unix endpoint, otherwise there is no path, since the
// default socket could belong to a different engine. A config file that cannot be understood
// counts as absent and leads to the default socket.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContainerSocketPath,
    testing::Values(
        PathCase { "nothing_configured", {}, {}, "/var/run/docker.sock" },
        PathCase { "docker_host_unix", { { "DOCKER_HOST", "unix:///run/user/1000/docker.sock" } }, {},
                   "/run/user/1000/docker.sock" },
        PathCase { "docker_host_tcp", { { "DOCKER_HOST", "tcp://10.0.0.2:2375" } },
                   { { ".docker/config.json", R"({"currentContext":"desktop-linux"})" } }, std::nullopt },
        PathCase { "empty_docker_host_is_unset", { { "DOCKER_HOST", "" } }, {}, "/var/run/docker.sock" },
        PathCase { "current_context_from_config",
                   {},
                   { { ".docker/config.json", R"({"currentContext":"desktop-linux"})" },
                     { desktopLinuxMeta, R"({"Name":"desktop-linux","Endpoints":{"docker":{"Host":"unix://~/.docker/desktop/docker.sock"}}})" } },
                   "~/.docker/desktop/docker.sock" },
        PathCase { "context_variable_beats_config",
                   { { "DOCKER_CONTEXT", "default" } },
                   { { ".docker/config.json", R"({"currentContext":"desktop-linux"})" } },
                   "/var/run/docker.sock" },
        PathCase { "context_variable_names_a_context",
                   { { "DOCKER_CONTEXT", "desktop-linux" } },
                   { { desktopLinuxMeta, R"({"Endpoints":{"docker":{"Host":"unix:///tmp/d.sock"}}})" } },
                   "/tmp/d.sock" },
        PathCase { "context_without_meta_file",
                   {},
                   { { ".docker/config.json", R"({"currentContext":"desktop-linux"})" } },
                   std::nullopt },
        PathCase { "context_with_a_tcp_endpoint",
                   { { "DOCKER_CONTEXT", "desktop-linux" } },
                   { { desktopLinuxMeta, R"({"Endpoints":{"docker":{"Host":"tcp://1.2.3.4:2376"}}})" } },
                   std::nullopt },
        PathCase { "context_meta_of_the_wrong_shape",
                   { { "DOCKER_CONTEXT", "desktop-linux" } },
                   { { desktopLinuxMeta, R"({"Endpoints":{"docker":"unix:///tmp/d.sock"}})" } },
                   std::nullopt },
        PathCase { "config_folder_variable",
                   { { "DOCKER_CONFIG", "~/elsewhere" } },
                   { { "elsewhere/config.json", R"({"currentContext":"desktop-linux"})" },
                     { "elsewhere/contexts/meta/fe9c6bd7a66301f49ca9b6a70b217107cd1284598bfc254700c989b916da791e/meta.json",
                       R"({"Endpoints":{"docker":{"Host":"unix:///tmp/e.sock"}}})" } },
                   "/tmp/e.sock" },
        PathCase { "config_that_is_not_json", {}, { { ".docker/config.json", "{ currentContext" } },
                   "/var/run/docker.sock" },
        PathCase { "current_context_of_the_wrong_kind", {}, { { ".docker/config.json", R"({"currentContext":7})" } },
                   "/var/run/docker.sock" }),
    [](const auto &info) { return std::string(info.param.name); });

// The exited container is listed first and the ids have 16 characters, so a correct result shows
// both sorting and shortening.
constexpr const char *listBody = R"([
  {"Id":"bbbbbbbbbbbbbbbb","Names":["/db"],"Image":"postgres","State":"exited","Status":"Exited (0) 1 minute ago",
   "Ports":[],"Labels":{"com.docker.compose.project":"shop"}},
  {"Id":"aaaaaaaaaaaaaaaa","Names":["/web"],"Image":"nginx","State":"running","Status":"Up 1 minute",
   "Ports":[{"IP":"0.0.0.0","PrivatePort":80,"PublicPort":8080,"Type":"tcp"}],"Labels":{}}
])";

std::vector<EngineContainer> listContainers()
{
    return {
        { "aaaaaaaaaaaa", "web", "nginx", State::running, "Up 1 minute", { { "localhost", 8080 } }, std::nullopt },
        { "bbbbbbbbbbbb", "db", "postgres", State::exited, "Exited (0) 1 minute ago", {}, "shop" },
    };
}

// Each header passed in must bring its own line end; the last "\r\n" here is the blank line that
// closes the head.
std::string head(const std::string &statusLine, const std::string &headers)
{
    return statusLine + "\r\n" + headers + "\r\n";
}

// Splits a reply so that it arrives over several writes, with breaks inside the head, a chunk size
// or the JSON. The last piece may be shorter: 12 characters in pieces of 5 give 5, 5 and 2.
std::vector<std::string> inPieces(const std::string &text, std::size_t size)
{
    std::vector<std::string> pieces;
    for (std::size_t start = 0; start < text.size(); start += size)
        pieces.push_back(text.substr(start, size));
    return pieces;
}

struct ReplyCase
{
    const char *name;
    FakeEngineServer::Behaviour behaviour;
    Kind expected;
    // Defaults to an empty list, which fits both a failed scan and a running engine without
    // containers.
    std::vector<EngineContainer> containers = {};
};

void PrintTo(const ReplyCase &c, std::ostream *out)
{
    *out << c.name;
}

class ContainerSocketReply : public testing::TestWithParam<ReplyCase>
{
};

// Long enough for any answer on loopback, short enough for the silent cases.
constexpr double replyTimeout = 0.5;

TEST_P(ContainerSocketReply, ReadsTheEnginesAnswer)
{
    const auto &c = GetParam();
    const FakeEngineServer server(test::testHome() / "engine.sock", c.behaviour);
    // Stops here if the server is not up, because a scan of a dead socket would fail for a reason
    // the case is not about.
    ASSERT_TRUE(server.isListening());
    const auto scan = ContainerSocketScan::scan(server.socket().string(), replyTimeout);
    EXPECT_EQ(scan.kind, c.expected);
    EXPECT_EQ(scan.containers, c.containers);
    // Exactly one request, even after a broken reply: a scan does not retry. This is an ASSERT
    // because front() on an empty list is undefined.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front(), ContainerSocket::request);
}

const std::string chunkedHead = head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n");

// The first usable Content-Length wins: of "x", 2 and 9 it is 2, so "garbage" is ignored. A
// negative length is unusable and the body runs until the connection closes. Chunked framing
// applies only when it is the last transfer coding, and then it beats a length of 100. With
// "chunked, gzip" the chunk sizes stay in the body, which is then not JSON. In the extension case,
// A is hexadecimal for 10: nine spaces and "]". A body without length or chunks on an open
// connection has no visible end, so it times out.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContainerSocketReply,
    testing::Values(
        ReplyCase { "plain_reply", { { FakeEngineServer::plainReply(200, listBody) } }, Kind::running, listContainers() },
        ReplyCase { "reply_in_small_pieces", { inPieces(FakeEngineServer::plainReply(200, listBody), 5) },
                    Kind::running, listContainers() },
        ReplyCase { "empty_list", { { FakeEngineServer::plainReply(200, "[]") } }, Kind::running },
        ReplyCase { "shorter_than_its_length", { { head("HTTP/1.1 200 OK", "Content-Length: 5\r\n") + "[]" } },
                    Kind::noAnswer },
        ReplyCase { "bytes_past_the_length_are_ignored",
                    { { head("HTTP/1.1 200 OK", "Content-Length: x\r\nContent-Length: 2\r\nContent-Length: 9\r\n") + "[]garbage" } },
                    Kind::running },
        ReplyCase { "negative_length_reads_until_close", { { head("HTTP/1.1 200 OK", "Content-Length: -2\r\n") + "[]" } },
                    Kind::running },
        ReplyCase { "until_close", { { head("HTTP/1.0 200 OK", "") + listBody } }, Kind::running, listContainers() },
        ReplyCase { "chunked_single", { { FakeEngineServer::chunkedReply("[]", 2) } }, Kind::running },
        ReplyCase { "chunked_many", { inPieces(FakeEngineServer::chunkedReply(listBody, 7), 11) }, Kind::running,
                    listContainers() },
        ReplyCase { "chunk_extension_and_uppercase_size",
                    { { chunkedHead + "1;name=value\r\n[\r\nA\r\n         ]\r\n0\r\n\r\n" } }, Kind::running },
        ReplyCase { "chunked_last_beats_length",
                    { { head("HTTP/1.1 200 OK", "content-length: 100\r\nTRANSFER-ENCODING:  gzip , chunked \r\n")
                        + "2\r\n[]\r\n0\r\n\r\n" } },
                    Kind::running },
        ReplyCase { "chunked_first_is_not_chunked",
                    { { head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked, gzip\r\n") + "2\r\n[]\r\n0\r\n\r\n" } },
                    Kind::noAnswer },
        ReplyCase { "chunk_without_its_line_end", { { chunkedHead + "2\r\n[]XX0\r\n\r\n" } }, Kind::noAnswer },
        ReplyCase { "chunk_size_past_every_limit", { { chunkedHead + "FFFFFFFFFFFFFFFF\r\n[]\r\n0\r\n\r\n" } },
                    Kind::noAnswer },
        ReplyCase { "no_content", { { head("HTTP/1.1 204 No Content", "") } }, Kind::noAnswer },
        ReplyCase { "not_modified", { { head("HTTP/1.1 304 Not Modified", "Content-Length: 2\r\n") } }, Kind::noAnswer },
        ReplyCase { "server_error", { { FakeEngineServer::plainReply(500, "[]") } }, Kind::noAnswer },
        ReplyCase { "http_2_status_line", { { head("HTTP/2 200", "Content-Length: 2\r\n") + "[]" } }, Kind::noAnswer },
        ReplyCase { "not_json", { { FakeEngineServer::plainReply(200, "<html>") } }, Kind::noAnswer },
        ReplyCase { "json_object", { { FakeEngineServer::plainReply(200, R"({"message":"page not found"})") } },
                    Kind::noAnswer },
        ReplyCase { "truncated_head", { { "HTTP/1.1 200 OK\r\nContent-Le" } }, Kind::noAnswer },
        ReplyCase { "closed_without_a_word", { {} }, Kind::noAnswer },
        // Complete replies end the read at once, without waiting for the engine to close.
        ReplyCase { "complete_on_an_open_connection", { { FakeEngineServer::plainReply(200, "[]") }, true, false },
                    Kind::running },
        ReplyCase { "complete_chunked_on_an_open_connection", { { FakeEngineServer::chunkedReply("[]", 1) }, true, false },
                    Kind::running },
        ReplyCase { "until_close_on_an_open_connection", { { head("HTTP/1.1 200 OK", "") + "[]" }, true, false },
                    Kind::noAnswer },
        ReplyCase { "accepts_and_never_answers", { {}, false }, Kind::noAnswer }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ContainerSocketExchange, TakesRepliesUpToTheSizeLimit)
{
    using Exchange = ContainerSocket::Exchange;
    // A reply of exactly the limit must pass, and one byte more must fail.
    for (const std::size_t extra : { 0, 1 }) {
        // Only measures the head. Its length field has eight digits like the real one, so both
        // heads are 45 bytes and the body can be sized to make the whole reply hit the limit.
        const std::string start = "HTTP/1.1 200 OK\r\nContent-Length: 16777190\r\n\r\n";
        const std::size_t length = ContainerSocket::maximumReplySize - start.size() + extra;
        // With another number of digits the real head would differ in size from the measured one,
        // and the total would miss the limit.
        ASSERT_EQ(std::to_string(length).size(), 8u);
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
        reply.append(length, 'x');
        ASSERT_EQ(reply.size(), ContainerSocket::maximumReplySize + extra);
        const FakeEngineServer server(test::testHome() / "big.sock", { { std::move(reply) } });
        const auto exchange = ContainerSocket::exchange(server.socket().string(), 10);
        EXPECT_EQ(exchange.kind, extra == 0 ? Exchange::Kind::reply : Exchange::Kind::failed) << extra;
        // A failed exchange returns no bytes at all, not the part read so far.
        EXPECT_EQ(exchange.bytes.size(), extra == 0 ? ContainerSocket::maximumReplySize : 0) << extra;
    }
}

TEST(ContainerSocketScan, TellsAMissingEngineFromAStoppedOne)
{
    // The last argument of scan() answers whether an engine is installed. It matters when there is
    // no socket to connect to, where it separates stopped from notInstalled.
    const auto installed = [] { return true; };
    const auto missing = [] { return false; };
    const std::string nowhere = (test::testHome() / "nothing.sock").string();
    EXPECT_EQ(ContainerSocketScan::scan(nowhere, 1, installed).kind, Kind::stopped);
    EXPECT_EQ(ContainerSocketScan::scan(nowhere, 1, missing).kind, Kind::notInstalled);
    // No configured path is treated like a path where nothing exists.
    EXPECT_EQ(ContainerSocketScan::scan(std::nullopt, 1, installed).kind, Kind::stopped);
    EXPECT_EQ(ContainerSocketScan::scan(std::nullopt, 1, missing).kind, Kind::notInstalled);
}

TEST(ContainerSocketScan, AFileNobodyListensAtReadsAsStopped)
{
    const auto stale = test::testHome() / "stale.sock";
    {
        // Bound and closed without listening: the socket file an engine leaves when it quits.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // snprintf keeps the path inside sun_path and always ends it with a null byte.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stale.c_str());
        // bind creates the socket file and close does not remove it, which leaves the stale file
        // this test needs.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
    }
    const auto plain = test::testHome() / "plain-file";
    std::ofstream(plain) << "not a socket";
    // The installed check says no, yet the result is stopped: a file at the socket's path already
    // counts as a sign of an engine. On Linux, connecting is refused for the stale socket and the
    // plain file alike.
    EXPECT_EQ(ContainerSocketScan::scan(stale.string(), 1, [] { return false; }).kind, Kind::stopped);
    EXPECT_EQ(ContainerSocketScan::scan(plain.string(), 1, [] { return false; }).kind, Kind::stopped);
}

TEST(ContainerSocketScan, LongestSocketPathThatFitsTheAddress)
{
    // One byte of sun_path is kept for the ending null, so with the 108 bytes Linux has, the
    // longest path is 107.
    const std::size_t longest = sizeof(sockaddr_un::sun_path) - 1;
    const std::string folder = test::testHome().string() + "/";
    // Leaves room for a file name of at least two characters; otherwise the subtractions below
    // could wrap around, as they are unsigned.
    if (folder.size() + 2 > longest)
        GTEST_SKIP() << "the temporary folder's path is too long for a socket path test";
    const std::string fits = folder + std::string(longest - folder.size(), 's');
    const std::string tooLong = folder + std::string(longest + 1 - folder.size(), 't');
    ASSERT_EQ(fits.size(), longest);
    const FakeEngineServer server(fits, { { FakeEngineServer::plainReply(200, "[]") } });
    ASSERT_TRUE(server.isListening());
    // The file really exists, so the noAnswer below comes from a path that does not fit the
    // address and not from a missing file.
    std::ofstream(tooLong) << "";
    EXPECT_EQ(ContainerSocketScan::scan(fits, 1).kind, Kind::running);
    EXPECT_EQ(ContainerSocketScan::scan(tooLong, 1).kind, Kind::noAnswer);
}

TEST(ContainerSocketScan, ReadsTheConfiguredSocket)
{
    const FakeEngineServer server(test::testHome() / "configured.sock", { { FakeEngineServer::plainReply(200, listBody) } });
    auto variables = noDockerVariables;
    variables["DOCKER_HOST"] = "unix://" + server.socket().string();
    // Must stay alive until the scan below, which gets no path and looks DOCKER_HOST up itself.
    const ScopedEnvironment environment(variables);
    EXPECT_EQ(ContainerSocketScan::scan(1), ContainerSocketScan::running(listContainers()));
}

// A listening socket only its owner may open, as the engine's socket is to users outside its group.
TEST(ContainerSocketScan, ASocketTheUserMayNotOpenGivesNoAnswer)
{
    // Placed in the system's temporary folder and not the test home, because the child below,
    // running as nobody, must be able to reach the socket. The process id keeps parallel runs
    // apart.
    const auto folder = std::filesystem::temp_directory_path() / ("tarnwick-engine-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Others may enter the folder, so a refusal can only come from the mode of the socket file.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read
                                             | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
                                             | std::filesystem::perms::others_exec);
    const std::string path = (folder / "engine.sock").string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // The socket really listens; without this the connection would be refused as with a stale file
    // and read as stopped.
    ASSERT_EQ(::listen(fd, 4), 0);
    ::chmod(path.c_str(), 0600);

    // No scan result has this value, so the final check fails if the child dies without reporting.
    int kind = -1;
    // An ordinary user owns this socket and could open it with mode 0600, so the mode is reduced
    // to 0 to shut out the owner too.
    if (::geteuid() != 0) {
        ::chmod(path.c_str(), 0);
        kind = static_cast<int>(ContainerSocketScan::scan(path, 5, [] { return true; }).kind);
    } else {
        // Root opens every socket: ask from a child that has given up root for nobody.
        const pid_t child = ::fork();
        if (child == 0) {
            // Groups are dropped before the user id, since after setuid the process no longer has
            // the right to change them. The child leaves through _exit so that it runs none of the
            // parent's test cleanup, and its exit code carries the scan kind, with 99 meaning that
            // root could not be given up.
            const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
            ::_exit(dropped ? static_cast<int>(ContainerSocketScan::scan(path, 5, [] { return true; }).kind) : 99);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Only a normal exit has a usable code; a child ended by a signal counts as -1.
        kind = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(fd);
    // Cleaned up before the skip, because GTEST_SKIP returns from the test.
    std::filesystem::remove_all(folder);
    if (kind == 99)
        GTEST_SKIP() << "running as root and cannot switch to the user nobody to be refused";
    EXPECT_EQ(kind, static_cast<int>(Kind::noAnswer));
}

TEST(ContainerSocketExchange, ParsesReplyHeads)
{
    using Framing = ContainerSocket::BodyFraming;
    using Head = ContainerSocket::ReplyHead;
    struct Case
    {
        std::string bytes;
        std::optional<Head> expected; // the body starts after the head's last four bytes
    };
    // For rows whose bytes are a head and nothing more, so that the body starts where the bytes
    // end.
    const auto ending = [](const std::string &bytes, int status, Framing framing) {
        return Head { status, framing, bytes.size() };
    };
    const std::string lengthOf12 = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n";
    const std::string spaced = "HTTP/1.0   404   Not Found\r\n\r\n";
    // A 1xx status has no body, so the stated length of 9 is replaced by 0.
    const std::string informational = "HTTP/1.1 101 Switching\r\nContent-Length: 9\r\n\r\n";
    // A header line without a colon is passed over, and a plus sign before the number is accepted.
    const std::string signedLength = "HTTP/1.1 200 OK\r\nno colon here\r\nContent-Length: +3\r\n\r\n";
    // Twenty nines overflow a 64-bit number. The header then counts as unusable and the body runs
    // until the connection closes.
    const std::string hugeLength = "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n";
    // In the second row the head has 12 characters and two line ends, so the body starts at 16.
    // The rows without a value lack the blank line, carry another protocol or version, or have a
    // status that is not exactly three digits.
    const std::vector<Case> cases {
        { lengthOf12, ending(lengthOf12, 200, { Framing::Kind::length, 12 }) },
        { "HTTP/1.1 200\r\n\r\nbody", Head { 200, { Framing::Kind::untilClose, 0 }, 16 } },
        { spaced, ending(spaced, 404, { Framing::Kind::untilClose, 0 }) },
        { informational, ending(informational, 101, { Framing::Kind::length, 0 }) },
        { signedLength, ending(signedLength, 200, { Framing::Kind::length, 3 }) },
        { hugeLength, ending(hugeLength, 200, { Framing::Kind::untilClose, 0 }) },
        { "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n", std::nullopt },
        { "HTTP/2 200\r\n\r\n", std::nullopt },
        { "HTTP/1.1 2000 OK\r\n\r\n", std::nullopt },
        { "HTTP/1.1 2x0 OK\r\n\r\n", std::nullopt },
        { "HTTP/1.1\r\n\r\n", std::nullopt },
        { "SPDY/1.1 200 OK\r\n\r\n", std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ContainerSocket::parseResponse(c.bytes), c.expected) << c.bytes;
}

TEST(ContainerSocketExchange, DecodesChunks)
{
    struct Case
    {
        std::string bytes;
        std::optional<std::string> expected;
    };
    // Sizes are hexadecimal and may have spaces, a plus sign, leading zeros or an extension after
    // ";". The data must be followed directly by a line end, and a chunk of size 0 must close the
    // list, though the blank line after it may be missing. FFFFFFFFFFFFFFFF and FFFFFFFFFFFFFFFE
    // guard the bounds check: adding the 2 bytes of the line end in 64 bits would wrap to 1 and 0
    // and look as if the chunk fitted.
    const std::vector<Case> cases {
        { "2\r\n[]\r\n0\r\n\r\n", "[]" },
        { "3\r\nabc\r\n2\r\nde\r\n0\r\ntrailer: x\r\n\r\n", "abcde" },
        { " 3 ;x=y\r\nabc\r\n0\r\n", "abc" },
        { "+3\r\nabc\r\n0\r\n", "abc" },
        { "0\r\n", "" },
        { "-1\r\nabc\r\n0\r\n", std::nullopt },
        { "\r\nabc\r\n0\r\n", std::nullopt },
        { ";ext\r\nabc\r\n0\r\n", std::nullopt },
        { "g\r\nabc\r\n0\r\n", std::nullopt },
        { "3\r\nabc", std::nullopt },
        { "3\r\nabc\r\n", std::nullopt },
        { "3\r\nab", std::nullopt },
        { "2\r\nabc\r\n0\r\n", std::nullopt },
        { "FFFFFFFFFFFFFFFF\r\nab\r\n0\r\n", std::nullopt },
        { "FFFFFFFFFFFFFFFE\r\nab\r\n0\r\n", std::nullopt },
        { "7FFFFFFFFFFFFFFF\r\nab\r\n0\r\n", std::nullopt },
        { "1000001\r\nab\r\n0\r\n", std::nullopt },
        { "10000000000000000000000\r\nab\r\n0\r\n", std::nullopt },
        { "00000000000000000000003\r\nabc\r\n0\r\n", "abc" },
        { "", std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ContainerSocket::decodeChunked(c.bytes), c.expected) << c.bytes;
}

TEST(ContainerSocketExchange, KnowsWhenAReplyIsComplete)
{
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Decides whether reading can stop before the connection closes, so a reply with neither
    // length nor chunks is never complete. In the row with size 5 the chunk swallows "[]\r\n0" and
    // the next line end closes it; only an empty size line remains, so the final chunk has not
    // been seen.
    const std::vector<std::pair<std::string, bool>> cases {
        { "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[", false },
        { "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]", true },
        { "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]extra", true },
        { "HTTP/1.1 204 No Content\r\n\r\n", true },
        { "HTTP/1.1 200 OK\r\n\r\n[]", false },
        { chunked + "2\r\n[]\r\n", false },
        { chunked + "2\r\n[]\r\n0\r\n\r\n", true },
        { chunked + "5\r\n[]\r\n0\r\n\r\n", false },
        { "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", false },
    };
    for (const auto &[bytes, complete] : cases)
        EXPECT_EQ(ContainerSocket::isComplete(bytes), complete) << bytes;
}

TEST(ContainerSocketExchange, BodiesByTheirFraming)
{
    using Body = ContainerSocket::ReplyBody;
    EXPECT_EQ(ContainerSocket::replyBody("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]xx"), (Body { 200, "[]" }));
    // Three bytes were promised and two came, so the body is refused rather than returned short.
    EXPECT_EQ(ContainerSocket::replyBody("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n[]"), std::nullopt);
    // A 204 has no body by definition; the stated length and the bytes after the head are both
    // ignored.
    EXPECT_EQ(ContainerSocket::replyBody("HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\nabc"), (Body { 204, "" }));
    // An error status still yields its body, so judging the status is left to the caller.
    EXPECT_EQ(ContainerSocket::replyBody("HTTP/1.1 404 Not Found\r\n\r\nmissing"), (Body { 404, "missing" }));
    EXPECT_EQ(ContainerSocket::replyBody("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n"),
              std::nullopt);
    EXPECT_EQ(ContainerSocket::replyBody("no head"), std::nullopt);
}

TEST(ContainerSocketExchange, DecodesTheEnginesContainerList)
{
    std::ifstream file(std::string(TARNWICK_FIXTURES_DIR) + "/containers/engine-containers.json");
    // The extra parentheses around the first argument are needed; without them the line would
    // declare a function.
    const std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<EngineContainer> expected {
        { "a1b2c3d4e5f6", "shop-web-1", "nginx:latest", State::running, "Up 2 hours (unhealthy)",
          { { "192.168.1.5", 3000 }, { "localhost", 3000 }, { "localhost", 8080 } }, "shop" },
        { "001122334455", "worker", "busybox", State::paused, "Up 1 day (Paused)", {}, std::nullopt },
        { "c0ffee00c0ff", "db", "postgres:16.2", State::created, "Created", {}, std::nullopt },
        { "77aa88bb99cc", "77aa88bb99cc", "redis:7-alpine", State::exited, "Exited (0) 2 days ago", {}, std::nullopt },
    };
    EXPECT_EQ(ContainerSocket::parseContainers(body), expected);
    // An empty array is a valid answer with no containers; an object or broken JSON gives no
    // value.
    EXPECT_EQ(ContainerSocket::parseContainers("[]"), std::vector<EngineContainer> {});
    EXPECT_EQ(ContainerSocket::parseContainers("{}"), std::nullopt);
    EXPECT_EQ(ContainerSocket::parseContainers("[1,"), std::nullopt);
}

TEST(ContainerSocketExchange, NamesAndPortsOfOneContainer)
{
    // value() throws if the list is refused, so a row that does not parse fails the test instead
    // of passing unnoticed.
    const auto parse = [](const std::string &json) {
        return ContainerSocket::parseContainers("[" + json + "]").value();
    };
    // Only one leading slash is removed.
    EXPECT_EQ(parse(R"({"Id":"abc","Names":["//double"]})").at(0).name, "/double");
    EXPECT_EQ(parse(R"({"Id":"abc","Names":["first","/second"]})").at(0).name, "first");
    // A name that is not a string is passed over, and the id takes its place.
    EXPECT_EQ(parse(R"({"Id":"abc","Names":[7]})").at(0).name, "abc");
    // An unfamiliar State falls back to the status text. The raw string uses the delimiter j
    // because the JSON contains a parenthesis followed by a quote, which would end a plain one.
    EXPECT_EQ(parse(R"j({"Id":"abc","State":"weird","Status":"Exited (1)"})j").at(0).state, State::exited);
    EXPECT_EQ(parse(R"({"Id":"abc","State":7,"Status":"Up 2 seconds"})").at(0).state, State::running);
    // A State that can be read wins over the status, and its capital letter does no harm here,
    // although stateFromString itself refuses "Running".
    EXPECT_EQ(parse(R"({"Id":"abc","State":"Dead","Status":"Up 2 seconds"})").at(0).state, State::dead);
    const auto ports = parse(R"({"Id":"abc","Ports":[
        {"IP":"10.0.0.9","PublicPort":9000,"Type":"tcp"},
        {"IP":"0.0.0.0","PublicPort":9000,"Type":"tcp"},
        {"IP":"::","PublicPort":9000,"Type":"tcp"},
        {"IP":"0.0.0.0","PublicPort":0,"Type":"tcp"},
        {"IP":"0.0.0.0","PublicPort":"80","Type":"tcp"},
        {"IP":"0.0.0.0","PublicPort":53,"Type":"sctp"},
        {"IP":"0.0.0.0","PublicPort":22,"Type":"tcp"}]})").at(0).ports;
    EXPECT_EQ(ports, (std::vector<ContainerPortMapping> { { "localhost", 22 }, { "10.0.0.9", 9000 }, { "localhost", 9000 } }));
}

} // namespace
