/*
 * Draws one panel made of many kinds of pieces, in light and in dark, and checks single pixels
 * against the palette. SamplePanel builds and shows the panel and keeps pointers to the pieces
 * that are looked at; the fixture's render pins an appearance and paints the same panel over an
 * opaque backdrop. Pixel positions are given within a piece and mapped to the panel, so they
 * follow the layout. When an environment variable names a folder, both pictures are also saved
 * side by side.
 */
#include <Support/VirtualTime.h>

#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBar/Panels/BarPanelGauges.h>
#include <TarnwickBar/Panels/BarPanelRows.h>

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <cstdlib>

namespace tarnwick {
namespace {

// What the panel is drawn over here: the glass's own tint, opaque, so pixels can be read.
QColor backdrop(const BarAppearanceState &appearance)
{
    return appearance.isDark ? QColor(36, 37, 44) : QColor(246, 247, 251);
}

// Everything a panel is built from: title, sections of rows with gauges, a heading, a note,
// an empty state with its button, and a footer with a link.
struct SamplePanel
{
    // Owns everything placed in it, so the pointers below are valid just as long as this struct
    // and must not be deleted.
    BarPanel panel;
    BarLimitBar *limit;
    BarTickBox *tick;
    BarBatteryGlyph *battery;
    BarPanelButton *button;
    BarPanelModule *rows;
    BarPanelFoot *foot;

    SamplePanel()
    {
        limit = new BarLimitBar(0.5);
        tick = new BarTickBox(true);
        battery = new BarBatteryGlyph(80);
        button = new BarPanelButton("Choose a Folder…", { true, 30, false }, {});
        // The limit bar has no margins of its own in this panel, so a plain widget with a layout
        // holds it away from the section's edges.
        auto *limitRow = new QWidget;
        auto *limitBox = new QVBoxLayout(limitRow);
        limitBox->setContentsMargins(10, 4, 10, 8);
        limitBox->addWidget(limit);
        rows = new BarPanelModule({ 4, 0, 4, 0 },
            { new BarPanelRow("Open the session", 46, 10, 10, {},
                  { new BarRowIcon("sparkles.circle"),
                      new BarRowText("Session", QString("Resets in 2 hr 14 min")),
                      new BarRowFigure("42%") }),
                limitRow,
                new BarPanelLine(40,
                    { new BarRowIcon("timer"), new BarRowText("Tea", QString("4:12 left")),
                        new BarTimerRing(0.25) }),
                new BarPanelLine(40,
                    { battery, new BarRowText("Keyboard"), new BarRowFigure("80%") }),
                new BarPanelLine(40,
                    { tick, new BarRowText("Water the plants"), new BarTickBox(false),
                        new BarBatteryGlyph(5, true) }) });
        auto *heading = new BarPanelHeading("TOMORROW");
        auto *note = new BarPanelNote("Nothing else today", 40);
        auto *empty = new BarPanelEmpty(BarModuleID::git, std::nullopt, "No repositories",
            "Add a repository folder to see its branch and changes here.", button);
        foot = BarPanelFoot::withText("Updated just now",
            new BarPanelLink("Settings", 12, true, {}));
        panel.setContent({ new BarPanelTitle("Panel kit", QString("3")), rows, heading, note,
            empty, foot });
        // Showing the panel gives the pieces their final places, which the tests need before they
        // map any point.
        panel.show();
    }

    // Maps the given point of the piece, whichever it is, into the panel's coordinates. Fractions
    // are rounded to whole pixels first.
    QPoint centreOf(const QWidget &piece, QPointF at) const
    {
        return piece.mapTo(&panel, at.toPoint());
    }
};

class BarPanelRenderTest : public test::VirtualTimeTest
{
protected:
    // The forced appearance is shared by all tests of the process, so it has to be released after
    // each.
    void TearDown() override { DesktopAppearance::shared().force(std::nullopt); }

