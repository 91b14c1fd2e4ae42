#include <TarnwickBar/Everyday/BarNotesPanel.h>


#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarMenuStyle.h>
#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Everyday/BarNoteLayout.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelRoot.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickKit/Foundation/NotSavedWords.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Quitting.h>

#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tarnwick {

namespace {

constexpr double editorPoints = 13;
constexpr int editorHeight = 180;
constexpr int editorSideInset = 5;
constexpr int editorTopInset = 10;
constexpr int editorBottomInset = 12;
constexpr BarPanelModule::Padding editorPadding { 4, 0, 4, 0 };
constexpr BarRoundButton::Look menuLook { 26, 12, QFont::Bold, true };
// A paragraph this long takes the text engine more than a frame to lay out (it lays out about
// 1.5 MB a second here): a note longer than this waits for the panel to be drawn.
constexpr std::size_t heldTextBytes = 64 << 10;
// A paragraph this long takes the text engine longer to lay out again than the save's pause (it
// lays out about 1.5 MB a second): keys into it are written before they are laid out, so they are
// on disk within the pause whatever the note's length.
constexpr int layoutOutlastsSaveCharacters = static_cast<int>(BarNotesEngine::saveDelay * 1.5e6);

bool takesInText(QEvent::Type type)
{
    switch (type) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return false;
    }
}

// A key that types plain text, which may wait for the keys after it; any other key, a click or the
// input method's text comes after the keys typed before it.
bool typesText(const QEvent &event)
{
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::ShortcutOverride)
        return false;
    const auto &key = static_cast<const QKeyEvent &>(event);
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // By characters, not by UTF-16 units: a character outside the basic plane is two.
    const auto characters = key.text().toUcs4();
    return !characters.isEmpty()
        && std::all_of(characters.begin(), characters.end(), [](char32_t character) { return QChar::isPrint(character); });
}

// A key that changes the text: typed text, a line break, a deletion, paste, cut, undo or redo.
bool editsText(const QEvent &event)
{
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::ShortcutOverride)
        return false;
    if (typesText(event))
        return true;
    const auto &key = static_cast<const QKeyEvent &>(event);
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    default:
        return key.matches(QKeySequence::Paste) || key.matches(QKeySequence::Cut)
            || key.matches(QKeySequence::Undo) || key.matches(QKeySequence::Redo);
    }
}

// A key pressed alone that only changes the next (Shift for a capital) comes within a burst.
bool isModifier(const QEvent &event)
{
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::ShortcutOverride)
        return false;
    switch (static_cast<const QKeyEvent &>(event).key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}

// The keys a held text takes in itself, as the editor would.
enum class HeldKey { none, text, paragraphBreak, deleteBackward, deleteForward };

HeldKey heldKeyOf(const QKeyEvent &key)
{
    if (typesText(key))
        return HeldKey::text;
    if (key.modifiers() & ~Qt::KeypadModifier)
        return HeldKey::none;
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return HeldKey::paragraphBreak;
    case Qt::Key_Backspace:
        return HeldKey::deleteBackward;
    case Qt::Key_Delete:
        return HeldKey::deleteForward;
    default:
        return HeldKey::none;
    }
}

// The characters after the cursor that show as one, found among the few after it rather than in
// the whole paragraph; a paragraph's end is one.
int nextClusterLength(const QTextCursor &cursor)
{
    constexpr int window = 64;
    const QTextDocument &document = *cursor.document();
    const int start = cursor.position();
    const int blockEnd = cursor.block().position() + cursor.block().length() - 1;
    if (start >= blockEnd)
        return 1;
    QString following;
    for (int position = start; position < std::min(blockEnd, start + window); ++position)
        following += document.characterAt(position);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, following);
    return static_cast<int>(std::max<qsizetype>(1, clusters.toNextBoundary()));
}

