/*
 * Builds the settings window: a sidebar with a search field and page list, and beside it a page
 * bar above a scrolled page. The router holds the shown page, the search and the back and forward
 * history; clicks and typing go to it, and its subscriptions make the list rebuild, the page bar
 * refresh and the view swap the page. The sidebar also follows the registry's settings, and the
 * page bar follows the store's saving state. Widgets are filled once directly at construction,
 * then through those subscriptions. Opening a search result also moves the keyboard into the new
 * page, after a turn through the main queue.
 */
#include <TarnwickBar/Settings/BarSettingsView.h>

#include <TarnwickBar/Controls/BarSpokenWords.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/App/BarUpdater.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarSearchField.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Settings/BarAboutPage.h>
#include <TarnwickBar/Settings/BarGeneralPage.h>
#include <TarnwickBar/Settings/BarMarkTile.h>
#include <TarnwickBar/Settings/BarModulePage.h>
#include <TarnwickBar/Settings/BarModulesPage.h>
#include <TarnwickBar/Settings/BarPrivacyPage.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickBarCore/Settings/BarSettingsSearch.h>
#include <TarnwickKit/Foundation/NotSavedWords.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// Rounds up, so a size given in fractions of a point gets enough whole pixels: 7.5 becomes 8,
// while 30 stays 30.
int whole(double points)
{
    return static_cast<int>(std::ceil(points));
}

// The same value goes in for both variants of the dynamic colour, so the result does not change
// with the appearance.
BarColor opaque(std::uint32_t rgb)
{
    return BarPalette::dynamicColor(rgb, rgb);
}

// Opens its own painter on the widget, so call it from that widget's paintEvent while no other
// painter is active on it. The painter ends on return. The colour is resolved at paint time, so a
// repaint picks up a changed appearance.
void fillBackground(QWidget &widget, const BarColor &color)
{
    QPainter painter(&widget);
    painter.fillRect(widget.rect(), color.color(BarPainting::appearance()));
}

// A bare symbol in the page bar's capsule; the label fades while pressed.
class BarPageBarButton : public QAbstractButton
{
public:
    static constexpr QSizeF frame { 30, 26 };
    static constexpr double symbolPoints = 12;

    BarPageBarButton(std::string symbol, QString help, std::function<void()> action, QWidget *parent)
        : QAbstractButton(parent), m_symbol(std::move(symbol))
    {
        setToolTip(help);
        setAccessibleName(help);
        setFixedSize(whole(frame.width()), whole(frame.height()));
        // The button is also the context object, so the connection ends when the button is
        // destroyed.
        connect(this, &QAbstractButton::clicked, this, std::move(action));
        // The opacity in paintEvent depends on isDown(), so both edges of a press ask for a
        // repaint.
        connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
        connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(BarPressFade::opacity(isDown()));
        const auto &ink = isEnabled() ? BarPalette::secondaryInk() : BarPalette::stoneGrey();
        BarPainting::drawSymbol(
            painter, m_symbol, symbolPoints, ink.color(BarPainting::appearance()), QRectF(rect()));
    }

    // Limits clicks to the drawn pill instead of the whole rectangle. At 30 by 26 the radius is
    // 13, so the corner point (0, 0) lies outside the arc and does not press the button.
    bool hitButton(const QPoint &position) const override
    {
        return BarPainting::roundedRect(QRectF(rect()), height() / 2.0).contains(position);
    }

private:
    std::string m_symbol;
};

// The capsule behind the two navigation buttons.
class BarNavigationCapsule : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto appearance = BarPainting::appearance();
        const QRectF bounds(rect());
        // A radius of half the height turns both ends into half circles, whatever height the
        // layout gives the capsule.
        BarPainting::fillShape(painter, BarPainting::roundedRect(bounds, bounds.height() / 2),
            BarPalette::edgeLight().color(appearance));
        BarPainting::strokeInside(painter, bounds, bounds.height() / 2,
            BarPalette::edgeShade().color(appearance), BarPageBar::capsuleStroke);
    }
};

// Draws the detail column's background behind the page bar and the page.
class BarDetailColumn : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { fillBackground(*this, BarPalette::windowBackground()); }
};

