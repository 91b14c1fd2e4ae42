/*
 * Shows one module's settings page: a header card with its title, switch and preview strips, and
 * below it the style tiles and options. Every subscription ends in refresh, which reads the
 * registry and the controller again, updates the header and composes the preview. The body is
 * rebuilt only when the module's availability changes, since its controls must survive ordinary
 * updates. Besides drawing, the page tells the controller which module is being previewed, from
 * the time it is shown until it is hidden or destroyed.
 */
#include <TarnwickBar/Settings/BarModulePage.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Settings/BarModuleOptions.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/Settings/BarStyleTiles.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Feeds/BarFamilyFeed.h>
#include <TarnwickBarCore/Items/BarItemComposer.h>
#include <TarnwickBarCore/Settings/BarModuleBlurbs.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

namespace {

const QString notAvailableText = QStringLiteral("Not available in this copy");

// The same value goes in for both variants, so the module's colour does not change between them.
BarColor moduleColor(std::uint32_t rgb)
{
    return BarPalette::dynamicColor(rgb, rgb);
}

QString switchLabel(const BarModuleInfo &record)
{
    return fromUTF8(record.title) + QStringLiteral(" in the menu bar");
}

QString previewLabel(const BarModuleInfo &record)
{
    return QStringLiteral("The ") + fromUTF8(record.title)
        + QStringLiteral(" item now, in a light and a dark menu bar");
}

} // namespace

// The header and the body's layout are made first, because refresh writes to the line, the switch,
// the strips and the body. Subscribing before the header exists could let a callback reach null
// pointers.
BarModulePage::BarModulePage(BarModuleID id, BarController &controller, QWidget *parent)
    : QWidget(parent), m_id(id), m_controller(controller)
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(makeHeaderCard());
    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    page->addWidget(m_body);
    page->addStretch(1);
    subscribe();
    refresh();
}

BarModulePage::~BarModulePage()
{
    // Nothing the preview change publishes reaches a page that is going.
    m_subscriptions.clear();
    endPreview(m_controller, m_id);
}

// Safe to repeat: a second call for the same module does not set the preview again.
void BarModulePage::beginPreview(BarController &controller, BarModuleID id)
{
    if (controller.previewModule() != id)
        controller.setPreviewModule(id);
}

// Clears the preview only while it is still this module's. If another page is shown before this
// one hides, that page has already put its own module there, and the late call leaves it in place.
void BarModulePage::endPreview(BarController &controller, BarModuleID id)
{
    if (controller.previewModule() == id)
        controller.setPreviewModule(std::nullopt);
}

// An available module gets its blurb, an unavailable one the reason if there is one, and the
// general sentence otherwise.
QString BarModulePage::lineText(BarModuleID id, const BarModuleAvailability &availability)
{
    if (availability.isAvailable(id))
        return fromUTF8(blurb(id));
    if (const auto reason = availability.reason(id))
        return fromUTF8(*reason);
    return notAvailableText;
}

// With a, b and c shown, b gets c, and c, being last, gets a. A module that is not shown gets the
// first one shown, and a module shown alone gets none.
std::optional<BarModuleConfig> BarModulePage::neighbour(BarModuleID id, const std::vector<BarModuleConfig> &shown)
{
    const auto own = std::find_if(shown.begin(), shown.end(), [id](const BarModuleConfig &config) {
        return config.id == id;
    });
    // The test against the end comes first, because std::next must not be applied to the end.
    if (own != shown.end() && std::next(own) != shown.end())
        return *std::next(own);
    const auto other = std::find_if(shown.begin(), shown.end(), [id](const BarModuleConfig &config) {
        return config.id != id;
    });
    if (other == shown.end())
        return std::nullopt;
    return *other;
}

std::vector<BarMenuBarStrip::Item> BarModulePage::previewItems(
    BarModuleID id, const BarModuleRegistry &registry, const BarItemComposer::Context &context)
{
    // Composed as switched on whatever the registry says, so that a module that is off can still
    // be previewed in its chosen style.
    const BarModuleConfig own(id, true, registry.config(id).style);
    // The page's own item goes first; showPreview relies on this when it cuts the list to one.
    std::vector<BarMenuBarStrip::Item> items { { BarItemComposer::compose(own, context), false } };
    if (const auto beside = neighbour(id, registry.shownModules()))
        items.push_back({ BarItemComposer::compose(*beside, context), true });
    return items;
}

