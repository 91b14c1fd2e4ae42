// Builds every screen as a user meets it, offscreen in DejaVu, in English, in German and in a
// right-to-left Hebrew layout, and walks what it shows: the widgets' texts, tooltips and accessible
// names, the menus' entries, and every text painted by hand as the one recorder sees it. A screen
// fails on another system's words, on a text wider than the room it is given (unless its view
// elides at the end by design) and on a tile grid that shows no tile.

#include "BarSettingsPagesSupport.h"
#include "BarWalkSupport.h"

#include <Kit/FakeEventStore.h>
#include <QtSupport/Children.h>
#include <Support/OtherPlatformWords.h>
#include <TarnwickBar/Bar/BarItemImage.h>
#include <TarnwickBar/Bar/BarMenuBarStrip.h>
#include <TarnwickBar/Controls/BarFadeLayers.h>
#include <TarnwickBar/Panels/BarPanelRoot.h>
#include <TarnwickBar/Panels/BarPanelText.h>
#include <TarnwickBar/Everyday/BarRemindersModule.h>
#include <TarnwickBar/Settings/BarLookSwitch.h>
#include <TarnwickBar/Settings/BarPrivacyPage.h>
#include <TarnwickBar/Settings/BarSettingsView.h>
#include <TarnwickBar/Settings/BarSettingsWindow.h>
#include <TarnwickBar/Welcome/BarDoneStep.h>
#include <TarnwickBar/Welcome/BarHelloStep.h>
#include <TarnwickBar/Welcome/BarModulesStep.h>
#include <TarnwickBar/Welcome/BarPermissionsStep.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomeGrid.h>
#include <TarnwickBar/Welcome/BarStarterChips.h>
#include <TarnwickBar/Welcome/BarWelcomeStepView.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickBarCore/Everyday/BarRemindersAccess.h>
#include <TarnwickBarCore/Feeds/BarFamilyItems.h>
#include <TarnwickBarCore/System/BarNetworkItems.h>
#include <TarnwickBarCore/Feeds/BarAIUsageFeed.h>
#include <TarnwickBarCore/Feeds/BarGitFeed.h>
#include <TarnwickBarCore/Settings/BarEnumeration.h>
#include <TarnwickBarCore/Settings/BarSettingsRouter.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Interface/PaintedText.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QScrollArea>

#include <unicode/locid.h>

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

namespace tarnwick {
namespace {

constexpr Date monday { 1765729620 }; // Mon 14 Dec 2025, 16:27 UTC
// A line may run over its room by this much before it counts as cut: antialiasing, not text.
constexpr double widthTolerance = 1;

std::string nameOf(const void *object, const std::type_info &type)
{
    if (!object)
        return "?";
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 ? demangled : type.name();
    std::free(demangled);
    return name;
}

std::string nameOf(const QPaintDevice *device)
{
    if (const auto *widget = dynamic_cast<const QWidget *>(device))
        return nameOf(widget, typeid(*widget));
    return "image";
}

// The desktop's calendar service as it is where it runs and answers: task lists open, none due.
class AnsweringReminderStore final : public ReminderStore
{
public:
    EventAuthorizationStatus authorizationStatus() const override { return EventAuthorizationStatus::fullAccess; }
    CalendarServiceState serviceState() const override { return CalendarServiceState::answering; }
    void requestFullAccess(std::function<void(bool)> completion) override { completion(true); }
    void fetchIncompleteReminders(Date, std::function<void(std::optional<Reminders>)> completion) override
    {
        completion(Reminders {});
    }
    std::optional<EventStoreReminder> reminder(const std::string &) override { return std::nullopt; }
    bool save(const EventStoreReminder &) override { return true; }
    Subscription observeChanges(std::function<void()>) override { return {}; }
};

// A language and layout the screens are walked in.
struct ScreenLocale
{
    const char *name;
    Qt::LayoutDirection direction;
};

const ScreenLocale english { "en_US", Qt::LeftToRight };
// German's words and dates run longest of the common languages.
const ScreenLocale german { "de_DE", Qt::LeftToRight };
const ScreenLocale hebrew { "he_IL", Qt::RightToLeft };
const ScreenLocale everyLocale[] { english, german, hebrew };

void PrintTo(const ScreenLocale &locale, std::ostream *out)
{
    *out << locale.name << (locale.direction == Qt::RightToLeft ? ", right to left" : "");
}

std::string fileNameOf(std::string where)
{
    std::replace_if(where.begin(), where.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '-');
    return where;
}

class ScreenWalkTest : public test::SettingsPageTest
{
protected:
    // The language and layout of this walk; the walks of every language override it.
    virtual ScreenLocale screenLocale() const { return english; }

