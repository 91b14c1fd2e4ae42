#pragma once

#include <QPlainTextDocumentLayout>

#include <optional>

namespace tarnwick {

// The notes editor's layout, which can hold back laying the text out while edits come in: the
// text engine takes seconds over a long paragraph, and the edits are written first. While held,
// edits change the text alone; what changed is laid out once, when the hold ends.
class BarNoteLayout final : public QPlainTextDocumentLayout
{
public:
    explicit BarNoteLayout(QTextDocument *document);

    void hold();
    // Lays out, once, what changed while held.
    void resume();
    bool isHeld() const { return m_held; }

    // While held, a paragraph not laid out has no place yet, rather than being laid out now.
    QRectF blockBoundingRect(const QTextBlock &block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    void forgetLines(int from, int to);

    struct Span
    {
        int start;
        int end;
    };

    bool m_held = false;
    // What changed while held, in the text as it stands.
    std::optional<Span> m_changed;
};

} // namespace tarnwick
