/*
 * Shows the closing page of the welcome and keeps it in step with the picks and the login setting.
 * The constructor subscribes to the welcome's flow and makes the page anew through rebuild() when
 * the ordered list of picks differs from m_picked, while a change of the login setting only moves
 * the switch already there. The welcome is held by reference, also by the button and switch
 * closures, so it has to outlive the step. The grid and its tiles have no layouts: their resize
 * handlers place the children by arithmetic on the constants that also give the heights.
 */
#include <TarnwickBar/Welcome/BarDoneStep.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Settings/BarPlaceInBar.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomeClock.h>
#include <TarnwickBar/Welcome/BarWelcomePage.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnwick {

namespace {

// A non-breaking hyphen: the key and the gesture are one word, never split over two lines.
constexpr std::string_view summaryTail = platformText<". Click one for more, ", PlatformWords::commandKey,
    "\u2011drag one to move it, and change any of them in Settings.">;

QColor blackAt(double opacity)
{
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity));
}

// The lit circle with the arrow that points up at the menu bar.
class BarDoneArrow : public QWidget
{
public:
    static constexpr double side = 72;
    static constexpr double symbolPoints = 30;

    BarDoneArrow()
    {
        setFixedSize(static_cast<int>(side), static_cast<int>(side));
        // Clicks go through to whatever lies beneath: the arrow is only a picture, which is also
        // why it is hidden from screen readers.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        KitAccessibility::hide(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto appearance = BarPainting::appearance();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(BarPalette::accentWash().color(appearance));
        painter.drawEllipse(QRectF(rect()));
        BarPainting::drawSymbol(painter, "arrow.up", symbolPoints, BarPalette::accent().color(appearance),
            QRectF(rect()));
    }
};

// "Open at login" with its switch, on a card 400 × 44.
class BarDoneLoginRow : public QWidget
{
public:
    static constexpr QSize size { 400, 44 };
    static constexpr double cornerRadius = 12;
    static constexpr double padding = 14;

    // The switch comes from rebuild(), which keeps a pointer to it; adding it to the layout makes
    // this row its parent and so its owner.
    explicit BarDoneLoginRow(BarSwitch *toggle)
    {
        setFixedSize(size);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(static_cast<int>(padding), 0, static_cast<int>(padding), 0);
        row->addWidget(new BarTextLabel(QStringLiteral("Open at login"), BarPainting::systemFont(13),
            BarPalette::primaryText()));
        // The stretch takes all the spare width, so the label sits at one end of the card and the
        // switch at the other.
        row->addStretch(1);
        row->addWidget(toggle);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        BarPainting::fillShape(painter, BarPainting::roundedRect(bounds, cornerRadius),
            BarWelcomeInk::card().color(BarPainting::appearance()));
        // Drawn after the fill, which would otherwise cover this thin edge.
        BarPainting::strokeInside(painter, bounds, cornerRadius, blackAt(0.1), 0.5);
    }
};

// The returned widget has no parent, so the caller has to put it in a layout. With a single key
// the join adds no plus sign.
QWidget *tip(const std::vector<QString> &keys, const QString &text)
{
    auto *tip = new QWidget;
    // One sentence for a screen reader, the keys in it as a shortcut is written: "Ctrl+, Settings…".
    QStringList combination;
    for (const QString &key : keys)
        combination.append(key);
    KitAccessibility::combine(tip);
    KitAccessibility::setLabel(tip, combination.join(QLatin1Char('+')) + QLatin1Char(' ') + text);
    auto *row = new QHBoxLayout(tip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (const QString &key : keys)
        row->addWidget(new BarWelcomeKeyCap(key), 0, Qt::AlignVCenter);
    row->addWidget(new BarTextLabel(text, BarPainting::systemFont(12), BarPalette::secondaryText()), 0,
        Qt::AlignVCenter);
    return tip;
}

QWidget *tips()
{
    auto *tips = new QWidget;
    auto *row = new QHBoxLayout(tips);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    const QString command = fromUTF8(PlatformWords::commandKey);
    row->addWidget(tip({ command }, QStringLiteral("drag an item to move it")), 0, Qt::AlignVCenter);
    // The comma is a key of its own here, so it gets its own cap and the plus sign comes from the
    // join in tip().
    row->addWidget(tip({ command, QStringLiteral(",") }, QStringLiteral("Settings from any panel")),
        0, Qt::AlignVCenter);
    return tips;
}

} // namespace

BarDoneStep::BarDoneStep(BarWelcome &welcome, QWidget *parent)
    : QWidget(parent)
    , m_welcome(welcome)
{
    auto *holder = new QVBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    // The flow also changes for other reasons, such as a new look. Comparing the picks first keeps
    // the page, with its focus and scroll position, when they are the same.
    m_subscriptions.insert(welcome.flow().subscribe([this](const BarWelcomeFlow &flow) {
        if (pickedModules(flow) != m_picked)
            rebuild();
    }));
    m_subscriptions.insert(welcome.opensAtLogin().subscribe([this](bool on) {
        // The pointer is null until the first rebuild() below, so a value that arrives before then
        // is passed over; the new switch reads the setting itself.
        if (m_loginSwitch) {
            m_loginSwitch->setChecked(on);
            m_loginSwitch->update();
        }
    }));
    // Needed even with the subscription in place: with nothing picked, the list equals the
    // initially empty m_picked, and no page would be made.
    rebuild();
}

