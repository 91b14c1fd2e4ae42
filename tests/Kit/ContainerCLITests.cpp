/*
 * Checks how the docker tool's output becomes containers and how its failures become scan results
 * and messages. The parsing tests feed text straight to the list, port and label readers. The
 * others write a shell script in place of docker and run scans and actions through it, so that
 * exit codes, signals, hangs and arguments are real. A scan first needs a tool, then knocks at the
 * socket if one is known, and only then runs the list command. The script records each run, which
 * lets a test prove that the tool was not started.
 */
#include <Support/TestEnvironment.h>

#include <TarnwickKit/Developer/ContainerCLI.h>

#include <gtest/gtest.h>

#include <fstream>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

using State = EngineContainer::State;
using Ports = std::vector<ContainerPortMapping>;

// A file that is missing or cannot be opened reads as an empty string, so a lost fixture shows up
// as a failed comparison.
std::string readText(const std::filesystem::path &file)
{
    std::ifstream stream(file);
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

// Short limits, so that a tool that hangs costs a fraction of a second.
ContainerEngine::Limits quickLimits()
{
    // A start may take 0.2 s and a stop 2 s; the actions that sleep for 0.5 s below depend on
    // lying between the two.
    ContainerEngine::Limits limits;
    limits.list = 0.2;
    limits.start = 0.2;
    limits.stopOrRestart = 2;
    limits.grace = { 0.2, 0.2 };
    return limits;
}

// A docker tool of the test's own: it notes its arguments and environment, then runs `body`.
class FakeDocker : public testing::Test
{
protected:
    // Each call replaces the script at the same path, so make a new tool only once the last one
    // has been run. The body goes in as shell text without quoting, and as it comes last its exit
    // status is the tool's.
    std::string makeTool(const std::string &body)
    {
        const auto tool = home / "bin/docker";
        std::filesystem::create_directories(tool.parent_path());
        // The records are written before the body runs, so they exist even if it fails or hangs.
        // Arguments go one to a line: "ps" and "--all" give "ps\n--all\n". The temporary stream
        // closes at the end of the statement, so the script is complete before anyone runs it.
        std::ofstream(tool) << "#!/bin/sh\n"
                            << "printf '%s\\n' \"$@\" > '" << argumentsFile.string() << "'\n"
                            << "printf '%s,%s' \"$DOCKER_CLI_HINTS\" \"$DOCKER_CLI_HOOKS\" > '"
                            << environmentFile.string() << "'\n"
                            << body << "\n";
        // Without the execute bit the script could not be started at all.
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
        return tool.string();
    }

    // The record stays until the next run replaces it, so this tells whether any tool has run so
    // far in the test, not whether the latest one has.
    bool toolRan() const { return std::filesystem::exists(argumentsFile); }

    // A socket that accepts connections (they wait in its backlog).
    std::string listeningSocket()
    {
        const auto path = (home / "engine.sock").string();
        // The descriptor stays open until TearDown, since closing it would make the socket refuse
        // connections. There is room for one, so call this once in a test.
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The path has to fit sun_path with its closing zero; snprintf would cut a longer one and
        // the socket would get another name.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 4);
        return path;
    }

    // The socket file of an engine that has quit: nobody listens at it.
    std::string staleSocket()
    {
        // Binding creates the socket file and closing does not remove it. The file therefore
        // exists, but a connection to it is refused.
        const auto path = (home / "stale.sock").string();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::close(fd);
        return path;
    }

    void TearDown() override
    {
        // Still -1 in tests that never asked for a listening socket.
        if (m_listener >= 0)
            ::close(m_listener);
    }

    // Must stay above the two paths below, which are built from it; members are initialised in the
    // order they are declared.
    const std::filesystem::path home = test::testHome();
    const std::filesystem::path argumentsFile = home / "docker-arguments";
    const std::filesystem::path environmentFile = home / "docker-environment";

private:
    int m_listener = -1;
};

std::string fixtureLines()
{
    return readText(std::string(TARNWICK_FIXTURES_DIR) + "/containers/ps-lines.jsonl");
}

// What the fixture file must parse to, so the two have to change together. Order counts, because
// the lists are compared element by element.
std::vector<EngineContainer> fixtureContainers()
{
    return {
        { "3f4e8c2a91b7", "shop-db-1", "postgres:16.2", State::running, "Up 2 hours (healthy)",
          { { "localhost", 5432 } }, "shop" },
        { "a1b2c3d4e5f6", "shop-web-1", "nginx:latest", State::running, "Up 2 hours (unhealthy)",
          { { "localhost", 8080 }, { "localhost", 8081 } }, "shop" },
        { "77aa88bb99cc", "cache", "redis:7-alpine", State::exited, "Exited (0) 2 days ago",
          { { "192.168.1.5", 6379 } }, std::nullopt },
        { "001122334455", "001122334455",
          "sha256:9e3f1c2b4a5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f7", State::paused,
          "Up 1 day (Paused)", {}, std::nullopt },
    };
}

TEST(ContainerCLIList, ReadsTheToolsJsonLinesInOutputOrder)
{
    EXPECT_EQ(ContainerEngine::parseList(fixtureLines()), fixtureContainers());
    // No output and blank lines mean no containers; they are not an error.
    EXPECT_TRUE(ContainerEngine::parseList("").empty());
    EXPECT_TRUE(ContainerEngine::parseList("\n\n").empty());
}

TEST(ContainerCLIList, OneLine)
{
    const auto line = [](const std::string &json) { return EngineContainer::fromListLine(json); };
    // The first name that is not empty wins, so ",web,api" gives "web". With no usable name, the
    // first 12 characters of the identifier stand in: "0123456789abcdef" becomes "0123456789ab",
    // and the shorter "abc" stays whole.
    EXPECT_EQ(line(R"({"ID":"abc","Names":",web,api"})")->name, "web");
    EXPECT_EQ(line(R"({"ID":"0123456789abcdef","Names":",,"})")->name, "0123456789ab");
    EXPECT_EQ(line(R"({"ID":"0123456789abcdef"})")->name, "0123456789ab");
    // A value of the wrong type counts as missing and does not spoil the line.
    EXPECT_EQ(line(R"({"ID":"abc","Names":7})")->name, "abc");
    EXPECT_EQ(line(R"({"ID":"abc","State":"Running"})")->state, State::running);
    // An empty or missing state is worked out from the status text. The raw string needs its own
    // delimiter here, because the text holds a bracket followed by a quote, which would end a
    // plain one.
    EXPECT_EQ(line(R"j({"ID":"abc","State":"","Status":"Up 2 minutes (Paused)"})j")->state, State::paused);
    EXPECT_EQ(line(R"j({"ID":"abc","Status":"Exited (2) 1 hour ago"})j")->state, State::exited);
    EXPECT_EQ(line(R"({"ID":"abc","Labels":"com.docker.compose.project="})")->project, std::nullopt);
    // Ports that cannot be read are dropped, but the container itself is kept.
    EXPECT_EQ(line(R"({"ID":"abc","Ports":"garbage, ->, x:y->z"})")->ports, Ports {});
    // The identifier is the one field a line cannot do without: if it is empty, not a string or
    // absent, there is no container. The same goes for JSON that is not an object, or not
    // complete.
    EXPECT_FALSE(line(R"({"ID":""})"));
    EXPECT_FALSE(line(R"({"ID":12})"));
    EXPECT_FALSE(line(R"({"Names":"web"})"));
    EXPECT_FALSE(line(R"(["ID","abc"])"));
    EXPECT_FALSE(line("\"abc\""));
    EXPECT_FALSE(line("{"));
}

TEST(ContainerCLIList, PublishedPortsText)
{
    // Wildcard and loopback addresses become localhost, so the IPv4 and IPv6 entries for 8080 fall
    // together into one. Ports that are not published, or not TCP, are left out. A range is
    // spelled out up to eight ports: 9000-9100 stops at 9007. A backward range such as 6000-5990
    // keeps only its first port, and one with an unreadable start, x-8080, keeps 8080. An entry
    // without a host address gives nothing.
    const std::vector<std::pair<std::string, Ports>> cases {
        { "0.0.0.0:8080->80/tcp, :::8080->80/tcp", { { "localhost", 8080 } } },
        { "192.168.1.5:3000->3000/tcp", { { "192.168.1.5", 3000 } } },
        { "80/tcp, 0.0.0.0:53->53/udp, 0.0.0.0:9->9/sctp", {} },
        { "[::]:5432->5432/tcp", { { "localhost", 5432 } } },
        { "0.0.0.0:3000-3001->3000-3001/tcp, :::3000-3001->3000-3001/tcp",
          { { "localhost", 3000 }, { "localhost", 3001 } } },
        { "0.0.0.0:7000-7003->7000-7003/tcp",
          { { "localhost", 7000 }, { "localhost", 7001 }, { "localhost", 7002 }, { "localhost", 7003 } } },
        { "0.0.0.0:9000-9100->9000-9100/tcp",
          { { "localhost", 9000 }, { "localhost", 9001 }, { "localhost", 9002 }, { "localhost", 9003 },
            { "localhost", 9004 }, { "localhost", 9005 }, { "localhost", 9006 }, { "localhost", 9007 } } },
        { "0.0.0.0:6000-5990->80/tcp", { { "localhost", 6000 } } },
        { "127.0.0.1:5000->5000/tcp,\tdb.local:6000->6000/tcp", { { "localhost", 5000 }, { "db.local", 6000 } } },
        { "0.0.0.0:x-8080->80/tcp", { { "localhost", 8080 } } },
        { "0.0.0.0:abc->80/tcp, 8080->80/tcp", {} },
        { "", {} },
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(ContainerPortMapping::fromPortsText(text), expected) << text;
}

TEST(ContainerCLIList, LabelValues)
{
    // The key must match as a whole, from the start of a label up to its equals sign. "xcom…" and
    // "….working_dir" therefore do not count, and a near match does not end the search for the
    // real one. An empty value is reported as none.
    const std::string key = "com.docker.compose.project";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases {
        { "a=1,com.docker.compose.project=shop,b=2", "shop" },
        { "com.docker.compose.project=shop", "shop" },
        { "xcom.docker.compose.project=x", std::nullopt },
        { "xcom.docker.compose.project=x,com.docker.compose.project=y", "y" },
        { "com.docker.compose.project=,b=2", std::nullopt },
        { "com.docker.compose.project.working_dir=/srv", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto &[labels, expected] : cases)
        EXPECT_EQ(EngineContainer::labelValue(key, labels), expected) << labels;
}

TEST(ContainerCLIEngine, KindOfTheInstalledTool)
{
    const auto home = test::testHome();
    const auto bundled = home / "Applications/OrbStack.app/Contents/MacOS/xbin/docker";
    std::filesystem::create_directories(bundled.parent_path());
    std::ofstream(bundled) << "";
    const auto linked = home / "usr-local-bin/docker";
    std::filesystem::create_directories(linked.parent_path());
    // The link's own path says nothing about the engine, so the first case passes only if the link
    // is followed to its target.
    std::filesystem::create_symlink(bundled, linked);

    struct Case
    {
        std::string cli;
        std::optional<std::string> socket;
        ContainerEngineKind expected;
    };
    // Either the tool's path or the socket can give the engine away. /var/run/docker.sock decides
    // nothing by itself: beside a tool inside Docker.app the answer is dockerDesktop, beside
    // /usr/bin/docker it is other.
    const std::vector<Case> cases {
        { linked.string(), std::nullopt, ContainerEngineKind::orbStack },
        { "/home/u/.orbstack/bin/docker", std::nullopt, ContainerEngineKind::orbStack },
        { "/usr/bin/docker", "/home/u/.orbstack/run/docker.sock", ContainerEngineKind::orbStack },
        { "/Applications/Docker.app/Contents/Resources/bin/docker", "/var/run/docker.sock",
          ContainerEngineKind::dockerDesktop },
        { "/usr/bin/docker", std::nullopt, ContainerEngineKind::other },
        { "/usr/bin/docker", "/home/u/.docker/run/docker.sock", ContainerEngineKind::dockerDesktop },
        { "/usr/bin/docker", "/var/run/docker.sock", ContainerEngineKind::other },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ContainerEngine::detectKind(c.cli, c.socket), c.expected) << c.cli;
}

TEST_F(FakeDocker, SocketKnock)
{
    EXPECT_FALSE(ContainerEngine::socketMightAnswer((home / "missing.sock").string()));
    std::ofstream(home / "plain-file") << "";
    // Here a parent of the path is a plain file, so the lookup fails in another way than for a
    // missing file.
    EXPECT_FALSE(ContainerEngine::socketMightAnswer((home / "plain-file/x.sock").string()));
    EXPECT_FALSE(ContainerEngine::socketMightAnswer(staleSocket()));
    EXPECT_TRUE(ContainerEngine::socketMightAnswer(listeningSocket()));
    // One character for the slash and as many more as sun_path holds make a path too long to
    // connect to. As the knock cannot be tried, the answer is "might", which leaves the decision
    // to the tool.
    EXPECT_TRUE(ContainerEngine::socketMightAnswer("/" + std::string(sizeof(sockaddr_un::sun_path), 'x')));
}

TEST_F(FakeDocker, ScanWithoutAToolTouchesNothing)
{
    // The socket does answer here, so only the missing tool can lead to this result.
    EXPECT_EQ(ContainerEngine::scan(std::nullopt, listeningSocket(), quickLimits()), ContainerEngineScan::notInstalled());
}

TEST_F(FakeDocker, ADeadSocketSparesTheToolRun)
{
    // This tool would succeed and make the scan "running", so "stopped" can only come from the
    // socket.
    const auto tool = makeTool("exit 0");
    EXPECT_EQ(ContainerEngine::scan(tool, (home / "missing.sock").string(), quickLimits()),
              ContainerEngineScan::stopped(tool, ContainerEngineKind::other));
    EXPECT_EQ(ContainerEngine::scan(tool, staleSocket(), quickLimits()),
              ContainerEngineScan::stopped(tool, ContainerEngineKind::other));
    EXPECT_FALSE(toolRan());
}

TEST_F(FakeDocker, ListsThroughTheTool)
{
    // The lines go through a file and cat, which spares quoting JSON inside the shell script.
    const auto lines = home / "lines.jsonl";
    std::ofstream(lines) << fixtureLines();
    const auto tool = makeTool("cat '" + lines.string() + "'");
    EXPECT_EQ(ContainerEngine::scan(tool, listeningSocket(), quickLimits()),
              ContainerEngineScan::running(tool, ContainerEngineKind::other, fixtureContainers()));
    // Pins the exact command line. The format stands on one line because it is passed as one
    // argument in spite of its space.
    EXPECT_EQ(readText(argumentsFile), "ps\n--all\n--size=false\n--format\n{{json .}}\n");
    EXPECT_EQ(readText(environmentFile), "false,false");
}

TEST_F(FakeDocker, ScanOutcomesOfTheListCommand)
{
    struct Case
    {
        const char *name;
        std::string body;
        ContainerEngineScan::Kind expected;
    };
    // Success without output is a running engine with no containers. A failing exit code and a
    // death by signal both count as stopped, while outlasting the list limit of 0.2 s is told
    // apart as noAnswer.
    const std::vector<Case> cases {
        { "prints nothing", "exit 0", ContainerEngineScan::Kind::running },
        { "fails", "echo 'Cannot connect to the Docker daemon' >&2; exit 1", ContainerEngineScan::Kind::stopped },
        { "is killed", "kill -KILL $$", ContainerEngineScan::Kind::stopped },
        { "hangs", "sleep 30", ContainerEngineScan::Kind::noAnswer },
    };
    for (const auto &c : cases) {
        const auto tool = makeTool(c.body);
        // No socket known: the tool decides.
        const auto scan = ContainerEngine::scan(tool, std::nullopt, quickLimits());
        EXPECT_EQ(scan.kind, c.expected) << c.name;
        EXPECT_TRUE(scan.containers.empty()) << c.name;
    }
    // The file exists but has no execute bit. A tool that cannot be started gives stopped, not
    // notInstalled.
    const auto notExecutable = home / "docker-data";
    std::ofstream(notExecutable) << "";
    EXPECT_EQ(ContainerEngine::scan(notExecutable.string(), std::nullopt, quickLimits()),
              ContainerEngineScan::stopped(notExecutable.string(), ContainerEngineKind::other));
}

TEST_F(FakeDocker, ActionsRefuseAnythingButAHexIdentifier)
{
    const auto tool = makeTool("exit 0");
    // A container's name is refused as well, not just broken text. "--help" would reach docker as
    // an option, "１２３" is made of full-width digits rather than ASCII ones, and "abcg" goes one
    // letter past the hex range.
    for (const std::string identifier : { "", "abc-123", "shop-web-1", "abc 123", "--help", "１２３", "abcg" })
        EXPECT_EQ(ContainerEngine::runAction(EngineContainerAction::stop, identifier, tool, quickLimits()),
                  "Docker doesn’t know this container")
            << identifier;
    EXPECT_FALSE(toolRan());
    EXPECT_TRUE(ContainerEngine::isContainerIdentifier("0123456789abcdefABCDEF"));
}

TEST_F(FakeDocker, ActionOutcomes)
{
    struct Case
    {
        const char *name;
        EngineContainerAction action;
        std::string body;
        std::optional<std::string> expected;
    };
    // No value means success, while an empty string means a failure that printed nothing, so the
    // two must not be mixed up. Error output is handed on as it came, line end included. The same
    // sleep of 0.5 s is too long for a start, limited to 0.2 s, but fine for a stop, which has 2
    // s.
    const std::vector<Case> cases {
        { "succeeds", EngineContainerAction::restart, "exit 0", std::nullopt },
        { "says why it failed", EngineContainerAction::start,
          "echo 'Error response from daemon: No such container: abc123' >&2; exit 1",
          "Error response from daemon: No such container: abc123\n" },
        { "fails silently", EngineContainerAction::stop, "exit 1", "" },
        { "a slow start runs out of time", EngineContainerAction::start, "sleep 0.5", "Docker didn’t answer in time" },
        { "a slow stop has longer", EngineContainerAction::stop, "sleep 0.5", std::nullopt },
    };
    for (const auto &c : cases) {
        const auto tool = makeTool(c.body);
        EXPECT_EQ(ContainerEngine::runAction(c.action, "abc123", tool, quickLimits()), c.expected) << c.name;
        // Holds for the start that ran out of time too, as the script notes its arguments before
        // it sleeps.
        EXPECT_EQ(readText(argumentsFile), std::string(toString(c.action)) + "\nabc123\n") << c.name;
    }
    // A tool that is not there never runs, so it gets a message of its own instead of error
    // output.
    EXPECT_EQ(ContainerEngine::runAction(EngineContainerAction::start, "abc123", (home / "none").string(), quickLimits()),
              "The docker tool couldn’t be run");
}

TEST(ContainerCLIEngine, EnvironmentSilencesTheToolsHintsAndHooks)
{
    const auto &environment = ContainerEngine::environment();
    EXPECT_EQ(environment.at("DOCKER_CLI_HINTS"), "false");
    EXPECT_EQ(environment.at("DOCKER_CLI_HOOKS"), "false");
    EXPECT_NE(environment.at("PATH").find("/usr/local/bin"), std::string::npos);
    // Compares addresses: both calls must return the same object, not an equal copy.
    EXPECT_EQ(&environment, &ContainerEngine::environment());
}

} // namespace
