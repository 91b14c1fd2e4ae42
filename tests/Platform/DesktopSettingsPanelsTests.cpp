/*
 * Checks which installed settings program is chosen for a purpose and a list of desktop names, how
 * panels translate to names and back, and how the current desktops are read from the environment.
 * The fixture points XDG_DATA_DIRS at a folder under the test home, and install writes entries
 * into it, so a test has to install its programs before it asks. Changed environment variables are
 * put back afterwards.
 */
#include <TarnwickPlatform/Desktop/DesktopSettingsPanels.h>

#include <Support/TestEnvironment.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// The system's application folders are a private one, so the machine's own programs never count.
class DesktopSettingsPanelsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Copied into a string, because the pointer from getenv may no longer be valid once setenv
        // changes the variable.
        if (const char *saved = std::getenv("XDG_DATA_DIRS"))
            m_savedDataDirs = saved;
        ::setenv("XDG_DATA_DIRS", systemShare().c_str(), 1);
    }

    void TearDown() override
    {
        // A variable that was not set is removed again and not left empty, since the two can mean
        // different things to a reader.
        if (m_savedDataDirs)
            ::setenv("XDG_DATA_DIRS", m_savedDataDirs->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_DIRS");
    }

    static std::filesystem::path systemShare() { return test::testHome() / "system-share"; }

    // Only the file name differs between entries, so that is what the lookup has to go by. The
    // path is returned for comparison with its result.
    static std::filesystem::path install(const std::string &entryName)
    {
        const auto folder = systemShare() / "applications";
        std::filesystem::create_directories(folder);
        const auto entry = folder / (entryName + ".desktop");
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Settings\nExec=true\n";
        return entry;
    }

private:
    std::optional<std::string> m_savedDataDirs;
};

TEST_F(DesktopSettingsPanelsTest, TheRunningDesktopsOwnPanelComesFirstThenAnyInstalledOne)
{
    const auto gnome = install("gnome-background-panel");
    const auto xfce = install("xfce4-appearance-settings");
    struct Case
    {
        const char *name;
        std::vector<std::string> desktops;
        std::filesystem::path expected;
    };
    // Both programs are installed in every row. XFCE gets its own although GNOME's is there, while
    // LXQt and an empty list fall back to GNOME's, which shows the order of preference.
    const Case cases[] = {
        { "GNOME", { "GNOME" }, gnome },
        { "XFCE", { "XFCE" }, xfce },
        { "Ubuntu's GNOME", { "ubuntu", "GNOME" }, gnome },
        { "a desktop with no panel of its own", { "LXQt" }, gnome },
        { "no desktop named", {}, gnome },
    };
    for (const Case &row : cases)
        EXPECT_EQ(DesktopSettingsPanels::installedEntry(DesktopSettingsPanel::appearance, row.desktops),
            std::optional(row.expected))
            << row.name;
}

TEST_F(DesktopSettingsPanelsTest, APurposeNoInstalledProgramServesHasNoPanel)
{
    // This entry serves appearance only, so location finds nothing. Once the location panel is
    // installed, the same question finds it, even under XFCE: the earlier miss is not remembered.
    install("xfce4-appearance-settings");
    EXPECT_EQ(DesktopSettingsPanels::installedEntry(DesktopSettingsPanel::location, { "XFCE" }), std::nullopt);
    const auto location = install("gnome-location-panel");
    EXPECT_EQ(DesktopSettingsPanels::installedEntry(DesktopSettingsPanel::location, { "XFCE" }), std::optional(location));
}

TEST_F(DesktopSettingsPanelsTest, PanelsAreNamedOnlyByTheirOwnNames)
{
    for (const auto panel : { DesktopSettingsPanel::appearance, DesktopSettingsPanel::location })
        EXPECT_EQ(DesktopSettingsPanels::panelNamed(DesktopSettingsPanels::nameOf(panel)), panel);
    // Near misses: an empty name, another letter case, foreign settings addresses and a path
    // leading to a real name. Only an exact name may match.
    for (const char *other : { "", "Appearance", "com.apple.preference.security?Privacy_LocationServices",
             "x-apple.systempreferences:", "../location" })
        EXPECT_EQ(DesktopSettingsPanels::panelNamed(other), std::nullopt) << other;
}

TEST_F(DesktopSettingsPanelsTest, TheCurrentDesktopsAreReadInOrder)
{
    const char *saved = std::getenv("XDG_CURRENT_DESKTOP");
    const std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_CURRENT_DESKTOP", "ubuntu::GNOME", 1);
    // The value is split at colons and the empty part between the two is dropped.
    EXPECT_EQ(DesktopSettingsPanels::currentDesktops(), (std::vector<std::string> { "ubuntu", "GNOME" }));
    ::unsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_TRUE(DesktopSettingsPanels::currentDesktops().empty());
    // The variable is already unset at this point, so only an earlier value needs restoring.
    if (keep)
        ::setenv("XDG_CURRENT_DESKTOP", keep->c_str(), 1);
}

} // namespace
} // namespace tarnwick