// The selection, or the character after the cursor.
void deleteForward(QTextCursor &cursor)
{
    if (cursor.atEnd() && !cursor.hasSelection())
        return;
    if (!cursor.hasSelection())
        cursor.setPosition(cursor.position() + nextClusterLength(cursor), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void cancel(WorkItemHandle &work)
{
    if (work)
        work->cancel();
    work.reset();
}

// The text as it stands, not copied: a long note's copy takes a while.
std::u16string_view utf16(const QString &text)
{
    const QStringView view(text);
    return { view.utf16(), static_cast<std::size_t>(view.size()) };
}

NoteEditing::TextRange selectionOf(const QTextCursor &cursor)
{
    return { static_cast<std::size_t>(cursor.selectionStart()),
        static_cast<std::size_t>(cursor.selectionEnd() - cursor.selectionStart()) };
}

} // namespace

BarNotesPanel::BarNotesPanel(std::shared_ptr<BarEveryday> everyday, bool interactive, QWidget *parent)
    : BarModulePanelView(parent)
    , m_everyday(std::move(everyday))
    , m_interactive(interactive)
    , m_editor(new QPlainTextEdit)
    , m_layout(new BarNoteLayout(new QTextDocument(m_editor)))
    , m_footer(new BarPanelText({}, BarPanelFoot::textFont(), BarPanelFoot::textColor()))
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    auto *title = new BarPanelTitle(
        fromUTF8(BarNotesPanelModel::title), std::nullopt, m_interactive ? menuButton() : nullptr);
    title->setTrailingPadding(menuTrailingPadding);
    m_panel->setContent({ title, editorBlock(), new BarPanelFoot(m_footer) });
    load();
    QObject::connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_assigning)
            scheduleSave();
    });
}

BarNotesPanel::~BarNotesPanel()
{
    keepSelection();
    saveNow();
    cancelInsertion();
    cancelLayoutWaits();
    cancel(m_keyboardWait);
}

BarModulePanelView *BarNotesPanel::make(const BarEverydayViewContext &context, Date)
{
    return new BarNotesPanel(context.everyday, true);
}

QWidget *BarNotesPanel::editorBlock()
{
    m_layout->document()->setDocumentLayout(m_layout);
    m_editor->setDocument(m_layout->document());
    m_editor->setFrameStyle(QFrame::NoFrame);
    // The glass shows through: a palette, not a style sheet, whose style would draw the editor's
    // frame again for every key.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setFont(BarPainting::systemFont(editorPoints));
    QPalette colours = m_editor->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, BarPalette::ink().current());
    colours.setColor(QPalette::PlaceholderText, BarPalette::faintInk().current());
    m_editor->setPalette(colours);
    m_editor->setAccessibleName(fromUTF8(BarNotesPanelModel::editorLabel));
    // Tab moves on to the panel's other controls, as in the other panels, rather than typing a tab.
    m_editor->setTabChangesFocus(true);
    m_editor->setEnabled(m_interactive);
    m_editor->setFixedHeight(editorHeight);
    m_editor->installEventFilter(this);
    m_editor->viewport()->installEventFilter(this);
    auto *area = new QWidget;
    auto *stack = new QVBoxLayout(area);
    stack->setContentsMargins(editorSideInset, editorTopInset, editorSideInset, editorBottomInset);
    stack->addWidget(m_editor);
    return new BarPanelModule(editorPadding, { area });
}

QWidget *BarNotesPanel::menuButton()
{
    // The button opens the menu from itself: made before it, the action finds it here.
    auto opener = std::make_shared<QPointer<QWidget>>();
    auto *button = new BarRoundButton("ellipsis", fromUTF8(BarNotesPanelModel::menuHelp),
        fromUTF8(BarNotesPanelModel::menuHelp), menuLook, [this, opener] {
            if (*opener)
                showMenu(**opener);
        });
    *opener = button;
    return button;
}

void BarNotesPanel::showMenu(QWidget &button)
{
    auto *menu = new QMenu(this);
    QObject::connect(menu->addAction(fromUTF8(BarNotesPanelModel::newNoteLabel)), &QAction::triggered,
        this, [this] { newNote(); });
    if (!m_model.otherNotes.empty())
        menu->addSeparator();
    for (const auto &entry : m_model.otherNotes) {
        const UUID id = entry.id;
        QObject::connect(menu->addAction(QString::fromStdString(entry.label)), &QAction::triggered,
            this, [this, id] { open(id); });
    }
    BarMenus::popUpFrom(menu, button);
}

