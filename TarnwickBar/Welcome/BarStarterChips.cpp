/*
 * Draws and animates three custom controls: a starter capsule, a group tab with a count badge, and
 * the row that holds the tabs. Each refresh() stores the new state from outside and starts
 * animations whose callbacks request repaints; paintEvent() then reads the animated values. A
 * click only runs the given callback, so nothing looks chosen until refresh() is called with the
 * new state. Sizes are measured with the same font helpers that paint, which keeps layout and
 * drawing in step.
 */
#include <TarnwickBar/Welcome/BarStarterChips.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickKit/Interface/HouseComponents.h>

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr std::string_view checkSymbol = "checkmark";

// Used by both sizeHint() and paintEvent(), so the width that is reserved matches the text that is
// drawn.
QFont chipTitleFont()
{
    return BarPainting::systemFont(BarStarterChip::textPoints, QFont::Medium);
}

QFont chipCountFont()
{
    return BarPainting::systemFont(BarStarterChip::textPoints);
}

QFont tabTitleFont()
{
    return BarPainting::systemFont(BarWelcomeTab::titlePoints, QFont::Medium);
}

QFont badgeFont()
{
    return BarPainting::systemFont(BarWelcomeTab::badgePoints, QFont::Bold);
}

// Gives plain digits without group separators, whatever the locale.
QString number(std::size_t count)
{
    return QString::number(static_cast<qulonglong>(count));
}

double textWidth(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

// Keeps the colour channels and clears only the alpha, so a mix towards the full colour differs in
// alpha alone.
QColor transparentOf(QColor color)
{
    color.setAlpha(0);
    return color;
}

} // namespace

// The progress starts at its end value, so a chip made as chosen shows its check mark at once
// instead of animating it in.
BarStarterChip::BarStarterChip(BarWelcomeStarter starter, std::size_t count, bool chosen,
    std::function<void()> choose, QWidget *parent)
    : QAbstractButton(parent)
    , m_starter(starter)
    , m_count(count)
    , m_chosen(chosen)
    , m_chosenProgress(chosen ? 1 : 0, [this] { changed(); })
{
    setText(fromUTF8(title(starter)));
    // Checkable, yet a click does not flip the state, because nextCheckState() is empty; refresh()
    // is what moves it later.
    setCheckable(true);
    setChecked(chosen);
    KitAccessibility::setLabel(this, accessibilityLabel(starter, count));
    // One set is chosen among the others: a radio, selected while chosen.
    KitAccessibility::setTrait(this, AccessibleTrait::radio);
    KitAccessibility::setSelected(this, chosen);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The opacity painted depends on isDown(), so both the press and the release ask for a
    // repaint.
    QObject::connect(this, &QAbstractButton::pressed, this, [this] { update(); });
    QObject::connect(this, &QAbstractButton::released, this, [this] { update(); });
    QObject::connect(this, &QAbstractButton::clicked, this, [choose = std::move(choose)] { choose(); });
}

BarStarterChip::Look BarStarterChip::look(double chosen, const BarAppearanceState &appearance)
{
    const QColor edge = BarPalette::chosenEdge().color(appearance);
    return { HousePaint::mix(BarPalette::ink().color(appearance), BarPalette::accentInk().color(appearance), chosen),
        HousePaint::mix(BarPalette::quietInk().color(appearance), BarPalette::accentInk().color(appearance), chosen),
        HousePaint::mix(BarPalette::welcomeChipFill().color(appearance), BarPalette::chosenWash().color(appearance),
            chosen),
        HousePaint::mix(transparentOf(edge), edge, chosen) };
}

QString BarStarterChip::accessibilityLabel(BarWelcomeStarter starter, std::size_t count)
{
    return fromUTF8(title(starter)) + QStringLiteral(", ") + number(count) + QStringLiteral(" modules");
}

