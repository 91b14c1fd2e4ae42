/*
 * Checks how licence notices are gathered from a folder, put in order and shown to the user. The
 * folder tests write real files under the test home and read them back through
 * `BarAcknowledgements::notices`, while the order test calls the comparison directly. The view
 * tests hand their notices straight to the widget, so they need no files, and they find its parts
 * by type or object name. The sheet test opens the dialog over a window of its own and closes it
 * again.
 */
#include <Support/TestEnvironment.h>

#include <TarnwickBar/Settings/BarAcknowledgements.h>
#include <TarnwickBar/Settings/BarLicensesSheet.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <QtSupport/AccessibleTree.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace tarnwick {
namespace {

using Notice = BarAcknowledgements::Notice;

// Nothing here empties the folder, so the exact lists and counts below hold only if a test starts
// without notices left by another one.
class BarAcknowledgementsTest : public ::testing::Test
{
protected:
    static std::filesystem::path folder() { return test::testHome() / "Acknowledgements"; }

    static void write(const std::string &name, const std::string &contents)
    {
        std::filesystem::create_directories(folder());
        // The stream is a temporary, closed at the end of this statement, so the contents are
        // written out before a test reads the folder. Writing a name a second time replaces the
        // file.
        std::ofstream(folder() / name, std::ios::binary) << contents;
    }

    // The names stay in the order `notices` returned them, so comparing this list checks the
    // sorting as well as the choice of files.
    static std::vector<std::string> files()
    {
        std::vector<std::string> names;
        for (const auto &notice : BarAcknowledgements::notices(folder()))
            names.push_back(notice.file);
        return names;
    }
};

TEST_F(BarAcknowledgementsTest, OnlyReadableUTF8TextFilesAreNoticesInNameOrderWithTheUpdaterLast)
{
    write("zeta.txt", "Z");
    write("Alpha.txt", "A");
    write("beta.txt", "B");
    write(std::string(BarAcknowledgements::updaterNotice) + ".txt", "U");
    // Only the last extension comes off, so this notice is named "a.b".
    write("a.b.txt", "dotted");
    write("notes.md", "not a notice");
    write("LICENSE", "no extension");
    write("x.TXT", "upper-case extension");
    // In UTF-8 the byte 0xE9 starts a three-byte sequence; here the text ends right after it, so
    // the file does not decode and is left out.
    write("latin1.txt", "caf\xe9");
    // The extension is right, but a directory is not a notice.
    std::filesystem::create_directories(folder() / "folder.txt");
    // Capitals sort first because 'A' is 0x41 and 'a' is 0x61; "a.b" precedes "beta" by its first
    // letter. The updater's notice stands outside this order and closes the list.
    const std::vector<std::string> expected { "Alpha", "a.b", "beta", "zeta", std::string(BarAcknowledgements::updaterNotice) };
    EXPECT_EQ(files(), expected);
}

TEST_F(BarAcknowledgementsTest, TextsAreTrimmedAtBothEndsOnly)
{
    write("one.txt", "\n\n  First line\n\n  Third line  \n\t\n");
    // A file with nothing but white space still counts as a notice, with an empty text.
    write("blank.txt", " \n\t \n");
    const auto notices = BarAcknowledgements::notices(folder());
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0], (Notice { "blank", "" }));
    // The indent before "First line" goes because it touches the start of the text; the one before
    // "Third line" stays, as does the blank line between them.
    EXPECT_EQ(notices[1], (Notice { "one", "First line\n\n  Third line" }));
}

TEST_F(BarAcknowledgementsTest, NoFolderOrAMissingOneGivesNoNotices)
{
    EXPECT_TRUE(BarAcknowledgements::notices(std::nullopt).empty());
    EXPECT_TRUE(BarAcknowledgements::notices(folder() / "missing").empty());
    write("file.txt", "x");
    // An existing path of the wrong kind must give an empty list too, just as a missing one does.
    EXPECT_TRUE(BarAcknowledgements::notices(folder() / "file.txt").empty()) << "a file is not a folder";
}

TEST(BarAcknowledgementsOrderTest, NamesCompareByCodePointAfterComposition)
{
    struct Case
    {
        std::string a;
        std::string b;
        bool before;
    };
    // Pairs are tried both ways round where it matters: equal names must give false in both
    // directions, as a strict ordering for sorting requires. "qt" comes before "qt-svg" because a
    // name precedes its own extensions; with ".txt" still attached, '-' (0x2D) would sort before
    // '.' (0x2E) and turn them round.
    const std::vector<Case> cases {
        { "Beta", "alpha", true },
        { "alpha", "Beta", false },
        { "qt", "qt-svg", true },
        { "same", "same", false },
        // "é" composed and decomposed are the same name.
        { "caf\xc3\xa9", "cafe\xcc\x81", false },
        { "cafe\xcc\x81", "caf\xc3\xa9", false },
        { std::string(BarAcknowledgements::updaterNotice), "zzz", false },
        { "zzz", std::string(BarAcknowledgements::updaterNotice), true },
    };
    for (const auto &[a, b, before] : cases)
        EXPECT_EQ(BarAcknowledgements::order({ a, "" }, { b, "" }), before) << a << " / " << b;
}

