/*
 * Tests rows of settings: their padding, the symbol well that lights up, pointer reports, fading
 * subtitles and a switch bound to a bool. Padding and colour rules are asked of static functions,
 * then seen in built rows through label positions and grabbed pixels. The fixture reduces motion,
 * and the two fading tests allow it again before they make their labels. Neither waits for the
 * animation: one reads the opacity straight after the change, the other sets the animation's time
 * by hand.
 */
#include <TarnwickKit/Interface/SettingRows.h>

#include <TarnwickKit/Interface/ColumnPages.h>

#include "KitWidgetEvents.h"

#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

class SettingRowsTest : public testing::Test
{
protected:
    void SetUp() override { KitMotion::setReducesMotion(true); }
    void TearDown() override { KitMotion::setReducesMotion(false); }
};

TEST_F(SettingRowsTest, TheWellDecidesTheLeadingPadding)
{
    EXPECT_EQ(SettingRow::padding(true), QMarginsF(12, 13, 14, 13));
    EXPECT_EQ(SettingRow::padding(false), QMarginsF(16, 13, 14, 13));

    SettingRow withWell(QStringLiteral("wifi"), false, QStringLiteral("Wi-Fi"), std::nullopt, {}, {});
    SettingRow withoutWell(std::nullopt, false, QStringLiteral("Wi-Fi"), std::nullopt, {}, {});
    withWell.adjustSize();
    withoutWell.adjustSize();
    EXPECT_NE(withWell.well(), nullptr);
    EXPECT_EQ(withoutWell.well(), nullptr);
    // With a well the title starts after 12 of padding, the well's 34 and a gap of 12, at 58;
    // without one it starts at 16. The difference is 42, and taking a difference cancels whatever
    // offset both rows share.
    EXPECT_EQ(withWell.titleLabel().geometry().left() - withoutWell.titleLabel().geometry().left(), 12 + 34 + 12 - 16);
}

struct WellCase
{
    const char *name;
    bool on;
    std::optional<QColor> tint;
    KitAppearance appearance;
    QColor fill;
    QColor symbol;
};

TEST_F(SettingRowsTest, TheWellShowsWhiteOnTheTintWhileOnAndInkOnTheWellWhileOff)
{
    // The tint counts only while the well is on: the third case passes magenta and still expects
    // the plain well fill. With no tint, the lit well falls back to the accent. The symbol is
    // white in both appearances while on, and ink of the matching appearance while off.
    const WellCase cases[] = {
        { "on, no tint", true, std::nullopt, KitAppearance::light(), House::accent().light(), Qt::white },
        { "on, tinted", true, QColor(Qt::magenta), KitAppearance::dark(), Qt::magenta, Qt::white },
        { "off, light", false, QColor(Qt::magenta), KitAppearance::light(), House::wellFill().light(), House::ink().light() },
        { "off, dark", false, std::nullopt, KitAppearance::dark(), House::wellFill().dark(), House::ink().dark() },
    };
    for (const WellCase &entry : cases) {
        EXPECT_EQ(SymbolWell::fill(entry.on, entry.tint, entry.appearance), entry.fill) << entry.name;
        EXPECT_EQ(SymbolWell::symbolColour(entry.on, entry.appearance), entry.symbol) << entry.name;
    }
}

TEST_F(SettingRowsTest, TheLitWellTakesThePagesTint)
{
    QWidget page;
    page.resize(400, 80);
    // The tint is set on the page, not on the row, so the row has to find it through its parent.
    // The page also owns the row and deletes it.
    KitEnvironment::setSettingTint(page, HouseColour::fixed(QColor(0, 200, 0)));
    auto *row = new SettingRow(QStringLiteral("wifi"), true, QStringLiteral("Wi-Fi"), std::nullopt, {}, {}, &page);
    row->resize(400, 80);
    const QImage image = row->well()->grab().toImage();
    EXPECT_EQ(image.pixelColor(4, 17).rgb(), QColor(0, 200, 0).rgb()) << "the well's fill, left of its symbol";
}

TEST_F(SettingRowsTest, ThePointerIsReportedOnEnteringAndLeaving)
{
    std::vector<bool> reports;
    SettingRow row(std::nullopt, false, QStringLiteral("Wi-Fi"), std::nullopt, [&reports](bool inside) { reports.push_back(inside); }, {});
    test::enter(row);
    test::leave(row);
    EXPECT_EQ(reports, (std::vector<bool> { true, false }));

    // Calling an empty std::function throws, so a row given no callback has to check before it
    // reports.
    SettingRow silent(std::nullopt, false, QStringLiteral("Wi-Fi"), std::nullopt, {}, {});
    test::enter(silent);
    test::leave(silent);
}

