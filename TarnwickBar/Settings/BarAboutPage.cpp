/*
 * Lays out the About page and keeps its Updates group in step with the updater. The header and the
 * links are built once; the group is replaced as a whole, but only when the rows worked out from
 * the updater's state differ from those last shown. Every subscription ends in the same refresh,
 * which reads the whole state again instead of using the value it was sent. The links and buttons
 * pass their work on to the page's actions or to the update framework.
 */
#include <TarnwickBar/Settings/BarAboutPage.h>

#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/Settings/BarMarkTile.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/App/BarUpdater.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <QPainter>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

const QString productName = QStringLiteral("Tarnwick Pennant");
constexpr double namePoints = 22;
// In pixels, added after each letter; a negative value draws the letters closer together.
constexpr double nameTracking = -0.33;
constexpr double linePoints = 12.5;
constexpr double tileShadowOpacity = 0.16;
constexpr double tileShadowRadius = 12;
constexpr double tileShadowOffset = 10;

// Equal stretches on both sides keep the widget in the middle at its own width. The layout makes
// the holder its parent, so the holder owns it.
QWidget *centred(QWidget *widget)
{
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(widget);
    row->addStretch(1);
    return holder;
}

// The header draws the mark tile's shadow itself: the shadow reaches past the tile's own row, down
// under the name, where an effect on the tile would be cut off at the row's edges.
class BarAboutHeader : public QWidget
{
public:
    // The tile is only borrowed, and it must sit somewhere inside this header by the time of
    // painting, since mapTo needs an ancestor.
    void setShadowed(QWidget *tile) { m_tile = tile; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_tile)
            return;
        QPainter painter(this);
        // The tile lies inside a centring holder, so its own position would be relative to that;
        // mapping its corner gives the place in the header.
        const QRectF tile(m_tile->mapTo(this, QPoint()), m_tile->size());
        const QColor shadow = QColor::fromRgbF(0x1E / 255.0f, 0x1E / 255.0f, 0x46 / 255.0f, tileShadowOpacity);
        // The shape itself is transparent and only its shadow shows. Qt paints children after
        // their parent, so the tile then covers the middle. The corner radius is a share of the
        // tile's width and follows its size.
        BarPainting::fillShape(painter, BarPainting::roundedRect(tile, tile.width() * BarMarkTile::cornerShare),
            Qt::transparent, BarShadow { shadow, tileShadowRadius, 0, tileShadowOffset });
    }

private:
    QWidget *m_tile = nullptr;
};

} // namespace

BarAboutPage::BarAboutPage(BarUpdater &updater, const BarSettingsPageActions &actions, QWidget *parent)
    : BarAboutPage(updater, bundleShortVersion(), actions, parent)
{
}

BarAboutPage::BarAboutPage(
    BarUpdater &updater, std::string version, const BarSettingsPageActions &actions, QWidget *parent)
    : QWidget(parent), m_updater(updater), m_versionText(std::move(version)), m_actions(actions)
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(makeHeader());
    page->addWidget(new BarHeading(QStringLiteral("Updates"), std::nullopt, false));
    m_updateHolder = new QWidget;
    auto *holder = new QVBoxLayout(m_updateHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    page->addWidget(m_updateHolder);
    // The link group is made before the first Updates group, because showUpdateGroup ties the tab
    // order to the links.
    page->addSpacing(static_cast<int>(linksTop));
    page->addWidget(makeLinkGroup());
    page->addStretch(1);
    showUpdateGroup();
    // The parameter is generic because the signals carry different types, and the value is
    // ignored.
    const auto changed = [this](const auto &) { refresh(); };
    m_subscriptions.insert(m_updater.canCheck.subscribe(changed));
    m_subscriptions.insert(m_updater.lastChecked.subscribe(changed));
    m_subscriptions.insert(m_updater.pendingVersion.subscribe(changed));
    m_subscriptions.insert(m_updater.subscribeToChecksAutomatically(changed));
}

BarAboutPage::~BarAboutPage() = default;

// Works from its arguments alone. With updates supported, a pending version "2.1" gives the title
// "Tarnwick Pennant 2.1 is ready" and the button "Install…"; with none pending the title says it
// is up to date and the button offers a check.
BarAboutPage::UpdateRows BarAboutPage::updateRows(bool supported, const std::optional<std::string> &pendingVersion,
    const std::string &statusText, bool canCheck, const std::string &version)
{
    // Without updates the title carries this build's own version, and a pending version or the
    // check flag has no effect.
    if (!supported) {
        return { false, productName + QStringLiteral(" ") + QString::fromStdString(version),
            QString::fromStdString(statusText), std::nullopt, false };
    }
    const QString title = pendingVersion
        ? productName + QStringLiteral(" ") + QString::fromStdString(*pendingVersion) + QStringLiteral(" is ready")
        : productName + QStringLiteral(" is up to date");
    const QString button = pendingVersion ? QStringLiteral("Install…") : QStringLiteral("Check for Updates");
    return { true, title, QString::fromStdString(statusText), button, canCheck };
}

QString BarAboutPage::versionLine(const std::string &version)
{
    return QStringLiteral("Version ") + QString::fromStdString(version);
}

