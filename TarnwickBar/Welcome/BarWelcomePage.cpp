/*
 * Lays out the steps of a welcome window and paints their titles, paragraphs, buttons and key
 * caps. A page holds a scrolling content stack, a pinned stack and a button row, and places them
 * by hand in layOut(), which runs on a resize and when one of them asks for another size. The
 * height methods that answer the parent's layout also feed layOut(), so the height asked for and
 * the height used agree. Paragraphs measure and paint through one shared text layout call, and a
 * button's mouse clicks and Return key both end in its clicked signal.
 */
#include <TarnwickBar/Welcome/BarWelcomePage.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomeClock.h>
#include <TarnwickKit/Interface/HouseWelcome.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tarnwick {

namespace {

int whole(double points)
{
    // The 1e-9 forgives rounding noise: 32.0000000001 stays 32, while 32.2 becomes 33.
    return static_cast<int>(std::ceil(points - 1e-9));
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

QFont trackedTitleFont()
{
    QFont font = BarPainting::systemFont(BarWelcomeTitle::points, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, BarWelcomeTitle::tracking);
    return font;
}

// As a maximum width, infinity drops out of the std::min calls in textWidth() and sizeHint(),
// which then return the finite frame or text width.
constexpr double unlimitedWidth = std::numeric_limits<double>::infinity();

// Paragraphs take the stack's width; a view of a fixed width is centred in it (a box layout
// would put it at the left).
void addCentred(QVBoxLayout &stack, QWidget *view)
{
    // The policy is read once, at this moment, so a view must have its size policy set before it
    // is added.
    const bool fixedWidth = view->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed;
    stack.addWidget(view, 0, fixedWidth ? Qt::AlignHCenter : Qt::Alignment());
}

// A stack's height at a width between the page's side paddings.
int stackHeight(const QLayout &stack, int width)
{
    // The margins are added back because the layout takes them off again. layOut() narrows the
    // right margin to make way for the scroll bar, and this keeps the result independent of that:
    // for a width of 400, margins of 44 and 44 ask at 488, margins of 44 and 30 at 474, and both
    // leave 400 for the views.
    const QMargins margins = stack.contentsMargins();
    const int forWidth = stack.hasHeightForWidth()
        ? stack.totalHeightForWidth(width + margins.left() + margins.right())
        : -1;
    // A stack in which nothing wraps has no height for a width, so its plain size hint is used.
    return forWidth >= 0 ? forWidth : stack.totalSizeHint().height();
}

} // namespace

BarWelcomePage::BarWelcomePage(double top, std::vector<QWidget *> content, std::vector<BarWelcomeRowItem> buttons,
    QWidget *parent)
    : QWidget(parent), m_top(top), m_scroll(new QScrollArea(this)), m_content(new QWidget),
      m_pinned(new QWidget(this)), m_buttonRow(new QWidget(this))
{
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(static_cast<int>(sidePadding), 0, static_cast<int>(sidePadding), 0);
    stack->setSpacing(0);
    for (QWidget *view : content)
        addCentred(*stack, view);
    // Room to spare goes below the content, which keeps to the top.
    stack->addStretch(1);

    // This stack starts empty and takes no height until pinAboveButtons() fills it.
    auto *pinned = new QVBoxLayout(m_pinned);
    pinned->setContentsMargins(static_cast<int>(sidePadding), 0, static_cast<int>(sidePadding), 0);
    pinned->setSpacing(0);
    // As with the content below, a pinned view that changes size reaches the page through
    // eventFilter().
    m_pinned->installEventFilter(this);

    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content is stretched to the viewport, which gives the stretch at the end of its stack
    // something to take up.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Hands over m_content, created without a parent, to the scroll area, which owns it from here
    // on.
    m_scroll->setWidget(m_content);
    // The card shows through: a scroll area fills its widget's ground unless told otherwise.
    m_content->setAutoFillBackground(false);
    // Tab to a control out of view scrolls it in.
    KitAccessibility::keepFocusInView(m_scroll);
    // A view of the stack that asks for another size asks it of the page.
    m_content->installEventFilter(this);

    auto *row = new QHBoxLayout(m_buttonRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(buttonSpacing));
    for (const BarWelcomeRowItem &item : buttons) {
        // Each spacer becomes a stretch of 1, so several spacers in one row share the spare width
        // equally.
        if (auto *const *widget = std::get_if<QWidget *>(&item))
            row->addWidget(*widget, 0, Qt::AlignVCenter);
        else
            row->addStretch(1);
    }

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout wouldn't ask heightForWidth(), and wrapped paragraphs
    // would get the height of another width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Views are appended, so a second call adds below the first one's views rather than replacing
// them.
void BarWelcomePage::pinAboveButtons(std::vector<QWidget *> views)
{
    auto *stack = static_cast<QVBoxLayout *>(m_pinned->layout());
    for (QWidget *view : views)
        addCentred(*stack, view);
    sizeChanged();
}

// The content's height in a stack `width` wide between the page's side paddings.
int BarWelcomePage::contentHeight(int width) const
{
    return stackHeight(*m_content->layout(), width);
}

int BarWelcomePage::pinnedHeight(int width) const
{
    // Zero is also how layOut() tells that nothing is pinned.
    return m_pinned->layout()->isEmpty() ? 0 : stackHeight(*m_pinned->layout(), width);
}

int BarWelcomePage::buttonRowHeight() const
{
    return m_buttonRow->sizeHint().height();
}

int BarWelcomePage::heightForWidth(int width) const
{
    // For a width of 488 the stacks are measured at 488 - 88 = 400. With a top of 30, content of
    // 200, nothing pinned and buttons 32 high, the page asks for 30 + 200 + 0 + 24 + 32 + 26 =
    // 312.
    const int inner = std::max(0, width - 2 * static_cast<int>(sidePadding));
    return whole(m_top) + contentHeight(inner) + pinnedHeight(inner) + static_cast<int>(minimumGap)
        + buttonRowHeight() + static_cast<int>(bottomPadding);
}

QSize BarWelcomePage::sizeHint() const
{
    // The content's hint already includes the side margins of its layout; the button row has none,
    // so they are added to it here.
    const int width = std::max(m_content->layout()->totalSizeHint().width(),
        m_buttonRow->sizeHint().width() + 2 * static_cast<int>(sidePadding));
    return { width, heightForWidth(width) };
}

QSize BarWelcomePage::minimumSizeHint() const
{
    // The buttons and the pinned views, with the least gap above them and the top: the content
    // scrolls in what is left.
    const int inner = std::max(0, width() - 2 * static_cast<int>(sidePadding));
    return { 0, whole(m_top) + pinnedHeight(inner) + static_cast<int>(minimumGap) + buttonRowHeight()
            + static_cast<int>(bottomPadding) };
}

void BarWelcomePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

bool BarWelcomePage::event(QEvent *event)
{
    // A button of the row asked for another size.
    if (event->type() == QEvent::LayoutRequest)
        sizeChanged();
    return QWidget::event(event);
}

bool BarWelcomePage::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_content || watched == m_pinned) && event->type() == QEvent::LayoutRequest)
        sizeChanged();
    return QWidget::eventFilter(watched, event);
}

