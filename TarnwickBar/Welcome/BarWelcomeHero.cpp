/*
 * Draws a fixed-size picture of a menu bar: sample items and a clock on a strip, a small calendar
 * panel below, a wallpaper behind. The constructor builds it all once from one date and calendar.
 * The sample context is composed into item contents, stripFit measures these with the clock text,
 * and the one scale it returns goes to each item and to the clock. The painted parts look up their
 * colours when they paint, so a repaint is enough to follow a change of appearance.
 */
#include <TarnwickBar/Welcome/BarWelcomeHero.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Bar/BarItemImage.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBar/Welcome/BarWelcomeClock.h>
#include <TarnwickBar/Welcome/BarWelcomeMiniCalendar.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Items/BarItemComposer.h>
#include <TarnwickBarCore/Items/BarSampleFigures.h>

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnwick {

namespace {

constexpr double openCornerRadius = 5;
constexpr double openOpacity = 0.1;
constexpr double stripLineHeight = 0.5;
constexpr double frameLineWidth = 0.5;

// The picture reads as one image with its label: its items, texts and panel rows are only drawing.
class HeroAccessible : public QAccessibleWidget
{
public:
    explicit HeroAccessible(QWidget *hero)
        : QAccessibleWidget(hero, QAccessible::Graphic)
    {
    }

    // These four answers belong together: no children, by index or by point, so a screen reader
    // cannot reach the widgets inside.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
};

// Qt asks installed factories about other objects too. Null for anything but a hero passes the
// question on.
QAccessibleInterface *heroAccessible(const QString &, QObject *object)
{
    auto *hero = dynamic_cast<BarWelcomeHero *>(object);
    return hero ? new HeroAccessible(hero) : nullptr;
}

// Sets the alpha outright, whatever alpha the colour had before.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

const BarColor &stripFill()
{
    static const BarColor made { withAlpha(Qt::white, 0.55), withAlpha(Qt::black, 0.3), std::nullopt, std::nullopt };
    return made;
}

QFont clockFont(double fit)
{
    return BarPainting::systemFont(BarWelcomeHero::clockPoints * fit, QFont::Medium);
}

// One item of the strip: its composed image at 0.88 of its size, with the open item's highlight.
class HeroItem : public QWidget
{
public:
    // The fit scales the image alone. Paddings and height stay fixed, which is why stripFit counts
    // the paddings apart.
    HeroItem(BarItemContent content, bool open, double fit, QWidget *parent)
        : QWidget(parent), m_open(open)
    {
        auto *image = new BarItemImageView(std::move(content),
            BarItemImageSizing { std::nullopt, BarWelcomeHero::itemHeight, BarWelcomeHero::itemScale * fit }, this);
        image->setForeground(BarWelcomeHero::ink());
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(static_cast<int>(BarWelcomeHero::itemPadding), 0,
            static_cast<int>(BarWelcomeHero::itemPadding), 0);
        layout->addWidget(image, 0, Qt::AlignCenter);
        setFixedHeight(static_cast<int>(BarWelcomeHero::itemFrameHeight));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_open)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(BarPainting::roundedRect(QRectF(rect()), openCornerRadius),
            withAlpha(BarWelcomeHero::ink().color(BarPainting::appearance()), openOpacity));
    }

private:
    bool m_open;
};

// The clock at the strip's end, in the ink.
class HeroClock : public QWidget
{
public:
    HeroClock(QString text, double fit, QWidget *parent)
        : QWidget(parent), m_text(std::move(text)), m_font(clockFont(fit))
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Rounded up so the text is not cut, with the same paddings on both sides that stripFit
    // reckons with.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(m_font);
        return { static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text) + 2 * BarWelcomeHero::itemPadding)),
            static_cast<int>(std::ceil(metrics.height())) };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(m_font);
        painter.setPen(BarWelcomeHero::ink().color(BarPainting::appearance()));
        PaintedTexts::draw(painter, QRectF(rect()), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    QFont m_font;
};

// The translucent menu bar with its hairline along the bottom edge.
class HeroStrip : public QWidget
{
public:
    explicit HeroStrip(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), stripFill().color(BarPainting::appearance()));
        painter.fillRect(QRectF(0, height() - stripLineHeight, width(), stripLineHeight), withAlpha(Qt::black, 0.06));
    }
};

// The hairline around the picture, drawn over everything in it.
class HeroOutline : public QWidget
{
public:
    explicit HeroOutline(QWidget *parent) : QWidget(parent)
    {
        // The outline covers the whole picture and would otherwise take the mouse from what lies
        // under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        BarPainting::strokeInside(painter, QRectF(rect()), BarWelcomeHero::cornerRadius, withAlpha(Qt::black, 0.08),
            frameLineWidth);
    }
};

} // namespace

// The order is the order on the strip. The calendar is the one open item, matching the panel and
// the spoken label. The constructor calls this twice and pairs the results by index, so the list
// must be the same each time.
std::vector<BarWelcomeHero::Item> BarWelcomeHero::items()
{
    return {
        { BarModuleConfig(BarModuleID::cpu, true, BarItemStyle::value), false },
        { BarModuleConfig(BarModuleID::memory, true, BarItemStyle::value), false },
        { BarModuleConfig(BarModuleID::calendar, true, BarItemStyle::value), true },
        { BarModuleConfig(BarModuleID::aiUsage, true, BarItemStyle::valueAndGraph), false },
        { BarModuleConfig(BarModuleID::nowPlaying, true, BarItemStyle::glyph), false },
    };
}

