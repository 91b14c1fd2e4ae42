#include <TarnwickKit/Interface/KitAccessibility.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace tarnwick {

namespace {

// The description lives in dynamic properties, so it dies with the widget and needs no registry.
constexpr const char *traitKey = "kitAccessibleTrait";
constexpr const char *shownTextKey = "kitAccessibleShownText";
constexpr const char *valueKey = "kitAccessibleValue";
constexpr const char *selectedKey = "kitAccessibleSelected";
constexpr const char *checkedKey = "kitAccessibleChecked";
constexpr const char *hiddenKey = "kitAccessibleHidden";
constexpr const char *combinedKey = "kitAccessibleCombined";
constexpr const char *pressKey = "kitAccessiblePress";
constexpr const char *announcedByFocusKey = "kitAccessibleAnnouncedByFocus";

struct PressAction
{
    std::function<void()> run;
};

constexpr const char *combinedSeparator = ", ";
constexpr double ringWidth = 2;
constexpr double ringRadius = 5;

bool alwaysTells = false;

// The text field whose taking of the keyboard was told ahead of Qt, until Qt tells it again.
QPointer<QObject> focusToldAhead;

// Nodes are made at the first event: with no screen reader listening, none is told.
bool isListenedTo()
{
    return alwaysTells || QAccessible::isActive();
}

// Qt passes nothing on while no screen reader is on; a recorder installed as Qt's update
// handler hears it all the same when asked to.
void tell(QAccessibleEvent &event)
{
    if (alwaysTells && !QAccessible::isActive()) {
        const QAccessible::UpdateHandler recorder = QAccessible::installUpdateHandler(nullptr);
        QAccessible::installUpdateHandler(recorder);
        if (recorder)
            recorder(&event);
        return;
    }
    QAccessible::updateAccessibility(&event);
}

AccessibleTrait traitOf(const QWidget *widget)
{
    const QVariant trait = widget->property(traitKey);
    return trait.isValid() ? static_cast<AccessibleTrait>(trait.toInt()) : AccessibleTrait::none;
}

bool hasPress(const QWidget *widget)
{
    return widget->property(pressKey).isValid();
}

bool isDescribed(const QWidget *widget)
{
    for (const char *key :
        { traitKey, shownTextKey, valueKey, selectedKey, checkedKey, hiddenKey, combinedKey, pressKey, announcedByFocusKey }) {
        if (widget->property(key).isValid())
            return true;
    }
    return false;
}

// Painted views of ours derive from QWidget; for them the factory also answers undescribed, so
// that hidden pieces inside plain containers have no node.
bool isPlainWidgetKind(const QObject *object)
{
    const QMetaObject *kind = object->metaObject();
    while (kind && std::strncmp(kind->className(), "tarnwick::", 10) == 0)
        kind = kind->superClass();
    return kind && std::strcmp(kind->className(), "QWidget") == 0;
}

// The child widgets Qt's own interfaces expose, less the ones described as hidden.
QList<QWidget *> exposedChildren(const QWidget *widget)
{
    QList<QWidget *> children;
    for (QObject *object : widget->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow() || qobject_cast<QFocusFrame *>(child) || qobject_cast<QMenu *>(child))
            continue;
        if (KitAccessibility::isHidden(child) || child->objectName() == QLatin1String("qt_rubberband"))
            continue;
        children.append(child);
    }
    return children;
}

QString ownText(const QWidget *widget)
{
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    const QVariant shown = widget->property(shownTextKey);
    if (shown.isValid())
        return shown.toString();
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    return {};
}

// A combined view reads the texts inside it, in order, each view's own text standing for its
// subtree.
void collectTexts(const QWidget *widget, QStringList &texts)
{
    for (QWidget *child : exposedChildren(widget)) {
        if (child->isHidden())
            continue;
        const QString text = KitAccessibility::nameOf(child);
        if (!text.isEmpty())
            texts.append(text);
        else
            collectTexts(child, texts);
    }
}

