/*
 * Checks the short developer texts shown in settings: up to six rows of running servers, and one
 * line on the state of the container engine. Servers are built by a small helper and passed to
 * make, whose rows are compared as title and port pairs. For both, a missing reading gives no
 * value at all, unlike a reading that found nothing.
 */
#include <TarnwickBarCore/Settings/BarDeveloperNotesModel.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Row = BarDevServersSettingsModel::Row;

LocalServer server(std::string name, std::int64_t port, std::optional<std::string> project = std::nullopt,
    bool isService = false)
{
    LocalServer made;
    made.name = std::move(name);
    made.port = port;
    made.project = std::move(project);
    made.isService = isService;
    return made;
}

TEST(BarDevServersSettingsModel, NothingWithoutAReadingAndAtMostSixRows)
{
    EXPECT_FALSE(BarDevServersSettingsModel::make(std::nullopt).rows);
    // An empty reading still gives a row list, just one with no entries, so callers can tell it
    // from no reading.
    EXPECT_EQ(BarDevServersSettingsModel::make(std::vector<LocalServer> {}).rows, std::vector<Row> {});

    std::vector<LocalServer> nine;
    // The ports run from 3000 to 3008, so a last row of ":3005" proves that the first six are kept
    // in their order.
    for (int index = 0; index < 9; ++index)
        nine.push_back(server("node", 3000 + index));
    const auto rows = BarDevServersSettingsModel::make(nine).rows;
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 6u);
    EXPECT_EQ(rows->back().port, ":3005");
}

TEST(BarDevServersSettingsModel, TitlesAndPorts)
{
    // One server for each source of a title: the project for a plain server, the service title for
    // a service even when it has a project, and the process name when there is no project.
    const auto rows = BarDevServersSettingsModel::make(std::vector<LocalServer> {
        server("node", 8080, "shop"),
        server("postgres", 5432, "shop", true),
        server("python3", 12345),
    }).rows;
    EXPECT_EQ(rows, (std::vector<Row> { { "shop", ":8080" }, { LocalServer::serviceTitle("postgres"), ":5432" },
                        { "python3", ":12345" } }));
    // The expected row above calls serviceTitle itself, so it would also pass if that returned its
    // input. This line rules that out.
    EXPECT_NE(LocalServer::serviceTitle("postgres"), "postgres");
}

TEST(BarDockerSettingsText, EngineStates)
{
    using Kind = ContainerSocketScan::Kind;
    // The containers are default-constructed because the text depends on how many there are. One
    // is the singular case, and twelve the plural.
    const std::vector<std::pair<std::optional<ContainerSocketScan>, std::optional<std::string>>> cases {
        { std::nullopt, std::nullopt },
        { ContainerSocketScan::of(Kind::notInstalled), "Not installed" },
        { ContainerSocketScan::of(Kind::stopped), "Not running" },
        { ContainerSocketScan::of(Kind::noAnswer), "Didn't answer" },
        { ContainerSocketScan::running({}), "No containers running" },
        { ContainerSocketScan::running(std::vector<EngineContainer>(1)), "1 container running" },
        { ContainerSocketScan::running(std::vector<EngineContainer>(12)), "12 containers running" },
    };
    for (const auto &[scan, text] : cases)
        EXPECT_EQ(BarDockerSettingsText::state(scan), text) << text.value_or("none");
}

} // namespace
