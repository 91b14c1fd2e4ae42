/*
 * Drives the settings view through clicks, typed text, key events and direct changes to its router
 * and registry, then checks what the sidebar, page bar and scroll area show. The view tests call
 * make() first, which builds a registry over an in-memory store and a view over that registry and
 * the fixture's router. Navigation is read back from the router, the page's object name and the
 * page bar's title. The saving test puts a defaults file under the registry instead, and uses a
 * full disk and virtual time to watch a write fail and its retry succeed.
 */
#include <QtSupport/Children.h>
#include <Support/FileFailures.h>
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickBar/Controls/BarSearchField.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Settings/BarMarkTile.h>
#include <TarnwickBar/Settings/BarSettingsView.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Activity/AppVersion.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTest>

#include <memory>
#include <vector>

using namespace tarnwick;

namespace {

// Sets each default module on or off explicitly, so a test's rows don't depend on which modules
// are on by default. An id that isn't among the defaults has no effect.
std::shared_ptr<BarModuleRegistry> registryWith(const std::vector<BarModuleID> &on)
{
    BarSettings settings;
    for (const auto &config : BarSettings::defaultModules())
        settings.setOn(config.id, std::ranges::find(on, config.id) != on.end());
    settings.welcomeFinished = true;
    return BarModuleRegistry::create(
        std::make_shared<BarMemoryStore>(*settings.encode()), BarModuleAvailability {});
}

// A page that tells which page it stands for, tall enough to scroll.
QWidget *namedPage(const BarSettingsPage &page)
{
    auto *widget = new QWidget;
    // The object name is how a test learns which page the view asked for, through
    // view->page()->objectName().
    widget->setObjectName(QString::fromStdString(title(page)));
    // Far taller than the 700 pixels the fixture gives the view, so the page's scroll bar has a
    // range to move in.
    widget->setMinimumHeight(2000);
    return widget;
}

// A copy of what a sidebar row shows. It stays valid after the row's widget is replaced, and the
// defaulted equality lets a test compare a whole list, order included.
struct Row
{
    QString title;
    bool selected;
    friend bool operator==(const Row &, const Row &) = default;
};

std::vector<Row> rowsOf(const BarSettingsSidebar &sidebar)
{
    std::vector<Row> rows;
    for (const auto *row : sidebar.rows())
        rows.push_back({ row->title(), row->isSelected() });
    return rows;
}

class BarSettingsViewTest : public testing::Test
{
protected:
    // Must run before a test touches the view, which is null until then. Showing the view makes Qt
    // lay it out, so that widths, positions and scroll ranges are real.
    void make(const std::vector<BarModuleID> &on)
    {
        registry = registryWith(on);
        view = std::make_unique<BarSettingsView>(router, registry, namedPage);
        view->resize(820, 700);
        view->show();
    }