QAccessible::Role roleFor(AccessibleTrait trait)
{
    switch (trait) {
    case AccessibleTrait::text:
        return QAccessible::StaticText;
    case AccessibleTrait::header:
        return QAccessible::Heading;
    case AccessibleTrait::button:
        return QAccessible::Button;
    case AccessibleTrait::link:
        return QAccessible::Link;
    case AccessibleTrait::image:
        return QAccessible::Graphic;
    case AccessibleTrait::toggle:
        return QAccessible::CheckBox;
    case AccessibleTrait::tab:
        return QAccessible::PageTab;
    case AccessibleTrait::radio:
        return QAccessible::RadioButton;
    case AccessibleTrait::group:
        return QAccessible::Grouping;
    case AccessibleTrait::dialog:
        return QAccessible::Dialog;
    case AccessibleTrait::none:
        break;
    }
    return QAccessible::Client;
}

// Orca reads a radio's and a check box's checked state, never a button's selected one.
bool speaksSelectionAsChecked(AccessibleTrait trait)
{
    return trait == AccessibleTrait::radio || trait == AccessibleTrait::toggle;
}

bool isPressTrait(AccessibleTrait trait)
{
    return trait == AccessibleTrait::button || trait == AccessibleTrait::link || trait == AccessibleTrait::toggle
        || trait == AccessibleTrait::tab || trait == AccessibleTrait::radio;
}

