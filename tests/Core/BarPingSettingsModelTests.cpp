/*
 * Follows a typed ping host from the settings field into the saved options, and a ping reading
 * back into the line of text below the field. Commit cleans the typed text: a good host is saved
 * through the registry, while a bad one stays in the field, marked invalid, with the saved host
 * untouched. The fixture puts a registry on top of an in-memory store and counts saves, so the
 * tests can tell a real write from a commit that changed nothing. The status line depends on the
 * reading and the current host alone and needs no fixture.
 */
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickBarCore/Settings/BarPingSettingsModel.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tarnwick;

namespace {

class PingSettingsModelTest : public ::testing::Test
{
protected:
    // Puts a host into the options directly, without the model, and then takes the count of saves.
    // Taking it afterwards keeps this preparation out of savesSince.
    void saveHost(const std::string &host)
    {
        registry->updateOptions([&host](BarOptions &options) { options.ping.host = host; });
        savesBefore = store->saves();
    }

    int savesSince() const { return store->saves() - savesBefore; }
    const std::string &savedHost() const { return registry->options().ping.host; }

    // Must stay declared above the registry: members are initialised in order of declaration, and
    // the registry is created from this store.
    std::shared_ptr<BarMemoryStore> store = std::make_shared<BarMemoryStore>();
    std::shared_ptr<BarModuleRegistry> registry
        = BarModuleRegistry::create(store, BarModuleAvailability::all());
    int savesBefore = 0;
};

TEST_F(PingSettingsModelTest, CommitSavesACleanedHostOrRefusesAndKeepsTheSavedOne)
{
    struct Case
    {
        std::string typed;
        std::string savedAfter;
        std::string textAfter;
        bool invalid;
        int saves;
    };
    // 249 letters and the four characters of ".com" make 253, the longest host accepted. The row
    // that puts one more "a" in front reaches 254 and is refused.
    const std::string longest = std::string(249, 'a') + ".com";
    // Empty text, or spaces and tabs alone, counts as giving up the edit: the saved host returns
    // to the field and no error is shown. Other text that cannot be cleaned stays as typed, so the
    // user can correct it.
    const std::vector<Case> cases {
        { "  Example.COM \n", "example.com", "example.com", false, 1 },
        { "[::1]", "::1", "::1", false, 1 },
        { "9.9.9.9", "9.9.9.9", "9.9.9.9", false, 0 }, // the saved host again: nothing published
        { "my host", "9.9.9.9", "my host", true, 0 },
        { "my_host", "9.9.9.9", "my_host", true, 0 },
        { "-host", "9.9.9.9", "-host", true, 0 },
        { ".host", "9.9.9.9", ".host", true, 0 },
        { "a..b", "9.9.9.9", "a..b", true, 0 },
        { longest, longest, longest, false, 1 },
        { "a" + longest, "9.9.9.9", "a" + longest, true, 0 },
        { "", "9.9.9.9", "9.9.9.9", false, 0 },
        { " \t ", "9.9.9.9", "9.9.9.9", false, 0 },
        // A newline is no space or tab: the refusal is reported.
        { "\n", "9.9.9.9", "\n", true, 0 },
    };
    for (const auto &row : cases) {
        // Every row starts again from the same saved host, so no row depends on the one before it.
        saveHost("9.9.9.9");
        BarPingSettingsModel model { row.typed, false };
        model.commit(*registry);
        EXPECT_EQ(savedHost(), row.savedAfter) << row.typed;
        EXPECT_EQ(model.text, row.textAfter) << row.typed;
        EXPECT_EQ(model.invalid, row.invalid) << row.typed;
        EXPECT_EQ(savesSince(), row.saves) << row.typed;
    }
}

TEST_F(PingSettingsModelTest, AGoodCommitClearsTheMessageAndResetSavesTheDefault)
{
    saveHost("example.org");
    BarPingSettingsModel model { "bad host", false };
    model.commit(*registry);
    // After a refused commit the complaint takes the place of the status line, even though there
    // is no reading yet.
    EXPECT_EQ(model.detail(std::nullopt, savedHost()), "That isn't a host name or an address");
    EXPECT_TRUE(BarPingSettingsModel::showsReset(savedHost()));

    model.reset(*registry);
    // Reset also clears the complaint left by the refused commit and replaces the bad text in the
    // field.
    EXPECT_FALSE(model.invalid);
    EXPECT_EQ(model.text, BarPingOptions::defaultHost);
    EXPECT_EQ(savedHost(), BarPingOptions::defaultHost);
    EXPECT_FALSE(BarPingSettingsModel::showsReset(savedHost()));
    EXPECT_EQ(BarPingSettingsModel::resetHelp(), "Ask " + std::string(BarPingOptions::defaultHost) + " again");
}

TEST(BarPingSettingsModel, StatusLineOfTheLastReading)
{
    using Outcome = BarPingOutcome;
    struct Case
    {
        std::optional<BarPingReading> reading;
        std::string text;
    };
    const std::string waiting = "Asked every 30 seconds while its item is in the menu bar";
    // A reading for another host counts as no reading, so a changed host does not show the old
    // one's answer. Times are rounded to whole milliseconds, 23.6 becoming 24, and 0.4 is shown as
    // less than one instead of as zero.
    const std::vector<Case> cases {
        { std::nullopt, waiting },
        { BarPingReading("other.org", Outcome::answered, 12), waiting },
        { BarPingReading("host.org", Outcome::answered, 0.4), "Answered in <1 ms" },
        { BarPingReading("host.org", Outcome::answered, 23.6), "Answered in 24 ms" },
        { BarPingReading("host.org", Outcome::noAnswer, std::nullopt), "Didn't answer the last time" },
        { BarPingReading("host.org", Outcome::unknownHost, std::nullopt), "Can't be found" },
        { BarPingReading("host.org", Outcome::failed, std::nullopt), "Couldn't be asked" },
    };
    for (const auto &row : cases)
        EXPECT_EQ(BarPingSettingsModel::statusText(row.reading, "host.org"), row.text) << row.text;
}

} // namespace