    // The router and registry are declared before the view, so they are destroyed after it.
    BarSettingsRouter router;
    std::shared_ptr<BarModuleRegistry> registry;
    std::unique_ptr<BarSettingsView> view;
};

TEST_F(BarSettingsViewTest, OpensOnGeneralWithBothStepsDisabled)
{
    make({ BarModuleID::cpu, BarModuleID::git });
    EXPECT_EQ(view->page()->objectName(), "General");
    EXPECT_EQ(view->pageBar()->title()->text(), "General");
    EXPECT_FALSE(view->pageBar()->backButton()->isEnabled());
    EXPECT_FALSE(view->pageBar()->forwardButton()->isEnabled());
    // The four sections come first, then the modules that are on.
    EXPECT_EQ(rowsOf(*view->sidebar()),
        (std::vector<Row> { { "General", true }, { "Modules", false }, { "Privacy", false },
            { "About", false }, { "CPU", false }, { "Git", false } }));
    EXPECT_EQ(view->sidebar()->moduleHeading()->text(), "In your menu bar");
    EXPECT_EQ(view->sidebar()->nothingText(), nullptr);
    EXPECT_EQ(view->sidebar()->width(), BarSettingsSidebar::columnWidth);
    EXPECT_EQ(view->pageBar()->height(), BarPageBar::barHeight);
}

// The window draws no title bar of its own: the sidebar's first row, the search field, is drawn at
// the sidebar's top margin, level with the page bar beside it, under no empty band.
TEST_F(BarSettingsViewTest, TheSidebarBeginsWithSearchAtItsTopMargin)
{
    make({ BarModuleID::cpu });
    const BarSettingsSidebar &sidebar = *view->sidebar();
    const QWidget &search = *sidebar.searchField();
    const int margin = BarSettingsSidebar::topMargin(search.height());
    EXPECT_EQ(search.mapTo(&sidebar, QPoint(0, 0)).y(), margin);
    EXPECT_LE(margin, 12);
    // Both halves are integer divisions, so an odd height loses half a pixel; the tolerance of 1
    // absorbs that.
    const int searchMiddle = margin + search.height() / 2;
    EXPECT_NEAR(searchMiddle, BarPageBar::barHeight / 2, 1) << "level with the page bar";

    // The first pixel row that differs from the sidebar's own ground is the search field's top.
    const QImage image = view->grab().toImage();
    // The picture is of the whole view, so sidebar coordinates are shifted by this origin before a
    // pixel is read.
    const QPoint origin = sidebar.mapTo(view.get(), QPoint(0, 0));
    const QRgb ground = image.pixel(origin.x() + 1, origin.y() + 1);
    // Stays -1 if no pixel differs, which fails the lower bound below for a margin above 0.
    int firstDrawn = -1;
    // The break leaves only the inner loop; the test on firstDrawn is what ends the outer one.
    for (int y = 0; y < sidebar.height() && firstDrawn < 0; ++y) {
        for (int x = search.mapTo(&sidebar, QPoint(0, 0)).x(); x < search.mapTo(&sidebar, QPoint(search.width(), 0)).x(); ++x) {
            if (image.pixel(origin.x() + x, origin.y() + y) != ground) {
                firstDrawn = y;
                break;
            }
        }
    }
    EXPECT_GE(firstDrawn, margin - 1);
    EXPECT_LE(firstDrawn, margin + 2);
}

TEST_F(BarSettingsViewTest, ClickingARowShowsItsPageAndSelectsItAlone)
{
    make({ BarModuleID::cpu, BarModuleID::git });
    // Scrolled away from the top first, so that the 0 expected after the click shows that changing
    // page resets the position.
    view->scrollArea()->verticalScrollBar()->setValue(500);
    // Rows 0 to 3 are the sections and CPU is row 4, so Git is row 5.
    view->sidebar()->rows().at(5)->click();
    EXPECT_EQ(router.page(), BarSettingsPage { BarModuleID::git });
    EXPECT_EQ(view->page()->objectName(), "Git");
    EXPECT_EQ(view->pageBar()->title()->text(), "Git");
    EXPECT_EQ(view->scrollArea()->verticalScrollBar()->value(), 0);
    std::vector<bool> selected;
    for (const auto &row : rowsOf(*view->sidebar()))
        selected.push_back(row.selected);
    EXPECT_EQ(selected, (std::vector<bool> { false, false, false, false, false, true }));
    EXPECT_TRUE(view->pageBar()->backButton()->isEnabled());

    view->pageBar()->backButton()->click();
    EXPECT_EQ(view->pageBar()->title()->text(), "General");
    EXPECT_FALSE(view->pageBar()->backButton()->isEnabled());
    EXPECT_TRUE(view->pageBar()->forwardButton()->isEnabled());
}

// With every module on the sidebar scrolls. A row clicked with the pointer takes the focus, and
// the rows are made again for the new selection: the list must not jump, and the chosen row stays
// in view.
TEST_F(BarSettingsViewTest, AClickedRowStaysInViewAndTheListKeepsStill)
{
    std::vector<BarModuleID> every;
    for (const auto &config : BarSettings::defaultModules())
        every.push_back(config.id);
    make(every);
    auto *list = view->sidebar()->findChild<QScrollArea *>();
    ASSERT_NE(list, nullptr);
    QApplication::processEvents();
    ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "the list must be longer than its view";

    const auto inView = [list](const QWidget *row) {
        // The row's rectangle is moved into viewport coordinates, and contains() wants all of it:
        // a row cut by the edge doesn't count as in view.
        return list->viewport()->rect().contains(QRect(row->mapTo(list->viewport(), QPoint()), row->size()));
    };
    for (const QString title : { "CPU", "General", "Timers" }) {
        list->verticalScrollBar()->setValue(0);
        // Fetched again on each round, because the click replaces the rows and pointers from the
        // round before may dangle.
        const auto rows = view->sidebar()->rows();
        const auto row = std::ranges::find(rows, title, &BarSettingsSidebarRow::title);
        ASSERT_NE(row, rows.end()) << title.toStdString();
        ASSERT_TRUE(inView(*row)) << title.toStdString();
        QTest::mouseClick(*row, Qt::LeftButton, {}, (*row)->rect().center());
        // Outside a running event loop, processEvents() leaves deleteLater() objects alive, so
        // their deletion is forced here. From this point the clicked row must not be used; the
        // checks go by its title.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();

        EXPECT_EQ(view->pageBar()->title()->text(), title);
        EXPECT_EQ(list->verticalScrollBar()->value(), 0) << title.toStdString();
        const auto shown = view->sidebar()->rows();
        const auto chosen = std::ranges::find_if(shown, &BarSettingsSidebarRow::isSelected);
        ASSERT_NE(chosen, shown.end());
        EXPECT_EQ((*chosen)->title(), title);
        EXPECT_TRUE(inView(*chosen)) << title.toStdString();
    }
}

TEST_F(BarSettingsViewTest, WithNoModuleOnListsTheSectionsAlone)
{
    make({});
    EXPECT_EQ(view->sidebar()->rows().size(), 4u);
    EXPECT_EQ(view->sidebar()->moduleHeading(), nullptr);
    EXPECT_EQ(view->sidebar()->nothingText(), nullptr);
}

TEST_F(BarSettingsViewTest, TypingSearchesAndReturnOpensTheFirstHit)
{
    make({ BarModuleID::cpu });
    QLineEdit *field = view->sidebar()->searchField()->field();
    // Git is off here, so the hit shows that a search also covers modules that aren't in the menu
    // bar. The heading changes to "Modules" accordingly.
    field->insert("repository");
    EXPECT_EQ(router.search(), "repository");
    EXPECT_EQ(rowsOf(*view->sidebar()), (std::vector<Row> { { "Git", false } }));
    EXPECT_EQ(view->sidebar()->moduleHeading()->text(), "Modules");
    QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &returnKey);
    EXPECT_EQ(view->pageBar()->title()->text(), "Git");
    EXPECT_EQ(field->text(), "repository");

