/*
 * Shows the files kept on the shelf as a bar panel that takes drops and lets files be dragged out
 * again, along with the shelf's section of the settings page. Both hold the hub weakly and look up
 * its engine whenever they need it, so a missing hub or engine reads as an empty shelf. Drops, the
 * take-off buttons and the clear link change the engine only; the panel catches up when
 * reevaluate() next compares the model with the one shown and rebuilds. The settings section
 * follows the hub's state and updates its widgets in place.
 */
#include <TarnwickBar/Everyday/BarShelfModule.h>

#include <TarnwickKit/Interface/NestedLoops.h>
#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Bar/BarItemDropView.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Controls/BarPalette.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr double rowPadding = 10;
constexpr double rowSpacing = 10;
constexpr double iconSize = 30;
constexpr double rowCornerRadius = 12;
constexpr double nameMinimumGap = 6;
constexpr BarRoundButton::Look takeOffLook { 22, 9, QFont::Bold, true };
constexpr BarFont nameFont { 13 };

// One file of the shelf: its icon and name, a take-off button while hovered, and a drag of the
// file out of the panel.
class BarShelfRow final : public QWidget
{
public:
    // Nothing but the row itself is held here: taking the file off is left to the remove callback,
    // which goes to the button.
    BarShelfRow(BarShelfPanelModel::Row row, bool interactive, std::function<void()> remove)
        : m_row(std::move(row))
        , m_interactive(interactive)
        , m_icon(icon(m_row.url))
        , m_takeOff(new BarRoundButton("xmark", fromUTF8(BarShelfPanelModel::takeOffHelp),
              QString::fromStdString(m_row.takeOffLabel), takeOffLook, std::move(remove), this))
    {
        setFixedHeight(static_cast<int>(BarShelfPanelModel::rowHeight));
        setToolTip(QString::fromStdString(m_row.toolTip));
        setAccessibleName(QString::fromStdString(m_row.name));
        // Starts hidden, as a new row has neither the pointer nor the keyboard yet; showTakeOff()
        // decides from then on.
        m_takeOff->hide();
        // The keyboard reaches the row and then its take-off button, which shows while either
        // has the keyboard as it shows while the pointer is over the row.
        setFocusPolicy(Qt::TabFocus);
        // The row gets no focus event of its own when the button gains or loses the keyboard, so
        // every focus change in the application is watched. With the row as context, the
        // connection ends when the row is deleted.
        QObject::connect(qApp, &QApplication::focusChanged, this, [this] { showTakeOff(); });
    }

protected:
    void enterEvent(QEnterEvent *) override { setHovering(true); }
    void leaveEvent(QEvent *) override { setHovering(false); }