// The animation starts only when the chosen state really differs, so repeated refreshes with the
// same state do not restart it. changed() runs in either case, since a count with more digits also
// needs a new width.
void BarStarterChip::refresh(std::size_t count, bool chosen)
{
    m_count = count;
    KitAccessibility::setLabel(this, accessibilityLabel(m_starter, count));
    if (chosen != m_chosen) {
        m_chosen = chosen;
        setChecked(chosen);
        KitAccessibility::setSelected(this, chosen);
        m_chosenProgress.animateTo(chosen ? 1 : 0, BarPanelCurve::spring(TarnwickMotion::standard));
    }
    changed();
}

QSize BarStarterChip::sizeHint() const
{
    // The check mark takes its room as it comes in.
    const double check = (checkPoints + spacing) * m_chosenProgress.value();
    // A fully chosen chip is 10.5 + 6 = 16.5 wider than a plain one; at half progress it is 8.25
    // wider. paintEvent() moves the title by the same amount, so the two formulas must change
    // together.
    const double width = 2 * horizontalPadding + check + textWidth(chipTitleFont(), text()) + spacing
        + textWidth(chipCountFont(), number(m_count));
    return { static_cast<int>(std::ceil(width)), static_cast<int>(chipHeight) };
}

void BarStarterChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(BarPressFade::opacity(isDown()));
    const double progress = m_chosenProgress.value();
    const auto colours = look(progress, BarPainting::appearance());
    const QRectF capsule(0, 0, width(), chipHeight);
    painter.fillPath(BarPainting::roundedRect(capsule, chipHeight / 2), colours.fill);
    // A plain chip's edge has alpha 0, so the stroke is left out.
    if (colours.border.alpha() > 0)
        BarPainting::strokeInside(painter, capsule, chipHeight / 2, colours.border, borderWidth);

    double x = horizontalPadding;
    if (progress > 0) {
        // The mark grows from half size about the centre of its slot: at progress 0.5 its side is
        // 10.5 * 0.75 = 7.875.
        const double side = checkPoints * (checkEntryScale + (1 - checkEntryScale) * progress);
        const QRectF check(x + (checkPoints - side) / 2, (chipHeight - side) / 2, side, side);
        painter.save();
        // setOpacity() replaces the painter's value, so the product is needed to keep the press
        // fade on the check mark.
        painter.setOpacity(painter.opacity() * progress);
        BarPainting::drawSymbol(painter, checkSymbol, side, colours.ink, check);
        painter.restore();
        x += (checkPoints + spacing) * progress;
    }
    const QFont titleFont = chipTitleFont();
    painter.setFont(titleFont);
    painter.setPen(colours.ink);
    const double titleWidth = textWidth(titleFont, text());
    PaintedTexts::draw(painter, QRectF(x, 0, titleWidth + 1, chipHeight), Qt::AlignLeft | Qt::AlignVCenter, text());
    x += titleWidth + spacing;
    painter.setFont(chipCountFont());
    painter.setPen(colours.countInk);
    PaintedTexts::draw(painter, QRectF(x, 0, width() - x, chipHeight), Qt::AlignLeft | Qt::AlignVCenter, number(m_count));
}

// The size hint follows the progress and the size policy is fixed, so the layout has to be told of
// each step; a repaint alone would leave the chip at its old width.
void BarStarterChip::changed()
{
    updateGeometry();
    update();
}

BarWelcomeTab::BarWelcomeTab(BarModuleGroup group, std::size_t count, bool selected,
    std::function<void()> choose, QWidget *parent)
    : QAbstractButton(parent)
    , m_group(group)
    , m_count(count)
    , m_badgeCount(count)
    , m_selected(selected)
    , m_badge(count >= 1 ? 1 : 0, [this] { update(); })
    , m_number([this] { update(); })
{
    setText(fromUTF8(title(group)));
    setCheckable(true);
    setChecked(selected);
    KitAccessibility::setLabel(this, accessibilityLabel(group, count));
    // Orca reads no page tab as selected, and Tab visits every tab: a radio, selected while shown.
    KitAccessibility::setTrait(this, AccessibleTrait::radio);
    KitAccessibility::setSelected(this, selected);
    QObject::connect(this, &QAbstractButton::clicked, this, [choose = std::move(choose)] { choose(); });
}

