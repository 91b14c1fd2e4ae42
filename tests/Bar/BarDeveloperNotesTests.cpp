/*
 * Checks the live notes on the developer settings pages by presenting hand-made snapshots to the
 * controller's sampler and reading the texts the pages then show. Each page is built before the
 * first snapshot and kept, so the tests also show that an open page follows new readings.
 */
#include "BarSettingsPagesSupport.h"

#include <TarnwickBar/Settings/BarDeveloperNotes.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

class DeveloperNotesTest : public test::SettingsPageTest
{
protected:
    // Runs before each test body, because the pages are built on the controller made here.
    void SetUp() override { makeController({ BarModuleID::devServers, BarModuleID::docker }); }

    void present(const BarSnapshot &snapshot) { controller->sampler().present(snapshot); }
};

TEST_F(DeveloperNotesTest, ServersSectionAppearsWithTheFirstReading)
{
    BarDevServersSettings page(*controller);
    EXPECT_TRUE(texts(page).empty());

    BarSnapshot snapshot;
    // An empty list is a reading that found nothing, unlike the unset value before it, which shows
    // no section at all.
    snapshot.servers = std::vector<LocalServer> {};
    present(snapshot);
    EXPECT_TRUE(showsText(page, "Running now"));
    EXPECT_TRUE(showsText(page, "No servers running"));

    LocalServer server;
    server.name = "node";
    server.port = 8080;
    server.project = "shop";
    // Nine servers give six rows, so the page limits the length of its list.
    snapshot.servers = std::vector<LocalServer>(9, server);
    present(snapshot);
    EXPECT_FALSE(showsText(page, "No servers running"));
    EXPECT_TRUE(showsText(page, ":8080"));
    ASSERT_TRUE(page.model().rows);
    EXPECT_EQ(page.model().rows->size(), 6u);
}

TEST_F(DeveloperNotesTest, DockerSectionAppearsWithTheEnginesFirstAnswer)
{
    BarDockerSettings page(*controller);
    EXPECT_TRUE(texts(page).empty());

    BarSnapshot snapshot;
    snapshot.docker = ContainerSocketScan::of(ContainerSocketScan::Kind::stopped);
    present(snapshot);
    EXPECT_TRUE(showsText(page, "Now"));
    EXPECT_TRUE(showsText(page, "Docker"));
    EXPECT_TRUE(showsText(page, "Not running"));

    snapshot.docker = ContainerSocketScan::running(std::vector<EngineContainer>(12));
    present(snapshot);
    EXPECT_TRUE(showsText(page, "12 containers running"));
    EXPECT_FALSE(showsText(page, "Not running"));
}

TEST_F(DeveloperNotesTest, TheWiFiNoteUsesTheTypographicMinus)
{
    const BarWiFiNote note;
    EXPECT_TRUE(showsText(note, "The signal only: the network's name is not read. "
                                "Four bars is \u221255 dBm or better, one is \u221275 or weaker."));
}

} // namespace
} // namespace tarnwick