    // The button isn't in a layout, so it is placed by hand at the right edge and centred in
    // height. A button of 22 in a row 300 wide starts at 300 - 10 - 22 = 268.
    void resizeEvent(QResizeEvent *) override
    {
        const int size = static_cast<int>(takeOffLook.size);
        m_takeOff->setGeometry(width() - static_cast<int>(rowPadding) - size,
            (height() - size) / 2, size, size);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_hovering) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), rowCornerRadius, rowCornerRadius);
            painter.fillPath(shape, BarPalette::hoverFill().current());
        }
        const QRectF iconBox(rowPadding, (height() - iconSize) / 2, iconSize, iconSize);
        m_icon.paint(&painter, iconBox.toRect());
        // The icon covers 10 to 40, as a QRectF's right is its left plus its width, so the name
        // starts at 50.
        const double nameLeft = iconBox.right() + rowSpacing;
        // In a row 300 wide the name may reach 300 - 10 - 10 - 6 = 274. While a button of 22
        // shows, another 22 + 10 go off and it ends at 242, clear of the button.
        double nameRight = width() - rowPadding - rowSpacing - nameMinimumGap;
        if (m_takeOff->isVisible())
            nameRight -= takeOffLook.size + rowSpacing;
        const QFont font = nameFont.font();
        painter.setFont(font);
        // A row without a file location is drawn in muted ink.
        painter.setPen((m_row.url ? BarPalette::ink() : BarPalette::mutedInk()).current());
        // Cut in the middle, so that the start of the name and its extension stay readable. The
        // width is kept from going below zero in a very narrow row.
        const QString name = QFontMetricsF(font).elidedText(QString::fromStdString(m_row.name),
            Qt::ElideMiddle, std::max(0.0, nameRight - nameLeft));
        PaintedTexts::drawShortened(painter, QRectF(nameLeft, 0, std::max(0.0, nameRight - nameLeft), height()),
            Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(m_row.name), name, PaintedText::Fit::endElidedByDesign);
    }

    // The base class isn't called, so the event stays accepted and the row goes on getting the
    // moves and the release that belong to this press.
    void mousePressEvent(QMouseEvent *event) override { m_pressedAt = event->position(); }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        // The press is noted for any button, but only a move with the left one held can start a
        // drag, and in a preview none does.
        if (!m_interactive || !m_pressedAt || !(event->buttons() & Qt::LeftButton))
            return;
        // Small movements still count as a click. With a start distance of 10, a move by 6 and 3
        // isn't enough, while 6 and 4 starts the drag.
        if ((event->position() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        // Cleared before the drag begins: the drag runs its own event loop and swallows the
        // release, so a press left standing could start a second drag.
        m_pressedAt.reset();
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        if (m_row.url)
            mime->setUrls({ QUrl::fromLocalFile(QString::fromStdString(m_row.url->string())) });
        drag->setMimeData(mime);
        // Only copying is offered, so a target isn't invited to move the file away from its place.
        // Keep this the last statement: events handled during the drag can make the panel replace
        // its rows.
        NestedLoops::drag(drag, this, Qt::CopyAction);
    }

    void mouseReleaseEvent(QMouseEvent *) override { m_pressedAt.reset(); }

private:
    // Asks for the icon of the actual file, or a general file icon when its location isn't known.
    // Static, because it runs in the initialiser list while the row is still being built.
    static QIcon icon(const std::optional<fs::path> &url)
    {
        QFileIconProvider provider;
        if (url)
            return provider.icon(QFileInfo(QString::fromStdString(url->string())));
        return provider.icon(QAbstractFileIconProvider::File);
    }

    void setHovering(bool hovering)
    {
        m_hovering = hovering;
        showTakeOff();
    }

    // Every change of hover or focus ends here. The button's own focus has to count too: otherwise
    // it would hide as soon as Tab moved from the row to it.
    void showTakeOff()
    {
        const bool focused = hasFocus() || m_takeOff->hasFocus();
        m_takeOff->setVisible((m_hovering || focused) && m_interactive);
        // The name's room depends on whether the button shows, so the row is painted again along
        // with it.
        update();
    }

    // Must stay declared ahead of m_icon and m_takeOff: members are initialised in this order, and
    // both read from the row after it has been moved in here.
    BarShelfPanelModel::Row m_row;
    bool m_interactive;
    QIcon m_icon;
    BarRoundButton *m_takeOff;
    bool m_hovering = false;
    // Where the mouse went down; set only between a press and its release or the start of a drag.
    std::optional<QPointF> m_pressedAt;
};

// The accent outline over the whole panel while files are dragged over it; it takes no input.
class BarShelfDropBorder final : public QWidget
{
public:
    explicit BarShelfDropBorder(QWidget *parent)
        : QWidget(parent)
    {
        // The border lies above the whole panel and would otherwise catch the clicks meant for the
        // rows and links below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The stroke is centred on its path, so the path goes in by half the width to stay inside
        // the widget. The radius shrinks by the same amount, which gives the outer edge the full
        // borderRadius.
        const double inset = BarShelfPanel::borderWidth / 2;
        painter.setPen(QPen(BarPalette::accent().current(), BarShelfPanel::borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
            BarShelfPanel::borderRadius - inset, BarShelfPanel::borderRadius - inset);
    }
};

} // namespace

BarShelfPanel::BarShelfPanel(std::shared_ptr<BarEveryday> everyday, bool interactive, QWidget *parent)
    : BarModulePanelView(parent)
    , m_everyday(std::move(everyday))
    , m_interactive(interactive)
    , m_panel(new BarPanel({}, this))
    , m_border(new BarShelfDropBorder(this))
{
    bareColumn(this)->addWidget(m_panel);
    setAcceptDrops(true);
    reevaluate();
}