TEST_F(SettingRowsTest, TheControlIsBuiltOnceAndALongSubtitleMakesTheRowTaller)
{
    int built = 0;
    // Builds the row's control under the parent it is handed and counts the calls, so two rows
    // must make exactly two.
    const auto control = [&built](QWidget *parent) {
        ++built;
        return new QLabel(QStringLiteral("control"), parent);
    };
    SettingRow shortRow(QStringLiteral("wifi"), false, QStringLiteral("Wi-Fi"), QStringLiteral("Short"), {}, control);
    SettingRow longRow(QStringLiteral("wifi"), false, QStringLiteral("Wi-Fi"),
        QStringLiteral("A subtitle long enough to wrap onto several lines in a row that is only three hundred points wide, "
                       "so the row must grow to show all of it."),
        {}, control);
    EXPECT_EQ(built, 2);
    EXPECT_GT(longRow.heightForWidth(300), shortRow.heightForWidth(300));
}

TEST_F(SettingRowsTest, ASubtitleChangeFadesTheNewTextIn)
{
    // Undoes what SetUp chose, as with motion reduced there would be no fade to catch. TearDown
    // sets the same value again.
    KitMotion::setReducesMotion(false);
    SettingRow row(std::nullopt, false, QStringLiteral("Wi-Fi"), QStringLiteral("Connected"), {}, {});
    row.setSubtitle(QStringLiteral("Off"));
    EXPECT_EQ(row.subtitleLabel()->text(), QStringLiteral("Off"));
    auto *fade = static_cast<QGraphicsOpacityEffect *>(row.subtitleLabel()->label().graphicsEffect());
    // No event loop has run since setSubtitle, so the fade cannot have finished: the text is
    // already the new one while its opacity is still below 1.
    EXPECT_LT(fade->opacity(), 1);
}

// Counts the pixels of columns [from, to) that differ from the ground.
int inkBetween(const QImage &image, int from, int to, QRgb ground)
{
    int ink = 0;
    // The columns are clamped to the image, so a range that reaches past an edge counts fewer
    // pixels and never reads outside.
    for (int y = 0; y < image.height(); ++y)
        for (int x = std::max(from, 0); x < std::min(to, image.width()); ++x)
            ink += image.pixel(x, y) != ground ? 1 : 0;
    return ink;
}

// Half-way through a change the old text is still fading out where it stood while the new one
// fades in; at the end only the new one is left.
TEST_F(SettingRowsTest, AChangedTextCrossFadesTheOldOutAsTheNewComesIn)
{
    KitMotion::setReducesMotion(false);
    // Twelve letters against one leave a wide strip, from newEnd to oldEnd, where only the old
    // text can draw. Ink there means the old text is still visible.
    const QString before = QStringLiteral("MMMMMMMMMMMM");
    const QString after = QStringLiteral("M");
    FadingLabel label(before);
    const QFontMetrics metrics(label.label().font());
    const int oldEnd = metrics.horizontalAdvance(before);
    const int newEnd = metrics.horizontalAdvance(after) + 2;
    // The 40 points past the old text stay empty, which gives the ground colour a place to be
    // sampled.
    label.resize(oldEnd + 40, label.sizeHint().height());
    label.show();
    QApplication::processEvents();
    // Format_RGB32 has no transparency, so comparing whole pixel values compares colours alone.
    const auto drawn = [&label] { return label.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const QRgb ground = drawn().pixel(label.width() - 1, label.height() / 2);

    label.setText(after);
    EXPECT_EQ(label.text(), after);
    QVariantAnimation &motion = label.motion().animation();
    // Moves the animation to a third of its length by hand, so the picture does not depend on how
    // fast the test runs. The two assertions below make sure that the eased value really lies
    // between the ends.
    motion.setCurrentTime(motion.duration() / 3);
    ASSERT_GT(label.motion().value(), 0);
    ASSERT_LT(label.motion().value(), 1);
    const QImage halfWay = drawn();
    EXPECT_GT(inkBetween(halfWay, newEnd, oldEnd, ground), 0) << "the old text is fading out";
    EXPECT_GT(inkBetween(halfWay, 0, newEnd, ground), 0) << "the new text is fading in";

    motion.setCurrentTime(motion.duration());
    EXPECT_EQ(label.motion().value(), 1);
    const QImage done = drawn();
    EXPECT_EQ(inkBetween(done, newEnd, oldEnd, ground), 0) << "the old text is gone";
    EXPECT_GT(inkBetween(done, 0, newEnd, ground), 0);
}

TEST_F(SettingRowsTest, TheSwitchAndTheWellAlwaysAgree)
{
    // The binding reads and writes this variable, so it is declared before the row and outlives
    // it.
    bool isOn = false;
    SwitchRow row(QStringLiteral("wifi"), QStringLiteral("Wi-Fi"), std::nullopt, KitBinding<bool>::to(isOn), {});
    EXPECT_EQ(row.houseSwitch().size(), QSize(40, 24));
    EXPECT_FALSE(row.well()->isOn());

    // The middle of the 40 x 24 switch.
    test::pressAndRelease(row.houseSwitch(), QPointF(20, 12));
    EXPECT_TRUE(isOn);
    EXPECT_TRUE(row.well()->isOn());

    // A plain bool tells nobody that it changed, so the row has to read it again through
    // refresh(), which must bring both the well and the switch into line.
    isOn = false;
    row.refresh();
    EXPECT_FALSE(row.well()->isOn());
    EXPECT_FALSE(row.houseSwitch().isChecked());
}

} // namespace
} // namespace tarnwick