// Telling the parent isn't enough: if it leaves the page at the same size no resize event comes,
// so the parts are placed again right away.
void BarWelcomePage::sizeChanged()
{
    updateGeometry();
    layOut();
}

// The page has no layout of its own, so this is the one place that positions its three areas. It
// works from the bottom up: the buttons first, then the gap and the pinned views, and the content
// gets what is left.
void BarWelcomePage::layOut()
{
    const int side = static_cast<int>(sidePadding);
    const int rowHeight = buttonRowHeight();
    const int rowTop = height() - static_cast<int>(bottomPadding) - rowHeight;
    m_buttonRow->setGeometry(side, rowTop, std::max(0, width() - 2 * side), rowHeight);

    const int top = whole(m_top);
    const int inner = std::max(0, width() - 2 * side);
    const int pinned = pinnedHeight(inner);
    // With a height of 312, a top of 30 and buttons 32 high, rowTop is 312 - 26 - 32 = 254 and the
    // room 254 - 24 - 30 = 200. Pinned views 40 high cut it to 160, and content of 200 then
    // scrolls. On a very short page the room stops at 0 instead of going negative.
    const int room = std::max(0, rowTop - static_cast<int>(minimumGap) - pinned - top);
    const int content = contentHeight(inner);
    const bool fits = content <= room;
    // The scroll bar, when the content needs one, stands in the page's right padding.
    const int bar = fits ? 0 : m_scroll->verticalScrollBar()->sizeHint().width();
    // The policy is switched outright rather than left to Qt's "as needed", and scrolls() reads it
    // back as the record of the last layout.
    m_scroll->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    // The bar narrows the viewport, so the right margin shrinks by as much and the text keeps its
    // wrap width: a bar of 14 turns 44 into 30. Otherwise paragraphs could wrap anew and outgrow
    // the height just measured. A bar wider than the padding leaves a margin of 0.
    m_content->layout()->setContentsMargins(side, 0, std::max(0, side - bar), 0);
    // Without pinned views the content keeps the whole room, its spare below it; with them, they
    // follow the content straight on.
    const int shown = pinned > 0 ? std::min(content, room) : room;
    // With 40 pinned and a room of 160, content of 100 shows whole and the pinned views start at
    // 30 + 100 = 130. Content of 200 shows 160 of its height, and they span 190 to 230, just 24
    // above the buttons at 254.
    m_scroll->setGeometry(0, top, width(), shown);
    m_pinned->setGeometry(0, top + shown, width(), pinned);
}