// One painted part of a view: a node of its own with no object, owned by its view's node.
class PaintedPartInterface : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    PaintedPartInterface(QWidget *view, int index)
        : m_view(view)
        , m_index(index)
    {
    }

    bool isValid() const override { return m_view && m_index < parts()->accessiblePartCount(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}

    QString text(QAccessible::Text kind) const override
    {
        return isValid() && kind == QAccessible::Name ? part().name : QString();
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = part().rect;
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return isValid() ? roleFor(part().trait) : QAccessible::NoRole; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        const auto shown = part();
        state.focusable = m_view->focusPolicy() != Qt::NoFocus;
        state.focused = m_view->hasFocus() && parts()->focusedAccessiblePart() == m_index;
        state.disabled = !shown.enabled || !m_view->isEnabled();
        state.invisible = !m_view->isVisible();
        if (shown.trait == AccessibleTrait::toggle) {
            state.checkable = true;
            state.checked = shown.checked;
        } else if (shown.trait != AccessibleTrait::text && shown.trait != AccessibleTrait::header
            && shown.trait != AccessibleTrait::image) {
            state.selectable = true;
            state.selected = shown.selected;
            state.checkable = speaksSelectionAsChecked(shown.trait);
            state.checked = state.checkable && shown.selected;
        }
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        return isValid() && isPressTrait(part().trait) ? QStringList { pressAction() } : QStringList {};
    }

    void doAction(const QString &name) override
    {
        if (isValid() && name == pressAction() && part().enabled)
            parts()->pressAccessiblePart(m_index);
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    KitAccessibleParts *parts() const { return dynamic_cast<KitAccessibleParts *>(m_view.data()); }
    KitAccessibleParts::Part part() const { return parts()->accessiblePart(m_index); }

    QPointer<QWidget> m_view;
    int m_index;
};

// The node of every described view (and of the plain containers holding them). A pop-up menu's
// node also offers its chosen entry as its text: Orca reads a closed pop-up's value there.
class DescribedWidgetInterface : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit DescribedWidgetInterface(QWidget *widget)
        : QAccessibleWidget(widget)
    {
    }

    ~DescribedWidgetInterface() override
    {
        for (QAccessible::Id id : m_partIds)
            QAccessible::deleteAccessibleInterface(id);
    }

    QAccessible::Role role() const override
    {
        const QWidget *view = widget();
        const AccessibleTrait trait = traitOf(view);
        if (view->isWindow()) {
            const bool dialog = trait == AccessibleTrait::dialog || (view->windowFlags() & Qt::WindowType_Mask) == Qt::Dialog;
            return dialog ? QAccessible::Dialog : QAccessible::Window;
        }
        if (trait != AccessibleTrait::none)
            return roleFor(trait);
        if (auto *button = qobject_cast<const QAbstractButton *>(view))
            return button->isCheckable() && !view->property(selectedKey).isValid() ? QAccessible::CheckBox : QAccessible::Button;
        if (qobject_cast<const QComboBox *>(view))
            return QAccessible::ComboBox;
        if (hasPress(view))
            return QAccessible::Button;
        if (view->property(shownTextKey).isValid() || view->property(combinedKey).isValid())
            return QAccessible::StaticText;
        return QAccessible::Client;
    }

    QString text(QAccessible::Text kind) const override
    {
        const QWidget *view = widget();
        switch (kind) {
        case QAccessible::Name:
            return KitAccessibility::nameOf(view);
        case QAccessible::Value:
            if (auto *menu = qobject_cast<const QComboBox *>(view); menu && !view->property(valueKey).isValid())
                return menu->currentText();
            return view->property(valueKey).toString();
        case QAccessible::Description: {
            // A tooltip that the name already reads would be read twice.
            const QString description = QAccessibleWidget::text(kind);
            return KitAccessibility::nameOf(view).contains(description) ? QString() : description;
        }
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const QWidget *view = widget();
        const QVariant selected = view->property(selectedKey);
        auto *button = qobject_cast<const QAbstractButton *>(view);
        if (selected.isValid()) {
            state.selectable = true;
            state.selected = selected.toBool();
            state.checkable = speaksSelectionAsChecked(traitOf(view));
            state.checked = state.checkable && state.selected;
        } else if (traitOf(view) == AccessibleTrait::toggle || view->property(checkedKey).isValid()
            || (button && button->isCheckable())) {
            state.checkable = true;
            state.checked = button && button->isCheckable() ? button->isChecked() : view->property(checkedKey).toBool();
        }
        if (button)
            state.pressed = button->isDown();
        if (auto *painted = parts(); painted && painted->focusedAccessiblePart() >= 0) {
            // The view holds the keyboard for its parts: the focused part carries the focus.
            state.focused = false;
        }
        if (view->isWindow() && view->property(announcedByFocusKey).isValid())
            state.active = false;
        return state;
    }

    int childCount() const override
    {
        if (isCombined())
            return 0;
        if (auto *painted = parts())
            return painted->accessiblePartCount();
        return static_cast<int>(exposedChildren(widget()).size());
    }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (parts())
            return partInterface(index);
        return QAccessible::queryAccessibleInterface(exposedChildren(widget()).at(index));
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || isCombined())
            return -1;
        if (parts()) {
            for (int index = 0; index < static_cast<int>(m_partIds.size()); ++index) {
                if (QAccessible::accessibleInterface(m_partIds[static_cast<size_t>(index)]) == child)
                    return index;
            }
            return -1;
        }
        if (!child->object() || !child->object()->isWidgetType())
            return -1;
        return static_cast<int>(exposedChildren(widget()).indexOf(static_cast<QWidget *>(child->object())));
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int index = 0; index < childCount(); ++index) {
            QAccessibleInterface *candidate = child(index);
            if (candidate && candidate->rect().contains(x, y) && !candidate->state().invisible)
                return candidate;
        }
        return nullptr;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        const QWidget *view = widget();
        if (hasPress(view) || qobject_cast<const QAbstractButton *>(view))
            names.append(pressAction());
        if (qobject_cast<const QComboBox *>(view))
            names.append(showMenuAction());
        if (view->focusPolicy() != Qt::NoFocus && !view->isWindow())
            names.append(setFocusAction());
        return names;
    }

    void doAction(const QString &name) override
    {
        if (name == pressAction() && widget()->isEnabled())
            KitAccessibility::press(widget());
        else if (auto *menu = qobject_cast<QComboBox *>(widget()); menu && name == showMenuAction() && menu->isEnabled())
            menu->showPopup();
        else
            QAccessibleWidget::doAction(name);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface && shownMenu())
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The chosen entry, read only: no caret, no selection.
    QString text(int start, int end) const override { return chosenEntry().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(chosenEntry().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    QAccessibleInterface *partInterface(int index) const
    {
        while (static_cast<int>(m_partIds.size()) <= index) {
            auto *part = new PaintedPartInterface(widget(), static_cast<int>(m_partIds.size()));
            m_partIds.push_back(QAccessible::registerAccessibleInterface(part));
        }
        return QAccessible::accessibleInterface(m_partIds[static_cast<size_t>(index)]);
    }

private:
    const QComboBox *shownMenu() const
    {
        auto *menu = qobject_cast<const QComboBox *>(widget());
        return menu && !menu->isEditable() ? menu : nullptr;
    }
    QString chosenEntry() const { return shownMenu() ? shownMenu()->currentText() : QString(); }

    bool isCombined() const { return widget()->property(combinedKey).isValid(); }
    KitAccessibleParts *parts() const { return dynamic_cast<KitAccessibleParts *>(widget()); }

    mutable std::vector<QAccessible::Id> m_partIds;
};

QAccessibleInterface *describedWidgetFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType() || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (isDescribed(widget) || dynamic_cast<KitAccessibleParts *>(widget) || isPlainWidgetKind(object))
        return new DescribedWidgetInterface(widget);
    // Qt's own pop-up menu node is named by its chosen entry on Linux; a named one reads its name.
    if (qobject_cast<QComboBox *>(widget) && !widget->accessibleName().isEmpty())
        return new DescribedWidgetInterface(widget);
    return nullptr;
}

