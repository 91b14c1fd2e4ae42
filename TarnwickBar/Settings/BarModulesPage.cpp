/*
 * Shows the menu bar as it is now on a card, with the modules below it as tiles, one grid to a
 * group. Changes in the registry, the sampler, the controller and two optional feeds all lead to
 * refresh, which reads everything again and passes it to the strip, footnote, headings and tiles.
 * Each module's tile is made once, kept in m_tiles and reused, while the grids only arrange tiles
 * and slide them to a new order. A drag is shared through m_dragging: startDrag sets it, the tiles
 * check drops against it, and it is cleared when the drag ends.
 */
#include <TarnwickBar/Settings/BarModulesPage.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Bar/BarMenuBarStrip.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Settings/BarModuleTile.h>
#include <TarnwickBar/Settings/BarPlaceInBar.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Feeds/BarFamilyFeed.h>
#include <TarnwickBarCore/Items/BarItemComposer.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickBarCore/Settings/BarSettingsRouter.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/NestedLoops.h>

#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

int whole(double points)
{
    return static_cast<int>(std::ceil(points));
}

std::string localeOrCurrent(std::string_view locale)
{
    // Returns a string of its own because the ICU locale below wants a null-terminated name, which
    // a string_view does not promise.
    return locale.empty() ? Locales::current() : std::string(locale);
}

// The locale's "and" list of the texts; plain commas when the locale has no list pattern.
std::string conjunction(const std::vector<std::string> &texts, std::string_view locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> format(icu::ListFormatter::createInstance(
        icu::Locale(localeOrCurrent(locale).c_str()), ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
    std::vector<icu::UnicodeString> items;
    for (const auto &text : texts)
        items.push_back(icu::UnicodeString::fromUTF8(text));
    icu::UnicodeString joined;
    // If createInstance failed, format may be null, so it is used only on success. A failure there
    // or in formatting ends in the comma list below: A, B and C become "A, B, C".
    if (U_SUCCESS(status))
        format->format(items.data(), static_cast<int32_t>(items.size()), joined, status);
    std::string made;
    if (U_FAILURE(status)) {
        for (const auto &text : texts)
            made += (made.empty() ? "" : ", ") + text;
        return made;
    }
    // toUTF8String appends to its target, which is still empty here.
    joined.toUTF8String(made);
    return made;
}

std::string capitalisedFirst(const std::string &text)
{
    // Works on whole characters, not bytes, so a first letter that takes several bytes in UTF-8 is
    // not split.
    return UnicodeText::uppercased(UnicodeText::firstCharacter(text))
        + UnicodeText::droppingFirstCharacters(text, 1);
}

// The rounded card behind the menu-bar strip.
class BarModulesCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto appearance = BarPainting::appearance();
        const QRectF card(rect());
        // The fill and its shadow go first, so the hairline drawn next stays visible on top.
        BarPainting::fillShape(painter, BarPainting::roundedRect(card, BarModulesPage::cardRadius),
            BarPalette::card().color(appearance),
            BarShadow { QColor::fromRgbF(0, 0, 0, static_cast<float>(BarModulesPage::cardShadowOpacity)), 1, 0, 1 });
        BarPainting::strokeInside(painter, card, BarModulesPage::cardRadius, BarPalette::hairline().color(appearance),
            BarModulesPage::cardBorder);
    }
};

} // namespace

// --- The grid