QRect BarWelcomePage::contentFrame() const
{
    const int side = static_cast<int>(sidePadding);
    const int inner = std::max(0, width() - 2 * side);
    // The scroll area can be taller than its content when there is spare room, so the smaller of
    // the two heights is the part in view.
    return { side, m_scroll->y(), inner, std::min(contentHeight(inner), m_scroll->height()) };
}

QRect BarWelcomePage::pinnedFrame() const
{
    return m_pinned->geometry();
}

QRect BarWelcomePage::buttonRowFrame() const
{
    return m_buttonRow->geometry();
}

bool BarWelcomePage::scrolls() const
{
    return m_scroll->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

// The row is returned without a parent; the caller must give it to a page or layout that will own
// it. Because `top` is part of the row's own margin, it counts in the page's height.
QWidget *welcomeCentredRow(QWidget *view, double top)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, static_cast<int>(std::lround(top)), 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(view);
    layout->addStretch(1);
    return row;
}

void retireWelcomePage(QWidget *page)
{
    if (!page)
        return;
    page->hide();
    // Unparenting takes the page out of its old parent's children at once, although the object
    // lives until the event loop runs the deferred delete. Hiding comes first, since a widget
    // without a parent is a window of its own.
    page->setParent(nullptr);
    page->deleteLater();
}

