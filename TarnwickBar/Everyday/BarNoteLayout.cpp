#include <TarnwickBar/Everyday/BarNoteLayout.h>

#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Quitting.h>

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace tarnwick {

namespace {

// A slice of layout keeps the event loop this long at most: a key waits no longer to go in.
constexpr qint64 sliceMilliseconds = 20;

} // namespace

BarNoteLayout::BarNoteLayout(QTextDocument *document) : QPlainTextDocumentLayout(document) { }

BarNoteLayout::~BarNoteLayout()
{
    stopSlices();
}

void BarNoteLayout::hold()
{
    m_held = true;
}

void BarNoteLayout::resume()
{
    stopSlices();
    if (!m_held)
        return;
    m_held = false;
    // At least a character, so that the paragraph the change ends in is the one it starts in.
    if (const auto changed = std::exchange(m_changed, std::nullopt))
        QPlainTextDocumentLayout::documentChanged(changed->start, 0, std::max(1, changed->end - changed->start));
}

void BarNoteLayout::resumeInSteps(std::function<double()> textWidth, std::function<void()> laidOut)
{
    stopSlices();
    if (!m_held || !m_changed) {
        resume();
        if (laidOut)
            laidOut();
        return;
    }
    m_textWidth = std::move(textWidth);
    m_laidOut = std::move(laidOut);
    m_sliceTextWidth = m_textWidth();
    m_sliceBlock = document()->findBlock(m_changed->start).blockNumber();
    m_nextSlice = Queue::main().asyncAfter(0, [this] { layOutSlice(); });
}

// The lines are made as the plain-text layout makes them, a few at a time; each paragraph's line
// count is set once all its lines are made, so that the editor places it only then.
void BarNoteLayout::layOutSlice()
{
    m_nextSlice.reset();
    if (!m_changed || Quitting::hasBegun())
        return;
    if (sliceStartsAgain()) {
        if (std::exchange(m_sliceBegun, false)) {
            QTextLayout *begun = document()->findBlockByNumber(m_sliceBlock).layout();
            begun->endLayout();
            begun->clearLayout();
        }
        m_sliceTextWidth = m_textWidth();
        m_sliceBlock = document()->findBlock(m_changed->start).blockNumber();
    }
    const int lastBlock = document()->findBlock(std::max(0, m_changed->end - 1)).blockNumber();
    QElapsedTimer spent;
    spent.start();
    while (spent.elapsed() < sliceMilliseconds) {
        QTextBlock block = document()->findBlockByNumber(m_sliceBlock);
        QTextLayout *lines = block.layout();
        if (!m_sliceBegun)
            beginParagraph(*lines);
        QTextLine line = lines->createLine();
        if (line.isValid()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(m_sliceWidth);
            line.setPosition(QPointF(document()->documentMargin(), m_sliceHeight));
            m_sliceHeight += line.height() + (line.leading() < 0 ? std::ceil(line.leading()) : 0);
            ++m_sliceLines;
            continue;
        }
        lines->endLayout();
        m_sliceBegun = false;
        block.setLineCount(block.isVisible() ? lines->lineCount() : 0);
        if (m_sliceBlock >= lastBlock || !block.next().isValid()) {
            finishSlices();
            return;
        }
        ++m_sliceBlock;
    }
    m_nextSlice = Queue::main().asyncAfter(0, [this] { layOutSlice(); });
}

// The editor, resized between two slices, sets its new width, which clears every paragraph's
// lines: the slices start again from the first paragraph changed, at the new width.
bool BarNoteLayout::sliceStartsAgain()
{
    if (m_textWidth() != m_sliceTextWidth)
        return true;
    return m_sliceBegun && document()->findBlockByNumber(m_sliceBlock).layout()->lineCount() != m_sliceLines;
}

void BarNoteLayout::beginParagraph(QTextLayout &lines)
{
    const QTextOption option = document()->defaultTextOption();
    lines.setTextOption(option);
    const double margin = document()->documentMargin();
    const int separatorSpace = option.flags() & QTextOption::AddSpaceForLineAndParagraphSeparators
        ? QFontMetrics(document()->defaultFont()).horizontalAdvance(QChar(0x21B5))
        : 0;
    m_sliceWidth = (m_sliceTextWidth > 0 ? m_sliceTextWidth : double(INT_MAX)) - 2 * margin - separatorSpace;
    m_sliceHeight = 0;
    m_sliceLines = 0;
    lines.beginLayout();
    m_sliceBegun = true;
}

void BarNoteLayout::finishSlices()
{
    m_held = false;
    m_changed.reset();
    Q_EMIT documentSizeChanged(documentSize());
    Q_EMIT update(QRectF(0., -document()->documentMargin(), 1000000000., 1000000000.));
    if (auto laidOut = std::exchange(m_laidOut, {}))
        laidOut();
}

// A paragraph left half laid out has no lines: it is laid out whole when next asked for.
void BarNoteLayout::stopSlices()
{
    if (m_nextSlice)
        m_nextSlice->cancel();
    m_nextSlice.reset();
    m_laidOut = {};
    if (std::exchange(m_sliceBegun, false)) {
        const QTextBlock block = document()->findBlockByNumber(m_sliceBlock);
        if (block.isValid())
            block.layout()->clearLayout();
    }
}

QRectF BarNoteLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (m_held && block.isValid()
        && (block.layout()->lineCount() == 0 || (m_sliceBegun && block.blockNumber() == m_sliceBlock)))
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
    stopSlices();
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