BarModulePanelView *BarShelfPanel::make(const BarEverydayViewContext &context, Date)
{
    return new BarShelfPanel(context.everyday, true);
}

// Looked up at each call rather than stored. The locked hub lives until the lookup is done, and
// callers must be ready for a null result.
std::shared_ptr<BarShelfEngine> BarShelfPanel::engine() const
{
    return BarShelfEngine::of(m_everyday.lock().get());
}

void BarShelfPanel::reevaluate()
{
    // Done before the model is made, so that files the engine finds from here on lead to another
    // evaluation.
    followEngine();
    const auto hub = m_everyday.lock();
    const auto items = hub ? hub->state().shelf : std::vector<SharedShelf::Item> {};
    auto model = BarShelfPanelModel::make(items, engine().get(), m_interactive);
    // Hover, focus and scroll position live in the row widgets and the scroll area, which a
    // rebuild replaces, so an unchanged model leaves them alone. m_built lets the first, possibly
    // empty, model through.
    if (m_built && model == m_model)
        return;
    m_model = std::move(model);
    m_built = true;
    rebuild();
}

// Keeps the subscription on the engine now in use. Assigning the new one replaces the old, and
// without an engine an empty one takes its place.
void BarShelfPanel::followEngine()
{
    const auto current = engine();
    if (current == m_followed.lock())
        return;
    // Noted before subscribing: the callback leads back here through reevaluate(), and must find
    // the engine already followed.
    m_followed = current;
    m_foundSubscription
        = current ? current->subscribeToFound([this] { reevaluate(); }) : Subscription {};
}

void BarShelfPanel::rebuild()
{
    std::vector<QWidget *> content;
    content.push_back(new BarPanelTitle(fromUTF8(BarShelfPanelModel::title),
        m_model.detail.empty() ? std::nullopt : std::optional(QString::fromStdString(m_model.detail))));
    if (m_model.rows.empty())
        content.push_back(new BarPanelEmpty(BarModuleID::shelf, std::nullopt,
            fromUTF8(BarShelfPanelModel::emptyTitle), fromUTF8(BarShelfPanelModel::emptyDetail)));
    else
        content.push_back(new BarPanelModule({ 4, 0, 4, 0 }, { list() }));
    QWidget *clear = nullptr;
    if (m_model.showsClearLink) {
        // Held weakly, so the link doesn't keep the hub alive; once the hub or its engine is gone,
        // a click does nothing.
        std::weak_ptr<BarEveryday> everyday = m_everyday;
        clear = new BarPanelLink(fromUTF8(BarShelfPanelModel::clearLink), 12, false, [everyday] {
            if (const auto engine = BarShelfEngine::of(everyday.lock().get()))
                engine->clear();
        });
        clear->setToolTip(fromUTF8(BarShelfPanelModel::clearLinkHelp));
    }
    content.push_back(BarPanelFoot::withText(fromUTF8(BarShelfPanelModel::footer), clear));
    m_panel->setContent(std::move(content));
    // The outline must stay above the content that has just been put in.
    m_border->raise();
}

// Makes the rows in a scroll area of the height the model gives. Both scroll bars are off, so a
// longer list moves by wheel or by keyboard focus alone.
QWidget *BarShelfPanel::list()
{
    auto *rows = new QWidget;
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const auto &row : m_model.rows) {
        std::weak_ptr<BarEveryday> everyday = m_everyday;
        // Copied for the callback, as the row it comes from belongs to m_model and is gone after
        // the next rebuild.
        const UUID id = row.id;
        column->addWidget(new BarShelfRow(row, m_interactive, [everyday, id] {
            if (const auto engine = BarShelfEngine::of(everyday.lock().get()))
                engine->remove(id);
        }));
    }
    auto *scroll = new QScrollArea;
    // Tab goes to the rows, and the area scrolls to the one it reaches.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    rows->setAutoFillBackground(false);
    // Comes after the rows are in their layout, as the area needs a widget that already has one.
    // From here on the area owns the rows.
    scroll->setWidget(rows);
    scroll->setFixedHeight(static_cast<int>(m_model.listHeight));
    return scroll;
}