bool BarModulePage::isAvailable() const
{
    return m_controller.registry().availability().isAvailable(m_id);
}

QWidget *BarModulePage::makeHeaderCard()
{
    auto *stack = new QWidget;
    auto *column = new QVBoxLayout(stack);
    const int padding = static_cast<int>(headerPadding);
    column->setContentsMargins(0, padding, 0, padding);
    column->setSpacing(0);
    column->addWidget(makeHeaderRow());
    column->addWidget(makePreviewRow());
    // Both rows sit in a single widget, so the card holds one row and not two.
    auto *card = new BarGroup(headerPadding);
    card->addRow(stack);
    return card;
}

QWidget *BarModulePage::makeHeaderRow()
{
    const BarModuleInfo &record = info(m_id);
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(headerSpacing));
    layout->addWidget(new BarSquare(record.symbol, moduleColor(record.color), squareSize), 0, Qt::AlignVCenter);

    auto *texts = new QWidget;
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(textSpacing));
    column->addWidget(new BarTextLabel(fromUTF8(record.title), BarPainting::systemFont(titlePoints, QFont::Bold),
        BarPalette::ink()));
    // Empty until refresh sets the text, as the line depends on the availability.
    m_line = new BarTextLabel(QString(), BarPainting::systemFont(linePoints), BarPalette::quietInk(),
        BarTextLabel::Lines::wrapping);
    column->addWidget(m_line);
    layout->addWidget(texts, 1, Qt::AlignVCenter);

    BarModuleRegistry &registry = m_controller.registry();
    const BarModuleID id = m_id;
    // Reads as off for an unavailable module even if its stored setting is on; the stored setting
    // is kept for when the module becomes available. refresh applies the same condition, and the
    // two must agree.
    m_switch = new BarSwitch(switchLabel(record),
        { [this] { return isAvailable() && m_controller.registry().config(m_id).isOn; },
            [&registry, id](bool on) { registry.setOn(id, on); } });
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);
    return row;
}

QWidget *BarModulePage::makePreviewRow()
{
    m_preview = new QWidget;
    // A screen reader meets the two strips as one element with one label.
    KitAccessibility::combine(m_preview);
    KitAccessibility::setLabel(m_preview, previewLabel(info(m_id)));
    auto *layout = new QHBoxLayout(m_preview);
    layout->setContentsMargins(0, static_cast<int>(previewTop), 0, 0);
    layout->setSpacing(static_cast<int>(previewSpacing));
    const auto strip = [](bool dark) {
        // The strips start without items or a clock; showPreview supplies both.
        return new BarMenuBarStrip({ {}, dark, stripHeight, stripBarHeight, std::nullopt, std::nullopt });
    };
    m_lightStrip = strip(false);
    m_darkStrip = strip(true);
    // The strips' width decides whether the neighbour has room.
    m_lightStrip->installEventFilter(this);
    // Equal stretch shares the width evenly between the strips, so watching the light one serves
    // for both.
    layout->addWidget(m_lightStrip, 1);
    layout->addWidget(m_darkStrip, 1);
    return m_preview;
}

