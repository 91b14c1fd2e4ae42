/*
 * Draws the monitor's current track as a card with artwork, texts, an optional progress part and
 * three buttons. A change of sources, selection or artwork runs reevaluate(), which makes a new
 * model and replaces the whole content, so labels, symbols and enabled states come from one
 * reading of the track. Between rebuilds a timer calls redrawProgress(), which refills the
 * progress part alone from the same model and the present time. Clicks leave through the commands
 * object, which the callbacks hold weakly, and carry the source the card was built for.
 */
#include <TarnwickBar/Panels/BarNowPlayingPanel.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/KitMotion.h>
#include <TarnwickKit/Documents/SharedTimers.h>
#include <TarnwickKit/NowPlaying/NowPlayingCommands.h>
#include <TarnwickKit/NowPlaying/NowPlayingMonitor.h>
#include <TarnwickKit/NowPlaying/NowPlayingStream.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

constexpr double rowHeight = 72;
constexpr double rowInset = 10;
constexpr double rowSpacing = 12;
constexpr double tile = 64;
constexpr double tileRadius = 12;
constexpr double iconInset = 6;
constexpr double placeholderPoints = 22;
constexpr double titlePoints = 14;
constexpr double artistPoints = 12.5;
constexpr double timePoints = 10.5;
constexpr double barHeight = 4;
constexpr double controlSpacing = 22;
constexpr double skipSize = 40;
constexpr double skipGlyph = 18;
constexpr double playSize = 48;
constexpr double playGlyph = 18;
constexpr double disabledOpacity = 0.35;
constexpr BarPanelModule::Padding cardPadding { 4, 0, 4, 0 };
const QColor placeholderTop = QColor::fromRgbF(0.94f, 0.54f, 0.42f);
const QColor placeholderBottom = QColor::fromRgbF(0.29f, 0.23f, 0.69f);

// The artwork, else the app's icon on a light well, else a note on a warm gradient.
class ArtworkTile final : public QWidget
{
public:
    ArtworkTile(QImage artwork, QImage icon)
        : m_artwork(std::move(artwork))
        , m_icon(std::move(icon))
    {
        setFixedSize(static_cast<int>(tile), static_cast<int>(tile));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(0, 0, tile, tile);
        QPainterPath shape;
        shape.addRoundedRect(box, tileRadius, tileRadius);
        painter.setClipPath(shape);
        const auto appearance = BarPanelStyle::appearance();
        if (!m_artwork.isNull()) {
            // Scaled to cover the tile, then centred, so the surplus is clipped evenly. Artwork of
            // 300 × 200 becomes 96 × 64 and is drawn from x = (64 - 96) / 2 = -16, losing 16 on
            // each side.
            const QImage filled = m_artwork.scaled(static_cast<int>(tile), static_cast<int>(tile),
                Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            painter.drawImage(QPointF((tile - filled.width()) / 2, (tile - filled.height()) / 2),
                filled);
        } else if (!m_icon.isNull()) {
            painter.fillRect(box, BarPanelStyle::artworkWell().resolve(appearance));
            // The inset leaves 64 - 2 × 6 = 52 each way, and the icon is scaled into that square
            // with the well showing around it.
            painter.drawImage(box.adjusted(iconInset, iconInset, -iconInset, -iconInset), m_icon);
        } else {
            QLinearGradient gradient(box.topLeft(), box.bottomRight());
            gradient.setColorAt(0, placeholderTop);
            gradient.setColorAt(1, placeholderBottom);
            painter.fillRect(box, gradient);
            BarPanelSymbols::draw(painter, "music.note", placeholderPoints, Qt::white, box);
        }
        // Clipping ends before the outline is stroked: the line is centred on the shape's edge,
        // and the clip would cut off its outer half at the rounded corners.
        painter.setClipping(false);
        painter.setPen(QPen(BarPanelStyle::hairline().resolve(appearance), 0.5));
        painter.drawPath(shape);
    }

private:
    QImage m_artwork;
    QImage m_icon;
};

// The progress bar: a faint full-width track with the played part in ink.
class ProgressBar final : public QWidget
{
public:
    explicit ProgressBar(double fraction)
        : m_fraction(fraction)
    {
        setFixedHeight(static_cast<int>(barHeight));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const auto appearance = BarPanelStyle::appearance();
        const double radius = barHeight / 2;
        painter.setBrush(BarPalette::progressTrack().resolve(appearance));
        painter.drawRoundedRect(QRectF(0, 0, width(), barHeight), radius, radius);
        painter.setBrush(BarPalette::ink().resolve(appearance));
        // The fraction is used as given, without clamping, so it has to lie between 0 and 1 for
        // the played part to stay on the track. At 0.25 in a bar 200 wide, the ink covers 50.
        painter.drawRoundedRect(QRectF(0, 0, m_fraction * width(), barHeight), radius, radius);
    }

private:
    double m_fraction;
};

// The card draws the artwork tile's shadow beneath its rows: the shadow reaches below the main
// row, where the row's edge would cut off a shadow the tile drew itself.
class ShadowedNowPlayingCard final : public BarPanelModule
{
public:
    ShadowedNowPlayingCard(std::vector<QWidget *> parts, QWidget *tile)
        : BarPanelModule(cardPadding, std::move(parts))
        , m_tile(tile)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The guarded pointer turns null when the tile is destroyed, so a repaint after that draws
        // no shadow instead of reading a dead widget.
        if (!m_tile)
            return;
        QPainter painter(this);
        // The tile sits inside a row, so its corner is translated into the card's coordinates.
        // This needs the card to be an ancestor of the tile, which holds because the row is one of
        // the card's parts.
        const QRectF box(m_tile->mapTo(this, QPoint()), QSizeF(tile, tile));
        // The fill is transparent, as only the shadow is wanted here; the tile paints itself on
        // top, since children are drawn after their parent.
        BarPainting::fillShape(painter, BarPainting::roundedRect(box, tileRadius), Qt::transparent,
            BarNowPlayingPanel::artworkShadow());
    }

private:
    QPointer<QWidget> m_tile;
};

