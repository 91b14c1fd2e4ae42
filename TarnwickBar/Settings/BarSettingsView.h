#pragma once

#include <TarnwickBar/Settings/BarSettingsPageActions.h>
#include <TarnwickBarCore/Settings/BarSettingsRouter.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace tarnwick {

class BarController;
class BarModuleRegistry;
class BarSettingsStore;
class BarSearchField;
class BarTextLabel;

// A sidebar row: a coloured square, a title, and the selection's rounded fill.
class BarSettingsSidebarRow : public QAbstractButton
{
public:
    static constexpr double rowHeight = 30;
    static constexpr double horizontalPadding = 8;
    static constexpr double spacing = 9;
    static constexpr double titlePoints = 13;
    static constexpr double selectionRadius = 8;

    BarSettingsSidebarRow(BarSettingsPage page, std::string symbol, std::uint32_t color,
        QString title, bool selected, std::function<void()> action, QWidget *parent = nullptr);

    const BarSettingsPage &page() const { return m_page; }
    bool isSelected() const { return m_selected; }
    QString title() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BarSettingsPage m_page;
    bool m_selected;
    BarTextLabel *m_title;
};

// The left column: search field, the app's name and version, the section rows and the rows of
// the modules the search finds (the shown modules while it is empty).
class BarSettingsSidebar : public QWidget
{
public:
    static constexpr double columnWidth = 216;
    static constexpr double horizontalPadding = 8;
    static constexpr double markSize = 32;
    // The name and version shrink this far before they are cut.
    static constexpr double headerMinimumScale = 0.85;

    BarSettingsSidebar(BarSettingsRouter &router, std::shared_ptr<BarModuleRegistry> registry,
        QWidget *parent = nullptr);

    // The first word of the short version; the short version whole when it has no word.
    static std::string versionText(std::string_view shortVersion);
    // Above the search field: the window draws no title bar of its own, so the field stands
    // level with the page bar beside it rather than under a band kept for one.
    static int topMargin(int searchHeight);

    BarSearchField *searchField() const { return m_search; }
    std::vector<BarSettingsSidebarRow *> rows() const;
    // The heading over the module rows and the text shown when nothing matches; null when absent.
    BarTextLabel *moduleHeading() const { return m_heading; }
    BarTextLabel *nothingText() const { return m_nothing; }
    // Told after a result is opened from the search: Return in the field, or a result row chosen.
    void setResultOpened(std::function<void()> opened);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *makeHeader();
    void rebuildList();
    void openFirstResult();
    void goToResult(const BarSettingsPage &page);
    void sayWhenNothingMatches();

    BarSettingsRouter &m_router;
    std::shared_ptr<BarModuleRegistry> m_registry;
    BarSearchField *m_search;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    BarTextLabel *m_heading = nullptr;
    BarTextLabel *m_nothing = nullptr;
    std::function<void()> m_resultOpened;
    SubscriptionSet m_subscriptions;
};

// Above the page: back and forward in a capsule, then the page's title, and at the end, while
// the settings are not where they are kept, "Not saved: <why>".
class BarPageBar : public QWidget
{
public:
    static constexpr double barHeight = 52;
    static constexpr double horizontalPadding = 20;
    static constexpr double spacing = 12;
    static constexpr double capsulePadding = 2;
    static constexpr double capsuleStroke = 0.5;

    BarPageBar(BarSettingsRouter &router, std::shared_ptr<BarSettingsStore> store,
        QWidget *parent = nullptr);

    QAbstractButton *backButton() const { return m_back; }
    QAbstractButton *forwardButton() const { return m_forward; }
    BarTextLabel *title() const { return m_title; }
    // Shown only while the settings are not saved.
    BarTextLabel *notSaved() const { return m_notSaved; }

private:
    void refresh();
    void refreshSaving();
    void sayPage();

    BarSettingsRouter &m_router;
    QAbstractButton *m_back;
    QAbstractButton *m_forward;
    BarTextLabel *m_title;
    BarTextLabel *m_notSaved;
    std::shared_ptr<BarSettingsStore> m_store;
    Subscription m_page;
    Subscription m_saving;
};

// The whole content of the settings window: the sidebar beside the page bar over the page.
class BarSettingsView : public QWidget
{
public:
    static constexpr QSize minimumSize { 760, 520 };
    static constexpr QMargins pagePadding { 24, 6, 24, 24 };

    using PageFactory = std::function<QWidget *(const BarSettingsPage &)>;

    BarSettingsView(BarSettingsRouter &router, std::shared_ptr<BarModuleRegistry> registry,
        PageFactory makePage, QWidget *parent = nullptr);

    // The program's pages over the root controller; each page leads out through `actions`.
    static PageFactory pages(BarController &controller, BarSettingsPageActions actions);

    BarSettingsSidebar *sidebar() const { return m_sidebar; }
    BarPageBar *pageBar() const { return m_pageBar; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The page on show.
    QWidget *page() const { return m_page; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showPage(const BarSettingsPage &page);
    void focusPageStart();

    PageFactory m_makePage;
    BarSettingsSidebar *m_sidebar;
    BarPageBar *m_pageBar;
    QScrollArea *m_scroll;
    QWidget *m_page = nullptr;
    Subscription m_pageChanges;
};

} // namespace tarnwick