// Takes out the events under way at `now`, for the strip's items alone: the panel gets the
// unfiltered family state. It works on its own copy, so the caller's state is untouched.
BarFamilyState BarWelcomeHero::itemFamily(BarFamilyState family, Date now)
{
    std::erase_if(family.events, [now](const AgendaEvent &event) { return event.isHappening(now); });
    return family;
}

// The dated samples share one `now`, so the items agree with each other and with the clock.
BarItemComposer::Context BarWelcomeHero::sampleContext(Date now, const IcuCalendar &calendar)
{
    BarItemComposer::Context context;
    context.snapshot = BarSampleFigures::snapshot();
    context.options = BarOptions();
    context.temperatureUnit = BarTemperatureUnit::automatic;
    context.family = itemFamily(BarSampleFigures::familyState(now, calendar), now);
    context.dev = BarSampleFigures::devState(now);
    context.everyday = BarEveryday::demoState(now, calendar);
    context.now = now;
    return context;
}

const BarColor &BarWelcomeHero::ink()
{
    static const BarColor made { QColor(29, 29, 31), QColor(Qt::white), std::nullopt, std::nullopt };
    return made;
}

// Finds the scale at which items and clock fill the strip without overflowing. Paddings, gaps and
// rounding do not shrink, so they are taken off the room first: with 400 of room, 100 fixed and
// 400 scalable, the fit is 300 / 400 = 0.75. With 200 scalable it would be 1.5 and is held at 1,
// as nothing is enlarged; when the fixed part alone exceeds the room it is 0.
double BarWelcomeHero::stripFit(const std::vector<BarItemContent> &items, const QString &clockText)
{
    double scalable = QFontMetricsF(clockFont(1)).horizontalAdvance(clockText);
    for (const auto &item : items)
        scalable += BarItemPicture::contentWidth(item) * itemScale;
    // The clock is one more view beside the items: five items make six views and five gaps.
    const auto views = static_cast<double>(items.size() + 1);
    // Each view rounds its width up to a whole point.
    const double fixed = views * (2 * itemPadding + 1) + itemSpacing * (views - 1);
    const double room = pictureSize.width() - 2 * stripPadding;
    // With nothing to scale, the answer is 1 and the division by zero is avoided.
    return scalable <= 0 ? 1 : std::clamp((room - fixed) / scalable, 0.0, 1.0);
}

QString BarWelcomeHero::accessibilityLabel()
{
    return QStringLiteral("A menu bar with Tarnwick Pennant items, and Calendar's small panel open under its item");
}

BarWelcomeHero::BarWelcomeHero(Date now, IcuCalendar calendar, QWidget *parent)
    : QWidget(parent), m_clockText(fromUTF8(welcomeClockText(now, calendar))), m_strip(new HeroStrip(this))
    , m_panel(new BarWelcomeMiniCalendar(BarSampleFigures::familyState(now, calendar), now, calendar, this))
{
    // A static local, so the factory is installed once per process however many heroes are made.
    // The comma gives the variable its value.
    static const bool readsAsOneImage = (QAccessible::installFactory(heroAccessible), true);
    Q_UNUSED(readsAsOneImage);
    setFixedSize(pictureSize);
    setAccessibleName(accessibilityLabel());
    auto *wallpaper = new BarSoftWallpaper(this);
    wallpaper->setGeometry(rect());
    // The strip and the panel were created before it, in the initialiser list, so the wallpaper
    // would otherwise cover them.
    wallpaper->lower();

    const BarItemComposer::Context context = sampleContext(now, calendar);
    auto *row = new QHBoxLayout(m_strip);
    row->setContentsMargins(static_cast<int>(stripPadding), 0, static_cast<int>(stripPadding), 0);
    row->setSpacing(static_cast<int>(itemSpacing));
    // Takes up the spare width on the left, so items and clock sit at the right end.
    row->addStretch(1);
    std::vector<BarItemContent> contents;
    // All contents are composed before any view is made, because the shared fit depends on their
    // total width.
    for (const Item &item : items())
        contents.push_back(BarItemComposer::compose(item.config, context));
    const double fit = stripFit(contents, m_clockText);
    for (std::size_t index = 0; index < contents.size(); ++index) {
        // The content is moved out here, so anything that measures `contents` has to come before
        // this loop.
        auto *view = new HeroItem(std::move(contents[index]), items()[index].open, fit, m_strip);
        row->addWidget(view, 0, Qt::AlignVCenter);
        m_items.push_back(view);
    }
    m_clock = new HeroClock(m_clockText, fit, m_strip);
    row->addWidget(m_clock, 0, Qt::AlignVCenter);
    m_strip->setGeometry(0, 0, pictureSize.width(), static_cast<int>(stripHeight));

    m_panel->move(panelOrigin);
    // The panel is in no layout, so it must be given its size by hand.
    m_panel->resize(m_panel->sizeHint());

    auto *outline = new HeroOutline(this);
    outline->setGeometry(rect());
    // Stays above all the other children, so its line is not covered by the strip or the
    // wallpaper.
    outline->raise();
    // Cuts the corners off the children as well, which draw square. It is set once, which is
    // enough because the size is fixed.
    setMask(QRegion(BarPainting::roundedRect(QRectF(rect()), cornerRadius).toFillPolygon().toPolygon()));
}

} // namespace tarnwick