// Puts the ring above the view, in the window or the scroll area's viewport: Qt's default puts it
// under the view, in the view's own parent, which cuts it away where that parent is no larger than
// the view (a switch in a row of trailing controls).
class RingAboveStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *answer) const override
    {
        if (hint == SH_FocusFrame_AboveWidget)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

// The ring that shows which view has the keyboard, drawn only when the keyboard moved it there,
// as the desktop's toolkits do. It draws its line alone, so lying over the view hides nothing.
class FocusRing : public QFocusFrame
{
public:
    FocusRing()
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *style = new RingAboveStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(this);
        setStyle(style);
    }

protected:
    // Above its view the ring watches the view's parents up to its own, and follows them as they
    // move; Qt does not follow a parent that leaves for another, after which placing the ring in its
    // old parent fails. The ring is taken off and put on the view again, which finds its new parent.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QWidget *view = widget();
        const bool moves = event->type() == QEvent::Move || event->type() == QEvent::Resize;
        if (view && watched != view && moves && !(parentWidget() && parentWidget()->isAncestorOf(view))) {
            setWidget(nullptr);
            setWidget(view);
            return false;
        }
        return QFocusFrame::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        const QWidget *target = widget();
        if (!target)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = target->palette().color(QPalette::Highlight);
        colour.setAlphaF(0.85F);
        painter.setPen(QPen(colour, ringWidth));
        painter.setBrush(Qt::NoBrush);
        const double inset = ringWidth / 2;
        QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        double radius = ringRadius;
        // As far outside the control's own outline as it stands outside a plain view's rectangle.
        if (const auto *outline = dynamic_cast<const KitFocusOutline *>(target)) {
            const QPointF margin((width() - target->width()) / 2.0, (height() - target->height()) / 2.0);
            ring = outline->focusOutline().translated(margin).adjusted(-margin.x() + inset, -margin.y() + inset,
                margin.x() - inset, margin.y() - inset);
            radius = outline->focusOutlineRadius() + std::max(0.0, margin.y() - inset);
        }
        painter.drawRoundedRect(ring, radius, radius);
    }
};

bool isActivationKey(const QKeyEvent &key)
{
    const auto modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier || key.isAutoRepeat())
        return false;
    return key.key() == Qt::Key_Space || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter
        || key.key() == Qt::Key_Select;
}

// Whether the view presses itself with Space and Return: its own press, a painted part, or a
// button other than Qt's push button (which knows its own default-button rules).
bool takesActivationKeys(QWidget *widget)
{
    if (auto *parts = dynamic_cast<KitAccessibleParts *>(widget); parts && parts->focusedAccessiblePart() >= 0)
        return true;
    return hasPress(widget) || (qobject_cast<QAbstractButton *>(widget) && !qobject_cast<QPushButton *>(widget));
}

