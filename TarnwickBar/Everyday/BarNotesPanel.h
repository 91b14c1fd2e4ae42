#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Everyday/BarNotesEngine.h>
#include <TarnwickBarCore/Panels/BarNotesPanelModel.h>
#include <TarnwickKit/Documents/QuickNote.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QKeyEvent;
class QPlainTextEdit;

namespace tarnwick {

class BarEveryday;
class BarNoteLayout;
class BarPanel;
class BarPanelText;
struct BarEverydayViewContext;

// The panel under the notes item: an editor for the shown note that saves as the user types
// (through the notes engine's wait), and a menu to begin a new note or open another one.
class BarNotesPanel final : public BarModulePanelView
{
public:
    // The note menu reaches this far into the title's side inset.
    static constexpr double menuTrailingPadding = -4;
    // Keys typed into a paragraph that takes more than a frame to lay out wait this long after the
    // first for the others sent with it, so that a burst goes in, and is laid out, once.
    static constexpr double longParagraphGathering = 0.03;
    // Keys into a paragraph that takes longer to lay out than the save's pause go into the text
    // with its layout held until they pause this long, and at most this long after the first: a
    // key that comes once the layout has begun waits for all of it, and keys sent at once arrive
    // spread out on a busy machine. The text is written before it is laid out.
    static constexpr double burstPause = 0.1;
    static constexpr double burstGatheringLimit = 0.5;
    // Such a note's first layout waits this long after the panel's first drawing, and then for the
    // keys to pause: keys typed as soon as the panel shows go in, and are written, first.
    static constexpr double firstLayoutPause = 0.5;
    // A long note drawn in a panel that never gets the keyboard (a window manager that does not
    // hand it over) enters the editor this long after the drawing.
    static constexpr double keyboardWait = 0.3;

    BarNotesPanel(std::shared_ptr<BarEveryday> everyday, bool interactive, QWidget *parent = nullptr);
    ~BarNotesPanel() override;

    static BarModulePanelView *make(const BarEverydayViewContext &context, Date now);

    // The menu's notes; the shown note's text is kept once, as the editor's, not in the model.
    const BarNotesPanelModel &model() const { return m_model; }
    const std::optional<UUID> &editingID() const { return m_editingID; }
    // The note's text as the user has typed it, keys not yet in the editor included; taken
    // without laying the text out.
    QString text() const;
    // Whether a long note's text still waits for the panel's first drawing, and its keyboard, to
    // enter the editor.
    bool isTextHeld() const;
    // Whether the editor's text waits to be laid out while keys come in.
    bool isLayoutHeld() const;
    bool isPending() const;
    QString footer() const;
    QPlainTextEdit &editor() const { return *m_editor; }

    void reevaluate() override;
    // Whether the note's file holds every key taken in: written now, or nothing waited.
    bool saveNow();
    void open(const UUID &id);
    void newNote();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *editorBlock();
    QWidget *menuButton();
    void showMenu(QWidget &button);
    void load();
    void switchNote(const std::optional<UUID> &id, const std::shared_ptr<const std::string> &stored);
    void presentText(const std::string &text);
    void takeHeldText();
    void takeHeldTextWithTheKeyboard(const QObject &watched, const QEvent &event);
    bool editsLongParagraph(const QEvent &event) const;
    int longestParagraphEdited(const QEvent &event) const;
    void takeFirstDrawnText();
    void holdLayout();
    bool editHeldText(const QKeyEvent &key);
    void layOutHeld();
    void layOutHeldInSteps();
    bool writeHeld();
    void showLaidOut();
    void cancelLayoutWaits();
    void typeAhead(const QString &keys);
    void gatherTypedAhead();
    void insertGathered();
    void cancelInsertion();
    void insertTypedAhead();
    void forgetTypedAhead();
    NoteEditing::TextRange typingRange(const QString &shown) const;
    std::optional<NoteEditing::TextRange> keptRange(const QString &shown) const;
    void takeOutsideText(const std::shared_ptr<const std::string> &stored);
    std::shared_ptr<const std::string> takeShownText();
    void scheduleSave();
    void assignText(const std::string &text);
    void followEngine();
    bool hasRead(const BarEverydayState &state) const;
    void showState();
    void keepSelection();
    void placeKeptSelection();

    std::shared_ptr<BarEveryday> m_everyday;
    bool m_interactive;
    BarNotesPanelModel m_model;
    std::optional<UUID> m_editingID;
    // The note's text as the editor last took it in; none when no note had the id. Shared with the
    // held text, and the model's copy moved here: a long note's every copy holds the panel back.
    std::shared_ptr<const std::string> m_base;
    std::weak_ptr<BarNotesEngine> m_engine;
    // The notes the panel last read: the hub's ticks mostly bring them back unchanged.
    std::optional<std::vector<QuickNote>> m_readNotes;
    // The hub's state revision the panel last read; a tick at the same one needs no copy.
    std::optional<std::uint64_t> m_readRevision;
    Subscription m_pendingWatch;
    Subscription m_storedWatch;
    Subscription m_notSavedWatch;
    Subscription m_unreadableWatch;
    // A plain-text editor lays out only the paragraphs it shows, so a long note types as a short one.
    QPlainTextEdit *m_editor;
    BarNoteLayout *m_layout;
    BarPanelText *m_footer;
    BarPanel *m_panel;
    // A long note's text until the panel has been drawn once and has the keyboard; the editor is
    // empty meanwhile.
    std::shared_ptr<const std::string> m_heldText;
    // From the panel's first drawing until the held text is taken in without the keyboard.
    WorkItemHandle m_keyboardWait;
    // Keys of plain text typed and not yet in the editor: every key that comes while the editor
    // is busy is inserted with the others at the next turn, as one edit laid out once.
    QString m_typedAhead;
    WorkItemHandle m_typedAheadInsertion;
    // While the layout is held: the keys' pause, the latest a burst waits, and a long note's first
    // wait after it entered the editor.
    WorkItemHandle m_keysPause;
    WorkItemHandle m_burstLimit;
    WorkItemHandle m_firstLayoutWait;
    // A text put into the editor from outside is no edit of the user's.
    bool m_assigning = false;
};

} // namespace tarnwick
