#include <TarnwickBarCore/Everyday/BarCountdownEngine.h>
#include <TarnwickBar/Everyday/BarCountdownOptions.h>
#include <TarnwickBar/Everyday/BarCountdownPanel.h>
#include <TarnwickBar/Everyday/BarEverydayEngines.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>

#include <Kit/SharedDocumentTestSupport.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>
#include <QtSupport/Mouse.h>
#include <QtSupport/Children.h>

namespace tarnwick {
namespace {

constexpr const char *english = "en_US";
constexpr double day = 86400;

IcuCalendar utcCalendar()
{
    return IcuCalendar::gregorian("UTC");
}

// Noon of a day, UTC.
Date noon(int year, int month, int dayOfMonth)
{
    return utcCalendar().date(year, month, dayOfMonth).value().adding(day / 2);
}

SharedCountdown countdown(std::string title, Date target, bool yearly = false, Date from = noon(2026, 1, 1))
{
    return SharedCountdown::make(title, target, from, yearly, utcCalendar());
}

std::vector<std::string> titles(const std::vector<SharedCountdown> &countdowns)
{
    std::vector<std::string> result;
    for (const auto &each : countdowns)
        result.push_back(each.title);
    return result;
}

// The hub with its real countdown engine over a private shared folder, and a second document
// over the same file standing in for a sibling app.
class BarCountdownModuleTest : public test::SharedStoreTest
{
protected:
    void SetUp() override
    {
        SharedStoreTest::SetUp();
        BarEveryday::Setup setup;
        setup.clock = &clock();
        setup.calendar = utcCalendar;
        setup.makeEngine = BarEverydayEngines::make;
        hub = BarEveryday::make(std::move(setup));
    }
    void TearDown() override
    {
        hub->stop();
        SharedStoreTest::TearDown();
    }

    void want(bool countdown) { hub->setWanted(countdown ? std::set { BarModuleID::countdown } : std::set<BarModuleID> {}, {}); }
    std::shared_ptr<BarCountdownEngine> engine() const { return BarCountdownEngine::of(*hub); }
    std::unique_ptr<SharedDocument<SharedCountdowns>> sibling() const
    {
        return std::make_unique<SharedDocument<SharedCountdowns>>(
            std::string(SharedCountdowns::documentName), SharedCountdowns());
    }
    std::vector<std::string> shownTitles() const { return titles(hub->state().countdowns); }