// Space and Return press the view that has the keyboard: its own press, a painted part, or a
// button's click (Qt's buttons take Space themselves but not Return).
class KeyboardActivation : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
            followFocus(static_cast<QWidget *>(watched), static_cast<QFocusEvent *>(event)->reason());
            announceTextFocusBeforeItsCaret(static_cast<QWidget *>(watched));
            announcePartAfterQt(static_cast<QWidget *>(watched));
        }
        const bool shortcutAsked = event->type() == QEvent::ShortcutOverride;
        if ((event->type() != QEvent::KeyPress && !shortcutAsked) || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        auto &key = *static_cast<QKeyEvent *>(event);
        if (!shortcutAsked && isTabKey(key) && widget == tabTarget())
            orderTabChain(*widget->window());
        if (!widget->hasFocus() || !isActivationKey(key) || !widget->isEnabled())
            return false;
        if (shortcutAsked) {
            // The focused control presses itself: a window's default button does not take Return
            // from it, as in the desktop's toolkits.
            if (takesActivationKeys(widget))
                key.accept();
            return false;
        }
        if (auto *parts = dynamic_cast<KitAccessibleParts *>(widget); parts && parts->focusedAccessiblePart() >= 0) {
            parts->pressAccessiblePart(parts->focusedAccessiblePart());
            return true;
        }
        if (hasPress(widget))
            return KitAccessibility::press(widget);
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (button && key.key() != Qt::Key_Space && !qobject_cast<QPushButton *>(widget)) {
            button->click();
            return true;
        }
        return false;
    }

private:
    static bool isTabKey(const QKeyEvent &key)
    {
        return (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab)
            && !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    }

    // The view a Tab goes to first: the focused one, else the active window.
    static QWidget *tabTarget()
    {
        return QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    }

    // Views are made and rebuilt in any order and join the chain at its end: each Tab sets it again
    // from what the window shows.
    static void orderTabChain(QWidget &window)
    {
        const auto stops = KitAccessibility::readingOrderStops(window);
        for (std::size_t index = 1; index < stops.size(); ++index)
            QWidget::setTabOrder(stops[index - 1], stops[index]);
    }

    // A text field moves its caret as it takes the keyboard, before Qt says it has it: Orca would
    // follow the caret there and take Qt's word for old news, saying nothing. It hears of the focus
    // first. Qt's own word, which would repeat it, is held back: a reader behind on its queue skips
    // the first of two alike and lands on the caret again.
    static void announceTextFocusBeforeItsCaret(QWidget *widget)
    {
        if (!isListenedTo() || widget->isWindow() || !widget->hasFocus())
            return;
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
        if (!node || !node->textInterface() || !node->editableTextInterface())
            return;
        QAccessibleEvent focus(widget, QAccessible::Focus);
        tell(focus);
        focusToldAhead = widget;
        // Qt tells it before this turn of the event loop ends, or not at all.
        QTimer::singleShot(0, widget, [widget] {
            if (focusToldAhead == widget)
                focusToldAhead = nullptr;
        });
    }

    // Qt tells a screen reader that a view took the keyboard only after the view's own focus-in,
    // so the reader would stay on the view as a whole: the part it is on is told once Qt is done.
    static void announcePartAfterQt(QWidget *widget)
    {
        if (!dynamic_cast<KitAccessibleParts *>(widget) || !isListenedTo())
            return;
        QTimer::singleShot(0, widget, [widget] {
            if (widget->hasFocus())
                KitAccessibility::announcePartFocus(widget, dynamic_cast<KitAccessibleParts *>(widget)->focusedAccessiblePart());
        });
    }

    void followFocus(QWidget *widget, Qt::FocusReason reason)
    {
        if (widget->isWindow())
            return;
        const bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
            || reason == Qt::ShortcutFocusReason;
        if (byKeyboard || (m_ring && m_ring->widget() && reason == Qt::OtherFocusReason)) {
            if (!m_ring)
                m_ring = new FocusRing;
            m_ring->setWidget(widget);
        } else if (m_ring && reason == Qt::MouseFocusReason) {
            m_ring->setWidget(nullptr);
        }
    }

    QPointer<FocusRing> m_ring;
};

} // namespace