// Walking the catalogue rather than the picked set gives a fixed order without duplicates. Two
// results are therefore equal exactly when the same modules are picked, whatever order they were
// clicked in.
std::vector<BarModuleID> BarDoneStep::pickedModules(const BarWelcomeFlow &flow)
{
    std::vector<BarModuleID> ids;
    for (const auto id : allCases<BarModuleID>()) {
        if (flow.picked.contains(id))
            ids.push_back(id);
    }
    return ids;
}

// One module drops the number: "Your module is there now." Twelve in an English locale give "Your
// twelve modules are there now, the first ten below.", while exactly ten leave the clause out. The
// tail begins with the full stop, so nothing before it may end the sentence.
std::string BarDoneStep::summary(std::size_t count, std::string_view locale)
{
    const std::string subject
        = count == 1 ? "module is" : BarModulePlaceModel::spelledOut(count, locale) + " modules are";
    // The grid below holds the first ten: a longer list says so rather than seem to be all there.
    const std::string shown
        = count > shownTiles ? ", the first " + BarModulePlaceModel::spelledOut(shownTiles, locale) + " below" : "";
    return "Your " + subject + " there now" + shown + std::string(summaryTail);
}

void BarDoneStep::rebuild()
{
    // Recorded first: the sentence and the grid below read it, and the flow subscription compares
    // the next change with it.
    m_picked = pickedModules(m_welcome.flow().value());
    // The closures capture the welcome through this reference, not the step, so they stay valid
    // after this method returns for as long as the welcome lives.
    BarWelcome &welcome = m_welcome;
    // Replaces the pointer to the old page's switch, so the login subscription addresses the new
    // one from here on.
    m_loginSwitch = new BarSwitch(QStringLiteral("Open Tarnwick Pennant at login"),
        { [&welcome] { return welcome.opensAtLogin().value(); },
            [&welcome](bool on) { welcome.opensAtLogin().set(on); } });

    // Top to bottom. The sentence gets the full count while the grid trims the list itself: twelve
    // picks read as twelve above ten tiles.
    std::vector<QWidget *> content {
        welcomeCentredRow(new BarDoneArrow, 0),
        new BarWelcomeTitle(QStringLiteral("Look up at your menu bar"), 18),
        new BarWelcomeText(fromUTF8(summary(m_picked.size())), textWidth),
        new BarDoneGrid(m_picked),
    };
    // Both buttons keep a named pointer because the vector is moved into the page before the Tab
    // order needs them.
    auto *back = new BarBackButton;
    auto *done = new BarWelcomeButton(QStringLiteral("Done"), BarWelcomeButton::Kind::primary, true,
        [&welcome] { welcome.next(); });
    std::vector<BarWelcomeRowItem> buttons { back, BarWelcomeSpacer {}, done };

    // Has to come before m_page is overwritten, as that is the step's pointer to the old page. On
    // the first build it is still null.
    retireWelcomePage(m_page);
    m_page = new BarWelcomePage(top, std::move(content), std::move(buttons), this);
    // Done turns the switch on: it stays in view beside Done however many tiles scroll above it.
    m_page->pinAboveButtons({ welcomeCentredRow(new BarDoneLoginRow(m_loginSwitch), 14), welcomeCentredRow(tips(), 18) });
    layout()->addWidget(m_page);
    // A child added to a parent already on screen is not shown at once, so a rebuild while the
    // step is visible needs this.
    m_page->show();
    // Tab in reading order: the switch above the buttons.
    QWidget::setTabOrder(m_loginSwitch, back);
    QWidget::setTabOrder(back, done);
    // The height may have changed: going from five picks to six adds a second row of tiles.
    updateGeometry();
}

BarDoneTile::BarDoneTile(BarModuleID id, QWidget *parent)
    : QWidget(parent)
    , m_id(id)
    , m_title(fromUTF8(info(id).title))
    , m_circle(new BarToggleCircle(info(id).symbol, true, symbolSize, BarPalette::accent(), this))
{
    setMinimumHeight(static_cast<int>(height));
    // The tile carries the title for screen readers and the circle is hidden, so a module is met
    // once and not twice.
    KitAccessibility::setShownText(this, m_title);
    KitAccessibility::hide(m_circle);
}

// A tile 76 wide leaves 68 for the title. The lower bound of 0 covers a tile narrower than its two
// paddings, as before the first layout.
QFont BarDoneTile::titleFont(double width) const
{
    return BarPainting::shrunkToFit(BarPainting::systemFont(titlePoints, QFont::DemiBold), titleMinimumScale, m_title,
        std::max(0.0, width - 2 * horizontalPadding));
}

