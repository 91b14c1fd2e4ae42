#include <TarnwickBar/Settings/BarLicensesSheet.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickKit/Interface/HousePalette.h>
#include <TarnwickKit/Interface/PillButtonStyle.h>

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tarnwick {

namespace {

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("color: %1").arg(House::separator().light().name(QColor::HexArgb)));
    return line;
}

QLabel *wrappingLabel(const QString &text, const QFont &font, const HouseColour &colour)
{
    auto *label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    House::setTextColour(*label, colour.resolved(label));
    return label;
}

QWidget *header()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(20, 18, 20, 12);
    column->setSpacing(4);
    column->addWidget(wrappingLabel(BarOpenSourceLicensesView::title(), BarPainting::systemFont(15, QFont::DemiBold), House::ink()));
    column->addWidget(wrappingLabel(BarOpenSourceLicensesView::lead(), BarPainting::systemFont(12, QFont::Normal), House::secondaryInk()));
    return box;
}

// Characters put into the notices' text in one turn of the loop: the whole of them at once holds
// the program for some 0.2 s, and the window manager's ping and the bus would wait meanwhile.
constexpr qsizetype partCharacters = 16 << 10;

// The text in parts of at most partCharacters, each ending at a line's end where it can.
QStringList inParts(const QString &text)
{
    QStringList parts;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = std::min(start + partCharacters, text.size());
        if (end < text.size()) {
            const qsizetype lineEnd = text.lastIndexOf(u'\n', end - 1);
            if (lineEnd > start)
                end = lineEnd + 1;
        }
        parts.append(text.mid(start, end - start));
        start = end;
    }
    return parts;
}

// Puts the parts from `next` on at the text's end, one a turn, while the text lives.
void fillInParts(const QPointer<QPlainTextEdit> &text, const std::shared_ptr<const QStringList> &parts, qsizetype next)
{
    if (!text || next >= parts->size())
        return;
    QTextCursor end(text->document());
    end.movePosition(QTextCursor::End);
    end.insertText(parts->at(next));
    QTimer::singleShot(0, text, [text, parts, next] { fillInParts(text, parts, next + 1); });
}

// One read-only text, not a label per notice: a screen reader reads it line by line rather than
// all at once as the sheet opens, and it is laid out only as far as it shows, where word-wrapped
// labels of some 245,000 characters would hold the program for most of a second.
QWidget *noticeText(const std::vector<BarAcknowledgements::Notice> &notices)
{
    if (notices.empty()) {
        auto *holder = new QWidget;
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(20, 20, 20, 20);
        column->addWidget(wrappingLabel(BarOpenSourceLicensesView::noNotices(), BarPainting::systemFont(12, QFont::Normal), House::secondaryInk()));
        column->addStretch(1);
        return holder;
    }
    QStringList texts;
    for (const auto &notice : notices)
        texts.append(QString::fromStdString(notice.text).trimmed());
    auto *text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("notices"));
    text->setAccessibleName(BarOpenSourceLicensesView::noticesName());
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setTabChangesFocus(true);
    text->setFrameShape(QFrame::NoFrame);
    text->setFont(BarOpenSourceLicensesView::noticeFont());
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->document()->setDocumentMargin(20);
    auto parts = std::make_shared<const QStringList>(inParts(texts.join(BarOpenSourceLicensesView::noticeDivider())));
    text->setPlainText(parts->value(0));
    // Nothing to undo in a read-only text: the parts put on later keep no history either.
    text->document()->setUndoRedoEnabled(false);
    QTimer::singleShot(0, text, [text = QPointer<QPlainTextEdit>(text), parts] { fillInParts(text, parts, 1); });
    return text;
}

QWidget *footer(std::function<void()> done)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(20, 12, 20, 12);
    row->addStretch(1);
    auto *button = new PillButton(QStringLiteral("Done"), PillButtonStyle(true, std::nullopt));
    button->setObjectName(QStringLiteral("done"));
    QObject::connect(button, &QAbstractButton::clicked, box, [done = std::move(done)] { done(); });
    row->addWidget(button);
    return box;
}

} // namespace

BarOpenSourceLicensesView::BarOpenSourceLicensesView(std::vector<BarAcknowledgements::Notice> notices,
    std::function<void()> done, QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(minimumSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header());
    column->addWidget(divider());
    column->addWidget(noticeText(notices), 1);
    column->addWidget(divider());
    column->addWidget(footer(std::move(done)));
}

const QString &BarOpenSourceLicensesView::title()
{
    static const QString text = QStringLiteral("Open-source licences");
    return text;
}

const QString &BarOpenSourceLicensesView::lead()
{
    static const QString text = QStringLiteral(
        "Tarnwick Pennant draws on open-source software. Its licences ask for these notices to come with every copy.");
    return text;
}

const QString &BarOpenSourceLicensesView::noticesName()
{
    static const QString text = QStringLiteral("Licence notices");
    return text;
}

const QString &BarOpenSourceLicensesView::noticeDivider()
{
    static const QString text = QStringLiteral("\n\n") + QString(40, QChar(0x2500)) + QStringLiteral("\n\n");
    return text;
}

const QString &BarOpenSourceLicensesView::noNotices()
{
    static const QString text = QStringLiteral("The notices aren’t in this copy of Tarnwick Pennant.");
    return text;
}

const QFont &BarOpenSourceLicensesView::noticeFont()
{
    static const QFont font = [] {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(BarPainting::systemFont(10).pointSizeF());
        return mono;
    }();
    return font;
}

BarLicensesSheet::BarLicensesSheet(QWidget *window)
    : QDialog(window, Qt::Sheet)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(BarOpenSourceLicensesView::title());
    resize(size);
    setMinimumSize(BarOpenSourceLicensesView::minimumSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Escape rejects a dialog and Return presses its default button: both end the sheet.
    auto *view = new BarOpenSourceLicensesView(BarAcknowledgements::notices(BarAcknowledgements::folderURL()),
        [this] { accept(); });
    layout->addWidget(view);
    if (auto *done = view->findChild<QAbstractButton *>(QStringLiteral("done")))
        done->setFocus();
}

QDialog *BarLicensesSheet::attachedSheet(const QWidget *window)
{
    for (auto *dialog : window->findChildren<QDialog *>(Qt::FindDirectChildrenOnly)) {
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
            return dialog;
    }
    return nullptr;
}

void BarLicensesSheet::present(QWidget *window)
{
    if (!window || attachedSheet(window))
        return;
    (new BarLicensesSheet(window))->open();
}

} // namespace tarnwick
