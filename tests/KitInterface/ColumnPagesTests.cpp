/*
 * Pins down the geometry of the settings pages: how far labels, notes, headers and modules stand
 * apart, and where inherited values come from. The early tests ask a ModuleStack or KitEnvironment
 * directly, while the later ones build a whole InspectorPage or ColumnPage and measure the result.
 * Widgets are resized and shown before positions are read, because Qt settles a layout when its
 * widget is shown. The inspector stacks its modules with a spacing of 10 and the column with 0, so
 * the paddings differ while the visible gaps agree.
 */
#include <TarnwickKit/Interface/ColumnPages.h>
#include <TarnwickKit/Interface/EdgeScroll.h>
#include <TarnwickKit/Interface/InspectorPanel.h>

#include <gtest/gtest.h>

#include <QLabel>

namespace tarnwick {
namespace {

// The fixed height keeps a module from stretching, so measured gaps come from the stack and not
// from spare room.
QWidget *module(int height = 60)
{
    auto *box = new QWidget;
    box->setFixedHeight(height);
    return box;
}

TEST(KitEnvironment, valuesComeFromTheNearestAncestorThatSetThem)
{
    QWidget page;
    auto *group = new QWidget(&page);
    auto *row = new QWidget(group);
    // With nothing set on any ancestor, the spacing falls back to 0 and the tint to no value.
    EXPECT_EQ(KitEnvironment::moduleStackSpacing(row), 0);
    EXPECT_FALSE(KitEnvironment::settingTint(row).has_value());

    KitEnvironment::setModuleStackSpacing(page, 10);
    KitEnvironment::setSettingTint(page, HouseColour::fixed(Qt::red));
    EXPECT_EQ(KitEnvironment::moduleStackSpacing(row), 10);
    EXPECT_EQ(KitEnvironment::settingTint(row)->resolved(KitAppearance::dark()), QColor(Qt::red));

    KitEnvironment::setModuleStackSpacing(*group, 4);
    // Setting nullopt counts as setting a value: the group's empty tint hides the page's red
    // instead of letting the lookup climb further.
    KitEnvironment::setSettingTint(*group, std::nullopt);
    EXPECT_EQ(KitEnvironment::moduleStackSpacing(row), 4);
    EXPECT_FALSE(KitEnvironment::settingTint(row).has_value());
}

TEST(ModuleLabel, standsTheSameDistanceFromItsModulesInEitherPage)
{
    struct Row
    {
        const char *page;
        double spacing;
        QMarginsF padding;
    };
    // Spacing and padding add up to the same gap in both pages: 10 + 4 and 0 + 14 give 14 above
    // the label, 10 - 3 and 0 + 7 give 7 below it. Changing a page's spacing therefore means
    // changing its label padding too.
    for (const Row &row : { Row { "inspector", 10, { 10, 4, 10, -3 } }, Row { "column", 0, { 10, 14, 10, 7 } } }) {
        QWidget *before = module();
        auto *label = new ModuleLabel(QStringLiteral("Display"));
        auto *note = new ColumnNote(QStringLiteral("Changes apply at once."));
        QWidget *after = module();
        ModuleStack stack(row.spacing, { before, label, after, note });
        EXPECT_EQ(label->padding(), row.padding) << row.page;
        EXPECT_EQ(stack.gapBetween(before, label), 14) << row.page;
        EXPECT_EQ(stack.gapBetween(label, after), 7) << row.page;
        EXPECT_EQ(stack.gapBetween(after, note), 12) << row.page;
        EXPECT_EQ(stack.gapBetween(before, after), row.spacing) << row.page;

        stack.resize(300, 600);
        stack.show();
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge
        // where the gap begins.
        EXPECT_EQ(label->y() - (before->geometry().bottom() + 1), 14) << row.page;
        EXPECT_EQ(after->y() - (label->geometry().bottom() + 1), 7) << row.page;
    }
}

TEST(ModuleLabel, keepsEachTextOnOneLineAndAtLeastTenApart)
{
    ModuleLabel label(QStringLiteral("A long caption above a group of modules"), QStringLiteral("A long note too"));
    // 220 is too narrow for both texts, which forces the title to be cut with an ellipsis
    // (0x2026).
    label.resize(220, 20);
    label.show();
    ASSERT_NE(label.note(), nullptr);
    EXPECT_GE(label.note()->x() - (label.title().geometry().right() + 1), ModuleLabel::minimumGap);
    EXPECT_TRUE(label.title().shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(label.title().height(), label.title().sizeHint().height());
}

TEST(ColumnNote, wrapsALongTextOntoSeveralLines)
{
    ColumnNote note(QStringLiteral("A note that is long enough to need several lines in a narrow column of settings."));
    note.resize(200, note.heightForWidth(200));
    note.show();
    EXPECT_GT(note.text().height(), 2 * QFontMetrics(note.text().font()).height());
    EXPECT_EQ(note.padding().top(), 12);
}

TEST(InspectorPage, withoutTrailingOrBarShowsOnlyTheHeaderTenFromTheTop)
{
    InspectorPage page(QStringLiteral("Display"), QStringLiteral("Built-in"), { module() });
    page.resize(360, 500);
    page.show();
    QWidget *bar = page.scroll().bar();
    EXPECT_EQ(page.header().mapTo(bar, QPoint(0, 0)), QPoint(10, 10));
    EXPECT_EQ(page.scroll().barHeight(), 10 + InspectorHeader::rowHeight);
    EXPECT_EQ(page.scroll().indicators(), ScrollIndicators::automatic);
    EXPECT_EQ(KitEnvironment::moduleStackSpacing(page.stack().findChild<QWidget *>()), 10);
}

TEST(InspectorPage, stacksItsBarEightUnderTheHeader)
{
    auto *bar = new QWidget;
    bar->setFixedHeight(30);
    InspectorPage page(QStringLiteral("Display"), QStringLiteral("Built-in"), { module() }, nullptr, bar);
    page.resize(360, 500);
    page.show();
    EXPECT_EQ(bar->y() - (page.header().geometry().bottom() + 1), 8);
    // Top inset 10, header 42, gap 8 and the bar's own 30 make 90.
    EXPECT_EQ(page.scroll().barHeight(), 10 + 42 + 8 + 30);
}

TEST(ColumnPage, putsItsHeaderTenDownWithoutIndicatorsOrSpacing)
{
    ColumnPage page(QStringLiteral("General"), QStringLiteral("How the bar behaves"), { module(), module() });
    page.resize(360, 500);
    page.show();
    EXPECT_EQ(page.scroll().indicators(), ScrollIndicators::never);
    EXPECT_EQ(page.header().height(), ColumnHeader::rowHeight);
    EXPECT_EQ(page.scroll().barHeight(), 10 + 52);
    EXPECT_EQ(page.stack().spacing(), 0);
}

TEST(ColumnHeader, crossFadesANewSubtitleAndKeepsItsHeight)
{
    ColumnHeader header(QStringLiteral("General"), QStringLiteral("Before"));
    header.resize(300, 52);
    header.show();
    // The texts sit on the bottom edge, 2 above it.
    EXPECT_EQ(header.subtitle().geometry().bottom() + 1, 50);
    header.setSubtitle(QStringLiteral("After"));
    EXPECT_EQ(header.subtitle().text(), QStringLiteral("After"));
    // The new text is in place at once, but its fade has only begun, so the value is still below
    // 1.
    EXPECT_LT(header.subtitle().fade().value(), 1);
    EXPECT_EQ(header.height(), 52);
}

} // namespace
} // namespace tarnwick