BarModulesGrid::BarModulesGrid(QWidget *parent) : QWidget(parent), m_motion(1, [this] { place(); })
{
    // The grid takes what width it is given, while its height is set by setTiles from the number
    // of rows. The motion starts at 1, which place reads as arrived.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

std::vector<QRect> BarModulesGrid::cells(std::size_t count, int width)
{
    // The gaps come off the width before it is shared out: with, say, five columns, a spacing of
    // 10 and a width of 540, a cell is (540 - 40) / 5 = 100 wide. Below columnMinimum the cells
    // stop shrinking and run past the width.
    const double cellWidth = std::max(columnMinimum, (width - (columns - 1) * spacing) / columns);
    std::vector<QRect> made;
    for (std::size_t index = 0; index < count; ++index) {
        // Cells fill row by row: with five columns, index 7 is column 2 of row 1, both counted
        // from 0.
        const auto column = static_cast<double>(index % columns);
        const auto row = static_cast<double>(index / columns);
        // Each position is worked out from its index and rounded only at the end, so rounding
        // errors do not add up along a row.
        made.push_back(QRectF(column * (cellWidth + spacing), row * (BarControlTile::tileHeight + spacing), cellWidth,
            BarControlTile::tileHeight)
                           .toRect());
    }
    return made;
}

void BarModulesGrid::setTiles(std::vector<BarControlTile *> tiles)
{
    // Refreshes mostly bring the same tiles in the same order; stopping here lets a slide already
    // under way go on.
    if (tiles == m_tiles)
        return;
    for (auto *tile : m_tiles) {
        // A tile that drops out is hidden, not deleted: the page still holds it and may hand it
        // back later.
        if (std::find(tiles.begin(), tiles.end(), tile) == tiles.end())
            tile->hide();
    }
    m_from.clear();
    for (auto *tile : tiles) {
        // The start is where the tile stands now, even halfway through an earlier slide, so a new
        // order takes over without a jump. A tile that was not in the grid gets no start and
        // appears in its cell.
        if (std::find(m_tiles.begin(), m_tiles.end(), tile) != m_tiles.end())
            m_from[tile] = tile->geometry();
        tile->show();
    }
    m_tiles = std::move(tiles);
    // Needs the new m_tiles, which sizeHint counts. A changed height can set off resizeEvent,
    // which empties m_from; the test below then places the tiles without a slide.
    setFixedHeight(sizeHint().height());
    if (m_from.empty()) {
        m_motion.setImmediately(1);
        place();
        return;
    }
    // The motion is put back to 0 first, since after an earlier slide it rests at 1 and would have
    // no way to go. place then sets the first frame without waiting for the animation.
    m_motion.setImmediately(0);
    m_motion.animateTo(1, BarPanelCurve::spring(TarnwickMotion::standard));
    place();
}

// Between the cells where the tiles stood and their new cells, by the motion's progress.
void BarModulesGrid::place()
{
    const auto to = cells(m_tiles.size(), width());
    const double progress = m_motion.value();
    for (std::size_t index = 0; index < m_tiles.size(); ++index) {
        const auto found = m_from.find(m_tiles[index]);
        // A progress of 1 or beyond counts as arrived, so a tile is not drawn past its cell.
        if (found == m_from.end() || progress >= 1) {
            m_tiles[index]->setGeometry(to[index]);
            continue;
        }
        const QRect &from = found->second;
        const auto between = [progress](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * progress)); };
        // The height comes straight from the target, as the cells of every row are equally high.
        m_tiles[index]->setGeometry(between(from.x(), to[index].x()), between(from.y(), to[index].y()),
            between(from.width(), to[index].width()), to[index].height());
    }
}

QSize BarModulesGrid::sizeHint() const
{
    // Rounds up to full rows: with five columns, 7 tiles give (7 + 4) / 5 = 2. Without tiles the
    // height is 0, not a negative spacing.
    const auto rows = static_cast<double>((m_tiles.size() + columns - 1) / columns);
    const double height = rows > 0 ? rows * BarControlTile::tileHeight + (rows - 1) * spacing : 0;
    return { minimumSizeHint().width(), whole(height) };
}

QSize BarModulesGrid::minimumSizeHint() const
{
    return { whole(columns * columnMinimum + (columns - 1) * spacing), 0 };
}

void BarModulesGrid::resizeEvent(QResizeEvent *)
{
    // Starts measured at the old size no longer suit the new cells, so a running slide ends here
    // and the tiles go straight to their places.
    m_from.clear();
    place();
}

// --- The page

BarModulesPage::BarModulesPage(BarController &controller, BarSettingsRouter &router, const Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_router(router)
    , m_clock(clock)
    , m_registry(controller.sharedRegistry())
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(makeCard());
    // Only holds the place in the layout: footnote's text is not empty while m_footnoteText still
    // is, so the first refresh replaces it.
    m_footnote = new BarFootnote({}, this);
    m_layout->addWidget(m_footnote);
    // The order of this loop is the order on the page. It must fill m_groups before refresh,
    // because tile looks its grid up there with at, which throws for a missing group.
    for (const auto group : groupDisplayOrder) {
        GroupViews views;
        views.heading = new BarHeading(fromUTF8(title(group)), std::nullopt, false, this);
        views.grid = new BarModulesGrid(this);
        m_layout->addWidget(views.heading);
        m_layout->addWidget(views.grid);
        m_groups.emplace(group, views);
    }
    // Both calls come after the widgets are made, since a redraw writes to the card, the footnote
    // and each group.
    subscribe();
    refresh();
}

BarModulesPage::~BarModulesPage() = default;

std::string BarModulesPage::Section::trailing() const
{
    return std::to_string(onCount) + " of " + std::to_string(configs.size()) + " on";
}

std::string BarModulesPage::footnote(std::size_t count, std::string_view locale)
{
    if (count < 1)
        return "Nothing in your menu bar yet. Click a tile\u2019s switch to put its item there.";
    // In English a count of 3 opens with "Three modules" and a count of 1 with "One module".
    return capitalisedFirst(BarModulePlaceModel::spelledOut(count, localeOrCurrent(locale)))
        + (count == 1 ? " module" : " modules")
        + std::string(platformText<" in your menu bar, in the order of the tiles below. Drag a tile to move its "
            "item, or ", PlatformWords::commandKey, "-drag the item in the menu bar.">);
}

