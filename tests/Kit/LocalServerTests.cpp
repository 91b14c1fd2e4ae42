/*
 * Checks how listening sockets and process facts become the list of local servers a developer
 * started. The first part runs on made-up data: listeners and a counting fake inspector go into
 * LocalServerScan::servers, and the rule functions for debugger ports, script names, services and
 * titles are tried one at a time. The middle part builds folder trees and a pretend proc tree
 * under the test home to check project names and the quick scan. The last part starts real python3
 * and node processes, polls until their port shows up among the raw listeners, and then compares
 * the filtered result. Live tests skip themselves when the program they need is not installed.
 */
#include "ListeningSocketsFixture.h"

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickKit/Developer/LocalServer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that a child runs
// with the test's own environment.
extern char **environ;

using namespace tarnwick;

namespace {

using Servers = std::vector<LocalServer>;
using Arguments = std::vector<std::string>;

// What a process is, as a test's inspector tells it, and how often it was asked.
struct Inspected
{
    // No value stands for a process whose path could not be read, which the filter has to
    // tolerate.
    std::optional<std::string> path;
    Arguments arguments;
    std::optional<std::string> project;
};

// Answers the inspector's three questions from a map and counts each question by process id. A
// count appears only once a question is asked, so comparing a whole count map also proves which
// processes were never asked about.
class FakeInspector
{
public:
    explicit FakeInspector(std::map<int32_t, Inspected> processes) : m_processes(std::move(processes)) { }

    // The three callbacks hold a pointer to this object, so the fake has to outlive the inspector
    // it returns and must not be moved meanwhile.
    LocalServerInspector inspector()
    {
        return { [this](int32_t pid) {
                    ++pathQuestions[pid];
                    // Indexing adds an empty entry for an unknown id, so a process missing from
                    // the map reads as one with no path, no arguments and no project.
                    return m_processes[pid].path;
                },
                 [this](int32_t pid) {
                     ++argumentQuestions[pid];
                     return m_processes[pid].arguments;
                 },
                 [this](int32_t pid) {
                     ++projectQuestions[pid];
                     return m_processes[pid].project;
                 } };
    }