    void SetUp() override
    {
        const ScreenLocale locale = screenLocale();
        m_pinnedLocale.pin(locale.name, locale.direction);
        m_where = locale.name;
        makeController(test::everyModule());
        // The device is named as it paints: images painted on are gone by the time the walk reads them.
        PaintedTexts::setRecorder([this](const PaintedText &text) { m_painted.push_back({ text, nameOf(text.device) }); });
    }

    void TearDown() override
    {
        PaintedTexts::setRecorder({});
        test::SettingsPageTest::TearDown();
    }

    // Shows `screen` at its size, lets its motion settle, draws it and checks all it shows.
    void walk(const std::string &screenName, QWidget &screen)
    {
        const std::string where = m_where + ", " + screenName;
        screen.show();
        settle();
        m_painted.clear();
        const QPixmap picture = screen.grab();
        ++m_screens;
        // For a person to look at: set the variable to a folder.
        if (const char *folder = std::getenv("TARNWICK_RENDER_DIR"))
            picture.save(QString::fromStdString(std::string(folder) + "/" + fileNameOf(where) + ".png"));
        // A scrolled page draws only what its viewport shows: each is drawn whole as well, so a text
        // below the fold is read as the user meets it after scrolling.
        for (const QScrollArea *area : screen.findChildren<QScrollArea *>())
            if (area->isVisible() && area->widget())
                area->widget()->grab();
        for (const auto &[text, painter] : m_painted)
            checkPainted(where + " / " + painter, text);
        checkWidgets(where, screen);
    }

    // Long enough for every spring and fade to come to rest.
    void settle()
    {
        for (int turn = 0; turn < 3; ++turn) {
            QApplication::processEvents();
            advance(1);
        }
        QApplication::processEvents();
    }

    void fault(const std::string &where, const std::string &what) { m_faults.push_back(where + ": " + what); }

    void checkWords(const std::string &where, const QString &text)
    {
        for (const std::string &word : test::otherPlatformWordsIn(text.toStdString()))
            fault(where, "\"" + text.toStdString() + "\" holds " + word);
    }