    // With everything selected, insert() replaces the old query instead of adding to it.
    field->selectAll();
    field->insert(" zzz ");
    EXPECT_TRUE(view->sidebar()->rows().empty());
    ASSERT_NE(view->sidebar()->nothingText(), nullptr);
    // The message quotes the query as typed, with its outer spaces.
    EXPECT_EQ(view->sidebar()->nothingText()->text(), "Nothing has “ zzz ”");
}

TEST_F(BarSettingsViewTest, ASearchOfSpacesListsEverythingUnderModules)
{
    make({ BarModuleID::cpu });
    // Set on the router and not typed, so the last check shows that the field follows the router.
    // The rows are those of an empty search, four sections and CPU, while the heading is that of a
    // search.
    router.setSearch("  ");
    EXPECT_EQ(view->sidebar()->rows().size(), 5u);
    EXPECT_EQ(view->sidebar()->moduleHeading()->text(), "Modules");
    EXPECT_EQ(view->sidebar()->searchField()->field()->text(), "  ");
}

TEST_F(BarSettingsViewTest, FollowsTheSettingsWhileTheSearchIsEmpty)
{
    make({ BarModuleID::cpu });
    // Changed through the registry, behind the view's back; the sidebar must have the new row by
    // the time the call returns.
    registry->setOn(BarModuleID::memory, true);
    EXPECT_EQ(rowsOf(*view->sidebar()).back(), (Row { "Memory", false }));
}