QString BarNotesPanel::text() const
{
    QString shown = m_heldText ? QString::fromStdString(*m_heldText) : m_editor->toPlainText();
    if (m_typedAhead.isEmpty())
        return shown;
    const auto range = typingRange(shown);
    return shown.replace(static_cast<qsizetype>(range.location), static_cast<qsizetype>(range.length), m_typedAhead);
}

// Where keys typed ahead go: over the editor's selection or, while the text is held, over the
// selection the user left in it, else at its end.
NoteEditing::TextRange BarNotesPanel::typingRange(const QString &shown) const
{
    if (!m_heldText)
        return selectionOf(m_editor->textCursor());
    return keptRange(shown).value_or(NoteEditing::TextRange { static_cast<std::size_t>(shown.size()), 0 });
}

std::optional<NoteEditing::TextRange> BarNotesPanel::keptRange(const QString &shown) const
{
    const auto engine = m_engine.lock();
    if (!engine || !m_editingID)
        return std::nullopt;
    return engine->keptSelection(*m_editingID, utf16(shown));
}

bool BarNotesPanel::isTextHeld() const
{
    return m_heldText != nullptr;
}

bool BarNotesPanel::isLayoutHeld() const
{
    return m_layout->isHeld();
}

bool BarNotesPanel::isPending() const
{
    const auto engine = m_engine.lock();
    return engine && engine->isPending();
}

QString BarNotesPanel::footer() const
{
    return m_footer->text();
}

// The hub's state is copied once, and the shown note's text moved out of the copy before the model
// is made of it: a long note's every copy holds the panel back. The notes are not kept as read,
// missing that text: the hub's next publication is read whole.
void BarNotesPanel::load()
{
    followEngine();
    m_readRevision = m_everyday->stateRevision();
    auto state = m_everyday->state();
    m_editingID = state.noteID;
    const auto shown = std::ranges::find_if(state.notes, [this](const QuickNote &note) { return note.id == m_editingID; });
    m_base = shown == state.notes.end() ? nullptr : std::make_shared<const std::string>(std::move(shown->text));
    m_model = BarNotesPanelModel::make(state);
    m_model.shownNote.reset();
    if (m_base && m_base->size() > heldTextBytes)
        m_heldText = m_base;
    else
        presentText(m_base ? *m_base : std::string());
    showState();
}

// A long note is laid out only once the panel is on screen: made before it, the panel would show,
// and take the keyboard, seconds after the click, and the keys typed meanwhile would go to another
// window. The first key or click, or the drawn panel's keyboard, takes the text in, so a key
// always lands in the note's text, where the user left off. A note slow to lay out enters with its
// layout held, so that keys typed as the panel shows go in, and are written, before it is laid out.
void BarNotesPanel::takeHeldText()
{
    cancel(m_keyboardWait);
    if (!m_heldText)
        return;
    const auto held = std::exchange(m_heldText, nullptr);
    const bool slowToLayOut = held->size() > static_cast<std::size_t>(layoutOutlastsSaveCharacters);
    if (slowToLayOut)
        holdLayout();
    presentText(*held);
    showState();
    if (slowToLayOut)
        return;
    for (QWidget *view = this; view; view = view->parentWidget()) {
        if (auto *grow = dynamic_cast<BarPanelGrowEffect *>(view->graphicsEffect()))
            grow->pictureAgain();
    }
}