std::string BarModulesPage::cardLabel(const std::vector<BarModuleConfig> &shown, std::string_view locale)
{
    if (shown.empty())
        return "Your menu bar, with nothing of Tarnwick Pennant's in it";
    std::vector<std::string> titles;
    for (const auto &config : shown)
        titles.push_back(info(config.id).title);
    return "Your menu bar now, with " + conjunction(titles, locale);
}

BarModulesPage::Section BarModulesPage::section(BarModuleGroup group, const BarSettings &settings,
    const BarModuleAvailability &availability)
{
    Section made { group, {}, 0 };
    for (const auto &config : settings.modules) {
        // A module that allowsWeather refuses is left out altogether, while one unavailable for
        // another reason keeps a faded tile. The order stays that of the settings.
        if (info(config.id).group != group || !availability.allowsWeather(config.id))
            continue;
        made.configs.push_back(config);
        // Counts what the tile shows as on: a module that is on in the settings but unavailable
        // here does not count.
        if (config.isOn && availability.isAvailable(config.id))
            ++made.onCount;
    }
    return made;
}

QWidget *BarModulesPage::makeCard()
{
    m_card = new BarModulesCard(this);
    KitAccessibility::combine(m_card);
    auto *layout = new QVBoxLayout(m_card);
    const int inset = whole(cardPadding);
    layout->setContentsMargins(inset, inset, inset, inset);
    m_strip = new BarMenuBarStrip(
        { {}, std::nullopt, stripHeight, stripBarHeight, std::nullopt, fromUTF8(emptyStripText) }, m_card);
    layout->addWidget(m_strip);
    return m_card;
}

QMimeData *BarModulesPage::dragItem(BarModuleID id)
{
    // Must be set before the payload is offered, as the tiles accept it only when it names the
    // current m_dragging.
    setDragging(id);
    return BarModuleDrop::payload(id);
}

void BarModulesPage::openModulePage(BarModuleID id)
{
    m_router.go(BarSettingsPage { id });
}

// A drag that ends anywhere but on a tile clears `dragging` too, so no tile stays faded after it.
void BarModulesPage::startDrag(BarModuleID id)
{
    BarControlTile *source = tile(id);
    // A module whose tile was never made or is hidden has nothing to drag.
    if (!source)
        return;
    auto *drag = new QDrag(source);
    drag->setMimeData(dragItem(id));
    drag->setPixmap(source->grab());
    // The pointer's place within the tile becomes the hot spot, so the picture stays under the
    // pointer where it was grabbed.
    drag->setHotSpot(source->mapFromGlobal(QCursor::pos()));
    // The drag runs an event loop of its own, in which the page may be deleted; the pointer is
    // then null and the page is left alone.
    const QPointer<BarModulesPage> page(this);
    NestedLoops::drag(drag, source, Qt::MoveAction);
    if (page)
        page->setDragging(std::nullopt);
}

void BarModulesPage::setDragging(std::optional<BarModuleID> dragging)
{
    // After a drop on a tile the value is already empty, so the second clearing by startDrag ends
    // here.
    if (dragging == m_dragging)
        return;
    m_dragging = dragging;
    for (auto &[id, made] : m_tiles) {
        auto state = made->state();
        // An empty m_dragging equals no id, so clearing it takes the mark off every tile.
        state.dragging = m_dragging == id;
        made->setState(std::move(state));
    }
}

BarControlTile *BarModulesPage::tile(BarModuleID id) const
{
    const auto found = m_tiles.find(id);
    // isHidden is true only for a tile hidden itself, not for one whose page is off screen, so the
    // lookup also works while the page is closed.
    return found == m_tiles.end() || found->second->isHidden() ? nullptr : found->second;
}

std::vector<BarControlTile *> BarModulesPage::tiles(BarModuleGroup group) const
{
    return m_groups.at(group).grid->tiles();
}

BarHeading *BarModulesPage::heading(BarModuleGroup group) const
{
    return m_groups.at(group).heading;
}