QImage artworkImage(const NowPlayingMonitor::Image &artwork)
{
    // Missing artwork or an empty size gives a null image, which ArtworkTile takes as the sign to
    // fall back to the icon.
    if (!artwork || artwork->width <= 0 || artwork->height <= 0)
        return {};
    // This image only borrows the monitor's pixels, four bytes each with no padding between lines:
    // a width of 64 means 256 bytes a line. The buffer must hold height times that many.
    const QImage view(artwork->pixels.data(), artwork->width, artwork->height,
        artwork->width * 4, QImage::Format_RGBA8888);
    // A deep copy, so that the tile can keep painting after the borrowed buffer is gone.
    return view.copy();
}

} // namespace

BarPlayPauseButton::BarPlayPauseButton(std::string symbol, std::function<void()> action)
    : BarPanelPressable(std::move(action))
    , m_symbol(std::move(symbol))
    , m_press(0, [this] { update(); })
{
    setFixedSize(static_cast<int>(playSize), static_cast<int>(playSize));
}

BarTilePress::Look BarPlayPauseButton::pressLook() const
{
    // Scale and opacity each move from 1 towards their pressed value by the animation's share.
    // With a pressed scale of 0.9 and a share of 0.5, the scale is 1 + (0.9 - 1) × 0.5 = 0.95.
    const double share = m_press.value();
    return { 1 + (m_pressedLook.scale - 1) * share, 1 + (m_pressedLook.opacity - 1) * share };
}

bool BarPlayPauseButton::takesClick(const QPointF &point) const
{
    const QPointF centre(playSize / 2, playSize / 2);
    const QPointF offset = point - centre;
    // The corners of the square widget lie outside the disc and refuse the click: (4, 4) is about
    // 28.3 from the centre, beyond the radius of 24, while (24, 0) is exactly 24 away and counts.
    return std::hypot(offset.x(), offset.y()) <= playSize / 2;
}

// Whether motion is reduced is asked at each press: the desktop's setting may change while the
// panel is open.
void BarPlayPauseButton::stateChanged()
{
    // The look is chosen on pressing only, so the release springs back from the same look even if
    // the setting changed meanwhile.
    if (isPressed())
        m_pressedLook = BarTilePress::look(true, KitMotion::reducesMotion());
    m_press.animateTo(isPressed() ? 1 : 0, BarPanelCurve::spring(BarTilePress::animation));
}

void BarPlayPauseButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto appearance = BarPanelStyle::appearance();
    const QRectF disc(0, 0, playSize, playSize);
    // Applied before anything is drawn, so that disc and symbol shrink or dim as one.
    BarTilePress::apply(painter, disc, pressLook());
    painter.setPen(Qt::NoPen);
    painter.setBrush(BarPalette::ink().resolve(appearance));
    painter.drawEllipse(disc);
    BarPanelSymbols::draw(painter, m_symbol, playGlyph, BarPalette::inverseInk().resolve(appearance), disc);
}

