/*
 * Shows an on/off setting as a tile with a symbol, a title and a status line, and flips it on a
 * click. The binding holds the state: nextCheckState() writes to it, then refresh() reads it back
 * into the check state, symbol, status text and accessibility value. A change made elsewhere needs
 * a call to refresh() as well. Painting and hit testing share surfaceFrame(), so the clickable
 * area matches the drawn surface.
 */
#include <TarnwickKit/Interface/HouseTile.h>

#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/SettingRows.h>

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwick {

namespace {

void styleText(QLabel &label, const QFont &base, double size, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(static_cast<int>(std::lround(size)));
    font.setWeight(weight);
    label.setFont(font);
    label.setWordWrap(true);
    // Two lines at most: the label never grows past them.
    label.setMaximumHeight(static_cast<int>(std::ceil(QFontMetricsF(font).lineSpacing() * HouseTile::lineLimit)));
}

} // namespace

// m_well and m_status read m_isOn and m_detail while they are built, so the class has to declare
// those two first: members are initialised in declaration order, not in the order of this list.
HouseTile::HouseTile(const QString &title, const QString &symbol, std::optional<QString> detail, KitBinding<bool> isOn, QWidget *parent)
    : QAbstractButton(parent)
    , m_detail(std::move(detail))
    , m_isOn(std::move(isOn))
    , m_well(new SymbolWell(symbol, m_isOn.get(), this))
    , m_title(new QLabel(title, this))
    , m_status(new FadingLabel(statusLine(m_isOn.get(), m_detail), this))
    , m_hover(0, this)
{
    setCheckable(true);
    setChecked(m_isOn.get());
    KitAccessibility::setTrait(this, AccessibleTrait::toggle);
    KitAccessibility::combine(this);
    KitAccessibility::setLabel(this, title);
    KitAccessibility::setValue(this, accessibilityValue());
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_hover.setChanged([this](double) { update(); });

    const QMarginsF room = HouseModule::shadowRoom();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(static_cast<int>(room.left() + padding), static_cast<int>(room.top() + padding),
        static_cast<int>(room.right() + padding), static_cast<int>(room.bottom() + padding));
    row->setSpacing(static_cast<int>(spacing));
    row->addWidget(m_well, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(1);
    styleText(*m_title, font(), titleSize, QFont::DemiBold);
    styleText(m_status->label(), font(), statusSize, QFont::Normal);
    // Presses over the texts pass through to the tile, which handles the click itself.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_status->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(m_title);
    texts->addWidget(m_status);
    row->addLayout(texts, 1);
    // minimumHeight measures the visible surface; the shadow's margins come on top.
    setMinimumHeight(static_cast<int>(minimumHeight + room.top() + room.bottom()));
    applyTextColours(KitAppearance::of(this));
}

QString HouseTile::statusLine(bool isOn, const std::optional<QString> &detail)
{
    const QString word = isOn ? tr("On") : tr("Off");
    if (!detail)
        return word;
    return word + QStringLiteral(" · ") + *detail;
}

QString HouseTile::accessibilityValue() const
{
    return m_isOn.get() ? tr("On") : tr("Off");
}

QRectF HouseTile::surfaceFrame() const
{
    return QRectF(rect()).marginsRemoved(HouseModule::shadowRoom());
}

void HouseTile::refresh()
{
    const bool on = m_isOn.get();
    // setChecked() does not go through nextCheckState(), so following the binding here cannot
    // write back to it.
    setChecked(on);
    KitAccessibility::setValue(this, accessibilityValue());
    m_well->setOn(on);
    m_status->setText(statusLine(on, m_detail));
}

void HouseTile::nextCheckState()
{
    // Stands in for the base class's own toggle. If the binding keeps its old value after the
    // write, refresh() shows that value.
    m_isOn.set(!m_isOn.get());
    refresh();
}

bool HouseTile::hitButton(const QPoint &position) const
{
    // Leaves out the shadow margin and the corners cut off by the rounding.
    return HouseShape::roundedRectangle(cornerRadius).path(surfaceFrame()).contains(position);
}

void HouseTile::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    m_hover.animateTo(1, TarnwickMotion::quick);
    QAbstractButton::enterEvent(event);
}

void HouseTile::leaveEvent(QEvent *event)
{
    m_hovering = false;
    m_hover.animateTo(0, TarnwickMotion::quick);
    QAbstractButton::leaveEvent(event);
}

void HouseTile::applyTextColours(KitAppearance appearance)
{
    m_textAppearance = appearance;
    House::setTextColour(*m_title, House::ink().resolved(appearance));
    House::setTextColour(m_status->label(), House::secondaryInk().resolved(appearance));
}

void HouseTile::paintEvent(QPaintEvent *)
{
    const KitAppearance appearance = KitAppearance::of(this);
    // A new palette makes the labels repaint again, so it is set only when the appearance differs
    // from the one last applied, not on each paint. The check also catches an appearance forced on
    // an ancestor.
    if (appearance != m_textAppearance)
        applyTextColours(appearance);
    QPainter painter(this);
    houseModule(cornerRadius, m_hovering, true).paint(painter, surfaceFrame(), appearance, m_hover.value());
}

} // namespace tarnwick