BarWelcomeParagraph::BarWelcomeParagraph(QString text, Look look, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_font(std::move(look.font)), m_color(std::move(look.color))
    , m_top(look.top), m_maxWidth(look.maxWidth), m_lineSpacing(look.lineSpacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    KitAccessibility::setShownText(this, m_text);
}

double BarWelcomeParagraph::textWidth(int width) const
{
    // The frame counts as at least 1 wide, so a widget not yet sized never wraps at zero. With a
    // limit of 340, a frame of 400 wraps at 340 and one of 300 at 300.
    return std::min(static_cast<double>(std::max(1, width)), m_maxWidth);
}

double BarWelcomeParagraph::textHeight(double wrapWidth) const
{
    QTextLayout layout(m_text, m_font);
    // The layout is thrown away and only its height kept. lineCount() and paintEvent() pass the
    // same font, spacing and alignment; if one of them differed, the painted lines would no longer
    // fit the height reported here.
    return layOutWelcomeText(layout, wrapWidth, m_lineSpacing, Qt::AlignHCenter);
}

int BarWelcomeParagraph::lineCount(int width) const
{
    QTextLayout layout(m_text, m_font);
    layOutWelcomeText(layout, textWidth(width), m_lineSpacing, Qt::AlignHCenter);
    // An empty text still reports one line.
    return std::max(1, layout.lineCount());
}

QSize BarWelcomeParagraph::sizeHint() const
{
    // The width of the whole text on one line, up to the limit; a longer text therefore asks for
    // its limit and the height of its wrapped lines.
    const double natural = std::min(QFontMetricsF(m_font).horizontalAdvance(m_text), m_maxWidth);
    return { whole(natural), heightForWidth(whole(natural)) };
}

QSize BarWelcomeParagraph::minimumSizeHint() const
{
    // The width may shrink to nothing, but the height is that of the preferred width; the taller
    // height of a narrower frame comes from heightForWidth().
    return { 0, heightForWidth(sizeHint().width()) };
}

int BarWelcomeParagraph::heightForWidth(int width) const
{
    return whole(m_top + textHeight(textWidth(width)));
}

void BarWelcomeParagraph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(m_color.color(BarPainting::appearance()));
    const double wrapWidth = textWidth(width());
    QTextLayout layout(m_text, m_font);
    layOutWelcomeText(layout, wrapWidth, m_lineSpacing, Qt::AlignHCenter);
    // The wrapped block is centred in the widget as a whole: in a frame of 400 with a limit of 340
    // it starts at (400 - 340) / 2 = 30.
    PaintedTexts::drawWrapped(painter, layout, QPointF((width() - wrapWidth) / 2, m_top), wrapWidth);
}

BarWelcomeTitle::BarWelcomeTitle(QString text, double top, QWidget *parent)
    : BarWelcomeParagraph(std::move(text), Look { trackedTitleFont(), BarPalette::primaryText(), top, unlimitedWidth, 0 },
          parent)
{
    KitAccessibility::setTrait(this, AccessibleTrait::header);
}

BarWelcomeText::BarWelcomeText(QString text, double maxWidth, QWidget *parent)
    : BarWelcomeParagraph(std::move(text),
          Look { BarPainting::systemFont(points), BarPalette::secondaryText(), topPadding, maxWidth, extraLineSpacing },
          parent)
{
}

BarWelcomeButton::BarWelcomeButton(QString title, Kind kind, bool enabled, std::function<void()> action,
    QWidget *parent)
    : QAbstractButton(parent), m_kind(kind)
{
    setText(title);
    setAccessibleName(title);
    setFont(BarPainting::systemFont(titlePoints, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The keyboard reaches it; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // An empty function is allowed and makes the click do nothing.
        if (action)
            action();
    });
    if (kind == Kind::primary) {
        m_defaultKey = new QShortcut(this);
        // Qt tells the main Return key from the keypad's Enter, so both are listed.
        m_defaultKey->setKeys({ QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) });
        m_defaultKey->setContext(Qt::WindowShortcut);
        // Goes through click() rather than the action itself, so the key takes the same path as
        // the mouse and a disabled button ignores it.
        connect(m_defaultKey, &QShortcut::activated, this, &QAbstractButton::click);
    }
    // Comes last on purpose: disabling raises the change event that also turns off the shortcut,
    // which must exist by then.
    setEnabled(enabled);
}

double BarWelcomeButton::opacity() const
{
    // Being disabled wins over being pressed, so the two fades never multiply.
    if (!isEnabled())
        return disabledOpacity;
    return BarPressFade::opacity(isDown());
}

std::optional<QColor> BarWelcomeButton::fill(const BarAppearanceState &appearance) const
{
    switch (m_kind) {
    case Kind::primary:
        return BarPalette::accent().color(appearance);
    case Kind::plain:
        return BarPalette::plainButton().color(appearance);
    case Kind::ghost:
        return std::nullopt;
    }
    return std::nullopt;
}

QColor BarWelcomeButton::titleColor(const BarAppearanceState &appearance) const
{
    switch (m_kind) {
    case Kind::primary:
        return Qt::white;
    case Kind::plain:
        return BarPalette::primaryText().color(appearance);
    case Kind::ghost:
        return BarPalette::bodyText().color(appearance);
    }
    return Qt::white;
}

