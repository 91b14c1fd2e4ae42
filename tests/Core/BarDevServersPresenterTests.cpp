/*
 * Checks the bar item content for local development servers and for Docker containers. Builders
 * make one server or container, wrap a list of them in a composer context, and the tests pass that
 * context to the module once for each style its info entry offers. The resulting pieces are
 * compared with those from countPieces, which is shared by both modules. A missing reading and an
 * empty one are kept apart throughout: the first falls back to the bare symbol, the second still
 * shows a count of 0.
 */
#include <TarnwickBarCore/Feeds/BarDevServersPresenter.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Content = BarItemContent;

// Script, project and the service flag keep their defaults, and tests set them afterwards. The
// default pid matters because titles may end in it, as in "PID 4242".
LocalServer server(std::string name, std::int32_t pid = 4242)
{
    LocalServer result;
    result.pid = pid;
    result.name = std::move(name);
    result.host = "localhost";
    result.port = 3000;
    return result;
}

// The container is running and has no ports unless they are passed in, which is enough for both
// the count and the port text.
EngineContainer container(std::vector<ContainerPortMapping> ports = {})
{
    EngineContainer result;
    result.id = "abc";
    result.name = "web";
    result.state = EngineContainer::State::running;
    result.ports = std::move(ports);
    return result;
}

// Passing nullopt means no reading yet, while an empty vector means a reading that found nothing.
// The two must give different content.
BarItemComposer::Context serversContext(std::optional<std::vector<LocalServer>> servers)
{
    BarItemComposer::Context context;
    context.locale = "en_US";
    context.snapshot.servers = std::move(servers);
    return context;
}

BarItemComposer::Context dockerContext(std::optional<ContainerSocketScan> scan)
{
    BarItemComposer::Context context;
    context.locale = "en_US";
    context.snapshot.docker = std::move(scan);
    return context;
}

// The pieces of a count item in each style both modules offer.
std::vector<Content::Piece> countPieces(
    BarModuleID id, BarItemStyle style, const char *label, const char *count)
{
    // The symbol is looked up in the module's own info, so changing it there doesn't break these
    // expectations. The label and count are literals and do have to match.
    const Content::Symbol symbol { info(id).symbol };
    switch (style) {
    case BarItemStyle::glyph:
        return { symbol };
    case BarItemStyle::labelled:
        return { Content::Label { label }, Content::Text { count, "8" } };
    // A style other than glyph and labelled is expected to show the symbol and then the count. A
    // new style added to a module's list lands here and fails if its layout differs.
    default:
        return { symbol, Content::Text { count, "8" } };
    }
}

TEST(BarDevServersModule, CountsServersInEachOfferedStyle)
{
    const auto three
        = serversContext(std::vector { server("node"), server("vite", 1), server("ruby", 2) });
    const auto none = serversContext(std::vector<LocalServer> {});
    // Looping over the module's own style list means a newly offered style is tested without
    // touching this test.
    for (const auto style : info(BarModuleID::devServers).styles) {
        const auto content = BarDevServersModule::content(BarModuleID::devServers, style, three);
        EXPECT_EQ(content.pieces, countPieces(BarModuleID::devServers, style, "SRV", "3"));
        EXPECT_EQ(content.accessibilityLabel, "Dev Servers: 3 running");

        const auto empty = BarDevServersModule::content(BarModuleID::devServers, style, none);
        EXPECT_EQ(empty.pieces, countPieces(BarModuleID::devServers, style, "SRV", "0"));
        EXPECT_EQ(empty.accessibilityLabel, "Dev Servers: none running");

        // With no reading the style stops mattering: even the labelled style has to equal the
        // symbol fallback instead of showing "SRV" and 0.
        EXPECT_EQ(BarDevServersModule::content(
                      BarModuleID::devServers, style, serversContext(std::nullopt)),
            BarItemComposer::symbolFallback(BarModuleID::devServers));
    }
    // The loop compares content with the fallback itself, so this pins the fallback's label to a
    // literal that claims no count.
    EXPECT_EQ(
        BarItemComposer::symbolFallback(BarModuleID::devServers).accessibilityLabel, "Dev Servers");
}