void BarShelfPanel::setTargeted(bool targeted)
{
    m_targeted = targeted;
    m_border->setVisible(targeted);
}

// Takes the drag only if it has at least one file and its source permits copying. Ignoring it here
// means the panel gets no drop from this drag.
void BarShelfPanel::dragEnterEvent(QDragEnterEvent *event)
{
    if (BarItemDropView::fileURLs(*event->mimeData()).empty()
        || !event->possibleActions().testFlag(Qt::CopyAction)) {
        event->ignore();
        return;
    }
    setTargeted(true);
    // Set explicitly, because the source may have proposed a move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void BarShelfPanel::dragLeaveEvent(QDragLeaveEvent *)
{
    setTargeted(false);
}

void BarShelfPanel::dropEvent(QDropEvent *event)
{
    // No leave event follows a drop, so the outline is taken away here, whether or not the files
    // are then taken.
    setTargeted(false);
    // A drop nobody takes is refused, so the source never counts the files as delivered.
    const bool taken = m_interactive
        && BarShelfEngine::addDropped(m_everyday.lock().get(),
            BarItemDropView::fileURLs(*event->mimeData()), Clock::system().now());
    if (!taken) {
        event->ignore();
        return;
    }
    // Reported as a copy, so that a source which would have moved the files has no cause to delete
    // its originals.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void BarShelfPanel::resizeEvent(QResizeEvent *event)
{
    BarModulePanelView::resizeEvent(event);
    // The border is in no layout and has to be fitted to the panel by hand.
    m_border->setGeometry(rect());
}

BarShelfOptions::BarShelfOptions(std::shared_ptr<BarEveryday> everyday, QWidget *parent)
    : QWidget(parent)
    , m_everyday(everyday)
{
    std::weak_ptr<BarEveryday> weak = everyday;
    // Shared by the switch and the button: each use finds the engine afresh, and none of the
    // closures keeps the hub alive.
    const auto engineOf = [weak] { return BarShelfEngine::of(weak.lock().get()); };
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new BarHeading(fromUTF8(BarShelfOptionsModel::heading), std::nullopt, false));
    auto *group = new BarGroup(BarGroup::pagePadding);
    group->addRow(new BarSwitchRow(fromUTF8(BarShelfOptionsModel::switchTitle),
        fromUTF8(BarShelfOptionsModel::switchDetail),
        BarBinding<bool> {
            [engineOf] {
                const auto engine = engineOf();
                // Without an engine the switch shows as on, and turning it changes nothing.
                return engine ? engine->keepsAfterRestart() : true;
            },
            [engineOf](bool keeps) {
                if (const auto engine = engineOf())
                    engine->setKeepsAfterRestart(keeps);
            } }));
    m_clear = new BarButton(fromUTF8(BarShelfOptionsModel::clearTitle), BarButtonStyle {}, [engineOf] {
        if (const auto engine = engineOf())
            engine->clear();
    });
    m_row = new BarRow(BarRow::Fields::titled(fromUTF8(BarShelfOptionsModel::rowTitle)), m_clear);
    group->addRow(m_row);
    column->addWidget(group);
    // Subscribed only now, as the callback writes to m_row and m_clear. Without a hub there is
    // nothing to follow, and the call below shows an empty shelf.
    if (everyday) {
        m_stateSubscription
            = everyday->subscribeToState([this](const BarEverydayState &) { reevaluate(); });
    }
    reevaluate();
}

QWidget *BarShelfOptions::make(const BarEverydayViewContext &context)
{
    return new BarShelfOptions(context.everyday);
}

std::shared_ptr<BarShelfEngine> BarShelfOptions::engine() const
{
    return BarShelfEngine::of(m_everyday.lock().get());
}

// Unlike the panel it compares nothing: it only sets the summary and the button's state on widgets
// that stay, so running it at each change of the hub's state costs little.
void BarShelfOptions::reevaluate()
{
    const auto hub = m_everyday.lock();
    m_model = BarShelfOptionsModel::make(
        hub ? hub->state().shelf : std::vector<SharedShelf::Item> {}, engine().get());
    m_row->setDetail(QString::fromStdString(m_model.summary));
    m_clear->setEnabled(m_model.canClear);
    update();
}

} // namespace tarnwick
