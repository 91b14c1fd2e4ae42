#pragma once

#include <QPlainTextDocumentLayout>

#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <functional>
#include <optional>

namespace tarnwick {

// The notes editor's layout, which can hold back laying the text out while edits come in: the
// text engine takes seconds over a long paragraph, and the edits are written first. While held,
// edits change the text alone; what changed is laid out once, when the hold ends.
class BarNoteLayout final : public QPlainTextDocumentLayout
{
public:
    explicit BarNoteLayout(QTextDocument *document);
    ~BarNoteLayout() override;

    void hold();
    // Lays out, once, what changed while held.
    void resume();
    // Lays out what changed while held a slice at a time, so that keys come in between; it stays
    // held meanwhile, and a change in between stops the slices until the next resume. The width is
    // the editor's, which lays the text out to it and may change between two slices.
    void resumeInSteps(std::function<double()> textWidth, std::function<void()> laidOut);
    bool isHeld() const { return m_held; }

    // While held, a paragraph not laid out, or half laid out, has no place yet, rather than being
    // laid out now or placed by the lines made so far.
    QRectF blockBoundingRect(const QTextBlock &block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    void forgetLines(int from, int to);
    void layOutSlice();
    bool sliceStartsAgain();
    void beginParagraph(QTextLayout &lines);
    void finishSlices();
    void stopSlices();

    struct Span
    {
        int start;
        int end;
    };

    bool m_held = false;
    // What changed while held, in the text as it stands.
    std::optional<Span> m_changed;
    // The slices under way: the next is queued, and the paragraph laid out so far.
    WorkItemHandle m_nextSlice;
    std::function<double()> m_textWidth;
    std::function<void()> m_laidOut;
    int m_sliceBlock = -1;
    // The editor's width the slices lay out to, and the lines made of the paragraph begun.
    double m_sliceTextWidth = 0;
    double m_sliceWidth = 0;
    double m_sliceHeight = 0;
    int m_sliceLines = 0;
    bool m_sliceBegun = false;
};

} // namespace tarnwick