TEST(BarDevServersModule, TitlesAndOpenability)
{
    auto scripted = server("node");
    scripted.script = "dev";
    scripted.project = "shop";
    auto scriptedNoProject = scripted;
    scriptedNoProject.project.reset();
    // The service copy keeps the script and project of its source, so its row shows that a
    // service's title is the name alone, with neither script nor PID.
    auto service = scripted;
    service.name = "postgres";
    service.isService = true;
    auto badHost = server("node");
    // A space and a caret can't appear in a host name, so this server can't be opened, while its
    // title is the same as with a good host.
    badHost.host = "bad host^";

    struct Row
    {
        LocalServer server;
        std::string title;
        bool canOpen;
    };
    // The PID is added when a server has no project and isn't a service: "node" with script "dev"
    // reads "node · dev" inside project "shop", and "node · dev · PID 4242" once the project is
    // reset. The project name itself stays out of the title.
    const std::vector<Row> rows {
        { scripted, "node \u00B7 dev", true },
        { scriptedNoProject, "node \u00B7 dev \u00B7 PID 4242", true },
        { server("python3", 77), "python3 \u00B7 PID 77", true },
        { service, "postgres", false },
        { badHost, "node \u00B7 PID 4242", false },
    };
    for (const auto &row : rows) {
        EXPECT_EQ(BarDevServersModule::title(row.server), row.title);
        EXPECT_EQ(BarDevServersModule::canOpen(row.server), row.canOpen) << row.title;
    }
    EXPECT_EQ(BarDevServersModule::runningText(0), "None running");
    EXPECT_EQ(BarDevServersModule::runningText(12), "12 running");
}

TEST(BarDockerModule, CountsRunningContainersInEachOfferedStyle)
{
    const auto one = dockerContext(ContainerSocketScan::running({ container() }));
    // An engine that runs with no containers is still an answer, so it shows a 0 and not the bare
    // symbol.
    const auto zero = dockerContext(ContainerSocketScan::running({}));
    for (const auto style : info(BarModuleID::docker).styles) {
        const auto content = BarDockerModule::content(BarModuleID::docker, style, one);
        EXPECT_EQ(content.pieces, countPieces(BarModuleID::docker, style, "DKR", "1"));
        EXPECT_EQ(content.accessibilityLabel, "Docker: 1 container running");

        const auto empty = BarDockerModule::content(BarModuleID::docker, style, zero);
        EXPECT_EQ(empty.pieces, countPieces(BarModuleID::docker, style, "DKR", "0"));
        EXPECT_EQ(empty.accessibilityLabel, "Docker: no containers running");
    }
}

TEST(BarDockerModule, ShowsTheBareSymbolWhenTheEngineDoesNotAnswer)
{
    using Kind = ContainerSocketScan::Kind;
    // No scan and no answer share the plain "Docker" label, since neither tells whether the engine
    // is installed or running. The other two kinds say what is wrong.
    const std::vector<std::pair<std::optional<ContainerSocketScan>, std::string>> rows {
        { std::nullopt, "Docker" },
        { ContainerSocketScan::of(Kind::noAnswer), "Docker" },
        { ContainerSocketScan::of(Kind::notInstalled), "Docker isn't installed" },
        { ContainerSocketScan::of(Kind::stopped), "Docker isn't running" },
    };
    // The expectation is built once, outside the loops, because without an answer each style,
    // labelled included, shrinks to this one symbol.
    const std::vector<Content::Piece> symbol { Content::Symbol {
        info(BarModuleID::docker).symbol } };
    for (const auto style : info(BarModuleID::docker).styles) {
        for (const auto &[scan, label] : rows) {
            const auto content
                = BarDockerModule::content(BarModuleID::docker, style, dockerContext(scan));
            EXPECT_EQ(content.pieces, symbol) << label;
            EXPECT_EQ(content.accessibilityLabel, label);
            // The label is also asked for directly, so the item and the standalone text can't
            // drift apart.
            EXPECT_EQ(BarDockerModule::accessibilityText(scan), label);
        }
    }
    EXPECT_EQ(BarDockerModule::runningText(3), "3 containers running");
}

TEST(BarDockerModule, PortsText)
{
    const ContainerPortMapping local { "localhost", 3000 };
    const ContainerPortMapping any { "0.0.0.0", 8080 };
    const std::vector<std::pair<EngineContainer, std::optional<std::string>>> rows {
        { container(), std::nullopt },
        { container({ local, any }), ":3000, 0.0.0.0:8080" },
        { container({ local, any, { "localhost", 1 } }), ":3000, 0.0.0.0:8080, :1" },
        { container({ local, any, { "localhost", 1 }, { "localhost", 2 }, { "10.0.0.2", 3 } }),
            ":3000, 0.0.0.0:8080, :1 \u2026" },
    };
    for (const auto &[input, expected] : rows)
        EXPECT_EQ(BarDockerModule::portsText(input), expected);
}

} // namespace
} // namespace tarnwick