// Short numbers get the minimum side, which makes the badge a circle: digits 7 wide need 7 + 8 =
// 15 and get 16, while digits 14 wide get 22.
double BarWelcomeTab::badgeWidth(std::size_t count)
{
    return std::max(badgeMinimumSide, textWidth(badgeFont(), number(count)) + 2 * badgePadding);
}

QString BarWelcomeTab::accessibilityLabel(BarModuleGroup group, std::size_t count)
{
    const QString name = fromUTF8(title(group));
    if (count < 1)
        return name;
    return name + QStringLiteral(", ") + number(count) + QStringLiteral(" picked");
}

// The order matters, as each test reads the state from before the call. From 2 to 3 the number
// rolls and the badge stays; from 0 to 1 the badge comes in without a roll; from 3 to 0 it leaves
// while m_badgeCount still holds 3.
void BarWelcomeTab::refresh(std::size_t count, bool selected)
{
    m_selected = selected;
    setChecked(selected);
    KitAccessibility::setSelected(this, selected);
    // Must run before m_badgeCount is overwritten, because that is the number rolled away from.
    if (count >= 1 && m_count >= 1 && count != m_badgeCount)
        m_number.begin(number(m_badgeCount), BarTextTransition::Kind::roll);
    if (count >= 1)
        m_badgeCount = count;
    // Compares with the old m_count, so this must come before the assignment below.
    if ((count >= 1) != (m_count >= 1))
        m_badge.animateTo(count >= 1 ? 1 : 0, BarPanelCurve::spring(TarnwickMotion::standard));
    m_count = count;
    KitAccessibility::setLabel(this, accessibilityLabel(m_group, count));
    update();
}

QColor BarWelcomeTab::titleColor(const BarAppearanceState &appearance) const
{
    return (m_selected ? BarPalette::ink() : BarPalette::softInk()).color(appearance);
}

void BarWelcomeTab::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const auto appearance = BarPainting::appearance();
    const double badge = m_badge.value();
    const QFont font = tabTitleFont();
    const double titleWidth = textWidth(font, text());
    const double badgeRoom = badge > 0 ? badgeSpacing + badgeWidth(m_badgeCount) : 0;
    // Title and badge are centred as one group: with a width of 100, a title of 50 and a 16 wide
    // badge, the room is 22 and the left edge is at 14. When the tab is too narrow, the title
    // starts at 0.
    const double left = std::max(0.0, (width() - titleWidth - badgeRoom) / 2);
    painter.setFont(font);
    painter.setPen(titleColor(appearance));
    PaintedTexts::draw(painter, QRectF(left, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (badge <= 0)
        return;
    const double scale = badgeEntryScale + (1 - badgeEntryScale) * badge;
    const QRectF frame(left + titleWidth + badgeSpacing, (height() - badgeMinimumSide) / 2,
        badgeWidth(m_badgeCount), badgeMinimumSide);
    painter.save();
    painter.setOpacity(badge);
    // Moving the origin to the badge's centre and back makes it scale about its middle rather than
    // the widget's corner.
    painter.translate(frame.center());
    painter.scale(scale, scale);
    painter.translate(-frame.center());
    painter.fillPath(BarPainting::roundedRect(frame, frame.height() / 2), BarPalette::accent().color(appearance));
    painter.setFont(badgeFont());
    painter.setPen(Qt::white);
    // Hides the parts of rolling digits that move above or below the badge.
    painter.setClipRect(frame, Qt::IntersectClip);
    m_number.paint(painter, frame.height(), number(m_badgeCount),
        [&frame](QPainter &onto, const QString &digits, double offsetY) {
            PaintedTexts::draw(onto, frame.translated(0, offsetY), Qt::AlignCenter, digits);
        });
    painter.restore();
}

// The tabs are children of this widget, which owns them. No layout places them; resizeEvent()
// gives them their geometry. A group missing from the counts reads as 0, since operator[] adds it
// to the local copy.
BarWelcomeTabs::BarWelcomeTabs(BarModuleGroup selection, Counts counts,
    std::function<void(BarModuleGroup)> choose, QWidget *parent)
    : QWidget(parent)
    , m_selection(selection)
    , m_marker(1, [this] { update(); })
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const auto group : groupDisplayOrder)
        m_tabs.append(new BarWelcomeTab(group, counts[group], group == selection, [choose, group] { choose(group); },
            this));
}