bool BarNotesPanel::eventFilter(QObject *watched, QEvent *event)
{
    const bool typed = typesText(*event);
    // As the program ends nothing is laid out: a key goes with the held text as it is.
    if (m_heldText && takesInText(event->type()) && !(typed && Quitting::hasBegun()))
        takeHeldText();
    else if (m_heldText)
        takeHeldTextWithTheKeyboard(*watched, *event);
    if (editsLongParagraph(*event)) {
        if (event->type() == QEvent::KeyPress) {
            holdLayout();
            if (!m_typedAhead.isEmpty())
                insertTypedAhead();
            cancel(m_keysPause);
            m_keysPause = Queue::main().asyncAfter(burstPause, [this] {
                m_keysPause.reset();
                // Written at each pause; laid out once the first wait is over.
                if (m_firstLayoutWait)
                    saveNow();
                else
                    layOutHeldInSteps();
            });
            if (!m_burstLimit && !m_firstLayoutWait)
                m_burstLimit = Queue::main().asyncAfter(burstGatheringLimit, [this] { layOutHeldInSteps(); });
            if (editHeldText(static_cast<const QKeyEvent &>(*event)))
                return true;
        }
        // Any other key the editor takes as usual, and lays nothing out while the layout is held.
        return BarModulePanelView::eventFilter(watched, event);
    }
    if (typed && event->type() == QEvent::KeyPress && !m_editor->isReadOnly()) {
        typeAhead(static_cast<QKeyEvent *>(event)->text());
        return true;
    }
    if (!typed && takesInText(event->type()) && !isModifier(*event)) {
        // Anything else, a move or a click, finds the text laid out, and every key before it in.
        layOutHeld();
        if (!m_typedAhead.isEmpty())
            insertTypedAhead();
    }
    return BarModulePanelView::eventFilter(watched, event);
}

// Every key that changes a paragraph slow to lay out takes one path: into the text at once, with
// the layout held until the keys pause, and written before the layout.
bool BarNotesPanel::editsLongParagraph(const QEvent &event) const
{
    if (!m_interactive || m_heldText || m_editor->isReadOnly() || !editsText(event))
        return false;
    return m_layout->isHeld() || longestParagraphEdited(event) > layoutOutlastsSaveCharacters;
}

// The paragraphs a key changes: the cursor's, those at its selection's ends, and the one a deletion
// at a paragraph's edge joins to it (a BackSpace at the start of a short line after a long one).
// Undo and redo change what an earlier edit changed, wherever the cursor is now: any paragraph.
int BarNotesPanel::longestParagraphEdited(const QEvent &event) const
{
    const QTextCursor cursor = m_editor->textCursor();
    const QTextDocument &document = *m_editor->document();
    const auto &key = static_cast<const QKeyEvent &>(event);
    if (key.matches(QKeySequence::Undo) || key.matches(QKeySequence::Redo)) {
        int longestInNote = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            longestInNote = std::max(longestInNote, block.length());
        return longestInNote;
    }
    int longest = std::max(document.findBlock(cursor.selectionStart()).length(), document.findBlock(cursor.selectionEnd()).length());
    if (cursor.hasSelection())
        return longest;
    if (key.key() == Qt::Key_Backspace && cursor.atBlockStart() && cursor.block().previous().isValid())
        longest = std::max(longest, cursor.block().previous().length());
    if (key.key() == Qt::Key_Delete && cursor.atBlockEnd() && cursor.block().next().isValid())
        longest = std::max(longest, cursor.block().next().length());
    return longest;
}

void BarNotesPanel::holdLayout()
{
    if (m_layout->isHeld())
        return;
    // What shows stays as last drawn until the text is laid out again.
    m_editor->viewport()->setUpdatesEnabled(false);
    m_layout->hold();
}

// Given a key, the editor finds its cursor's place on the paragraph's lines, and the text engine
// shapes a paragraph changed since whole to find it: a second in a long one, for every key. While
// the layout is held, keys that type, break a line or delete go into the text here instead, in an
// edit block that leaves the cursor's place to be found once laid out; the editor's cursor moves
// with the text.
bool BarNotesPanel::editHeldText(const QKeyEvent &key)
{
    const HeldKey held = heldKeyOf(key);
    if (held == HeldKey::none || !m_layout->isHeld())
        return false;
    QTextCursor cursor = m_editor->textCursor();
    cursor.beginEditBlock();
    switch (held) {
    case HeldKey::text:
        cursor.insertText(key.text());
        break;
    case HeldKey::paragraphBreak:
        cursor.insertBlock();
        break;
    case HeldKey::deleteBackward:
        cursor.deletePreviousChar();
        break;
    case HeldKey::deleteForward:
        deleteForward(cursor);
        break;
    case HeldKey::none:
        break;
    }
    cursor.endEditBlock();
    return true;
}