class BarSettingsSavingTest : public test::VirtualTimeTest
{
protected:
    std::shared_ptr<BarModuleRegistry> registry = BarModuleRegistry::create(
        std::make_shared<BarDefaultsStore>(
            std::make_shared<UserDefaults>(UserDefaults::fileForDomain(UserDefaults::appDomain))),
        BarModuleAvailability {});
    BarSettingsRouter router;
    BarSettingsView view { router, registry, namedPage };
};

TEST_F(BarSettingsSavingTest, SaysPlainlyWhileAChangeIsNotSavedAndWhyUntilARetrySavesIt)
{
    const auto *notSaved = view.pageBar()->notSaved();
    // This view is never shown, so isVisible() would be false throughout; isHidden() tells whether
    // the label itself is hidden.
    EXPECT_TRUE(notSaved->isHidden());
    {
        // The disk is full only inside this block: the write made by update() fails, and the later
        // retry finds room.
        test::FullDisk full;
        registry->update([](BarSettings &settings) { settings.appearance = BarAppearance::dark; });
    }
    EXPECT_FALSE(notSaved->isHidden());
    EXPECT_EQ(notSaved->text(), "Not saved: the disk is full");
    // The failed write doesn't undo the change in memory.
    EXPECT_EQ(registry->settings().appearance, BarAppearance::dark);

    advance(UserDefaults::firstRetryDelay);
    EXPECT_TRUE(notSaved->isHidden());
    // Read through a new UserDefaults, so the value comes from the file and not from the
    // registry's memory.
    const auto saved = BarSettings::decode(
        *UserDefaults(UserDefaults::fileForDomain(UserDefaults::appDomain)).data(BarDefaultsStore::key));
    EXPECT_EQ(saved->appearance, BarAppearance::dark);
}

TEST(BarSettingsVersion, ShowsTheFirstWordOfTheShortVersion)
{
    // Leading spaces are skipped and the text ends at the next space, so "  2.0  beta" gives
    // "2.0". Text of spaces alone has no first word and comes back unchanged.
    const struct
    {
        const char *shortVersion;
        const char *shown;
    } cases[] = {
        { "1.4.2", "1.4.2" },
        { "1.4.2 (build 311)", "1.4.2" },
        { "  2.0  beta", "2.0" },
        { "", "" },
        { "   ", "   " },
    };
    for (const auto &row : cases)
        EXPECT_EQ(BarSettingsSidebar::versionText(row.shortVersion), row.shown) << row.shortVersion;
}

// The name and the version over the sidebar shrink to 85 % of their size before either is cut:
// a column a little narrower than a line keeps the line whole, in a smaller font.
TEST_F(BarSettingsViewTest, TheHeadersNameAndVersionShrinkBeforeTheyAreCut)
{
    make({ BarModuleID::cpu });
    int headerLines = 0;
    for (const auto *label : test::childrenOfType<BarTextLabel>(*view->sidebar())) {
        const QString text = label->text();
        if (text != "Tarnwick Pennant" && !text.startsWith("Version "))
            continue;
        ++headerLines;
        const int natural = label->sizeHint().width();
        // At 90 % of the natural width a font shrunk to about 0.9 fits, which is above the 0.85
        // floor: a 200 pixel line fits in 180 whole. At half the width even 0.85 is too wide, so
        // the text must be cut.
        const int narrower = natural * 9 / 10;
        EXPECT_EQ(label->shownText(narrower), text) << text.toStdString() << " is cut at 90 %";
        EXPECT_LT(label->shownFont(narrower).pointSizeF(), label->shownFont(natural).pointSizeF());
        EXPECT_GE(label->shownFont(narrower).pointSizeF(), label->shownFont(natural).pointSizeF() * 0.85 - 0.01);
        EXPECT_NE(label->shownText(natural / 2), text) << text.toStdString() << " at half its width";
    }
    // Without this count the test would pass if no label matched the name or the version.
    EXPECT_EQ(headerLines, 2);
}

TEST(BarSettingsVersion, IsAVersionTheBuildSets)
{
    EXPECT_TRUE(AppVersion::parse(bundleShortVersion())) << bundleShortVersion();
}

} // namespace