// One line at the title's full size, shrunk or not: every tile stacks its circle alike.
double BarDoneTile::titleHeight() const
{
    return QFontMetricsF(BarPainting::systemFont(titlePoints, QFont::DemiBold)).height();
}

double BarDoneTile::titleTop() const
{
    const double stack = symbolSize + spacing + titleHeight();
    return (height - stack) / 2 + symbolSize + spacing;
}

void BarDoneTile::resizeEvent(QResizeEvent *)
{
    const double circleTop = titleTop() - spacing - symbolSize;
    // The circle draws its glow around itself: its widget leaves the glow room on every side, so
    // the glow fades out rather than stop square at the widget's edge.
    const int room = BarToggleCircle::glowReach(symbolSize);
    // For a tile 76 wide the circle starts at (76 - 28) / 2 = 24. Growing the rectangle equally on
    // all sides leaves its centre where it was.
    m_circle->setGeometry(QRect(static_cast<int>(std::lround((width() - symbolSize) / 2)),
        static_cast<int>(std::lround(circleTop)), static_cast<int>(symbolSize), static_cast<int>(symbolSize))
                              .adjusted(-room, -room, room, room));
}

void BarDoneTile::paintEvent(QPaintEvent *)
{
    const auto appearance = BarPainting::appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    BarPainting::fillShape(painter, BarPainting::roundedRect(bounds, cornerRadius),
        BarPalette::tile().color(appearance), BarShadow { blackAt(0.04), 1, 0, 1 });
    BarPainting::strokeInside(painter, bounds, cornerRadius, BarPalette::tileEdge().color(appearance), 0.5);

    // Uses the same titleTop() as resizeEvent(), which keeps the title at its set distance below
    // the circle.
    const QRectF titleFrame(horizontalPadding, titleTop(), bounds.width() - 2 * horizontalPadding,
        titleHeight());
    painter.setFont(titleFont(bounds.width()));
    painter.setPen(BarPalette::primaryText().color(appearance));
    // A title still too wide at its smallest size ends in an ellipsis.
    PaintedTexts::drawElided(painter, titleFrame, titleFlags, m_title, PaintedText::Fit::oneLine);
}

BarDoneGrid::BarDoneGrid(const std::vector<BarModuleID> &picked, QWidget *parent)
    : QWidget(parent)
{
    // The height is fixed by heightForWidth(), so spare room on the page does not pull the rows
    // apart.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const std::size_t shown = std::min(picked.size(), BarDoneStep::shownTiles);
    for (std::size_t i = 0; i < shown; ++i)
        m_tiles.push_back(new BarDoneTile(picked[i], this));
}

// At width 410 the four gaps take 32 and each column gets 75.6. Tile 7 is then in column 2, row 1,
// at x = 2 × 83.6 = 167.2 and y = 22 + 82 = 104. Below width 32 the columns shrink to 0, not to a
// negative width.
std::vector<QRectF> BarDoneGrid::tileFrames(std::size_t count, double width)
{
    const double columns = static_cast<double>(BarDoneStep::columns);
    const double columnWidth = std::max(0.0, (width - gap * (columns - 1)) / columns);
    std::vector<QRectF> frames;
    for (std::size_t i = 0; i < count; ++i) {
        const auto column = static_cast<double>(i % BarDoneStep::columns);
        const auto row = static_cast<double>(i / BarDoneStep::columns);
        frames.emplace_back(column * (columnWidth + gap), topPadding + row * (BarDoneTile::height + gap),
            columnWidth, BarDoneTile::height);
    }
    return frames;
}

// The width plays no part, as the number of columns and the tile height are fixed. Six tiles make
// (6 + 4) / 5 = 2 rows, so 22 + 2 × 74 + 8 = 178.
int BarDoneGrid::heightForWidth(int) const
{
    const std::size_t rows = (m_tiles.size() + BarDoneStep::columns - 1) / BarDoneStep::columns;
    // Zero rows need their own case: rows is unsigned, and rows - 1 would wrap to a huge number.
    const double tiles = rows == 0 ? 0 : static_cast<double>(rows) * BarDoneTile::height + gap * static_cast<double>(rows - 1);
    return static_cast<int>(std::ceil(topPadding + tiles));
}

QSize BarDoneGrid::sizeHint() const
{
    return { 0, heightForWidth(0) };
}

void BarDoneGrid::resizeEvent(QResizeEvent *)
{
    const auto frames = tileFrames(m_tiles.size(), width());
    // Frames are widened to whole pixels: one from 167.2 to 242.8 becomes 167 to 243.
    for (std::size_t i = 0; i < m_tiles.size(); ++i)
        m_tiles[i]->setGeometry(frames[i].toAlignedRect());
}

} // namespace tarnwick