namespace KitAccessibility {

void tellWithoutAScreenReader(bool tells)
{
    alwaysTells = tells;
}

bool passesOn(QAccessibleEvent *event)
{
    if (event->type() != QAccessible::Focus || !focusToldAhead || event->object() != focusToldAhead)
        return true;
    focusToldAhead = nullptr;
    return false;
}

namespace {

// Qt's update handler: what passes on goes to Qt's bridge to the screen reader.
void passOnToTheBridge(QAccessibleEvent *event)
{
    if (!passesOn(event))
        return;
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&passOnToTheBridge);
}

} // namespace

void install()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    QAccessible::installFactory(describedWidgetFactory);
    QAccessible::installUpdateHandler(&passOnToTheBridge);
    qApp->installEventFilter(new KeyboardActivation(qApp));
}

namespace {

// Qt makes and keeps a widget's node at the first accessibility event, even with no screen reader
// listening: a button's text or check set in its constructor leaves Qt's own node cached before
// the view is described. That node goes, so the next query makes the described one.
void forgetQtsNode(QWidget *widget)
{
    // Our painted views get the described node from the start: asking would only make nodes early.
    if (isPlainWidgetKind(widget))
        return;
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
    if (node && !dynamic_cast<DescribedWidgetInterface *>(node))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(node));
}

void notify(QWidget *widget, QAccessible::Event kind)
{
    if (!isListenedTo())
        return;
    QAccessibleEvent event(widget, kind);
    tell(event);
}

void notifyState(QWidget *widget, void (*change)(QAccessible::State &))
{
    if (!isListenedTo())
        return;
    QAccessible::State changed;
    change(changed);
    QAccessibleStateChangeEvent event(widget, changed);
    tell(event);
}

// Qt's bridge passes on a change of the checked state, not of the selected one.
void selectionChanged(QAccessible::State &state)
{
    state.selected = true;
    state.checked = true;
}

// Children side by side (their heights overlapping) form one line, read left to right; lines are
// read top to bottom.
std::vector<QWidget *> inReadingOrder(std::vector<QWidget *> views)
{
    std::ranges::stable_sort(views, {}, [](const QWidget *view) { return view->geometry().top(); });
    std::vector<std::pair<int, QWidget *>> placed;
    int line = -1;
    int lineBottom = 0;
    for (QWidget *view : views) {
        const QRect frame = view->geometry();
        if (line < 0 || frame.top() >= lineBottom) {
            ++line;
            lineBottom = frame.top() + std::max(frame.height(), 1);
        } else {
            lineBottom = std::max(lineBottom, frame.top() + frame.height());
        }
        placed.emplace_back(line, view);
    }
    std::ranges::stable_sort(placed, {}, [](const auto &entry) { return std::pair(entry.first, entry.second->x()); });
    std::vector<QWidget *> ordered;
    for (const auto &entry : placed)
        ordered.push_back(entry.second);
    return ordered;
}

void collectReadingStops(const QWidget &view, const QWidget &root, std::vector<QWidget *> &stops)
{
    std::vector<QWidget *> children;
    for (QObject *object : view.children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (child && !child->isWindow() && child->isVisibleTo(&root) && child->isEnabled())
            children.push_back(child);
    }
    for (QWidget *child : inReadingOrder(std::move(children))) {
        if ((child->focusPolicy() & Qt::TabFocus) && !child->focusProxy())
            stops.push_back(child);
        collectReadingStops(*child, root, stops);
    }
}

void describe(QWidget *widget, const char *key, const QVariant &value)
{
    install();
    widget->setProperty(key, value);
    forgetQtsNode(widget);
}

} // namespace

void setTrait(QWidget *widget, AccessibleTrait trait)
{
    describe(widget, traitKey, static_cast<int>(trait));
}

void announceByFocus(QWidget *window)
{
    describe(window, announcedByFocusKey, true);
}

void setLabel(QWidget *widget, const QString &label)
{
    install();
    widget->setAccessibleName(label);
}

