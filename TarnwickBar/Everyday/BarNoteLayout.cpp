#include <TarnwickBar/Everyday/BarNoteLayout.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace tarnwick {

BarNoteLayout::BarNoteLayout(QTextDocument *document) : QPlainTextDocumentLayout(document) { }

void BarNoteLayout::hold()
{
    m_held = true;
}

void BarNoteLayout::resume()
{
    if (!m_held)
        return;
    m_held = false;
    // At least a character, so that the paragraph the change ends in is the one it starts in.
    if (const auto changed = std::exchange(m_changed, std::nullopt))
        QPlainTextDocumentLayout::documentChanged(changed->start, 0, std::max(1, changed->end - changed->start));
}

QRectF BarNoteLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (m_held && block.isValid() && block.layout()->lineCount() == 0)
        return {};
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

// Each change moves what follows it, so the span held grows to cover both, where they now stand.
void BarNoteLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    if (!m_held) {
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
        return;
    }
    Span changed { from, from + charsAdded };
    if (m_changed) {
        const int shiftedEnd = m_changed->end > from + charsRemoved ? m_changed->end + charsAdded - charsRemoved : 0;
        changed = { std::min(m_changed->start, from), std::max(changed.end, shiftedEnd) };
    }
    const int length = document()->characterCount();
    m_changed = Span { std::clamp(changed.start, 0, length), std::clamp(changed.end, 0, length) };
    forgetLines(from, from + charsAdded);
}

// A paragraph's lines from before a change no longer match its text: the editor, placing its
// cursor on them, would shape the whole paragraph again for every key (a second in a long one) and
// may read past their end. Without lines it places the cursor later, when they are laid out.
void BarNoteLayout::forgetLines(int from, int to)
{
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to; block = block.next())
        block.layout()->clearLayout();
}

} // namespace tarnwick