// Taking a long note in keeps the program busy for as long as a second, in which the window
// manager's hand-over of the keyboard, which comes after the panel's first drawing, would wait:
// the keys typed meanwhile would go to the window that had the keyboard. The note waits for the
// panel to be drawn and have the keyboard, then goes in on the next turn, after the hand-over;
// keys that come while it goes in wait in the panel's queue. Without the keyboard it goes in a
// while after the drawing.
void BarNotesPanel::takeHeldTextWithTheKeyboard(const QObject &watched, const QEvent &event)
{
    const bool firstDrawing = event.type() == QEvent::Paint && &watched == m_editor->viewport() && !m_keyboardWait;
    if (firstDrawing)
        m_keyboardWait = Queue::main().asyncAfter(keyboardWait, [this] { takeFirstDrawnText(); });
    const bool keyboardMayHaveCome = firstDrawing || event.type() == QEvent::WindowActivate || event.type() == QEvent::FocusIn;
    if (m_keyboardWait && keyboardMayHaveCome && m_editor->isActiveWindow())
        QTimer::singleShot(0, this, [this] { takeFirstDrawnText(); });
}

// Taken in after the panel's first drawing, a note slow to lay out waits a while longer to be laid
// out, for keys typed as soon as the panel shows.
void BarNotesPanel::takeFirstDrawnText()
{
    cancel(m_keyboardWait);
    if (!m_heldText)
        return;
    takeHeldText();
    if (!m_layout->isHeld())
        return;
    m_firstLayoutWait = Queue::main().asyncAfter(firstLayoutPause, [this] {
        m_firstLayoutWait.reset();
        if (!m_keysPause)
            layOutHeldInSteps();
    });
}

// The text is written, then laid out once. At the program's end it is written and never laid out.
void BarNotesPanel::layOutHeld()
{
    if (!writeHeld())
        return;
    m_layout->resume();
    showLaidOut();
}

// Laid out a slice at a time, the text takes keys in between, which stop the slices: the keys go in,
// and are written, before the layout starts again.
void BarNotesPanel::layOutHeldInSteps()
{
    if (writeHeld())
        m_layout->resumeInSteps([this] { return double(m_editor->viewport()->width()); }, [this] { showLaidOut(); });
}

bool BarNotesPanel::writeHeld()
{
    cancelLayoutWaits();
    if (!m_layout->isHeld() || Quitting::hasBegun())
        return false;
    saveNow();
    return true;
}

void BarNotesPanel::showLaidOut()
{
    m_editor->viewport()->setUpdatesEnabled(true);
    m_editor->ensureCursorVisible();
}

void BarNotesPanel::cancelLayoutWaits()
{
    cancel(m_keysPause);
    cancel(m_burstLimit);
    cancel(m_firstLayoutWait);
}

// A key's text waits for the turn after the keys already sent (in a long paragraph, for the others
// sent with it): a paragraph that takes long to lay out is laid out once for all the keys that came
// meanwhile, not once for each. The save waits for a pause from now, and reads the keys with the
// text when it writes.
void BarNotesPanel::typeAhead(const QString &keys)
{
    m_typedAhead += keys;
    if (!m_typedAheadInsertion)
        gatherTypedAhead();
    scheduleSave();
}

void BarNotesPanel::gatherTypedAhead()
{
    const std::size_t paragraph = m_heldText ? m_heldText->size()
                                             : static_cast<std::size_t>(m_editor->textCursor().block().length());
    const double pause = paragraph > heldTextBytes ? longParagraphGathering : 0;
    m_typedAheadInsertion = Queue::main().asyncAfter(pause, [this] { insertGathered(); });
}

void BarNotesPanel::insertGathered()
{
    // At the program's end the keys are written with the text as it is, never laid out.
    if (Quitting::hasBegun())
        cancelInsertion();
    else
        insertTypedAhead();
}

void BarNotesPanel::cancelInsertion()
{
    cancel(m_typedAheadInsertion);
}

void BarNotesPanel::insertTypedAhead()
{
    cancelInsertion();
    if (m_typedAhead.isEmpty())
        return;
    takeHeldText();
    // The save already waits for these keys (or has them): the insertion starts no new wait.
    const QScopedValueRollback assigning(m_assigning, true);
    QTextCursor cursor = m_editor->textCursor();
    cursor.insertText(std::exchange(m_typedAhead, {}));
    m_editor->setTextCursor(cursor);
}