    void checkPainted(const std::string &where, const PaintedText &text)
    {
        checkWords(where, text.whole);
        if (text.fit == PaintedText::Fit::oneLine) {
            const double width = QFontMetricsF(text.font).horizontalAdvance(text.whole);
            if (text.shown != text.whole || width > text.room.width() + widthTolerance)
                fault(where, "\"" + text.whole.toStdString() + "\" is cut to \"" + text.shown.toStdString()
                        + "\": it needs " + std::to_string(int(width)) + " of " + std::to_string(int(text.room.width())));
        }
        if (text.fit == PaintedText::Fit::wrapped) {
            for (const QString &word : text.whole.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (QFontMetricsF(text.font).horizontalAdvance(word) > text.room.width() + widthTolerance)
                    fault(where, "\"" + word.toStdString() + "\" of \"" + text.whole.toStdString()
                            + "\" is wider than its wrapped lines");
        }
        if (text.visible && text.fit != PaintedText::Fit::wrapped && !text.shown.trimmed().isEmpty()
            && (text.drawn.left() < text.visible->left() - widthTolerance
                || text.drawn.right() > text.visible->right() + widthTolerance))
            fault(where, "\"" + text.shown.toStdString() + "\" is drawn partly outside what its view shows");
    }

    void checkWidgets(const std::string &screen, QWidget &root)
    {
        QList<QWidget *> widgets { &root };
        widgets.append(root.findChildren<QWidget *>());
        for (QWidget *widget : widgets) {
            const std::string where = screen + " / " + nameOf(widget, typeid(*widget));
            for (const QString &text : { widget->toolTip(), widget->accessibleName(), widget->accessibleDescription() })
                checkWords(where, text);
            for (const QAction *action : widget->actions()) {
                checkWords(where, action->text());
                checkWords(where, action->toolTip());
            }
            if (const auto *button = dynamic_cast<const QAbstractButton *>(widget))
                checkWords(where, button->text());
            if (const auto *label = dynamic_cast<const BarTextLabel *>(widget))
                checkWords(where, label->text());
            if (const auto *text = dynamic_cast<const BarPanelText *>(widget))
                checkWords(where, text->text());
            if (const auto *label = dynamic_cast<const QLabel *>(widget)) {
                checkWords(where, label->text());
                const double width = QFontMetricsF(label->font()).horizontalAdvance(label->text());
                if (label->isVisible() && !label->wordWrap() && width > label->contentsRect().width() + widthTolerance)
                    fault(where, "\"" + label->text().toStdString() + "\" is wider than its label");
            }
            if (const auto *grid = dynamic_cast<const BarWelcomeGrid *>(widget); grid && grid->isVisible())
                checkTilesShow(where, *grid);
            if (const auto *item = dynamic_cast<const BarItemImageView *>(widget); item && item->isVisible()
                && item->width() + widthTolerance < item->sizing().frame(item->naturalSize(), item->size()).width())
                fault(where, "the item " + item->content().accessibilityLabel + " is cut by its view");
            if (const auto *item = dynamic_cast<const BarItemImageView *>(widget); item && item->isVisible()
                && item->parentWidget() && !item->parentWidget()->rect().adjusted(-1, -1, 1, 1).contains(item->geometry()))
                fault(where, "the item " + item->content().accessibilityLabel + " runs past its chip");
            if (const auto *strip = dynamic_cast<const BarMenuBarStrip *>(widget); strip && strip->isVisible())
                checkStripItemsWhole(where, *strip);
        }
    }

    // A picture of the bar shows its items whole or not at all.
    void checkStripItemsWhole(const std::string &where, const BarMenuBarStrip &strip)
    {
        const auto laid = strip.currentLayout();
        for (std::size_t index = 0; index < laid.items.size(); ++index) {
            const QRectF &frame = laid.items[index];
            if (!frame.isEmpty() && (frame.left() < -widthTolerance || frame.right() > strip.width() + widthTolerance))
                fault(where, "item " + strip.fields().items[index].content.accessibilityLabel
                        + " runs off the picture of the bar");
        }
        if (laid.clock && laid.clock->left() < -widthTolerance)
            fault(where, "the clock runs off the picture of the bar");
    }

    // A grid on show must let at least one of its tiles be seen and clicked.
    void checkTilesShow(const std::string &where, const BarWelcomeGrid &grid)
    {
        // Found by their C++ types: neither layer has a meta-object of its own.
        const auto hides = [&grid](const QRect &frame) {
            for (const auto *cover : test::childrenOfType<BarArrivingCover>(grid))
                if (cover->isVisible() && cover->coverage() > 0.5
                    && QRect(cover->mapTo(&grid, QPoint()), cover->size()).intersects(frame))
                    return true;
            for (const auto *picture : test::childrenOfType<BarLeavingPicture>(grid))
                if (picture->isVisible() && picture->opacity() > 0.5
                    && QRect(picture->mapTo(&grid, QPoint()), picture->size()).intersects(frame))
                    return true;
            return false;
        };
        int visible = 0;
        int inside = 0;
        for (const BarWelcomeTile *tile : grid.tiles()) {
            const QRect frame(tile->mapTo(&grid, QPoint()), tile->size());
            visible += tile->isVisible() ? 1 : 0;
            inside += tile->isVisible() && frame.intersects(grid.rect()) ? 1 : 0;
            if (tile->isVisible() && frame.intersects(grid.rect()) && !hides(frame))
                return;
        }
        fault(where, "the grid shows none of its " + std::to_string(grid.tiles().size()) + " tiles (" + std::to_string(visible)
                + " visible, " + std::to_string(inside) + " inside it, the rest under a cover)");
    }

    void expectNoFaults(std::size_t leastScreens)
    {
        EXPECT_GE(m_screens, leastScreens);
        std::sort(m_faults.begin(), m_faults.end());
        m_faults.erase(std::unique(m_faults.begin(), m_faults.end()), m_faults.end());
        for (const std::string &found : m_faults)
            ADD_FAILURE() << found;
    }

    std::shared_ptr<BarWelcome> makeWelcome()
    {
        auto welcome = BarWelcome::make(test::welcomeServices(controller));
        welcome->reset();
        return welcome;
    }

    std::unique_ptr<BarWelcomeStepView> stepView(BarWelcome &welcome, BarWelcomeStep step,
        std::function<QWidget *()> make)
    {
        auto view = std::make_unique<BarWelcomeStepView>(step, true, std::nullopt,
            BarWelcomeStepView::Setup { &welcome, [make](BarWelcomeStep) { return make(); },
                [this](QSize size) { m_stepSize = size; } });
        view->show();
        settle();
        // The window takes the size its step reports.
        view->resize(m_stepSize.isEmpty() ? view->sizeHint() : m_stepSize);
        return view;
    }

    std::string m_where;
    std::vector<std::pair<PaintedText, std::string>> m_painted;
    std::vector<std::string> m_faults;
    std::size_t m_screens = 0;
    QSize m_stepSize;

private:
    test::PinnedLocale m_pinnedLocale;
};

// The walks again in every language and layout the screens must hold up in.
class LocalisedWalk : public ScreenWalkTest, public testing::WithParamInterface<ScreenLocale>
{
protected:
    ScreenLocale screenLocale() const override { return GetParam(); }
};

std::string localeName(const testing::TestParamInfo<ScreenLocale> &info)
{
    std::string name = info.param.name;
    std::erase(name, '_');
    return name;
}

// Every step as the user goes through it: the modules step is built once and each group tab is
// reached by a click on it, its slide run to its end in virtual time. Calendar and Reminders are
// picked, so the permissions step is on the way.
TEST_P(LocalisedWalk, EveryWelcomeStepAndGroupTab)
{
    const auto welcome = makeWelcome();
    {
        const auto hello = stepView(*welcome, BarWelcomeStep::hello, [this] {
            return new BarHelloStep(controller->registry(), monday, IcuCalendar::gregorian("UTC"));
        });
        walk("hello step", *hello);
    }
    welcome->next();
    for (const BarModuleID id : { BarModuleID::calendar, BarModuleID::reminders })
        if (!welcome->flow().value().picked.contains(id))
            welcome->toggle(id);
    {
        BarModulesStep *step = nullptr;
        const auto modules = stepView(*welcome, BarWelcomeStep::modules, [&] {
            step = new BarModulesStep(*welcome, [] { return QImage(); }, clock());
            return step;
        });
        ASSERT_NE(step, nullptr);
        const auto tabs = step->tabs()->tabs();
        ASSERT_EQ(static_cast<std::size_t>(tabs.size()), BarWelcome::groupOrder.size());
        // Forwards through the later tabs, then back to the first: both slide directions.
        std::vector<std::size_t> order;
        for (std::size_t index = 1; index < BarWelcome::groupOrder.size(); ++index)
            order.push_back(index);
        order.push_back(0);
        for (const std::size_t index : order) {
            tabs[static_cast<qsizetype>(index)]->click();
            settle();
            EXPECT_FALSE(step->grid()->isSliding());
            walk("modules step after a switch to the " + std::string(toString(BarWelcome::groupOrder[index])) + " tab",
                *modules);
        }
        // The Labelled look's columns of letters, in the preview bar and in every tile.
        step->lookSwitch()->segments()[1]->click();
        ASSERT_EQ(welcome->flow().value().look, BarWelcomeLook::labelled);
        settle();
        walk("modules step in the Labelled look", *modules);
        step->lookSwitch()->segments()[0]->click();
    }
    welcome->next();
    ASSERT_EQ(welcome->flow().value().step, BarWelcomeStep::permissions);
    {
        test::FakeAgendaSurroundings surroundings;
        const auto agenda = CalendarAgenda::make(surroundings.environment(clock(), IcuCalendar::gregorian("UTC")), {});
        const auto reminders = BarRemindersAccess::make(std::make_shared<UnavailableReminderStore>(), {});
        const auto permissions = stepView(*welcome, BarWelcomeStep::permissions, [&] {
            return new BarPermissionsStep(*welcome, *agenda, *reminders,
                { [] { return AgendaAccess::notAsked; } });
        });
        walk("permissions step", *permissions);
    }
    welcome->next();
    ASSERT_EQ(welcome->flow().value().step, BarWelcomeStep::done);
    const auto done = stepView(*welcome, BarWelcomeStep::done, [&] { return new BarDoneStep(*welcome); });
    walk("done step", *done);
    expectNoFaults(1 + BarWelcome::groupOrder.size() + 3);
}

INSTANTIATE_TEST_SUITE_P(EveryLocale, LocalisedWalk, testing::ValuesIn(everyLocale), localeName);

// Each settings page is a screen of its own: the window is built afresh and the page reached by its route.
class SettingsPageWalk : public ScreenWalkTest,
                         public testing::WithParamInterface<std::tuple<ScreenLocale, BarSettingsPage>>
{
protected:
    ScreenLocale screenLocale() const override { return std::get<0>(GetParam()); }
};

TEST_P(SettingsPageWalk, ShowsItsPageWhole)
{
    const BarSettingsPage page = std::get<1>(GetParam());
    BarSettingsRouter router;
    BarSettingsView view(router, controller->sharedRegistry(), BarSettingsView::pages(*controller, {}));
    view.resize(BarSettingsWindow::contentSize);
    router.go(page);
    walk("settings page " + title(page), view);
    expectNoFaults(1);
}

std::vector<BarSettingsPage> everySettingsPage()
{
    std::vector<BarSettingsPage> pages { BarSettingsPage { BarSettingsSection::general },
        BarSettingsPage { BarSettingsSection::modules }, BarSettingsPage { BarSettingsSection::privacy },
        BarSettingsPage { BarSettingsSection::about } };
    for (const BarModuleID id : allCases<BarModuleID>())
        pages.push_back(BarSettingsPage { id });
    return pages;
}

INSTANTIATE_TEST_SUITE_P(EveryPage, SettingsPageWalk,
    testing::Combine(testing::ValuesIn(everyLocale), testing::ValuesIn(everySettingsPage())),
    [](const testing::TestParamInfo<std::tuple<ScreenLocale, BarSettingsPage>> &info) {
        std::string locale = std::get<0>(info.param).name;
        std::erase(locale, '_');
        return locale + "page" + std::to_string(info.index % everySettingsPage().size());
    });

TEST_P(LocalisedWalk, EveryPanelWithDemonstrationData)
{
    const auto everyday = test::demoEveryday(clock());
    const BarPanelOwners owners { controller->sharedRegistry(), controller->sampler(), everyday,
        [this](std::function<void()> handler) { return controller->subscribeToChanges(std::move(handler)); } };
    const auto aiUsage = BarAIUsageFeed::make(std::make_shared<test::QuietAIUsageEngine>(), clock());
    const auto git = BarGitFeed::make(BarGitFeed::Timing {});
    std::size_t panels = 0;
    for (const BarModuleID id : allCases<BarModuleID>()) {
        std::unique_ptr<BarPanelRoot> root(BarPanelRoot::make({ id, [](QSizeF) { }, owners, BarPanelActions({}), true,
            BarPanelFeeds { [git] { return git; }, [aiUsage] { return aiUsage; } } }));
        if (!root)
            continue;
        ++panels;
        root->resize(root->sizeHint());
        walk("panel " + std::string(toString(id)), *root);
    }
    expectNoFaults(panels);
}

// Where the desktop's calendar service runs and answers: the Privacy page with Calendar and
// Reminders on and allowed, and the Reminders panel with nothing due.
TEST_P(LocalisedWalk, CalendarAndRemindersWithTheirServiceAnswering)
{
    BarPrivacyPage::Sources sources;
    sources.registry = &controller->registry();
    sources.calendarAccess = [] { return AgendaAccess::granted; };
    sources.remindersAccess = [] { return AgendaAccess::granted; };
    sources.calendarService = [] { return CalendarServiceState::answering; };
    sources.remindersService = [] { return CalendarServiceState::answering; };
    BarPrivacyPage privacy(std::move(sources), BarSettingsPageActions {});
    // The width a page has beside the settings window's sidebar.
    constexpr int pageWidth = 560;
    privacy.resize(pageWidth, std::max(privacy.heightForWidth(pageWidth), privacy.sizeHint().height()));
    walk("privacy page, calendar service answering", privacy);

    const auto everyday = test::demoEveryday(clock());
    everyday->update([](BarEverydayState &state) {
        state.remindersAccess = AgendaAccess::granted;
        state.reminders.clear();
    });
    BarRemindersPanel::Inputs inputs;
    inputs.everyday = everyday;
    inputs.registry = controller->sharedRegistry();
    inputs.access = BarRemindersAccess::make(std::make_shared<AnsweringReminderStore>(), {});
    inputs.interactive = false;
    inputs.clock = &clock();
    inputs.calendar = [] { return IcuCalendar::gregorian("UTC"); };
    BarRemindersPanel panel(std::move(inputs));
    panel.resize(panel.sizeHint());
    walk("reminders panel, calendar service answering", panel);
    expectNoFaults(2);
}

// Every item whose symbol tells its state, in each state, in a light and a dark bar.
TEST_P(LocalisedWalk, EveryItemInEachStateItsSymbolTells)
{
    using Composer = BarItemComposer::Context;
    const auto vpn = [](bool connected) {
        Composer context;
        context.snapshot.vpn = BarVPNReading { connected ? std::vector<std::string> { "wg0" } : std::vector<std::string> {} };
        return BarVPNModule::content(BarModuleID::vpn, context);
    };
    const auto keepAwake = [](bool on, bool failed) {
        Composer context;
        context.family.keepAwakeOn = on;
        context.family.keepAwakeFailed = failed;
        return BarItemComposer::familyItem(BarModuleID::keepAwake, BarItemStyle::glyph, context);
    };
    const auto symbol = [](std::string name, std::string label) {
        return BarItemContent { { BarItemContent::Symbol { std::move(name) } }, std::move(label) };
    };
    std::vector<BarMenuBarStrip::Item> items;
    for (BarItemContent content : { vpn(false), vpn(true), keepAwake(false, false), keepAwake(true, false),
             keepAwake(true, true), symbol(BarAppearanceText::symbol(false), "Light"),
             symbol(BarAppearanceText::symbol(true), "Dark"), symbol("stopwatch", "Stopwatch"),
             symbol("stopwatch.fill", "Stopwatch running"), symbol("pause.circle", "Stopwatch paused") })
        items.push_back({ std::move(content), false });
    for (const bool dark : { false, true }) {
        BarMenuBarStrip strip({ items, dark, 38, 26, QStringLiteral("9:41"), std::nullopt });
        strip.resize(strip.sizeHint());
        walk(std::string("items in each state, ") + (dark ? "dark" : "light"), strip);
    }
    expectNoFaults(2);
}

TEST_P(LocalisedWalk, TheProgramsMenus)
{
    FrontAppMenu menu({ [] { }, [] { }, [] { }, [] { }, [] { }, [] { } });
    for (QMenu *submenu : menu.findChildren<QMenu *>()) {
        submenu->adjustSize();
        walk("menu " + submenu->title().toStdString(), *submenu);
        submenu->hide();
    }
    expectNoFaults(3);
}

} // namespace
} // namespace tarnwick