void setShownText(QWidget *widget, const QString &text)
{
    const QVariant before = widget->property(shownTextKey);
    if (before.isValid() && before.toString() == text)
        return;
    describe(widget, shownTextKey, text);
    if (widget->accessibleName().isEmpty())
        notify(widget, QAccessible::NameChanged);
}

void setValue(QWidget *widget, const QString &value)
{
    if (widget->property(valueKey).toString() == value && widget->property(valueKey).isValid())
        return;
    describe(widget, valueKey, value);
    if (isListenedTo()) {
        QAccessibleValueChangeEvent event(widget, value);
        tell(event);
    }
}

void setSelected(QWidget *widget, bool selected)
{
    const QVariant before = widget->property(selectedKey);
    if (before.isValid() && before.toBool() == selected)
        return;
    describe(widget, selectedKey, selected);
    if (speaksSelectionAsChecked(traitOf(widget)))
        notifyState(widget, selectionChanged);
    else
        notifyState(widget, [](QAccessible::State &state) { state.selected = true; });
}

void setChecked(QWidget *widget, bool checked)
{
    const QVariant before = widget->property(checkedKey);
    if (before.isValid() && before.toBool() == checked)
        return;
    describe(widget, checkedKey, checked);
    notifyState(widget, [](QAccessible::State &state) { state.checked = true; });
}

void hide(QWidget *widget)
{
    describe(widget, hiddenKey, true);
}

void combine(QWidget *widget)
{
    describe(widget, combinedKey, true);
}

void setPress(QWidget *widget, std::function<void()> press)
{
    describe(widget, pressKey, QVariant::fromValue(PressAction { std::move(press) }));
    if (traitOf(widget) == AccessibleTrait::none)
        setTrait(widget, AccessibleTrait::button);
    if (widget->focusPolicy() == Qt::NoFocus || widget->focusPolicy() == Qt::ClickFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
}

bool press(QWidget *widget)
{
    const QVariant action = widget->property(pressKey);
    if (action.isValid()) {
        // The press may delete the view; run a copy.
        const auto run = action.value<PressAction>().run;
        if (run)
            run();
        return static_cast<bool>(run);
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        button->click();
        return true;
    }
    return false;
}

QString nameOf(const QWidget *widget)
{
    // Qt names a window's X window after its accessible name: a window keeps its title there
    // and is named for screen readers by its shown text.
    if (widget->isWindow() && widget->accessibleName().isEmpty() && !widget->property(shownTextKey).isValid())
        return widget->windowTitle();
    QString text = ownText(widget);
    if (text.isEmpty() && widget->property(combinedKey).isValid()) {
        QStringList texts;
        collectTexts(widget, texts);
        text = texts.join(QLatin1String(combinedSeparator));
    }
    return text;
}

bool isHidden(const QWidget *widget)
{
    return widget->property(hiddenKey).toBool();
}

void keepFocusInView(QScrollArea *area)
{
    install();
    area->setFocusPolicy(Qt::NoFocus);
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget *, QWidget *now) {
        // No margin: a view already in sight leaves the list still.
        if (now && area->widget() && area->widget()->isAncestorOf(now))
            area->ensureWidgetVisible(now, 0, 0);
    });
}

void announcePartState(QWidget *widget, int part)
{
    if (!isListenedTo() || part < 0)
        return;
    QAccessible::State changed;
    selectionChanged(changed);
    QAccessibleStateChangeEvent event(widget, changed);
    event.setChild(part);
    tell(event);
}

std::vector<QWidget *> readingOrderStops(const QWidget &root)
{
    std::vector<QWidget *> stops;
    collectReadingStops(root, root, stops);
    return stops;
}

void announceFocus(QWidget *widget)
{
    if (!isListenedTo())
        return;
    QAccessibleEvent event(widget, QAccessible::Focus);
    tell(event);
}

void announcePartFocus(QWidget *widget, int part)
{
    if (!isListenedTo() || part < 0)
        return;
    QAccessibleEvent event(widget, QAccessible::Focus);
    event.setChild(part);
    tell(event);
}

} // namespace KitAccessibility

} // namespace tarnwick