BarNowPlayingPanel::BarNowPlayingPanel(std::shared_ptr<NowPlayingMonitor> monitor,
    std::shared_ptr<NowPlayingCommands> commands, const BarPanelActions &actions, QWidget *parent)
    : BarModulePanelView(parent)
    , m_monitor(std::move(monitor))
    , m_commands(std::move(commands))
    , m_actions(actions)
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    // Connected once for the panel's life; reevaluate() stops the clock and card() starts it again
    // when there is progress to show.
    QObject::connect(&m_progressClock, &QTimer::timeout, this, [this] { redrawProgress(); });
    // What the monitor passes along is ignored. All three subscriptions lead to the same rebuild,
    // which asks the monitor for its current state.
    const auto rebuild = [this] { reevaluate(); };
    m_subscriptions.insert(m_monitor->observeSources(
        [rebuild](const std::vector<NowPlayingSource> &) { rebuild(); }));
    m_subscriptions.insert(
        m_monitor->observeSelection([rebuild](const std::optional<std::string> &) { rebuild(); }));
    m_subscriptions.insert(m_monitor->observeArtwork(rebuild));
    reevaluate();
}

BarModulePanelView *BarNowPlayingPanel::make(const BarPanelContext &context)
{
    // Takes a share in the ownership of the common monitor, while the commands object is made for
    // this panel alone. The commands are built first, because the monitor pointer is moved away in
    // the return.
    auto monitor = NowPlayingMonitor::shared().shared_from_this();
    auto commands = std::make_shared<NowPlayingCommands>(
        monitor, NowPlayingStream::shared(), NowPlayingCommands::Environment::system());
    return new BarNowPlayingPanel(std::move(monitor), std::move(commands), context.actions);
}

void BarNowPlayingPanel::reevaluate()
{
    m_model = BarNowPlayingCardModel::make(m_monitor->current());
    // The old progress widget is about to be replaced with the rest of the content, so the pointer
    // is dropped and the clock stopped before that; a later tick would otherwise refill a widget
    // no longer on show. If the new track has no progress, both stay that way.
    m_progress = nullptr;
    m_progressClock.stop();
    const auto detail = m_model.detail();
    std::vector<QWidget *> content { new BarPanelTitle(fromUTF8(BarNowPlayingCardModel::title),
        detail ? std::optional(QString::fromStdString(*detail)) : std::nullopt) };
    // card() and its helpers dereference the track without a test, so this is the check they
    // depend on.
    if (m_model.track)
        content.push_back(card());
    else
        content.push_back(new BarPanelEmpty(BarModuleID::nowPlaying, std::nullopt,
            fromUTF8(BarNowPlayingCardModel::emptyTitle), fromUTF8(BarNowPlayingCardModel::emptyDetail)));
    m_panel->setContent(std::move(content));
}

BarShadow BarNowPlayingPanel::artworkShadow()
{
    QColor colour(40, 30, 90);
    colour.setAlphaF(0.25f);
    return { colour, 6, 0, 4 };
}

QWidget *BarNowPlayingPanel::card()
{
    QWidget *artwork = nullptr;
    // mainRow() also sets the artwork pointer, so it has to run before the card is made with it at
    // the end.
    std::vector<QWidget *> parts { mainRow(artwork) };
    const auto &track = *m_model.track;
    // A track that yields no progress at this moment gets no progress part and no running clock
    // until the next rebuild.
    if (BarNowPlayingProgress::at(track, Clock::system().now())) {
        m_progress = new QWidget;
        // One element, labelled with the position of the duration.
        KitAccessibility::combine(m_progress);
        auto *layout = new QVBoxLayout(m_progress);
        layout->setContentsMargins(8, 10, 8, 0);
        layout->setSpacing(4);
        // Fills the part at once instead of after the first interval. The layout has to exist by
        // now, since redrawProgress() takes it from the widget.
        redrawProgress();
        // The interval is in seconds and the timer counts milliseconds: 0.5 becomes 500. The timer
        // repeats until reevaluate() stops it.
        m_progressClock.start(static_cast<int>(track.redrawInterval() * 1000));
        parts.push_back(m_progress);
    }
    parts.push_back(controls());
    return new ShadowedNowPlayingCard(std::move(parts), artwork);
}