void BarNotesPanel::forgetTypedAhead()
{
    cancelInsertion();
    m_typedAhead.clear();
}

// Nothing the panel shows follows the clock: a tick that brings the notes it last read, for the
// note it edits, through the same engine, changes nothing.
bool BarNotesPanel::hasRead(const BarEverydayState &state) const
{
    return m_readNotes && state.noteID == m_editingID
        && BarNotesEngine::of(*m_everyday) == m_engine.lock() && state.notes == *m_readNotes;
}

void BarNotesPanel::reevaluate()
{
    const bool sameEngine = BarNotesEngine::of(*m_everyday) == m_engine.lock();
    if (sameEngine && m_readRevision == m_everyday->stateRevision())
        return;
    m_readRevision = m_everyday->stateRevision();
    auto state = m_everyday->state();
    if (hasRead(state))
        return;
    m_model = BarNotesPanelModel::make(state);
    m_readNotes = std::move(state.notes);
    const auto shownText = takeShownText();
    followEngine();
    if (state.noteID != m_editingID)
        switchNote(state.noteID, shownText);
    else
        takeOutsideText(shownText);
    showState();
}

void BarNotesPanel::switchNote(const std::optional<UUID> &id, const std::shared_ptr<const std::string> &stored)
{
    keepSelection();
    saveNow();
    forgetTypedAhead();
    m_editingID = id;
    m_base = stored;
    presentText(m_base ? *m_base : std::string());
}

// The note's text with the selection the user left in it.
void BarNotesPanel::presentText(const std::string &text)
{
    assignText(text);
    placeKeptSelection();
}

// While a change is pending the editor keeps its text; the engine's save then keeps both. The
// editor's text is never taken out to be compared: a note that holds what the editor last took in,
// or what this panel's engine last handed it, brings nothing from outside.
void BarNotesPanel::takeOutsideText(const std::shared_ptr<const std::string> &stored)
{
    if (isPending())
        return;
    if (stored ? m_base && *m_base == *stored : !m_base)
        return;
    m_base = stored;
    const auto engine = m_engine.lock();
    if (!stored || (engine && engine->lastHanded(*m_editingID, *stored)))
        return;
    assignText(*stored);
}

// The shown note's text, taken from the model rather than copied: the panel keeps a long note's
// text once, as the text the editor takes in.
std::shared_ptr<const std::string> BarNotesPanel::takeShownText()
{
    auto shown = std::exchange(m_model.shownNote, std::nullopt);
    return shown ? std::make_shared<const std::string>(std::move(shown->text)) : nullptr;
}

// A key restarts the engine's wait and nothing more: the text is read once, when it is written.
// The engine is the one saveNow() writes through, so a pending change never outlives the panel.
void BarNotesPanel::scheduleSave()
{
    if (!m_interactive || !m_editingID)
        return;
    followEngine();
    if (const auto engine = m_engine.lock()) {
        engine->scheduleSave([this, id = *m_editingID] {
            return BarNotesEngine::Edit { id, text().toStdString(), m_base ? std::optional(*m_base) : std::nullopt };
        });
    }
}

bool BarNotesPanel::saveNow()
{
    const auto engine = m_engine.lock();
    if (!m_interactive || !engine)
        return false;
    const auto outcome = engine->saveNow();
    return outcome != BarNotesEngine::SaveOutcome::notSaved;
}

void BarNotesPanel::open(const UUID &id)
{
    saveNow();
    const auto engine = BarNotesEngine::of(*m_everyday);
    const auto hub = engine ? engine->hub() : nullptr;
    if (hub)
        hub->saveOptions([&](BarEverydayOptions &options) { options.noteID = id; });
}

void BarNotesPanel::newNote()
{
    open(UUID::random());
}