    QImage render(SamplePanel &sample, const BarAppearanceState &appearance)
    {
        // Has to come before painting, since the pieces look up their colours as they draw. The
        // same panel can therefore be rendered in both appearances without being rebuilt.
        DesktopAppearance::shared().force(appearance);
        QImage image(sample.panel.size(), QImage::Format_ARGB32_Premultiplied);
        // With an opaque ground every pixel ends up opaque, so faint colours show as a blend and
        // can be told apart from the backdrop.
        image.fill(backdrop(appearance));
        QPainter painter(&image);
        sample.panel.render(&painter, {}, {}, QWidget::DrawChildren);
        return image;
    }
};

TEST_F(BarPanelRenderTest, drawsAPanelOfKitPiecesInLightAndDark)
{
    SamplePanel sample;
    ASSERT_EQ(sample.panel.width(), 320);
    const QImage light = render(sample, BarAppearanceState::light());
    const QImage dark = render(sample, BarAppearanceState::dark());

    for (const auto &[image, appearance] :
        { std::pair { light, BarAppearanceState::light() },
            std::pair { dark, BarAppearanceState::dark() } }) {
        SCOPED_TRACE(appearance.isDark ? "dark" : "light");
        // Half of the limit bar is the accent fill, the other half the faint track.
        const QPoint used = sample.centreOf(*sample.limit, { sample.limit->width() * 0.25, 3 });
        // The bar is half used, so a quarter of the way along lies inside the fill and three
        // quarters lies on the track.
        const QPoint unused = sample.centreOf(*sample.limit, { sample.limit->width() * 0.75, 3 });
        EXPECT_EQ(QColor(image.pixel(used)), BarPanelStyle::accentFill().color(appearance));
        EXPECT_NE(QColor(image.pixel(unused)), BarPanelStyle::accentFill().color(appearance));
        // The track is too faint to be compared with a fixed colour, so it only has to differ from
        // both the accent and the bare backdrop.
        EXPECT_NE(QColor(image.pixel(unused)), backdrop(appearance));
        EXPECT_EQ(QColor(image.pixel(sample.centreOf(*sample.tick, { 4, 9 }))),
            BarPalette::green().color(appearance));
        // The battery's charge is ink: dark on light, light on dark.
        const QColor charge(image.pixel(sample.centreOf(*sample.battery, { 6, 6 })));
        // At 80 percent the charge is 17.6 wide and starts 2 from the left, so the point (6, 6)
        // lies well inside it.
        EXPECT_EQ(charge, BarPalette::ink().color(appearance));
        // The point is 6 from the left at half the button's height of 30, past the rounded end and
        // before the label.
        EXPECT_EQ(QColor(image.pixel(sample.centreOf(*sample.button, { 6, 15 }))),
            BarPanelStyle::accentFill().color(appearance));
        // The section's separator runs to the panel's very edge, past the content's inset.
        EXPECT_NE(QColor(image.pixel(2, sample.rows->y())), backdrop(appearance));
        // Three below the separator and still outside the content's inset of 10, nothing may be
        // drawn.
        EXPECT_EQ(QColor(image.pixel(2, sample.rows->y() + 3)), backdrop(appearance));
    }
    // Lightness runs from 0 to 255. These bounds hold the ink to the darkest and the lightest
    // quarter, whatever the palette itself says.
    EXPECT_LT(QColor(light.pixel(sample.centreOf(*sample.battery, { 6, 6 }))).lightness(), 64);
    EXPECT_GT(QColor(dark.pixel(sample.centreOf(*sample.battery, { 6, 6 }))).lightness(), 192);

    // The picture is only written on request, so an ordinary run leaves no files behind.
    if (const char *folder = std::getenv("TARNWICK_RENDER_DIR")) {
        // Two panels of 320 and a border of 20 on the left and right make 680. The dark one starts
        // at 340, right where the light one ends.
        QImage both(light.width() * 2 + 40, light.height() + 40, QImage::Format_ARGB32);
        both.fill(QColor(128, 128, 128));
        QPainter painter(&both);
        painter.drawImage(QPoint(20, 20), light);
        painter.drawImage(QPoint(light.width() + 20, 20), dark);
        // The painter has to let go of the image before it is saved.
        painter.end();
        EXPECT_TRUE(both.save(QDir(QString::fromLocal8Bit(folder)).filePath("panel.png")));
    }
}

} // namespace
} // namespace tarnwick