// The notices follow each other in one text a screen reader reads line by line, never as one
// utterance of labels: named, read-only, a Tab stop before "Done".
TEST(BarOpenSourceLicensesViewTest, NoticesFollowEachOtherInOneNamedTextAndDoneEnds)
{
    int done = 0;
    BarOpenSourceLicensesView view({ { "a", "First notice" }, { "b", "Second notice" } }, [&done] { ++done; });
    const auto labels = view.findChildren<QLabel *>();
    const auto shows = [&labels](const QString &text) {
        return std::any_of(labels.begin(), labels.end(), [&text](QLabel *label) { return label->text() == text; });
    };
    EXPECT_TRUE(shows(BarOpenSourceLicensesView::title()));
    EXPECT_FALSE(shows(BarOpenSourceLicensesView::noNotices()));
    EXPECT_FALSE(shows(QStringLiteral("First notice"))) << "a notice is no label";
    const auto frames = view.findChildren<QFrame *>();
    // QLabel and QPlainTextEdit are frames as well, so the search returns them too; the shape
    // picks out the horizontal lines.
    const auto dividers = std::count_if(frames.begin(), frames.end(), [](QFrame *frame) { return frame->frameShape() == QFrame::HLine; });
    EXPECT_EQ(dividers, 2) << "under the header and over the footer";
    auto *notices = view.findChild<QPlainTextEdit *>(QStringLiteral("notices"));
    ASSERT_NE(notices, nullptr);
    EXPECT_EQ(notices->toPlainText(), QStringLiteral("First notice") + BarOpenSourceLicensesView::noticeDivider()
            + QStringLiteral("Second notice"));
    EXPECT_TRUE(notices->isReadOnly());
    // Being read-only does not by itself let the keyboard move through the text and select it;
    // this flag does.
    EXPECT_TRUE(notices->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    EXPECT_EQ(notices->font().family(), BarOpenSourceLicensesView::noticeFont().family());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(notices)->text(QAccessible::Name), BarOpenSourceLicensesView::noticesName());
    const auto stops = test::tabStops(view);
    EXPECT_NE(std::find(stops.begin(), stops.end(), notices), stops.end()) << "the text is a Tab stop";
    for (QWidget *stop : stops)
        EXPECT_FALSE(KitAccessibility::nameOf(stop).isEmpty()) << stop->metaObject()->className() << " is an unnamed stop";
    view.findChild<QAbstractButton *>(QStringLiteral("done"))->click();
    EXPECT_EQ(done, 1);

    // With no notices at all, the view shows a label saying so.
    BarOpenSourceLicensesView empty({}, [] { });
    const auto emptyLabels = empty.findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(emptyLabels.begin(), emptyLabels.end(),
        [](QLabel *label) { return label->text() == BarOpenSourceLicensesView::noNotices(); }));
}

// Long notices go into the text a part a turn, so the loop answers meanwhile: the first part at
// once, ending at a line's end, and all of it, in order, once the loop has run.
TEST(BarOpenSourceLicensesViewTest, LongNoticesArriveInPartsAndWhole)
{
    // The 4000 lines come to 98,890 characters: 21 fixed ones a line, newline included, and 14,890
    // digits. That is enough to need more than one part.
    std::string lines;
    for (int line = 0; line < 4000; ++line)
        lines += "Line " + std::to_string(line) + " of the licence\n";
    BarOpenSourceLicensesView view({ { "a", lines + "end of a" }, { "b", "Second notice" } }, [] { });
    auto *notices = view.findChild<QPlainTextEdit *>(QStringLiteral("notices"));
    ASSERT_NE(notices, nullptr);
    const QString whole = QString::fromStdString(lines + "end of a") + BarOpenSourceLicensesView::noticeDivider()
        + QStringLiteral("Second notice");
    // Read before any events are processed, so this is just what the constructor put in.
    const QString first = notices->toPlainText();
    EXPECT_LT(first.size(), whole.size()) << "not all in one turn";
    EXPECT_TRUE(whole.startsWith(first + QStringLiteral("Line "))) << "the first part ends at a line's end";
    // The bound of 100 turns makes a text that never completes fail the comparison below instead
    // of hanging the test.
    for (int turn = 0; turn < 100 && notices->toPlainText() != whole; ++turn)
        QApplication::processEvents();
    EXPECT_EQ(notices->toPlainText(), whole);
}

TEST(BarLicensesSheetTest, ASecondPresentShowsNothingMoreAndEscapeEndsTheSheet)
{
    QWidget window;
    window.show();
    // The call returns while the sheet is open, so the test can go on to look for it on the
    // window.
    BarLicensesSheet::present(&window);
    QDialog *sheet = BarLicensesSheet::attachedSheet(&window);
    ASSERT_NE(sheet, nullptr);
    BarLicensesSheet::present(&window);
    EXPECT_EQ(window.findChildren<QDialog *>().size(), 1);
    EXPECT_EQ(sheet->size(), BarLicensesSheet::size);
    // QDialog answers Escape with `reject`, so calling it stands for the key. The window must
    // count as free of a sheet straight after, with no turn of the event loop between.
    sheet->reject();
    EXPECT_EQ(BarLicensesSheet::attachedSheet(&window), nullptr);
}

} // namespace
} // namespace tarnwick
