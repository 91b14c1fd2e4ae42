/*
 * Draws two controls by hand over child widgets: a header card and a capsule search field. Each
 * keeps an outer margin free of its surface, for a shadow or a focus ring, and the layout and the
 * painting take that margin from the same source so that they agree. Colours are resolved again at
 * paint time, which is how a change of appearance reaches the child labels and the field. In the
 * search field the binding holds the text: typing and clearing write to it and then call
 * refresh(), which brings the field and the clear button into line with it.
 */
#include <TarnwickKit/Interface/PageHead.h>

#include <TarnwickKit/Interface/ColouredSidebar.h>
#include <TarnwickKit/Interface/SettingRows.h>

#include <QAbstractButton>
#include <QFocusEvent>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwick {

namespace {

QFont pixelFont(const QFont &base, double size, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(static_cast<int>(std::lround(size)));
    font.setWeight(weight);
    return font;
}

// Changes one role in a copy of the widget's palette, so its other colours stay. Setting a palette
// makes the widget repaint, so code that runs while painting calls this only when a colour has
// really changed.
void setTextColour(QWidget &widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget.palette();
    palette.setColor(role, colour);
    widget.setPalette(palette);
}

QMarginsF ringRoom()
{
    return QMarginsF(SearchPill::ringWidth, SearchPill::ringWidth, SearchPill::ringWidth, SearchPill::ringWidth);
}

// Its symbol has no size of its own: it takes the font the pill is given, as a text would.
class ClearButton : public QAbstractButton
{
public:
    // Sizes itself here because a FontChange event arrives only when the font changes later.
    explicit ClearButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setAccessibleName(SearchPill::tr("Clear the search"));
        fitToFont();
        setCursor(Qt::ArrowCursor);
        // Tab reaches it; a click leaves the keyboard where it was.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::FontChange)
            fitToFont();
        QAbstractButton::changeEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        HousePaint::symbol(painter, QRectF(rect()), QStringLiteral("xmark.circle.fill"), symbolSize(),
            House::secondaryInk().resolved(KitAppearance::of(this)));
    }

private:
    // QFontInfo gives pixels even for a font set in points, where QFont::pixelSize() would return
    // -1.
    double symbolSize() const { return QFontInfo(font()).pixelSize(); }

    // A square one pixel larger than the symbol on each side: a 13 pixel font gives a button of 15
    // by 15.
    void fitToFont()
    {
        const int side = static_cast<int>(std::ceil(symbolSize())) + 2;
        setFixedSize(side, side);
    }
};

} // namespace