// The insertion point keeps its place in the text around it when a text from elsewhere arrives.
void BarNotesPanel::assignText(const std::string &replacement)
{
    if (m_heldText) {
        m_heldText = std::make_shared<const std::string>(replacement);
        return;
    }
    const QString shown = m_editor->toPlainText();
    const QString next = QString::fromStdString(replacement);
    if (next == shown)
        return;
    // An empty editor has nothing to carry, and a long text's characters take a while to find.
    const auto carried = shown.isEmpty() ? NoteEditing::TextRange {}
                                         : NoteEditing::carry(selectionOf(m_editor->textCursor()), utf16(shown), utf16(next));
    const QScopedValueRollback assigning(m_assigning, true);
    m_editor->setPlainText(next);
    QTextCursor placed = m_editor->textCursor();
    placed.setPosition(static_cast<int>(carried.location));
    placed.setPosition(static_cast<int>(carried.location + carried.length), QTextCursor::KeepAnchor);
    m_editor->setTextCursor(placed);
}

// The editor's selection outlives the panel: opened again on the same note, it is where the user
// left it, carried over what changed in the note since.
void BarNotesPanel::keepSelection()
{
    const auto engine = m_engine.lock();
    if (!engine || !m_editingID || m_heldText)
        return;
    QString shown = m_editor->toPlainText();
    auto selection = selectionOf(m_editor->textCursor());
    if (!m_typedAhead.isEmpty()) {
        shown.replace(static_cast<qsizetype>(selection.location), static_cast<qsizetype>(selection.length), m_typedAhead);
        selection = { selection.location + static_cast<std::size_t>(m_typedAhead.size()), 0 };
    }
    engine->keepSelection(*m_editingID, shown.toStdU16String(), selection);
}

// Where the user left it, or else at the end, so that new words follow the note.
void BarNotesPanel::placeKeptSelection()
{
    if (m_heldText)
        return;
    QTextCursor placed = m_editor->textCursor();
    placed.movePosition(QTextCursor::End);
    // The kept range is asked for only where there is one to ask: an empty optional merged into
    // it by a conditional is what GCC 12 at -O2 takes for a range read uninitialised.
    if (const auto kept = keptRange(m_editor->toPlainText())) {
        placed.setPosition(static_cast<int>(kept->location));
        placed.setPosition(static_cast<int>(kept->location + kept->length), QTextCursor::KeepAnchor);
    }
    m_editor->setTextCursor(placed);
}

void BarNotesPanel::followEngine()
{
    const auto engine = BarNotesEngine::of(*m_everyday);
    if (engine == m_engine.lock() && m_pendingWatch.isActive())
        return;
    m_engine = engine;
    m_pendingWatch = engine ? engine->subscribeToPending([this](bool) { showState(); }) : Subscription();
    m_storedWatch
        = engine ? engine->subscribeToStored([this](bool) { showState(); }) : Subscription();
    m_notSavedWatch = engine ? engine->subscribeToNotSaved([this](const auto &) { showState(); })
                             : Subscription();
    m_unreadableWatch = engine
        ? engine->subscribeToUnreadable([this](const auto &) { showState(); })
        : Subscription();
}

// Never "Saved" over a file that was just set aside: nothing on disk holds the note then. A
// change the disk refused says why, and an empty editor over a file that could not be read says
// so before any key.
void BarNotesPanel::showState()
{
    const auto engine = m_engine.lock();
    // An editor waiting for its long text is not an empty note.
    m_editor->setPlaceholderText(m_heldText ? QString() : QString::fromStdString(
        BarNotesPanelModel::emptyEditorText(engine ? engine->unreadable() : std::nullopt)));
    if (engine && engine->notSaved()) {
        m_footer->setText(fromUTF8(NotSavedWords::line(*engine->notSaved())));
        return;
    }
    const bool unsaved = isPending() || (engine && !engine->isStored());
    const bool empty = m_typedAhead.isEmpty()
        && (m_heldText ? m_heldText->empty() : m_editor->document()->isEmpty());
    m_footer->setText(fromUTF8(BarNotesPanelModel::footer(unsaved, empty)));
}

void BarNotesPanel::showEvent(QShowEvent *event)
{
    BarModulePanelView::showEvent(event);
    if (m_interactive)
        m_editor->setFocus();
}

void BarNotesPanel::hideEvent(QHideEvent *event)
{
    keepSelection();
    saveNow();
    BarModulePanelView::hideEvent(event);
}

} // namespace tarnwick