    std::shared_ptr<BarEveryday> hub;
};

TEST_F(BarCountdownModuleTest, TheEngineMirrorsTheDocumentWhileTheModuleIsWanted)
{
    sibling()->update([](SharedCountdowns &value) { value.put(countdown("Holiday", noon(2026, 8, 1))); });

    want(true);
    ASSERT_NE(engine(), nullptr);
    EXPECT_NE(engine()->document(), nullptr);
    EXPECT_EQ(shownTitles(), (std::vector<std::string> { "Holiday" }));

    const auto stopped = engine();
    want(false);
    EXPECT_EQ(engine(), nullptr);
    EXPECT_EQ(stopped->document(), nullptr) << "the document is closed on stop";
    EXPECT_TRUE(hub->state().countdowns.empty());
}

TEST_F(BarCountdownModuleTest, TwoAppsAddingAndRemovingSeeEachOthersChangesAndLoseNeither)
{
    want(true);
    const auto other = sibling();

    EXPECT_EQ(engine()->add({ "Holiday", noon(2026, 8, 1), false }, clock(), utcCalendar()),
        BarCountdownEngine::AddOutcome::added);
    other->update([](SharedCountdowns &value) { value.put(countdown("Trip", noon(2026, 9, 1))); });
    advance(0);
    EXPECT_EQ(shownTitles(), (std::vector<std::string> { "Holiday", "Trip" }));
    EXPECT_EQ(titles(other->value().countdowns), shownTitles());

    const UUID holiday = hub->state().countdowns.front().id;
    other->update([&](SharedCountdowns &value) { value.remove(holiday); });
    advance(0);
    EXPECT_EQ(shownTitles(), (std::vector<std::string> { "Trip" }));
}

TEST_F(BarCountdownModuleTest, AFirstOpenAdoptsTheSiblingsCountdownWidgets)
{
    test::installJettyWidgets(test::sharedFixtureText("jetty-widgets.json"));
    want(true);
    ASSERT_EQ(shownTitles(), (std::vector<std::string> { "Launch" }));
    EXPECT_EQ(hub->state().countdowns.front().day, "2024-3-7");
}

struct AddCase
{
    const char *name;
    std::string typed;
    std::size_t alreadyStored;
    bool engineRuns;
    // What the list holds afterwards, and what the form shows.
    std::size_t storedAfter;
    std::optional<std::string> newestTitle;
    std::string fieldAfter;
    std::string_view message;
};

TEST_F(BarCountdownModuleTest, AddingKeepsTheNameUnlessTheCountdownIsStoredAndSaysWhy)
{
    const std::vector<AddCase> cases {
        { "named", "Holiday", 0, true, 1, "Holiday", "", "" },
        { "blank name", "  ", 0, true, 1, "Countdown", "", "" },
        { "the 51st", "One more", 50, true, 50, std::nullopt, "One more",
            BarCountdownOptionsModel::fullMessage },
        { "no engine", "Holiday", 0, false, 0, std::nullopt, "Holiday",
            BarCountdownOptionsModel::notSavedMessage },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        std::filesystem::remove(SharedDocuments::folderURL() / "countdowns.json");
        sibling()->update([&](SharedCountdowns &value) {
            for (std::size_t index = 0; index < each.alreadyStored; ++index)
                value.put(countdown("Stored", noon(2026, 8, 1)));
        });
        want(each.engineRuns);
        const Date picked = noon(2026, 12, 24);
        BarCountdownOptions view(hub, picked, clock());
        view.yearlyBox().setChecked(true);
        view.titleField().setText(QString::fromStdString(each.typed));

        view.add();

        const auto stored = sibling()->value().countdowns;
        EXPECT_EQ(stored.size(), each.storedAfter);
        if (each.newestTitle) {
            EXPECT_EQ(stored.back().title, *each.newestTitle);
            EXPECT_TRUE(stored.back().repeatsYearly);
            EXPECT_EQ(stored.back().day, "2026-12-24");
        }
        EXPECT_EQ(view.titleField().text().toStdString(), each.fieldAfter);
        EXPECT_EQ(view.message().toStdString(), each.message);
        EXPECT_EQ(view.dateField().date(), QDate(2026, 12, 24)) << "the date stays";
        EXPECT_TRUE(view.yearlyBox().isChecked()) << "the box stays";
        want(false);
    }
}

TEST_F(BarCountdownModuleTest, TheOptionsListFollowsTheStateAndRemovesThroughTheEngine)
{
    want(true);
    BarCountdownOptions view(hub, std::nullopt, clock());
    const auto proposed = IcuCalendar::gregorian({}).fields(clock().now().adding(30 * day));
    EXPECT_EQ(view.dateField().date(), QDate(static_cast<int>(proposed.year),
                                           static_cast<int>(proposed.month), static_cast<int>(proposed.day)))
        << "the form proposes the day 30 days ahead";

    engine()->add({ "Holiday", clock().now().adding(10 * day), false }, clock(), utcCalendar());
    engine()->add({ "Trip", clock().now().adding(5 * day), false }, clock(), utcCalendar());
    ASSERT_EQ(view.model().rows.size(), 2u);
    EXPECT_EQ(view.model().rows.front().title, "Trip") << "soonest first";

    view.remove(view.model().rows.front().id);
    EXPECT_EQ(shownTitles(), (std::vector<std::string> { "Holiday" }));
    EXPECT_EQ(view.model().rows.size(), 1u);
}

// MARK: - Panel and options models

TEST(BarCountdownPanelModel, WithoutCountdownsItCountsToTheNewYear)
{
    const struct
    {
        Date now;
        std::string title;
    } cases[] {
        { noon(2026, 12, 31), "Tomorrow to the New Year" },
        { noon(2027, 1, 1), "Today to the New Year" },
        { noon(2026, 12, 1), "31 days to go to the New Year" },
    };
    for (const auto &each : cases) {
        const auto model = BarCountdownPanelModel::make({}, each.now, utcCalendar(), english);
        EXPECT_EQ(model.newYearTitle, each.title);
        EXPECT_EQ(model.detail, std::nullopt);
        EXPECT_TRUE(model.rows.empty());
    }
}

TEST(BarCountdownPanelModel, TenDatesAreCountedAndTheFirstEightListedInDisplayOrder)
{
    const Date now = noon(2026, 6, 1);
    std::vector<SharedCountdown> countdowns;
    for (const int days : { 7, 2, 9, 4, 10, 1, 6, 3, 8, 5 })
        countdowns.push_back(countdown("In " + std::to_string(days), now.adding(days * day)));

    const auto model = BarCountdownPanelModel::make(countdowns, now, utcCalendar(), english);

    EXPECT_EQ(model.detail, "10 dates");
    EXPECT_EQ(model.newYearTitle, std::nullopt);
    std::vector<std::string> shown;
    for (const auto &row : model.rows)
        shown.push_back(row.title);
    EXPECT_EQ(shown, (std::vector<std::string> { "In 1", "In 2", "In 3", "In 4", "In 5", "In 6",
                         "In 7", "In 8" }));
    EXPECT_EQ(BarCountdownPanelModel::make({ countdowns.front() }, now, utcCalendar(), english).detail,
        "1 dates")
        << "the word is the same for one";
}

TEST(BarCountdownPanelModel, RowsMarkTodayPastAndYearlyDates)
{
    using Tone = BarCountdownPanelModel::Tone;
    const Date now = noon(2026, 6, 10);
    const auto model = BarCountdownPanelModel::make({ countdown("Today", now),
                                                        countdown("Gone", now.adding(-3 * day)),
                                                        countdown("Birthday", noon(2020, 6, 20), true) },
        now, utcCalendar(), english);
    ASSERT_EQ(model.rows.size(), 3u);
    const auto &today = model.rows[0];
    EXPECT_EQ(today.figure, "Today");
    EXPECT_EQ(today.iconTone, Tone::accent);
    EXPECT_EQ(today.figureTone, Tone::ink);
    EXPECT_EQ(today.symbol, "calendar");

    const auto &birthday = model.rows[1];
    EXPECT_EQ(birthday.symbol, "repeat");
    EXPECT_EQ(birthday.caption, "Jun 20, 2026, every year");
    EXPECT_EQ(birthday.figure, "10 days to go");
    EXPECT_EQ(birthday.iconTone, Tone::ink);

    const auto &gone = model.rows[2];
    EXPECT_EQ(gone.figure, "3 days ago");
    EXPECT_EQ(gone.figureTone, Tone::faintInk);
    EXPECT_EQ(gone.iconTone, Tone::ink);

    const auto options = BarCountdownOptionsModel::make(
        { countdown("Birthday", noon(2020, 6, 20), true) }, now, utcCalendar(), english);
    ASSERT_EQ(options.rows.size(), 1u);
    EXPECT_EQ(options.rows.front().detail, "Jun 20, 2026") << "no yearly suffix in the list";
    EXPECT_EQ(options.rows.front().figure, "10 days to go");
    EXPECT_EQ(options.rows.front().removeHelp, "Remove Birthday");
}

TEST_F(BarCountdownModuleTest, TheEmptyPanelsButtonAddsADateOnlyWhenInteractive)
{
    want(true);
    for (const bool interactive : { true, false }) {
        int asked = 0;
        BarCountdownPanel panel(hub, interactive, [&] { ++asked; });
        panel.resize(320, 400);
        panel.show();
        QApplication::processEvents();
        ASSERT_TRUE(panel.model().newYearTitle);
        const auto buttons = test::childrenOfType<BarPanelButton>(panel);
        ASSERT_EQ(buttons.size(), 1u);
        test::click(*buttons.front());
        EXPECT_EQ(asked, interactive ? 1 : 0) << "interactive " << interactive;
    }
}

TEST_F(BarCountdownModuleTest, ThePanelListsTheStateAndFollowsIt)
{
    want(true);
    BarCountdownPanel panel(hub, true, {});
    engine()->add({ "Holiday", Clock::system().now().adding(3 * day), false }, clock(), utcCalendar());
    panel.reevaluate();
    ASSERT_EQ(panel.model().rows.size(), 1u);
    EXPECT_EQ(panel.model().detail, "1 dates");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(test::childrenOfType<BarPanelLine>(panel).size(), 1u);
    EXPECT_TRUE(test::childrenOfType<BarPanelEmpty>(panel).empty());
}

} // namespace
} // namespace tarnwick