PageHead::PageHead(const QString &symbol, HouseColour color, const QString &title, const QString &detail, const ControlBuilder &control,
    QWidget *parent)
    : QWidget(parent)
    , m_tile(new ColourTile(symbol, std::move(color), tileSize, true, this))
    , m_title(new QLabel(title, this))
    , m_detail(new FadingLabel(detail, this))
{
    const QMarginsF room = HouseModule::shadowRoom();
    auto *row = new QHBoxLayout(this);
    // The content starts `padding` inside the card's edge, and the card itself starts inside the
    // room its shadow needs.
    row->setContentsMargins(static_cast<int>(room.left() + padding), static_cast<int>(room.top() + padding),
        static_cast<int>(room.right() + padding), static_cast<int>(room.bottom() + padding));
    row->setSpacing(static_cast<int>(spacing));
    row->addWidget(m_tile, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_title->setFont(pixelFont(font(), titleSize, QFont::DemiBold));
    m_detail->label().setFont(pixelFont(font(), detailSize, QFont::Normal));
    m_detail->label().setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    // The stretch gives the texts all the spare width, which leaves the control at the far end.
    row->addLayout(texts, 1);
    // An empty builder is allowed: the card then has no control and control() returns nullptr.
    if (control) {
        m_control = control(this);
        row->addWidget(m_control, 0, Qt::AlignVCenter);
    }
    applyTextColours(KitAppearance::of(this));
}

void PageHead::setDetail(const QString &detail)
{
    m_detail->setText(detail);
}

QRectF PageHead::surfaceFrame() const
{
    return QRectF(rect()).marginsRemoved(HouseModule::shadowRoom());
}

// Remembers the appearance it coloured for, which paintEvent() compares with the current one.
void PageHead::applyTextColours(KitAppearance appearance)
{
    m_textAppearance = appearance;
    setTextColour(*m_title, QPalette::WindowText, House::ink().resolved(appearance));
    setTextColour(m_detail->label(), QPalette::WindowText, House::secondaryInk().resolved(appearance));
}

void PageHead::paintEvent(QPaintEvent *)
{
    const KitAppearance appearance = KitAppearance::of(this);
    // The comparison keeps the labels' palettes from being set, and the labels from being
    // repainted, on every paint of the card.
    if (appearance != m_textAppearance)
        applyTextColours(appearance);
    QPainter painter(this);
    houseModule(cornerRadius, false, true).paint(painter, surfaceFrame(), appearance);
}

SearchPill::SearchPill(KitBinding<QString> text, const QString &prompt, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_field(new QLineEdit(this))
    , m_clear(new ClearButton(this))
    , m_ring(0, this)
    , m_clearOpacity(0, this)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The pill plus the ring's room above and below: 32 + 2 * 3.5 = 39.
    setFixedHeight(static_cast<int>(std::ceil(pillHeight + 2 * ringWidth)));
    m_field->setFrame(false);
    m_field->setPlaceholderText(prompt);
    m_field->setFont(pixelFont(font(), textSize, QFont::Normal));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The pill is painted by the parent behind the field, so an opaque field would cover it.
    m_field->setStyleSheet(QStringLiteral("background: transparent;"));
    m_field->setText(m_text.get());
    m_field->installEventFilter(this);

    auto *fade = new QGraphicsOpacityEffect(m_clear);
    m_clear->setGraphicsEffect(fade);
    // At zero the button is hidden as well as transparent; otherwise it could still be clicked or
    // reached with Tab.
    m_clearOpacity.setChanged([this, fade](double opacity) {
        fade->setOpacity(opacity);
        m_clear->setVisible(opacity > 0);
    });

    const QMarginsF room = ringRoom();
    auto *row = new QHBoxLayout(this);
    // Layout margins are whole pixels, so 3.5 + 12 becomes 15 at the sides and 3.5 becomes 3 above
    // and below.
    row->setContentsMargins(static_cast<int>(room.left() + horizontalPadding), static_cast<int>(room.top()),
        static_cast<int>(room.right() + horizontalPadding), static_cast<int>(room.bottom()));
    row->setSpacing(static_cast<int>(spacing));
    // The magnifying glass is no widget: paintEvent() draws it, and this blank stretch keeps the
    // field clear of it.
    row->addSpacing(static_cast<int>(glassSize));
    row->addWidget(m_field, 1);
    row->addWidget(m_clear, 0, Qt::AlignVCenter);

    m_ring.setChanged([this](double) { update(); });
    // textEdited comes from the user's edits and not from setText(), so refresh() can write to the
    // field without coming back here.
    QObject::connect(m_field, &QLineEdit::textEdited, this, [this](const QString &typed) {
        m_text.set(typed);
        refresh();
    });
    QObject::connect(static_cast<QAbstractButton *>(m_clear), &QAbstractButton::clicked, this, [this] { clear(); });
    // Jumps rather than animates, so a pill that opens with text shows its button without a fade.
    m_clearOpacity.jumpTo(showsClearButton() ? 1 : 0);
}

bool SearchPill::showsClearButton() const
{
    return !m_text.get().isEmpty();
}

QRectF SearchPill::pillFrame() const
{
    return QRectF(rect()).marginsRemoved(ringRoom());
}

QPainterPath SearchPill::ringPath() const
{
    // The stroke runs ring-width/2 outside the pill, so its inner edge is the pill's outline.
    return HouseShape::capsule().path(pillFrame(), -ringWidth / 2);
}

QSize SearchPill::sizeHint() const
{
    return QSize(240, static_cast<int>(std::ceil(pillHeight + 2 * ringWidth)));
}

void SearchPill::refresh()
{
    // setText() moves the cursor to the end, so it is skipped when the texts agree; typing in the
    // middle of a word then leaves the cursor in place. If the binding holds something other than
    // what was typed, the field takes the binding's text.
    if (m_field->text() != m_text.get())
        m_field->setText(m_text.get());
    m_clearOpacity.animateTo(showsClearButton() ? 1 : 0, TarnwickMotion::quick);
}

void SearchPill::clear()
{
    // A clear pressed from the keyboard fades away: the keyboard goes on in the field it emptied.
    if (m_clear->hasFocus())
        m_field->setFocus(Qt::OtherFocusReason);
    // Only the binding is emptied here; refresh() then empties the field and starts the button's
    // fade.
    m_text.set(QString());
    refresh();
}

// The flag changes at once while the ring follows over time, each step repainting through the
// spring's callback.
void SearchPill::setFocused(bool focused)
{
    m_focused = focused;
    m_ring.animateTo(focused ? 1 : 0, TarnwickMotion::quick);
}

// Only watches the field's focus: the event is passed on, so the field still handles it.
bool SearchPill::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::FocusIn)
        setFocused(true);
    else if (watched == m_field && event->type() == QEvent::FocusOut)
        setFocused(false);
    return QWidget::eventFilter(watched, event);
}

void SearchPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KitAppearance appearance = KitAppearance::of(this);
    const QRectF pill = pillFrame();
    HouseModule { HouseShape::capsule(), false, false, false }.paint(painter, pill, appearance);
    const QColor ink = House::secondaryInk().resolved(appearance);
    // Setting a palette asks for another paint, so the colour is compared first; once it matches,
    // painting settles.
    if (m_field->palette().color(QPalette::Text) != House::ink().resolved(appearance)) {
        setTextColour(*m_field, QPalette::Text, House::ink().resolved(appearance));
        setTextColour(*m_field, QPalette::PlaceholderText, ink);
    }
    HousePaint::symbol(painter, QRectF(pill.left() + horizontalPadding, pill.top(), glassSize, pill.height()), QStringLiteral("magnifyingglass"),
        glassSize, ink);
    QColor ring = palette().color(QPalette::Highlight);
    // The ring's strength scales its opacity: halfway through the animation 0.5 * 0.5 gives 0.25,
    // and at rest with focus it is 0.5.
    ring.setAlphaF(static_cast<float>(ringOpacityNow()));
    if (ring.alpha() > 0) {
        painter.setPen(QPen(ring, ringWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(ringPath());
    }
}

} // namespace tarnwick