// Tiles live as long as the page, so a tile being dragged is never replaced under the drag.
BarControlTile *BarModulesPage::tile(const BarModuleConfig &config)
{
    const auto &availability = m_registry->availability();
    BarControlTile::State state { config, availability.isAvailable(config.id), std::nullopt, m_dragging == config.id };
    if (const auto reason = availability.reason(config.id))
        state.reason = std::string(*reason);
    if (const auto found = m_tiles.find(config.id); found != m_tiles.end()) {
        // A kept tile gets only its new state here; its content follows from refresh.
        found->second->setState(std::move(state));
        return found->second;
    }
    const BarModuleID id = config.id;
    // The binding reads m_dragging at each call, so a tile made before a drag still sees it. It
    // holds a plain pointer to the page, which is sound because the tiles are children of the
    // page's grids.
    BarModuleDrop drop(id,
        { [this] { return m_dragging; }, [this](std::optional<BarModuleID> dragging) { setDragging(dragging); } },
        m_registry);
    // Starts with empty content, which refresh fills in right after. The grid is chosen here once,
    // by the module's group.
    auto *made = new BarControlTile(std::move(state), {}, std::move(drop),
        { [this, id] { openModulePage(id); }, [this, id] { startDrag(id); } }, m_registry,
        m_groups.at(info(id).group).grid);
    m_tiles.emplace(id, made);
    return made;
}

void BarModulesPage::subscribe()
{
    // Each source asks for a full refresh, however small its change. That stays cheap because
    // tiles, grids and the footnote skip values they already have.
    const auto redraw = [this] { refresh(); };
    m_subscriptions.insert(m_registry->subscribeToSettings([redraw](const BarSettings &) { redraw(); }));
    m_subscriptions.insert(
        m_registry->subscribeToAvailability([redraw](const BarModuleAvailability &) { redraw(); }));
    m_subscriptions.insert(
        m_controller.sampler().snapshotPublisher().subscribe([redraw](const BarSnapshot &) { redraw(); }));
    m_subscriptions.insert(m_controller.subscribeToChanges(redraw));
    // The feed may be missing or of another type; the cast then gives null and the page goes
    // without its updates.
    if (const auto family = std::dynamic_pointer_cast<BarFamily>(m_controller.feeds().family))
        m_subscriptions.insert(family->subscribeToState([redraw](const BarFamilyState &) { redraw(); }));
    if (const auto everyday = BarEveryday::of(m_controller.feeds().everyday))
        m_subscriptions.insert(everyday->subscribeToState([redraw](const BarEverydayState &) { redraw(); }));
}

// One item context serves the card and every tile, so all show the same figures.
void BarModulesPage::refresh()
{
    // One reading of the time serves the items and the strip's clock, so they cannot fall on two
    // sides of a minute.
    const Date now = m_clock.now();
    const auto context = m_controller.itemContext(now);
    const auto shown = m_registry->shownModules();
    m_strip->setItems(BarMenuBarStrip::items(shown, context));
    m_strip->setClock(BarMenuBarStrip::clockText(now));
    KitAccessibility::setLabel(m_card, fromUTF8(cardLabel(shown)));
    refreshFootnote(shown.size());

    for (auto &[group, views] : m_groups) {
        const auto made = section(group, m_registry->settings(), m_registry->availability());
        views.heading->setTrailing(fromUTF8(made.trailing()));
        std::vector<BarControlTile *> tiles;
        for (const auto &config : made.configs) {
            auto *tile = this->tile(config);
            // Composed as if the module were on, so the tile of a module that is off still shows
            // its item in the chosen style.
            tile->setContent(BarItemComposer::compose(BarModuleConfig(config.id, true, config.style), context));
            tiles.push_back(tile);
        }
        views.grid->setTiles(std::move(tiles));
    }
    // Waits until every grid has its new order, which is what the Tab chain is read from.
    followTilesWithTab();
}

// Tiles are made in the settings' order and kept while they move: Tab goes through them as the
// page shows them, group by group, each tile's settings before its switch.
void BarModulesPage::followTilesWithTab()
{
    QWidget *previous = nullptr;
    for (const auto group : groupDisplayOrder) {
        for (BarControlTile *tile : m_groups.at(group).grid->tiles()) {
            for (QWidget *stop : { static_cast<QWidget *>(tile->tileButton()), static_cast<QWidget *>(tile->switchButton()) }) {
                // Each stop is linked to the one before it, and the first has none. Two tiles A
                // and B give A's button, A's switch, B's button, B's switch, and the chain runs on
                // into the next group.
                if (previous)
                    QWidget::setTabOrder(previous, stop);
                previous = stop;
            }
        }
    }
}

// The footnote shows a fixed text, so a new count brings a new footnote.
void BarModulesPage::refreshFootnote(std::size_t count)
{
    const QString text = fromUTF8(footnote(count));
    // Most refreshes leave the count alone, and the widget is then kept.
    if (text == m_footnoteText)
        return;
    m_footnoteText = text;
    auto *replacement = new BarFootnote(text, this);
    // replaceWidget keeps the place between card and first heading and returns the old layout
    // item, which is now the caller's to delete. Deleting that item does not delete the old
    // footnote widget, so it is deleted separately.
    delete m_layout->replaceWidget(m_footnote, replacement);
    delete m_footnote;
    m_footnote = replacement;
}

} // namespace tarnwick