QWidget *BarNowPlayingPanel::mainRow(QWidget *&artwork)
{
    const auto &track = *m_model.track;
    auto *texts = new QWidget;
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new BarPanelText(QString::fromStdString(track.source.title),
        BarFont { titlePoints, QFont::DemiBold }, BarPalette::ink()));
    if (const auto artist = track.artist())
        column->addWidget(new BarPanelText(QString::fromStdString(*artist),
            BarFont { artistPoints, QFont::Normal }, BarPalette::tertiaryInk()));
    // Stays null when no icon is found or its file can't be loaded, and the tile then draws its
    // gradient and note.
    QImage icon;
    if (const auto found = m_monitor->icon(track.source))
        icon.load(QString::fromStdString(found->file.string()));
    artwork = new ArtworkTile(artworkImage(m_monitor->artwork(track.source)), icon);
    // Held weakly, so that a waiting callback doesn't prolong the life of the commands; the player
    // is opened only if they still exist when it runs.
    std::weak_ptr<NowPlayingCommands> commands = m_commands;
    const NowPlayingSource source = track.source;
    auto *row = new BarPanelRow(QString::fromStdString(track.rowHelp()), rowHeight, rowInset,
        rowSpacing,
        [&actions = m_actions, commands, source] {
            actions.closeThen([commands, source] {
                if (const auto owner = commands.lock())
                    owner->openPlayer(source);
            });
        },
        { artwork, texts });
    row->setAccessibleName(QString::fromStdString(track.accessibilityLabel()));
    row->setContentsMargins(0, 4, 0, 0);
    return row;
}

QWidget *BarNowPlayingPanel::controls()
{
    const auto &track = *m_model.track;
    std::weak_ptr<NowPlayingCommands> commands = m_commands;
    const NowPlayingSource source = track.source;
    // Turns a member function of the commands into a click callback bound to this card's source. A
    // click thus goes to the player the card shows, even if the monitor's selection has just moved
    // on.
    const auto command = [commands, source](void (NowPlayingCommands::*send)(
                             std::optional<NowPlayingSource>)) {
        return [commands, source, send] {
            if (const auto owner = commands.lock())
                (owner.get()->*send)(source);
        };
    };
    const BarRoundButton::Look skipLook { skipSize, skipGlyph, QFont::DemiBold, false };
    auto *back = new BarRoundButton(track.backSymbol, "Back", std::nullopt, skipLook,
        command(&NowPlayingCommands::goBack));
    auto *forward = new BarRoundButton(track.forwardSymbol, "Forward", std::nullopt, skipLook,
        command(&NowPlayingCommands::goForward));
    // Availability comes from the track as it was at the rebuild. An unavailable button is both
    // disabled and faded to 0.35, and the button takes ownership of its effect.
    for (const auto &[button, enabled] : { std::pair { back, track.canGoBack },
             std::pair { forward, track.canGoForward } }) {
        button->setEnabled(enabled);
        auto *fade = new QGraphicsOpacityEffect(button);
        fade->setOpacity(enabled ? 1.0 : disabledOpacity);
        button->setGraphicsEffect(fade);
    }
    auto *playPause = new BarPlayPauseButton(
        track.playPauseSymbol(), command(&NowPlayingCommands::playPause));
    // Symbol, tooltip and accessible name are read from the same track, so all three agree on
    // whether the click will play or pause.
    playPause->setToolTip(QString::fromStdString(track.playPauseLabel()));
    playPause->setAccessibleName(QString::fromStdString(track.playPauseLabel()));

    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 10);
    layout->setSpacing(static_cast<int>(controlSpacing));
    // Equal stretches before and after the buttons keep the group centred at any width.
    layout->addStretch(1);
    layout->addWidget(back, 0, Qt::AlignVCenter);
    layout->addWidget(playPause, 0, Qt::AlignVCenter);
    layout->addWidget(forward, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

void BarNowPlayingPanel::redrawProgress()
{
    // Without a progress part or a track there is nothing to refill; m_progress is null from the
    // start of each rebuild until card() sets it.
    if (!m_progress || !m_model.track)
        return;
    const auto progress = BarNowPlayingProgress::at(*m_model.track, Clock::system().now());
    // When progress can no longer be told, the last drawn bar and times are left standing.
    if (!progress)
        return;
    // The cast relies on card() having given this widget a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(m_progress->layout());
    // takeAt(0) returns null once the layout is empty, which ends the loop. A layout item doesn't
    // own its widget, so both are deleted; otherwise every tick would leave the old bar and times
    // behind as children.
    while (auto *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto *times = new QWidget;
    auto *line = new QHBoxLayout(times);
    line->setContentsMargins(0, 0, 0, 0);
    const BarFont font { timePoints, QFont::Normal };
    line->addWidget(new BarPanelText(
        QString::fromStdString(progress->elapsed), font, BarPalette::tertiaryInk()));
    // Pushes the elapsed and the remaining time to opposite ends of the line.
    line->addStretch(1);
    line->addWidget(new BarPanelText(
        QString::fromStdString(progress->remaining), font, BarPalette::tertiaryInk()));
    layout->addWidget(new ProgressBar(progress->fraction));
    layout->addWidget(times);
    // Renewed with each redraw, since the label describes the position and would otherwise go
    // stale while the bar moves.
    m_progress->setAccessibleName(QString::fromStdString(progress->accessibilityLabel));
}

} // namespace tarnwick