// The widget inside a holder that keeps `padding` around it.
QWidget *padded(QWidget *widget, const QMargins &padding)
{
    // The holder takes over the widget's current parent, which must be read before addWidget()
    // moves the widget into the holder. From then on the holder owns the widget, so deleting the
    // holder deletes both.
    auto *holder = new QWidget(widget->parentWidget());
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(padding);
    layout->addWidget(widget);
    return holder;
}

QWidget *emptyPage()
{
    return new QWidget;
}

} // namespace

// --- Sidebar rows

BarSettingsSidebarRow::BarSettingsSidebarRow(BarSettingsPage page, std::string symbol,
    std::uint32_t color, QString title, bool selected, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_page(page), m_selected(selected)
{
    KitAccessibility::combine(this);
    // The label is set while `title` still holds its text; it is moved into the title label
    // further down.
    KitAccessibility::setLabel(this, title);
    // The page shown is chosen among the others: a radio, selected while shown.
    KitAccessibility::setTrait(this, AccessibleTrait::radio);
    // Selection is fixed when the row is made. A change of page reaches the list as a rebuild with
    // new rows, not as an update of this one.
    KitAccessibility::setSelected(this, selected);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(whole(horizontalPadding), 0, whole(horizontalPadding), 0);
    layout->setSpacing(whole(spacing));
    auto *square = new BarSquare(std::move(symbol), opaque(color), BarSquare::rowSize, this);
    // The square and the title let the mouse through, so a click on either lands on the row, which
    // is the button.
    square->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(square);
    m_title = new BarTextLabel(std::move(title),
        BarPainting::systemFont(titlePoints, selected ? QFont::Medium : QFont::Normal),
        BarPalette::ink(), BarTextLabel::Lines::one, this);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_title, 1);
    setFixedHeight(whole(rowHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, std::move(action));
}

QString BarSettingsSidebarRow::title() const
{
    return m_title->text();
}

QSize BarSettingsSidebarRow::sizeHint() const
{
    // QAbstractButton gives no hint of its own, so the width comes from the row's layout; the
    // height is the same one fixed in the constructor.
    return { QAbstractButton::sizeHint().width(), whole(rowHeight) };
}

void BarSettingsSidebarRow::paintEvent(QPaintEvent *)
{
    // An unselected row draws no background, which leaves the sidebar's own fill showing behind
    // it.
    if (!m_selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    BarPainting::fillShape(painter, BarPainting::roundedRect(QRectF(rect()), selectionRadius),
        BarPalette::selectionFill().color(BarPainting::appearance()));
}

// --- Sidebar

BarSettingsSidebar::BarSettingsSidebar(BarSettingsRouter &router,
    std::shared_ptr<BarModuleRegistry> registry, QWidget *parent)
    : QWidget(parent), m_router(router), m_registry(std::move(registry))
{
    setFixedWidth(whole(columnWidth));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    // The field keeps its text in the router: it reads through the first function and writes
    // through the second. A write comes back through the search subscription below, which
    // refreshes the field and the list.
    m_search = new BarSearchField(
        { [this] { return m_router.search(); },
            [this](std::string search) { m_router.setSearch(std::move(search)); } },
        QStringLiteral("Search"), "magnifyingglass", [this] { openFirstResult(); }, this);
    auto *searchBox = new QWidget(this);
    auto *searchLayout = new QVBoxLayout(searchBox);
    searchLayout->setContentsMargins(2, 0, 2, 8);
    searchLayout->addWidget(m_search);
    // Set only now because the top margin depends on the height of the search field, which has to
    // exist first.
    layout->setContentsMargins(whole(horizontalPadding), topMargin(m_search->sizeHint().height()),
        whole(horizontalPadding), 0);
    layout->addWidget(searchBox);
    layout->addWidget(makeHeader());

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 12);
    m_listLayout->setSpacing(0);
    m_scroll->setWidget(m_list);
    // No Tab stop of its own; Tab through the rows scrolls it, and a rebuilt list keeps its place.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The scroll area fills what it holds with the desktop's colour: the sidebar's own shows.
    m_list->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    // The callbacks capture `this`, so the subscriptions are kept in a member of the sidebar
    // instead of being dropped at the end of the constructor.
    m_subscriptions.insert(m_router.subscribeToPage([this](const BarSettingsPage &) { rebuildList(); }));
    m_subscriptions.insert(m_router.subscribeToSearch([this](const std::string &) {
        m_search->refresh();
        // The list must be rebuilt before the next call, which reads m_nothing as set by this
        // rebuild.
        rebuildList();
        sayWhenNothingMatches();
    }));
    m_subscriptions.insert(
        m_registry->subscribeToSettings([this](const BarSettings &) { rebuildList(); }));
    rebuildList();
}

void BarSettingsSidebar::setResultOpened(std::function<void()> opened)
{
    m_resultOpened = std::move(opened);
}

// Return in the field: the first result's page opens, and the keyboard goes to it.
void BarSettingsSidebar::openFirstResult()
{
    // Searches with the same text, settings and availability as the list. With no result, Return
    // leaves the page and the keyboard where they are.
    const auto page = BarSettingsSearch::firstResult(m_router.search(), m_registry->settings(), m_registry->availability());
    if (!page)
        return;
    // The page changes before the callback runs, since the callback goes on to focus the first
    // control of the page then shown.
    m_router.go(*page);
    if (m_resultOpened)
        m_resultOpened();
}

// Typing is heard as it goes; the list that empties is not, unless said.
void BarSettingsSidebar::sayWhenNothingMatches()
{
    // m_nothing is set only while the list has no results, so it doubles as the test for an empty
    // list. The words are spoken only if the keyboard is in the field.
    if (m_nothing && m_search->field()->hasFocus())
        BarSpokenWords::say(m_search->field(), m_nothing->text());
}

// Centres the search field in a band as tall as the page bar, which puts the two level with each
// other. A bar 20 points taller than the field gives a margin of 10; a field taller than the bar
// gives 0 instead of a negative margin.
int BarSettingsSidebar::topMargin(int searchHeight)
{
    return std::max(0, static_cast<int>(std::lround((BarPageBar::barHeight - searchHeight) / 2)));
}

// Keeps the first word of the version. For " 2.1 (40)" the word starts at 1 and the next space is
// at 4, so three characters, "2.1", are returned. Without a later space the rest of the text is
// taken, and text that is empty or all spaces comes back unchanged.
std::string BarSettingsSidebar::versionText(std::string_view shortVersion)
{
    const auto first = shortVersion.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::string(shortVersion);
    const auto end = shortVersion.find(' ', first);
    return std::string(shortVersion.substr(first, end == std::string_view::npos ? end : end - first));
}

QWidget *BarSettingsSidebar::makeHeader()
{
    auto *header = new QWidget(this);
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(8, 6, 8, 10);
    layout->setSpacing(10);
    layout->addWidget(new BarMarkTile(markSize, header), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    QFont name = BarPainting::systemFont(13, QFont::Bold);
    name.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    auto *product = new BarTextLabel(QStringLiteral("Tarnwick Pennant"), name, BarPalette::ink(),
        BarTextLabel::Lines::one, header);
    auto *version = new BarTextLabel(QStringLiteral("Version ") + fromUTF8(versionText(bundleShortVersion())),
        BarPainting::systemFont(11.5), BarPalette::mutedInk(), BarTextLabel::Lines::one, header);
    for (BarTextLabel *line : { product, version }) {
        line->setMinimumScale(headerMinimumScale);
        texts->addWidget(line);
    }
    layout->addLayout(texts, 1);
    return header;
}

// Reads the rows back from the layout, top to bottom, so no separate list has to be kept in step.
// The heading and the text for no results sit in plain holders and the stretch has no widget, so
// the cast skips all of them.
std::vector<BarSettingsSidebarRow *> BarSettingsSidebar::rows() const
{
    std::vector<BarSettingsSidebarRow *> found;
    for (int index = 0; index < m_listLayout->count(); ++index) {
        if (auto *row = dynamic_cast<BarSettingsSidebarRow *>(m_listLayout->itemAt(index)->widget()))
            found.push_back(row);
    }
    return found;
}

// Rebuilt on every change of page, search or settings. The old rows go later: one of them may be
// the row whose click is being handled. A hidden row that holds the focus hands it to the next
// one, and the scroll area scrolls to each in turn, to the end of the list: the focus waits on
// the list meanwhile, and goes to the selected row after.
void BarSettingsSidebar::rebuildList()
{
    const bool focused = m_list->isAncestorOf(QApplication::focusWidget());
    if (focused)
        m_list->setFocus();
    while (auto *item = m_listLayout->takeAt(0)) {
        if (auto *widget = item->widget()) {
            // Deletion waits for the event loop, and until then the old widget is still a child of
            // the list. Hiding it keeps it from showing among the new rows.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the layout item to the caller. Deleting the item does not delete its
        // widget, which is dealt with above.
        delete item;
    }
    // Both labels live inside holders that have just been marked for deletion, so the pointers are
    // cleared before anything can read them. They are set again below only if the new list has
    // such a label.
    m_heading = nullptr;
    m_nothing = nullptr;

    const auto &search = m_router.search();
    const auto sections = BarSettingsSearch::sectionResults(search);
    const auto modules = BarSettingsSearch::moduleResults(
        search, m_registry->settings(), m_registry->availability());
    for (const auto section : sections) {
        const auto look = tarnwick::look(section);
        // A local copy for the lambda to capture by value, because the row outlives this pass of
        // the loop.
        const BarSettingsPage page = section;
        m_listLayout->addWidget(new BarSettingsSidebarRow(page, std::string(look.symbol), look.color,
            fromUTF8(look.title), m_router.page() == page, [this, page] { goToResult(page); }, m_list));
    }
    // The heading appears only with at least one module under it, so a search that matches
    // sections alone shows none.
    if (!modules.empty()) {
        m_heading = new BarTextLabel(fromUTF8(BarSettingsSearch::moduleHeading(search)),
            BarPainting::systemFont(11, QFont::DemiBold), BarPalette::mutedInk(),
            BarTextLabel::Lines::one, m_list);
        KitAccessibility::setTrait(m_heading, AccessibleTrait::header);
        m_listLayout->addWidget(padded(m_heading, QMargins(8, 14, 8, 5)));
        for (const auto module : modules) {
            const BarModuleInfo info(module);
            const BarSettingsPage page = module;
            m_listLayout->addWidget(new BarSettingsSidebarRow(page, info.symbol, info.color,
                fromUTF8(info.title), m_router.page() == page, [this, page] { goToResult(page); },
                m_list));
        }
    }
    if (sections.empty() && modules.empty()) {
        m_nothing = new BarTextLabel(fromUTF8(BarSettingsSearch::nothingText(search)),
            BarPainting::systemFont(12), BarPalette::mutedInk(), BarTextLabel::Lines::wrapping, m_list);
        m_listLayout->addWidget(padded(m_nothing, QMargins(8, 8, 8, 8)));
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    m_listLayout->addStretch(1);
    if (!focused)
        return;
    // When the search leaves out the page being shown, no row is selected and the focus stays on
    // the list itself.
    const auto shown = rows();
    if (const auto selected = std::ranges::find_if(shown, &BarSettingsSidebarRow::isSelected);
        selected != shown.end())
        (*selected)->setFocus(Qt::OtherFocusReason);
}

// While a search is typed the rows are its results: one chosen opens its page with the
// keyboard there, as Return in the field does. Without a search the keyboard stays on the row.
void BarSettingsSidebar::goToResult(const BarSettingsPage &page)
{
    // Read before go(), because that call can set off the page subscribers and with them a rebuild
    // of the list. `page` refers to the copy inside the clicked row's lambda; it stays valid
    // through the rebuild because rows are deleted later, not at once.
    const bool isResult = !m_router.search().empty();
    m_router.go(page);
    if (isResult && m_resultOpened)
        m_resultOpened();
}

void BarSettingsSidebar::paintEvent(QPaintEvent *)
{
    fillBackground(*this, BarPalette::pageBackground());
}

// --- Page bar

BarPageBar::BarPageBar(
    BarSettingsRouter &router, std::shared_ptr<BarSettingsStore> store, QWidget *parent)
    : QWidget(parent), m_router(router), m_store(std::move(store))
{
    setFixedHeight(whole(barHeight));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(whole(horizontalPadding), 0, whole(horizontalPadding), 0);
    layout->setSpacing(whole(spacing));

    auto *capsule = new BarNavigationCapsule(this);
    auto *buttons = new QHBoxLayout(capsule);
    buttons->setContentsMargins(whole(capsulePadding), whole(capsulePadding),
        whole(capsulePadding), whole(capsulePadding));
    buttons->setSpacing(0);
    m_back = new BarPageBarButton("chevron.left", QStringLiteral("Back"),
        [this] {
            // The router moves first, so that sayPage() reads the title of the page arrived at and
            // not the one just left.
            m_router.goBack();
            sayPage();
        },
        capsule);
    m_forward = new BarPageBarButton("chevron.right", QStringLiteral("Forward"),
        [this] {
            m_router.goForward();
            sayPage();
        },
        capsule);
    buttons->addWidget(m_back);
    buttons->addWidget(m_forward);
    layout->addWidget(capsule, 0, Qt::AlignVCenter);

    m_title = new BarTextLabel({}, BarPalette::titleFont().font(), BarPalette::ink(),
        BarTextLabel::Lines::one, this);
    KitAccessibility::setTrait(m_title, AccessibleTrait::header);
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    m_notSaved = new BarTextLabel({}, BarPalette::bodyFont().font(), BarPalette::red(),
        BarTextLabel::Lines::one, this);
    layout->addWidget(m_notSaved, 0, Qt::AlignVCenter);

    m_page = m_router.subscribeToPage([this](const BarSettingsPage &) { refresh(); });
    // A retry may succeed on the main queue; a change made elsewhere is told on its own thread.
    m_saving = m_store->subscribeToSaving([this] {
        // Runs at once when already on this widget's thread and is queued to that thread
        // otherwise, so the label is touched only there. With `this` as the context, a queued call
        // is dropped if the page bar is destroyed first.
        QMetaObject::invokeMethod(this, [this] { refreshSaving(); });
    });
    refresh();
    refreshSaving();
}

// Said where the keyboard is once the page has come: on the button pressed, or on the one that
// took the keyboard from it when it could go no further.
void BarPageBar::sayPage()
{
    BarSpokenWords::say(QApplication::focusWidget(), QString::fromStdString(tarnwick::title(m_router.page())));
}

void BarPageBar::refreshSaving()
{
    // The failure is an optional: with a value its line is shown in red, and without one the label
    // is emptied and hidden, so an earlier failure does not linger after a successful save.
    const auto failure = m_store->notSaved();
    m_notSaved->setText(failure ? QString::fromStdString(NotSavedWords::line(*failure)) : QString());
    m_notSaved->setVisible(failure.has_value());
}

void BarPageBar::refresh()
{
    // A button is enabled only while its side of the history has entries, so Back is disabled when
    // nothing was visited before the current page.
    m_back->setEnabled(!m_router.back().empty());
    m_forward->setEnabled(!m_router.forward().empty());
    m_title->setText(QString::fromStdString(tarnwick::title(m_router.page())));
    // The title takes no stretch in the layout, so its width follows its hint; this has the layout
    // ask for the hint again after the text changes.
    m_title->updateGeometry();
    update();
}

// --- The view

BarSettingsView::BarSettingsView(BarSettingsRouter &router,
    std::shared_ptr<BarModuleRegistry> registry, PageFactory makePage, QWidget *parent)
    : QWidget(parent), m_makePage(std::move(makePage))
{
    setMinimumSize(minimumSize);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Taken before `registry` is moved into the sidebar on the next line; afterwards the pointer
    // is null and calling through it would crash. The page bar needs the store further down.
    auto store = registry->store();
    m_sidebar = new BarSettingsSidebar(router, std::move(registry), this);
    layout->addWidget(m_sidebar);

    auto *detail = new BarDetailColumn(this);
    auto *column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pageBar = new BarPageBar(router, std::move(store), detail);
    column->addWidget(m_pageBar);
    m_scroll = new QScrollArea(detail);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    KitAccessibility::keepFocusInView(m_scroll);
    column->addWidget(m_scroll, 1);
    layout->addWidget(detail, 1);

    m_pageChanges = router.subscribeToPage([this](const BarSettingsPage &page) { showPage(page); });
    // The subscription handles later changes; the page the router already holds is shown here.
    showPage(router.page());
    // The page a result opens is filled as it first shows: its first control is found after that.
    m_sidebar->setResultOpened([this, view = QPointer<BarSettingsView>(this)] {
        // The call waits in the main queue, and the window may be gone by the time it runs. The
        // QPointer is then null and the call does nothing.
        Queue::main().async([view] {
            if (view)
                view->focusPageStart();
        });
    });
}

// The page's first control takes the keyboard, and a screen reader says it.
void BarSettingsView::focusPageStart()
{
    if (!m_page)
        return;
    // Without a page, or with a page that has no stops, the keyboard stays where it was.
    const auto stops = KitAccessibility::readingOrderStops(*m_page);
    if (stops.empty())
        return;
    // A page just made shows at the next turn of the event loop, and a hidden view takes no keyboard.
    for (QWidget *view = stops.front(); view && view != m_scroll; view = view->parentWidget()) {
        // Climbs from the first stop towards the scroll area and shows what has not been shown
        // yet. A widget hidden on purpose has both the hidden state and the explicit flag, so it
        // stays hidden; a new one is hidden without the flag and gets shown.
        if (!(view->isHidden() && view->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            view->show();
    }
    stops.front()->setFocus(Qt::OtherFocusReason);
}

// Each page comes in a fresh holder, so it always shows scrolled to its top.
void BarSettingsView::showPage(const BarSettingsPage &page)
{
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(pagePadding);
    layout->setSpacing(0);
    // The factory returns a widget without a parent, and adding it to the layout gives it to the
    // holder. With no factory set, a blank widget stands in, so the layout still has a page to
    // add.
    m_page = m_makePage ? m_makePage(page) : emptyPage();
    layout->addWidget(m_page);
    // Keeps a page shorter than the window at the top instead of stretched to the full height.
    layout->addStretch(1);
    // setWidget() would delete the previous holder on the spot. Taking it out first allows a
    // deferred deletion, which matters when the change of page started from a click on a control
    // inside the old page.
    if (auto *old = m_scroll->takeWidget())
        old->deleteLater();
    m_scroll->setWidget(holder);
    // Repeated because setWidget() turns the automatic fill back on; without this line the holder
    // would cover the column's background with the palette's colour.
    holder->setAutoFillBackground(false);
    m_scroll->verticalScrollBar()->setValue(0);
}

void BarSettingsView::paintEvent(QPaintEvent *)
{
    fillBackground(*this, BarPalette::windowBackground());
}

// The returned function keeps a reference to the controller, so the controller must outlive every
// view that uses it. The actions are moved into the function and live as long as it does.
BarSettingsView::PageFactory BarSettingsView::pages(BarController &controller, BarSettingsPageActions actions)
{
    return [&controller, actions = std::move(actions)](const BarSettingsPage &page) -> QWidget * {
        const auto *section = std::get_if<BarSettingsSection>(&page);
        // A page is either a section or a module. If it is not a section, std::get can take the
        // module's ID; a further kind of page would make it throw std::bad_variant_access here.
        if (!section)
            return new BarModulePage(std::get<BarModuleID>(page), controller);
        switch (*section) {
        case BarSettingsSection::general:
            return new BarGeneralPage(controller, actions);
        case BarSettingsSection::privacy:
            return new BarPrivacyPage(actions);
        case BarSettingsSection::about:
            return new BarAboutPage(BarUpdater::shared(), actions);
        case BarSettingsSection::modules:
            return new BarModulesPage(controller, BarSettingsRouter::shared());
        }
        // Reached only for a value outside the four cases. The switch has no default, so a
        // compiler can warn when a new section is left out.
        return emptyPage();
    };
}

} // namespace tarnwick