// The style tiles and the options exist only for a module this machine can show.
void BarModulePage::rebuildBody()
{
    const bool available = isAvailable();
    // refresh runs at every sample, so without this return the controls would be destroyed and
    // made anew while someone is using them.
    if (m_bodyAvailable == available)
        return;
    m_bodyAvailable = available;
    // takeAt hands over the item without deleting anything. The widget goes first, since it is
    // reached through the item.
    while (QLayoutItem *item = m_bodyLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The tiles were deleted with the old body, and refresh would otherwise call into them.
    m_styleTiles = nullptr;
    if (!available)
        return;
    BarModuleRegistry &registry = m_controller.registry();
    const BarModuleID id = m_id;
    // A module with a single style has nothing to choose, so the heading and the tiles are left
    // out.
    if (info(m_id).styles.size() >= 2) {
        m_bodyLayout->addWidget(new BarHeading(QStringLiteral("Show as"), std::nullopt, false));
        m_styleTiles = new BarStyleTiles(m_id,
            { [&registry, id] { return registry.config(id).style; },
                [&registry, id](BarItemStyle style) { registry.setStyle(style, id); } },
            m_controller);
        m_bodyLayout->addWidget(m_styleTiles);
    }
    // The options follow the settings through their own subscriptions, so no pointer is kept and
    // refresh does not call them.
    m_bodyLayout->addWidget(new BarModuleOptions(m_controller, m_id));
}

void BarModulePage::refresh()
{
    const BarModuleRegistry &registry = m_controller.registry();
    m_line->setText(lineText(m_id, registry.availability()));
    m_switch->setEnabled(isAvailable());
    m_switch->setChecked(isAvailable() && registry.config(m_id).isOn);
    m_switch->update();
    // One moment serves both the items and the clock, so the preview cannot show two different
    // times.
    const Date now = Clock::system().now();
    m_previewItems = previewItems(m_id, registry, m_controller.itemContext(now));
    m_previewClock = BarMenuBarStrip::clockText(now);
    showPreview();
    // Comes before the tiles are refreshed, as it may delete them or make new ones.
    rebuildBody();
    if (m_styleTiles)
        m_styleTiles->refresh();
}

// The module's own item is what the preview is for: where the strip has no room for everything,
// its neighbour gives way, then the clock, since a narrow bar would leave out the item at the far
// end, which here is the page's own.
void BarModulePage::showPreview()
{
    for (BarMenuBarStrip *strip : { m_lightStrip, m_darkStrip }) {
        // Works on a copy, so that the neighbour can return when the strip grows wider without
        // composing the items again.
        auto items = m_previewItems;
        if (items.size() > 1 && !strip->fitsWhole(items, m_previewClock))
            items.resize(1);
        // Measured again with what is left: the clock may fit once the neighbour is gone, and it
        // is dropped only if it does not fit beside the page's own item.
        strip->setClock(strip->fitsWhole(items, m_previewClock) ? std::optional(m_previewClock) : std::nullopt);
        strip->setItems(std::move(items));
    }
}

// Fits the kept items to the new width without composing them. The event is then passed on, so the
// strip still handles its own resize.
bool BarModulePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_lightStrip && event->type() == QEvent::Resize)
        showPreview();
    return QWidget::eventFilter(watched, event);
}

// All of these callbacks use this page, which is why the destructor clears the subscriptions
// first. The family and everyday feeds may be absent, and the page then simply does not follow
// them.
void BarModulePage::subscribe()
{
    BarModuleRegistry &registry = m_controller.registry();
    const auto redraw = [this] { refresh(); };
    m_subscriptions.insert(registry.subscribeToSettings([redraw](const BarSettings &) { redraw(); }));
    m_subscriptions.insert(registry.subscribeToAvailability([redraw](const BarModuleAvailability &) { redraw(); }));
    m_subscriptions.insert(
        m_controller.sampler().snapshotPublisher().subscribe([redraw](const BarSnapshot &) { redraw(); }));
    m_subscriptions.insert(
        m_controller.subscribeToOpenPanel([redraw](const std::optional<BarModuleID> &) { redraw(); }));
    if (const auto family = std::dynamic_pointer_cast<BarFamily>(m_controller.feeds().family))
        m_subscriptions.insert(family->subscribeToState([redraw](const BarFamilyState &) { redraw(); }));
    if (const auto everyday = BarEveryday::of(m_controller.feeds().everyday))
        m_subscriptions.insert(everyday->subscribeToState([redraw](const BarEverydayState &) { redraw(); }));
}

// The preview follows the page's visibility and not its lifetime, so a page that was built but not
// yet shown claims nothing.
void BarModulePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    beginPreview(m_controller, m_id);
}

void BarModulePage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    endPreview(m_controller, m_id);
}

} // namespace tarnwick