std::optional<std::string> BarAboutPage::webPageURL(std::string_view host)
{
    // Strict mode rejects a malformed host instead of repairing it. The separate test for an empty
    // host covers an address that has only a scheme.
    const QUrl url(QStringLiteral("https://") + QString::fromUtf8(host.data(), static_cast<int>(host.size())),
        QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url.toString().toStdString();
}

QWidget *BarAboutPage::makeHeader()
{
    auto *header = new BarAboutHeader;
    auto *stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, static_cast<int>(headerTop), 0, static_cast<int>(headerBottom));
    stack->setSpacing(0);
    auto *tile = new BarMarkTile(tileSize);
    header->setShadowed(tile);
    stack->addWidget(centred(tile));
    stack->addSpacing(static_cast<int>(nameTop));
    QFont nameFont = BarPainting::systemFont(namePoints, QFont::Bold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, nameTracking);
    stack->addWidget(centred(new BarTextLabel(productName, nameFont, BarPalette::ink())));
    stack->addSpacing(static_cast<int>(versionTop));
    // The one line a person may want to copy.
    m_version = new QLabel(versionLine(m_versionText));
    m_version->setFont(BarPainting::systemFont(linePoints));
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // QLabel draws its text in the palette's WindowText colour, so the muted ink is set there, on
    // a copy that keeps the other roles.
    QPalette palette = m_version->palette();
    palette.setColor(QPalette::WindowText, BarPalette::mutedInk().current());
    m_version->setPalette(palette);
    stack->addWidget(centred(m_version));
    stack->addSpacing(static_cast<int>(taglineTop));
    stack->addWidget(centred(new BarTextLabel(fromUTF8(platformText<PlatformWords::yourComputerAtStart, ", at a glance.">),
        BarPainting::systemFont(linePoints), BarPalette::mutedInk())));
    return header;
}

QWidget *BarAboutPage::makeUpdateGroup(const UpdateRows &rows)
{
    auto *group = new BarGroup;
    // Reset first because a copy without updates makes neither control, and the pointers must not
    // go on naming those of the previous group.
    m_checkButton = nullptr;
    m_automaticRow = nullptr;
    if (!rows.supported) {
        m_updateRow = new BarRow(BarRow::Fields::titled(rows.title, rows.detail), nullptr);
        group->addRow(m_updateRow);
        return group;
    }
    // The title is read without a test: updateRows sets one whenever it reports updates as
    // supported, and other callers must do the same.
    m_checkButton = new BarButton(*rows.button, {}, [this] { checkForUpdates(); });
    m_checkButton->setEnabled(rows.buttonEnabled);
    m_updateRow = new BarRow(BarRow::Fields::titled(rows.title, rows.detail), m_checkButton);
    group->addRow(m_updateRow);
    BarUpdater &updater = m_updater;
    // The switch asks the updater for its state each time and keeps no copy here, so a repaint is
    // enough to show a change. The updater must outlive the row.
    m_automaticRow = new BarSwitchRow(QStringLiteral("Check automatically"), std::nullopt,
        { [&updater] { return updater.checksAutomatically(); },
            [&updater](bool on) { updater.setChecksAutomatically(on); } });
    group->addRow(m_automaticRow);
    return group;
}

void BarAboutPage::showUpdateGroup()
{
    // Remembered so that refresh can tell whether a later state would look any different.
    m_shownRows = currentRows();
    delete m_updateGroup;
    m_updateGroup = makeUpdateGroup(m_shownRows);
    m_updateHolder->layout()->addWidget(m_updateGroup);
    // The new group joined the end of the focus chain: the links below it follow it again.
    QWidget *previous = m_automaticRow ? static_cast<QWidget *>(m_automaticRow->control()) : m_checkButton;
    for (QWidget *link : m_links) {
        // With updates the order is switch, first link, second link. Without them there is no
        // control to start from, so the first link keeps its place and only the second is set to
        // follow it.
        if (previous)
            QWidget::setTabOrder(previous, link);
        previous = link;
    }
}

QWidget *BarAboutPage::makeLinkGroup()
{
    auto *group = new BarGroup;
    // Kept as a member because each new Updates group has to put the links behind it in the tab
    // order again.
    m_links = { new BarLinkRow(QStringLiteral("Open-source licences"), std::nullopt, [this] { showNotices(); }),
        new BarLinkRow(QString::fromLatin1(makerHost.data(), static_cast<int>(makerHost.size())),
            QStringLiteral("Help and support"), [this] { openWebPage(); }) };
    for (QWidget *link : m_links)
        group->addRow(link);
    return group;
}

BarAboutPage::UpdateRows BarAboutPage::currentRows() const
{
    return updateRows(m_updater.isSupported(), m_updater.pendingVersion.value(), m_updater.statusText(),
        m_updater.canCheck.value(), m_versionText);
}

void BarAboutPage::refresh()
{
    // Turning automatic checks on or off is not part of these rows, so by itself it leads only to
    // the repaint below and the group stays. A changed status text, version or check flag replaces
    // the group.
    if (currentRows() != m_shownRows)
        showUpdateGroup();
    if (m_automaticRow)
        m_automaticRow->control()->update();
}

void BarAboutPage::checkForUpdates()
{
    BarUpdateFramework *controller = m_updater.controller();
    // Tested before the panel is closed, so without a framework the click leaves everything as it
    // was.
    if (!controller)
        return;
    // The panel closes and the application is activated before the check starts.
    BarSettingsPageActions::run(m_actions.closePanel);
    BarSettingsPageActions::run(m_actions.activateApplication);
    controller->checkForUpdates();
}

void BarAboutPage::showNotices()
{
    BarSettingsPageActions::run(m_actions.showLicences);
}

void BarAboutPage::openWebPage()
{
    const auto url = webPageURL();
    // Needs both a valid address and an action to open it; if either is missing, the click does
    // nothing.
    if (url && m_actions.openURL)
        m_actions.openURL(*url);
}

} // namespace tarnwick