    std::map<int32_t, int> pathQuestions;
    std::map<int32_t, int> argumentQuestions;
    std::map<int32_t, int> projectQuestions;

private:
    std::map<int32_t, Inspected> m_processes;
};

// Builds an expected row, with defaults for what most cases leave out. The path comes last here
// because few cases need it, yet it is the fifth field of the row, so the return statement puts
// the values in a different order from the parameters.
LocalServer server(int32_t pid, std::string name, int64_t port, std::string host = "localhost",
                   std::optional<std::string> project = std::nullopt, std::optional<std::string> script = std::nullopt,
                   bool isService = false, std::optional<std::string> path = std::nullopt)
{
    return { pid, std::move(name), port, std::move(host), std::move(path), std::move(project), std::move(script), isService };
}

// One row of the filter table. The expected servers are compared as a vector, so their order
// counts as much as their content.
struct FilterCase
{
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores only.
    const char *name;
    std::vector<LocalListener> listeners;
    // Keyed by process id; a listener without an entry here is one the inspector knows nothing
    // about.
    std::map<int32_t, Inspected> processes;
    Servers expected;
};

// GoogleTest finds this by its name and the argument's type, and shows the case's name in messages
// instead of a dump of the struct's bytes.
void PrintTo(const FilterCase &c, std::ostream *out)
{
    *out << c.name;
}

class LocalServerFilter : public testing::TestWithParam<FilterCase>
{
};

// The fake is a named local, not a temporary, because the inspector's callbacks point back into it
// during the scan.
TEST_P(LocalServerFilter, KeepsWhatADeveloperStarted)
{
    FakeInspector fake(GetParam().processes);
    EXPECT_EQ(LocalServerScan::servers(GetParam().listeners, fake.inspector()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalServerFilter,
    testing::Values(
        FilterCase { "ipv4_and_ipv6_wildcards_make_one_server",
                     { { 10, "node", { "*:3000", "[::]:3000" } } },
                     {},
                     { server(10, "node", 3000) } },
        FilterCase { "a_loopback_entry_replaces_a_lan_one",
                     { { 10, "app", { "192.168.1.20:8080", "127.0.0.1:8080" } } },
                     {},
                     { server(10, "app", 8080) } },
        FilterCase { "a_loopback_entry_is_never_replaced",
                     { { 10, "app", { "127.0.0.1:8080", "192.168.1.20:8080" } } },
                     {},
                     { server(10, "app", 8080) } },
        FilterCase { "a_lan_address_is_kept",
                     { { 10, "app", { "10.0.0.5:4000" } } },
                     {},
                     { server(10, "app", 4000, "10.0.0.5") } },
        FilterCase { "services_by_command_and_by_argument",
                     { { 1, "postgres", { "127.0.0.1:5432" } },
                       { 2, "java", { "*:9200" } },
                       { 3, "rabbitmq-server", { "*:5672" } } },
                     { { 2, { std::nullopt, { "java", "-Des.path=/opt/ElasticSearch-8", "Main" }, std::nullopt } } },
                     // Among services too, runtimes come first.
                     { server(2, "java", 9200, "localhost", std::nullopt, "Main", true),
                       server(1, "postgres", 5432, "localhost", std::nullopt, std::nullopt, true),
                       server(3, "rabbitmq-server", 5672, "localhost", std::nullopt, std::nullopt, true) } },
        FilterCase { "the_default_debugger_port_is_hidden",
                     { { 10, "node", { "127.0.0.1:9229", "*:3000" } } },
                     { { 10, { std::nullopt, { "node", "--inspect", "server.js" }, std::nullopt } } },
                     { server(10, "node", 3000, "localhost", std::nullopt, "server.js") } },
        FilterCase { "a_chosen_debugger_port_is_hidden_instead",
                     { { 10, "node", { "127.0.0.1:9229", "127.0.0.1:9333" } } },
                     { { 10, { std::nullopt, { "node", "--inspect=127.0.0.1:9333" }, std::nullopt } } },
                     { server(10, "node", 9229) } },
        FilterCase { "remote_debugging_hides_every_port",
                     { { 10, "chrome", { "127.0.0.1:9222", "*:8080" } } },
                     { { 10, { std::nullopt, { "chrome", "--remote-debugging-port=9222" }, std::nullopt } } },
                     {} },
        FilterCase { "privileged_ports_are_left_out",
                     { { 10, "app", { "*:80", "*:443", "*:1023", "*:1024" } } },
                     {},
                     { server(10, "app", 1024) } },
        FilterCase { "system_processes_are_left_out",
                     { { 1, "launchd", { "*:5000" } },
                       { 2, "helper", { "*:5001" } },
                       { 3, "systemd-resolve", { "127.0.0.53:5355" } },
                       { 4, "kdeconnectd", { "*:1716" } },
                       { 5, "spotify", { "*:57621" } },
                       { 6, "snapped", { "*:6463" } } },
                     { { 2, { "/usr/libexec/helper", {}, std::nullopt } },
                       { 6, { "/snap/discord/1/Discord", {}, std::nullopt } } },
                     {} },
        FilterCase { "container_engines_and_forwarders_are_left_out",
                     { { 1, "gvproxy", { "*:5432" } },
                       { 2, "com.docker.backend", { "*:6000" } },
                       { 3, "vm", { "*:7000" } },
                       { 4, "docker-proxy", { "*:8080" } },
                       { 5, "rootlessport", { "*:8081" } } },
                     { { 3, { "/Applications/OrbStack.app/Contents/MacOS/vm", {}, std::nullopt } } },
                     {} },
        FilterCase { "debian_runtimes_under_usr_lib_stay",
                     { { 1, "java", { "*:8080" } }, { 2, "beam.smp", { "*:4000" } } },
                     { { 1, { "/usr/lib/jvm/java-17-openjdk-amd64/bin/java", {}, std::nullopt } },
                       { 2, { "/usr/lib/erlang/erts-13/bin/beam.smp", {}, std::nullopt } } },
                     { server(1, "java", 8080, "localhost", std::nullopt, std::nullopt, false,
                              "/usr/lib/jvm/java-17-openjdk-amd64/bin/java"),
                       server(2, "beam.smp", 4000, "localhost", std::nullopt, std::nullopt, true,
                              "/usr/lib/erlang/erts-13/bin/beam.smp") } },
        FilterCase { "unreadable_processes_are_still_listed",
                     { { 10, "mystery", { "*:7777" } } },
                     {},
                     { server(10, "mystery", 7777) } },
        FilterCase { "what_the_inspector_knows_is_kept",
                     { { 10, "node", { "*:5173" } } },
                     { { 10, { "/usr/bin/node", { "node", "/home/dev/site/node_modules/.bin/vite" }, "site" } } },
                     { server(10, "node", 5173, "localhost", "site", "vite", false, "/usr/bin/node") } },
        FilterCase { "unusable_listeners_and_endpoints_are_skipped",
                     { { 0, "zero", { "*:3000" } },
                       { -4, "negative", { "*:3000" } },
                       { 10, "empty", {} },
                       { 11, "odd", { "no-colon", "*:", "*:abc", "*:+3001", "[::1]:3002" } } },
                     {},
                     { server(11, "odd", 3001), server(11, "odd", 3002) } },
        FilterCase { "runtimes_then_others_then_services",
                     { { 1, "postgres", { "127.0.0.1:5432" } },
                       { 2, "custom", { "*:3000" } },
                       { 3, "python3.12", { "*:8000" } },
                       { 4, "vite", { "*:5173" } } },
                     {},
                     { server(4, "vite", 5173), server(3, "python3.12", 8000), server(2, "custom", 3000),
                       server(1, "postgres", 5432, "localhost", std::nullopt, std::nullopt, true) } }),
    [](const auto &info) { return std::string(info.param.name); });

// Pins the order of the questions: the path is asked before the arguments and the project, and a
// process that is dropped early never reaches the last two.
TEST(LocalServerFilter, AsksTheCostlyQuestionsLastAndOnce)
{
    FakeInspector fake({ { 1, { "/usr/bin/node", { "node", "a.js" }, "p" } } });
    // Process 1 has three endpoints on two ports, so it shows that questions go by process and not
    // by port. Process 2 is dropped as part of the system, process 3 has only privileged ports,
    // and process 0 has no usable id.
    const std::vector<LocalListener> listeners {
        { 1, "node", { "*:3000", "[::]:3000", "*:3001" } },
        { 2, "launchd", { "*:5000" } },
        { 3, "web", { "*:80", "*:443" } },
        { 0, "none", { "*:3000" } },
    };
    // The returned servers are ignored, since only the counts matter here.
    LocalServerScan::servers(listeners, fake.inspector());
    // Process 0 must be missing altogether: an unusable id is dropped before the first question.
    EXPECT_EQ(fake.pathQuestions, (std::map<int32_t, int> { { 1, 1 }, { 2, 1 }, { 3, 1 } }));
    // Processes 2 and 3 were asked for a path but went no further, so only process 1 appears here
    // and in the project counts.
    EXPECT_EQ(fake.argumentQuestions, (std::map<int32_t, int> { { 1, 1 } }));
    EXPECT_EQ(fake.projectQuestions, (std::map<int32_t, int> { { 1, 1 } }));
}

// In lsof's field output the first letter of each line says what follows: p a process id, c the
// command, f a descriptor and n the address. A process's lines apply until the next p line. Here
// both addresses belong to 412 and share port 3000, so they make a single server on localhost.
TEST(LocalServerFilter, ReadsLsofOutput)
{
    FakeInspector fake({});
    EXPECT_EQ(LocalServerScan::servers("p412\ncnode\nf23\nn*:3000\nf24\nn[::1]:3000\n", fake.inspector()),
              (Servers { server(412, "node", 3000) }));
}

// Checks whether a port belongs to a debugger, judged from the command line alone.
TEST(LocalServerRules, DebuggerPorts)
{
    struct Case
    {
        Arguments arguments;
        int64_t port;
        bool expected;
    };
    // The first argument is the program itself, so a lone "--inspect" there is no flag. A flag
    // without a port in its value, such as "=localhost" or "=", means the default 9229, while
    // "--inspect-brk=9333" moves the debugger so that 9229 is an ordinary port again.
    // "--inspector=1" only starts like the flag and must not match. A remote debugging port claims
    // every port of the process, which is why 3000 counts too, but the pipe variant opens no port
    // and claims none.
    const std::vector<Case> cases {
        { { "node" }, 9229, false },
        { { "--inspect" }, 9229, false },
        { { "node", "--inspect" }, 9229, true },
        { { "node", "--inspect" }, 3000, false },
        { { "node", "--inspect-brk=9333" }, 9333, true },
        { { "node", "--inspect-brk=9333" }, 9229, false },
        { { "node", "--inspect-wait=localhost" }, 9229, true },
        { { "node", "--inspect-port=0.0.0.0:4000" }, 4000, true },
        { { "node", "--inspect=" }, 9229, true },
        { { "node", "--inspector=1" }, 9229, false },
        { { "node", "--inspect=9333", "--inspect-port=9444" }, 9444, true },
        { { "electron", "--remote-debugging-port=9222" }, 3000, true },
        { { "electron", "--remote-debugging-pipe" }, 3000, false },
    };
    // The arguments and port are printed on failure because the cases have no names.
    for (const auto &c : cases)
        EXPECT_EQ(LocalServerScan::isDebugPort(c.port, c.arguments), c.expected)
            << testing::PrintToString(c.arguments) << " port " << c.port;
}

// Checks the short script label that is taken from a command line, and when there is none.
TEST(LocalServerRules, ScriptNames)
{
    struct Case
    {
        Arguments arguments;
        std::optional<std::string> expected;
    };
    // The label is the last path part of the first argument after the program that is neither
    // empty nor a flag, so "-m uvicorn" gives "uvicorn" and "bin/rails/" gives "rails". A label of
    // 40 characters is kept and one of 41 is refused. Package runners such as npm and yarn also
    // take one following word, so "npm run dev" becomes "npm run". That word may have up to 30
    // characters; with 31 it is left off and the runner stands alone.
    const std::vector<Case> cases {
        { { "node", "/opt/homebrew/bin/npm", "run", "dev" }, "npm run" },
        { { "node", "/Users/dev/site/server.js" }, "server.js" },
        { { "python3", "manage.py", "runserver" }, "manage.py" },
        { { "python3", "-m", "uvicorn", "app:main" }, "uvicorn" },
        { { "ruby", "bin/rails/", "server" }, "rails" },
        { { "node" }, std::nullopt },
        { {}, std::nullopt },
        { { "node", "--watch", "-r" }, std::nullopt },
        { { "node", "" }, std::nullopt },
        { { "node", std::string(41, 'a') }, std::nullopt },
        { { "node", std::string(40, 'a') }, std::string(40, 'a') },
        { { "x", "yarn", std::string(31, 'b') }, "yarn" },
        { { "x", "yarn", std::string(30, 'b') }, "yarn " + std::string(30, 'b') },
        { { "x", "npx" }, "npx" },
        { { "x", "/" }, "/" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocalServerScan::scriptName(c.arguments), c.expected) << testing::PrintToString(c.arguments);
}

TEST(LocalServerRules, ServicesRuntimesAndTitles)
{
    // The command is matched without regard to case, and no arguments are needed when it is enough
    // by itself.
    EXPECT_TRUE(LocalServerScan::isService("Redis-Server", {}));
    EXPECT_TRUE(LocalServerScan::isService("java", { "java", "-cp", "/opt/kafka/libs/*" }));
    EXPECT_TRUE(LocalServerScan::isService("java", { "java", "org.apache.Zookeeper" }));
    EXPECT_FALSE(LocalServerScan::isService("java", { "java", "-jar", "app.jar" }));
    // Joined without a gap, "ka" and "fka" would spell "kafka", so this case makes sure that a
    // match cannot run across the border between command and arguments.
    EXPECT_FALSE(LocalServerScan::isService("ka", { "fka" }));
    // A runtime is recognised with a version behind its name and in any case, but the name has to
    // come first: "mynode" merely ends in one.
    EXPECT_TRUE(LocalServerScan::isRuntime("Python3.11"));
    EXPECT_FALSE(LocalServerScan::isRuntime("mynode"));

    // Commands with a known title get it whatever suffix they carry, such as "-server" or ".app".
    // The last two rows show the fallback, where a name without a title of its own comes back
    // unchanged.
    const std::vector<std::pair<std::string, std::string>> titles {
        { "postgres", "PostgreSQL" },     { "Postgres.app", "PostgreSQL" }, { "redis-server", "Redis" },
        { "mysqld", "MySQL" },            { "mariadbd", "MariaDB" },        { "valkey-server", "Valkey" },
        { "mongod", "MongoDB" },          { "memcached", "Memcached" },     { "adb", "Android Debug Bridge" },
        { "ollama", "Ollama" },           { "clickhouse-server", "ClickHouse" }, { "beam.smp", "Erlang" },
        { "epmd", "Erlang" },             { "minio", "MinIO" },             { "etcd", "etcd" },
        { "consul", "Consul" },           { "nats-server", "NATS" },        { "influxd", "InfluxDB" },
        { "cockroach", "CockroachDB" },   { "dragonfly", "Dragonfly" },     { "rabbitmq-server", "rabbitmq-server" },
        { "Neo4j", "Neo4j" },
    };
    for (const auto &[name, title] : titles)
        EXPECT_EQ(LocalServer::serviceTitle(name), title) << name;
}

// Walks one server through the precedence of its title: the project first, then the command, and
// for a service the service's title.
TEST(LocalServerRules, DerivedTexts)
{
    auto app = server(412, "node", 3000, "localhost", "shop", std::nullopt, false,
                      "/Applications/Shop.app/Contents/MacOS/node");
    EXPECT_EQ(app.id(), "412:3000");
    EXPECT_EQ(app.address(), "localhost:3000");
    EXPECT_EQ(app.url(), "http://localhost:3000");
    EXPECT_EQ(app.title(), "shop");
    // The bundle is the part of the path up to and including the .app folder; a path without one,
    // like /usr/bin/app below, gives no value.
    EXPECT_EQ(app.appBundlePath(), "/Applications/Shop.app");
    app.project.reset();
    EXPECT_EQ(app.title(), "node");
    // The project was cleared above, so this step shows the service title replacing the plain
    // command name.
    app.isService = true;
    app.name = "postgres";
    EXPECT_EQ(app.title(), "PostgreSQL");

    const auto lan = server(5, "app", 4000, "10.0.0.5", std::nullopt, std::nullopt, false, "/usr/bin/app");
    EXPECT_EQ(lan.address(), "10.0.0.5:4000");
    EXPECT_EQ(lan.url(), "http://10.0.0.5:4000");
    EXPECT_EQ(lan.appBundlePath(), std::nullopt);
    // A host that cannot stand in an address gives no URL at all, not a broken one.
    EXPECT_EQ(server(5, "app", 4000, "?").url(), std::nullopt);
}

// A folder tree in the test's home, which counts as the user's home folder.
class LocalServerProject : public testing::Test
{
protected:
    // Creates the folder with all its parents and returns its full path. A folder that already
    // exists is no error, so tests also call this just to get a path.
    std::string folder(const std::string &relative)
    {
        const auto path = test::testHome() / relative;
        std::filesystem::create_directories(path);
        return path.string();
    }
    void write(const std::string &relative, const std::string &text)
    {
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the next line reads it.
        std::ofstream(test::testHome() / relative) << text;
    }
};

// Goes from the strongest source of a name to the weakest: the name in package.json, the folder
// that holds a project marker, then the folder itself.
TEST_F(LocalServerProject, NamedByPackageMarkerOrFolder)
{
    folder("shop/api/src");
    write("shop/api/package.json", R"({"name": "shop-api"})");
    EXPECT_EQ(LocalServerInspector::projectName(folder("shop/api")), "shop-api");
    // A trailing slash must not change the answer, as it could by leaving an empty last path part.
    EXPECT_EQ(LocalServerInspector::projectName(folder("shop/api") + "/"), "shop-api");

    folder("store/.git");
    // The search starts in src and climbs, so the marker in store names the project although
    // neither api nor src has one.
    EXPECT_EQ(LocalServerInspector::projectName(folder("store/api/src")), "store");

    folder("unnamed");
    write("unnamed/package.json", R"({"name": ""})");
    // An empty name in package.json is not used, but the file still marks the project's root: the
    // answer is "unnamed" and not "lib".
    EXPECT_EQ(LocalServerInspector::projectName(folder("unnamed/lib")), "unnamed");
    write("broken/package.json", "{ not json");
    EXPECT_EQ(LocalServerInspector::projectName(folder("broken")), "broken");

    EXPECT_EQ(LocalServerInspector::projectName(folder("scratch")), "scratch");
    // The home folder is no project, even though a process is often started there. The root and an
    // empty path give no name either.
    EXPECT_EQ(LocalServerInspector::projectName(test::testHome().string()), std::nullopt);
    EXPECT_EQ(LocalServerInspector::projectName("/"), std::nullopt);
    EXPECT_EQ(LocalServerInspector::projectName(""), std::nullopt);
}

// The starting folder counts as one of the six. From 6 the search sees 6, 5, 4, 3, 2 and 1 and
// stops just below far, so it falls back to "6". From 5 the sixth folder is far itself, and its
// Cargo.toml is found.
TEST_F(LocalServerProject, LooksAtSixFoldersAtMost)
{
    folder("far/1/2/3/4/5/6");
    write("far/Cargo.toml", "");
    EXPECT_EQ(LocalServerInspector::projectName(folder("far/1/2/3/4/5/6")), "6");
    EXPECT_EQ(LocalServerInspector::projectName(folder("far/1/2/3/4/5")), "far");
}

// Reads path, arguments and working folder from a pretend proc tree, so the test does not depend
// on the processes of the machine.
TEST_F(LocalServerProject, InspectsAProcTree)
{
    const std::string site = folder("site");
    write("site/go.mod", "module site\n");
    // The fields are id, command, open descriptors, executable, arguments and working folder. The
    // empty last argument is deliberate: arguments are separated by null bytes in proc, and an
    // empty one must survive the splitting.
    const auto proc = test::makeProcTree({ { 412, "node", {}, "/usr/bin/node",
                                             { "node", "--inspect", "server.js", "" }, site } });
    EXPECT_EQ(LocalServerInspector::executablePath(412, proc), "/usr/bin/node");
    EXPECT_EQ(LocalServerInspector::processArguments(412, proc), (Arguments { "node", "--inspect", "server.js", "" }));
    EXPECT_EQ(LocalServerInspector::projectName(412, proc), "site");
    // A process that has ended, or never was, gives empty answers and no error, since processes
    // can vanish during a scan.
    EXPECT_EQ(LocalServerInspector::executablePath(999, proc), std::nullopt);
    EXPECT_TRUE(LocalServerInspector::processArguments(999, proc).empty());
    EXPECT_EQ(LocalServerInspector::projectName(999, proc), std::nullopt);
}

// Runs the whole path from proc files to the finished list, with no fake inspector in between.
TEST_F(LocalServerProject, QuickScanOfAProcTreeHidesTheDebuggerPort)
{
    const std::string app = folder("app");
    write("app/package.json", R"({"name": "demo-app"})");
    const auto proc = test::makeProcTree({
        { 412, "node", { { 3, "socket:[1001]" }, { 9, "socket:[2001]" }, { 10, "socket:[1003]" } },
          "/usr/bin/node", { "node", "--inspect", "/home/dev/app/server.js" }, app },
        { 500, "postgres", { { 7, "socket:[1002]" } }, "/usr/lib/postgresql/15/bin/postgres",
          { "/usr/lib/postgresql/15/bin/postgres", "-D", "/var/lib/postgresql/15/main" }, std::nullopt },
        { 800, "agent", { { 3, "socket:[1006]" }, { 4, "socket:[2002]" } }, "/opt/agent/agent", { "agent" },
          std::nullopt },
        { 900, "httpd-root", { { 3, "socket:[1007]" } }, "/opt/httpd", {}, std::nullopt },
    });
    // The order is runtimes, others, then services, and by port within one process, so agent's
    // 4000 comes before its 8080. Node holds three sockets but gives one row. The script of
    // postgres is "main" because "-D" is skipped as a flag and the data folder's last part is
    // taken.
    const Servers expected {
        server(412, "node", 3000, "localhost", "demo-app", "server.js", false, "/usr/bin/node"),
        server(800, "agent", 4000, "10.0.0.5", std::nullopt, std::nullopt, false, "/opt/agent/agent"),
        server(800, "agent", 8080, "localhost", std::nullopt, std::nullopt, false, "/opt/agent/agent"),
        server(500, "postgres", 5432, "localhost", std::nullopt, "main", true, "/usr/lib/postgresql/15/bin/postgres"),
    };
    EXPECT_EQ(LocalServerScan::quickServers(proc), expected);
}

// Keeps two outcomes apart: no value means that lsof could not be run, while an empty list means
// that it ran and found nothing.
TEST(LocalServerLsof, NoToolGivesNoResultAndSilenceAnEmptyList)
{
    EXPECT_EQ(LocalServerScan::lsofServers((test::testHome() / "no-lsof").string()), std::nullopt);
    const auto quiet = test::testHome() / "quiet-lsof";
    // lsof itself ends with status 1 when it finds nothing to list, so a silent failure status
    // must not count as an error.
    std::ofstream(quiet) << "#!/bin/sh\nexit 1\n";
    // A file made by a stream is not executable, so without this the script could not be started.
    std::filesystem::permissions(quiet, std::filesystem::perms::owner_all);
    const auto servers = LocalServerScan::lsofServers(quiet.string());
    ASSERT_TRUE(servers);
    EXPECT_TRUE(servers->empty());
}

// A child process of the test, ended with it.
class Child
{
public:
    // Starts the program with the given working folder, from which the tests expect the project
    // name to be read. The first argument has to be a full path, because posix_spawn does not
    // search PATH.
    Child(const std::vector<std::string> &arguments, const std::string &folder)
    {
        // The pointers refer to the caller's strings, which live until the constructor returns;
        // the cast is needed only because the interface takes non-const pointers.
        std::vector<char *> argv;
        for (const auto &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        // The list carries no length, so the null pointer marks its end.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // This runs in the child alone; the test's own working folder stays as it is.
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // The id goes back to 0 on failure, which tests check with ASSERT_GT and which tells the
        // destructor that there is nothing to end.
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        // An id of 0 must not reach kill, where it would mean the test's whole process group. The
        // waitpid that follows the signal collects the child so that no zombie is left behind.
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = 0;
};

// Binds to port 0, which makes the system pick an unused port, and reads the choice back. The
// socket is closed before returning so that the child can bind the same number.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order, so it has to be converted before use.
    return ntohs(address.sin_port);
}

// The servers of the child once it listens on the port, within a generous bound for its start.
Servers serversOf(pid_t pid, int64_t port)
{
    // The steady clock keeps the bound right even if the system time is changed while the test
    // waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        Servers found;
        bool listens = false;
        // This looks at the raw listeners, before any filtering, so that waiting also works for a
        // port which the finished list is meant to hide.
        for (const auto &candidate : LocalListeners::scan()) {
            // The colon is part of the comparison so that port 3000 does not match an endpoint
            // ending in ":13000".
            for (const auto &endpoint : candidate.endpoints)
                listens = listens || (candidate.pid == pid && endpoint.ends_with(":" + std::to_string(port)));
        }
        if (listens) {
            // The finished list is read only once the port is known to be open, and is narrowed to
            // the child because other servers may run on the machine.
            for (auto &candidate : LocalServerScan::quickServers()) {
                if (candidate.pid == pid)
                    found.push_back(std::move(candidate));
            }
            return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Running out of time gives an empty list, which callers notice through their check of the
    // size.
    return {};
}

// Compares a real server as seen by the quick scan and by lsof.
TEST_F(LocalServerProject, RecognisesAPythonWebServer)
{
    const auto python = DevTool::firstExecutable({ "/usr/bin/python3", "/usr/local/bin/python3" });
    if (!python)
        GTEST_SKIP() << "no python3 on this machine: the live web server was not started";
    const std::string site = folder("demo-site");
    write("demo-site/package.json", R"({"name": "demo-site-web"})");
    const int port = freePort();
    // Declared in the test's scope so that the server runs until the last check and is ended on
    // each way out, including a failed assertion.
    const Child child({ *python, "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1" }, site);
    ASSERT_GT(child.pid(), 0);

    const auto servers = serversOf(child.pid(), port);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].port, port);
    EXPECT_EQ(servers[0].host, "localhost");
    // The title comes from the package.json in the child's working folder, which shows that the
    // folder was read from the live process.
    EXPECT_EQ(servers[0].title(), "demo-site-web");
    // "-m" is skipped as a flag, so the module's name becomes the script.
    EXPECT_EQ(servers[0].script, "http.server");
    EXPECT_FALSE(servers[0].isService);
    EXPECT_TRUE(LocalServerScan::isRuntime(servers[0].name));

    // lsof's reading of the same process gives the same server.
    if (!DevTool::firstExecutable({ std::string(LocalListeners::lsofPath) }))
        GTEST_SKIP() << "no lsof on this machine: its reading of the server was not compared";
    // Called without a path, so it uses its default tool. The list covers the whole machine, which
    // is why the server is searched for and not expected to be alone.
    const auto fromLsof = LocalServerScan::lsofServers();
    ASSERT_TRUE(fromLsof);
    EXPECT_NE(std::find(fromLsof->begin(), fromLsof->end(), servers[0]), fromLsof->end());
}

// The live counterpart of the debugger port rule: node opens two ports and only the one of its web
// server may be listed.
TEST_F(LocalServerProject, HidesTheInspectorPortOfALiveNode)
{
    const auto node = DevTool::firstExecutable({ "/usr/bin/node", "/usr/local/bin/node" });
    if (!node)
        GTEST_SKIP() << "no node on this machine: only the proc-tree fixture covers --inspect";
    const int inspector = freePort();
    const int port = freePort();
    // The server never answers a request; listening is all the scan needs.
    const std::string script = "require('http').createServer(() => {}).listen(" + std::to_string(port) + ", '127.0.0.1')";
    const Child child({ *node, "--inspect=127.0.0.1:" + std::to_string(inspector), "-e", script }, folder("node-app"));
    ASSERT_GT(child.pid(), 0);

    // Wait for the inspector as well, so that its port had its chance to show.
    serversOf(child.pid(), inspector);
    const auto servers = serversOf(child.pid(), port);
    // Both ports are open by now, so a single row means that the inspector's port was left out.
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].port, port);
    // The folder has no package.json or other marker, so its own name is the title.
    EXPECT_EQ(servers[0].title(), "node-app");
}

} // namespace