QSize BarWelcomeButton::sizeHint() const
{
    const double label = QFontMetricsF(font()).horizontalAdvance(text());
    // A title 40.3 wide gives 40.3 + 32 = 72.3, rounded up to 73 so that its last letter isn't
    // cut.
    return { whole(label + 2 * horizontalPadding), whole(capsuleHeight) };
}

void BarWelcomeButton::paintEvent(QPaintEvent *)
{
    const BarAppearanceState appearance = BarPainting::appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the capsule and its title fade alike.
    painter.setOpacity(opacity());
    const QRectF capsule(rect());
    if (const auto colour = fill(appearance))
        BarPainting::fillShape(painter, BarPainting::roundedRect(capsule, capsule.height() / 2), *colour);
    painter.setFont(font());
    painter.setPen(titleColor(appearance));
    PaintedTexts::draw(painter, capsule, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void BarWelcomeButton::changeEvent(QEvent *event)
{
    // The shortcut has an enabled state of its own and has to follow the button's. The pointer is
    // null for plain and ghost buttons, and for a primary one while its constructor is still
    // setting the font.
    if (event->type() == QEvent::EnabledChange && m_defaultKey != nullptr)
        m_defaultKey->setEnabled(isEnabled());
    QAbstractButton::changeEvent(event);
}

bool BarWelcomeButton::hitButton(const QPoint &position) const
{
    const QRectF capsule(rect());
    // Tests the centre of the pixel against the painted capsule, so its cut-off corners don't
    // react. At 32 high the radius is 16: pixel (0, 0) is tested at (0.5, 0.5), about 21.9 from
    // the arc's centre at (16, 16), and misses.
    return BarPainting::roundedRect(capsule, capsule.height() / 2).contains(QPointF(position) + QPointF(0.5, 0.5));
}

BarBackButton::BarBackButton(QWidget *parent)
    : BarWelcomeButton(QStringLiteral("Back"), Kind::ghost, true, [] { BarWelcome::shared().back(); }, parent)
{
}

BarContinueButton::BarContinueButton(QString title, bool enabled, QWidget *parent)
    : BarWelcomeButton(std::move(title), Kind::primary, enabled, [] { BarWelcome::shared().next(); }, parent)
{
}

BarWelcomeKeyCap::BarWelcomeKeyCap(QString key, QWidget *parent)
    : QWidget(parent), m_key(std::move(key))
{
    setFont(BarPainting::systemFont(points, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    KitAccessibility::setShownText(this, m_key);
}

QSize BarWelcomeKeyCap::plateSize() const
{
    const double label = QFontMetricsF(font()).horizontalAdvance(m_key) + 2 * horizontalPadding;
    // Short keys get a square plate: a label 7 wide makes 7 + 12 = 19, raised to 22. One of 20.4
    // makes 32.4, rounded up to 33 by 22.
    return { whole(std::max(label, minimumSide)), whole(minimumSide) };
}

QSize BarWelcomeKeyCap::sizeHint() const
{
    // The hard shadow hangs one point below the plate.
    return plateSize() + QSize(0, whole(shadowOffset));
}

void BarWelcomeKeyCap::paintEvent(QPaintEvent *)
{
    const BarAppearanceState appearance = BarPainting::appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Uses plateSize() and not rect(), which is one point taller to leave space for the shadow.
    const QRectF plate(QPointF(0, 0), QSizeF(plateSize()));
    const QPainterPath shape = BarPainting::roundedRect(plate, cornerRadius);
    // A hard shadow: only the sliver below the plate, never seen through a translucent plate.
    painter.fillPath(shape.translated(0, shadowOffset).subtracted(shape), withAlpha(Qt::black, shadowOpacity));
    painter.fillPath(shape, BarWelcomeInk::card().color(appearance));
    BarPainting::strokeInside(painter, plate, cornerRadius, withAlpha(Qt::black, borderOpacity), borderWidth);
    painter.setFont(font());
    painter.setPen(BarPalette::bodyText().color(appearance));
    PaintedTexts::draw(painter, plate, Qt::AlignCenter, m_key);
}

} // namespace tarnwick
