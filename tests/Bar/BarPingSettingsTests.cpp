/*
 * Drives the Ping settings page as a user would, by typing into the host field, pressing Return,
 * leaving the field and clicking reset. Key and focus events are sent straight to the field and
 * handled before the call returns, so a test can check the result on its next line. Results are
 * read in two places, the page and the controller's registry, which tells a host that was saved
 * from one that is merely displayed. The last test goes the other way and changes the sampler and
 * registry to see the page follow.
 */
#include "BarSettingsPagesSupport.h"

#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Settings/BarPingSettings.h>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

class PingSettingsTest : public test::SettingsPageTest
{
protected:
    void SetUp() override
    {
        makeController({ BarModuleID::ping });
        page = std::make_unique<BarPingSettings>(*controller);
    }

    // Replaces the field's text as typing does.
    void type(const QString &text)
    {
        // Selecting everything makes the first character replace the old text. An empty string
        // sends no key at all, so it would leave the old text standing; the blank case therefore
        // types spaces.
        page->field()->selectAll();
        for (const QChar character : text) {
            // The key code is 0 because the line edit inserts the event's text and does not need
            // the code.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QApplication::sendEvent(page->field(), &press);
        }
    }

    void pressReturn()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(page->field(), &press);
    }

    void leaveField()
    {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(page->field(), &out);
    }

    const std::string &savedHost() const { return controller->registry().options().ping.host; }
    std::string fieldText() const { return page->field()->text().toStdString(); }

    // The page refers to the controller held by the base fixture. As a member of the derived class
    // it is destroyed first, so it never outlives what it refers to.
    std::unique_ptr<BarPingSettings> page;
};

TEST_F(PingSettingsTest, ReturnSavesTheHostCleaned)
{
    EXPECT_EQ(fieldText(), BarPingOptions::defaultHost);
    EXPECT_EQ(page->resetButton(), nullptr);
    EXPECT_EQ(page->field()->accessibleName(), "Ping's host");

    type(" Example.COM ");
    EXPECT_EQ(savedHost(), BarPingOptions::defaultHost); // typing alone saves nothing
    pressReturn();
    // Saving trims the spaces and lowers the case, and the field then shows the cleaned host, not
    // what was typed. The reset button appears because the host is no longer the default.
    EXPECT_EQ(savedHost(), "example.com");
    EXPECT_EQ(fieldText(), "example.com");
    ASSERT_NE(page->resetButton(), nullptr);
    EXPECT_EQ(page->resetButton()->toolTip().toStdString(), "Ask 1.1.1.1 again");
}

TEST_F(PingSettingsTest, ARefusedHostIsReportedAndABlankFieldGoesBack)
{
    type("not a host");
    leaveField();
    EXPECT_TRUE(showsText(*page, "That isn't a host name or an address"));
    EXPECT_EQ(fieldText(), "not a host");
    EXPECT_EQ(savedHost(), BarPingOptions::defaultHost);

    type("   ");
    leaveField();
    EXPECT_FALSE(showsText(*page, "That isn't a host name or an address"));
    EXPECT_EQ(fieldText(), BarPingOptions::defaultHost);
}

TEST_F(PingSettingsTest, ResetSavesTheDefaultAndClearsTheMessage)
{
    type("example.org");
    pressReturn();
    // The underscore makes this host invalid, so example.org stays saved and the reset button
    // stays. The reset then has both a saved host and a refused entry to clear.
    type("bad_host");
    pressReturn();
    ASSERT_NE(page->resetButton(), nullptr);
    page->resetButton()->click();
    EXPECT_EQ(savedHost(), BarPingOptions::defaultHost);
    EXPECT_EQ(page->resetButton(), nullptr);
    EXPECT_FALSE(page->model().invalid);
    EXPECT_TRUE(showsText(*page, "Asked every 30 seconds while its item is in the menu bar"));
}

TEST_F(PingSettingsTest, StatusFollowsTheSamplerAndTheFieldFollowsTheSettings)
{
    BarSnapshot snapshot;
    snapshot.ping = BarPingReading(std::string(BarPingOptions::defaultHost), BarPingOutcome::answered, 23.6);
    controller->sampler().present(snapshot);
    EXPECT_TRUE(showsText(*page, "Answered in 24 ms"));

    controller->registry().updateOptions([](BarOptions &options) { options.ping.host = "9.9.9.9"; });
    EXPECT_EQ(fieldText(), "9.9.9.9");
    // The last reading names the old host.
    EXPECT_TRUE(showsText(*page, "Asked every 30 seconds while its item is in the menu bar"));
}

} // namespace
} // namespace tarnwick