void BarWelcomeTabs::refresh(BarModuleGroup selection, const Counts &counts)
{
    if (selection != m_selection) {
        // Taken before the selection changes, because markerFrame() computes from the current
        // selection and progress. A change in mid-slide therefore continues from where the marker
        // stands instead of jumping.
        m_markerFrom = markerFrame();
        m_selection = selection;
        m_marker.setImmediately(0);
        m_marker.animateTo(1, BarPanelCurve::spring(TarnwickMotion::standard));
    }
    for (auto *tab : m_tabs) {
        const auto found = counts.find(tab->group());
        tab->refresh(found == counts.end() ? 0 : found->second, tab->group() == selection);
    }
    update();
}

// Interpolates from the stored start to the selected tab's frame: from x 2 to x 102 at progress
// 0.25 gives 27. The target is computed anew on each call, so it follows a resize. From progress 1
// on the target itself is returned, so the marker never runs past it.
QRectF BarWelcomeTabs::markerFrame() const
{
    const QRectF target = tabFrame(m_selection);
    const double progress = m_marker.value();
    if (progress >= 1)
        return target;
    const auto between = [progress](double from, double to) { return from + (to - from) * progress; };
    return { between(m_markerFrom.x(), target.x()), between(m_markerFrom.y(), target.y()),
        between(m_markerFrom.width(), target.width()), between(m_markerFrom.height(), target.height()) };
}

// The tabs share the width equally, so each needs the room of the widest one. Room for a badge is
// counted even for a tab without picks, so the first pick does not by itself ask for a wider row.
QSize BarWelcomeTabs::sizeHint() const
{
    double widest = 0;
    for (auto *tab : m_tabs)
        widest = std::max(widest, textWidth(tabTitleFont(), tab->text()) + BarWelcomeTab::badgeSpacing
                + BarWelcomeTab::badgeWidth(tab->count()));
    const double width = 2 * padding + widest * static_cast<double>(m_tabs.size());
    return { static_cast<int>(std::ceil(width)), static_cast<int>(tabHeight + 2 * padding) };
}

// Paints only the track and the marker; the tabs are child widgets, so Qt paints their titles and
// badges on top.
void BarWelcomeTabs::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto appearance = BarPainting::appearance();
    painter.fillPath(BarPainting::roundedRect(rect(), trackRadius), BarPalette::tabTrack().color(appearance));
    const QRectF marker = markerFrame();
    QColor shadow(Qt::black);
    shadow.setAlphaF(static_cast<float>(markerShadowOpacity));
    BarPainting::fillShape(painter, BarPainting::roundedRect(marker, markerRadius),
        BarPalette::raised().color(appearance), BarShadow { shadow, markerShadowRadius, 0, 1 });
    BarPainting::strokeInside(painter, marker, markerRadius, BarPalette::hairline().color(appearance), markerBorder);
}

void BarWelcomeTabs::resizeEvent(QResizeEvent *)
{
    for (auto *tab : m_tabs)
        tab->setGeometry(tabFrame(tab->group()).toRect());
}

// With four groups and a width of 404, each tab is (404 - 4) / 4 = 100 wide and the third starts
// at 202. The group must be in groupDisplayOrder; any other would land one place past the last
// tab.
QRectF BarWelcomeTabs::tabFrame(BarModuleGroup group) const
{
    const auto position = std::find(groupDisplayOrder.begin(), groupDisplayOrder.end(), group) - groupDisplayOrder.begin();
    const double tabWidth = (width() - 2 * padding) / static_cast<double>(groupDisplayOrder.size());
    return { padding + static_cast<double>(position) * tabWidth, padding, tabWidth, tabHeight };
}

} // namespace tarnwick
