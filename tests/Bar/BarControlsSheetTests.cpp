/*
 * Lays out the bar's controls on one page, paints that page off screen at double scale in the
 * light and the dark appearance, and compares single pixels with palette colours. The constructor
 * fills the page and keeps pointers to controls that are probed later. render() forces the shared
 * appearance, draws the children into an image and then lifts the force, while at() turns a point
 * inside a control into a pixel of that image. Rendering has to come before probing, because it
 * settles the layout the probe points are mapped through.
 */
#include <QtSupport/Children.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Settings/BarPlaceInBar.h>
#include <TarnwickBar/Controls/BarSearchField.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/Settings/BarTilePieces.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>

namespace tarnwick {
namespace {

// Pixels per logical point, used both to size the image and to look pixels up, so the two stay in
// step. The 560-point page becomes 1120 pixels wide.
constexpr double sheetScale = 2;

// Every control on one page, so one picture shows whether the palette and the states hold.
class ControlsSheet : public QWidget
{
public:
    ControlsSheet()
    {
        auto *page = new QVBoxLayout(this);
        page->setContentsMargins(20, 12, 20, 20);
        page->setSpacing(0);

        page->addWidget(new BarHeading(QStringLiteral("General"), QStringLiteral("3 of 34"), true));
        group = new BarGroup;
        // The bindings capture this and read members that have default initialisers, so the
        // getters already find valid values while the constructor body is still building the page.
        group->addRow(new BarRow({ QStringLiteral("Menu-bar items"), QStringLiteral("What the items show"),
                                     std::string("moon.stars.fill"), std::nullopt, BarRow::standardMinHeight },
            BarSegments::make<int>({ [this] { return look; }, [this](int chosen) { look = chosen; } },
                { { 0, "Symbols" }, { 1, "Labels" } }, QStringLiteral("Look"))));
        group->addRow(new BarSwitchRow(QStringLiteral("Open at login"), std::nullopt,
            { [this] { return openAtLogin; }, [this](bool on) { openAtLogin = on; } }));
        group->addRow(new BarLinkRow(QStringLiteral("Privacy"), QStringLiteral("Nothing leaves this Mac"), {}));
        page->addWidget(group);
        page->addWidget(new BarFootnote(QStringLiteral(
            "Figures are read only while an item shows them. Switched-off modules read nothing at all.")));

        page->addWidget(new BarHeading(QStringLiteral("Buttons"), std::nullopt, false));
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        buttons->addWidget(new BarButton(QStringLiteral("Add"), {}, {}, std::string("plus")));
        prominent = new BarButton(QStringLiteral("Continue"), { true, false }, {});
        buttons->addWidget(prominent);
        buttons->addWidget(new BarButton(QStringLiteral("Remove all"), { false, true }, {}));
        auto *disabled = new BarButton(QStringLiteral("Disabled"), {}, {});
        disabled->setEnabled(false);
        buttons->addWidget(disabled);
        buttons->addWidget(new BarIconButton("xmark.circle.fill", QStringLiteral("Remove"), BarPalette::mutedInk(), {}));
        buttons->addWidget(new BarArrowButton("chevron.left", QStringLiteral("Move left"), {}));
        auto *disabledArrow = new BarArrowButton("chevron.right", QStringLiteral("Move right"), {});
        disabledArrow->setEnabled(false);
        buttons->addWidget(disabledArrow);
        buttons->addStretch(1);
        page->addLayout(buttons);

        page->addWidget(new BarHeading(QStringLiteral("Pickers"), std::nullopt, false));
        auto *pickers = new QHBoxLayout;
        pickers->setSpacing(12);
        // The getter is constant and the setter drops its argument, so the picker stays on value
        // 2, "Every 2 seconds", whatever is done to it.
        pickers->addWidget(BarPopUp::make<int>({ [] { return 2; }, [](int) { } },
            { { 1, "Every second" }, { 2, "Every 2 seconds" } }, QStringLiteral("Rate")));
        pickers->addWidget(BarSegments::make<int>({ [] { return 1; }, [](int) { } },
            { { 0, "°C" }, { 1, "°F" }, { 2, "Auto" } }, QStringLiteral("Unit")));
        pickers->addStretch(1);
        page->addLayout(pickers);
        page->addSpacing(10);
        // The first row already belongs to the page, so the pointer can be reused for a second
        // one.
        pickers = new QHBoxLayout;
        pickers->setSpacing(12);
        radioOn = new BarRadio(true);
        pickers->addWidget(radioOn);
        pickers->addWidget(new BarRadio(false));
        toggleOn = new BarToggleCircle("cup.and.saucer.fill", true, 30, BarPalette::accent());
        pickers->addWidget(toggleOn);
        pickers->addWidget(new BarToggleCircle("cup.and.saucer.fill", false, 30, BarPalette::accent()));
        pickers->addWidget(new BarGrip);
        pickers->addWidget(new BarAllowedLabel(QStringLiteral("Allowed")));
        pickers->addStretch(1);
        page->addLayout(pickers);

        page->addWidget(new BarHeading(QStringLiteral("Search and lists"), std::nullopt, false));
        // One field is empty and the next holds "Lis", so the picture shows the placeholder as
        // well as typed text.
        page->addWidget(new BarSearchField({ [] { return std::string(); }, [](std::string) { } },
            QStringLiteral("Search cities"), std::string("magnifyingglass")));
        page->addSpacing(6);
        page->addWidget(new BarSearchField({ [] { return std::string("Lis"); }, [](std::string) { } },
            QStringLiteral("Search cities"), std::string("magnifyingglass")));
        auto *list = new BarGroup;
        list->addRow(new BarListRow(QStringLiteral("Lisbon"), QStringLiteral("Portugal"), true, new BarRadio(true)));
        list->addRow(new BarListRow(QStringLiteral("Lismore"), QStringLiteral("New South Wales, Australia"), false,
            new BarRadio(false)));
        page->addSpacing(8);
        page->addWidget(list);

        page->addWidget(new BarHeading(QStringLiteral("Items"), std::nullopt, false));
        auto *items = new QHBoxLayout;
        BarItemContent content;
        content.pieces.push_back(BarItemContent::Symbol { "cpu" });
        content.pieces.push_back(BarItemContent::Text { "42%", "100%" });
        items->addWidget(new BarItemChip(content, false, 30));
        items->addWidget(new BarItemChip(content, true, 30));
        wallpaper = new BarSoftWallpaper;
        wallpaper->setFixedSize(160, 30);
        items->addWidget(wallpaper);
        page->addLayout(items);
        // The width is fixed before the size is adjusted, so the height is worked out from how the
        // texts wrap at 560 points.
        setFixedWidth(560);
        adjustSize();
    }

    // Changes process-wide appearance state while it paints, so two renders must not overlap. The
    // image it returns is independent of the widget and can be kept while the next appearance is
    // drawn.
    QImage render(const BarAppearanceState &appearance)
    {
        DesktopAppearance::shared().force(appearance);
        // The size has to be final here, because the image is allocated from it on the next line.
        adjustSize();
        QImage image(size() * sheetScale, QImage::Format_ARGB32_Premultiplied);
        // DrawChildren leaves out the widget's own background, so it is painted by hand. The "page
        // background" probe at (2, 2) reads this fill, as the page margins keep controls away from
        // there.
        image.fill(BarPalette::windowBackground().color(appearance));
        QPainter painter(&image);
        painter.scale(sheetScale, sheetScale);
        // The qualified name is needed because this class's own render() hides the overloads of
        // QWidget.
        QWidget::render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        // Lifts the forced appearance so that it does not carry over into later tests in the same
        // process.
        DesktopAppearance::shared().force(std::nullopt);
        return image;
    }

    // The colour at a point of a control, in the sheet's image.
    static QColor at(const QImage &image, const QWidget *control, QPointF point, const QWidget *sheet)
    {
        const QPointF inSheet = control->mapTo(sheet, point.toPoint());
        return image.pixelColor((inSheet * sheetScale).toPoint());
    }

    int look = 0;
    bool openAtLogin = true;
    BarGroup *group = nullptr;
    BarButton *prominent = nullptr;
    BarRadio *radioOn = nullptr;
    BarToggleCircle *toggleOn = nullptr;
    BarSoftWallpaper *wallpaper = nullptr;
};

// Compares red, green and blue separately and ignores alpha. With the default tolerance a channel
// may be off by 3 but not by 4, which leaves room for rounding when colours are blended.
bool near(const QColor &actual, const QColor &expected, int tolerance = 3)
{
    return std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

TEST(BarControlsSheetTest, RendersEveryControlInLightAndDark)
{
    ControlsSheet sheet;
    const QImage light = sheet.render(BarAppearanceState::light());
    const QImage dark = sheet.render(BarAppearanceState::dark());
    ASSERT_FALSE(light.isNull());

    // Holds the palette colour by pointer instead of a resolved QColor, so the same probe can be
    // resolved once for light and once for dark.
    struct Probe
    {
        const char *what;
        const QWidget *control;
        QPointF point;
        const BarColor *expected;
    };
    const QWidget *group = sheet.group;
    // The points avoid text and symbols: the card is read just right of its middle, between the
    // title and the segments, and the round controls near their left edge, clear of the dot or
    // symbol in the centre.
    const std::vector<Probe> probes {
        { "page background", &sheet, { 2, 2 }, &BarPalette::windowBackground() },
        { "group card", group, { group->width() * 0.55, 20 }, &BarPalette::groupFill() },
        { "prominent button", sheet.prominent, { 4, 13 }, &BarPalette::accent() },
        { "selected radio", sheet.radioOn, { 3, 8 }, &BarPalette::accent() },
        { "toggle circle on", sheet.toggleOn, { 4, 15 }, &BarPalette::accent() },
    };
    for (const auto &probe : probes) {
        const QColor inLight = ControlsSheet::at(light, probe.control, probe.point, &sheet);
        const QColor inDark = ControlsSheet::at(dark, probe.control, probe.point, &sheet);
        EXPECT_TRUE(near(inLight, probe.expected->color(BarAppearanceState::light())))
            << probe.what << " in light: " << inLight.name().toStdString();
        EXPECT_TRUE(near(inDark, probe.expected->color(BarAppearanceState::dark())))
            << probe.what << " in dark: " << inDark.name().toStdString();
    }

    // The group's first row draws no separator along the card's top; the second row does.
    const QColor topOfFirstRow = ControlsSheet::at(light, group, { group->width() / 2.0, 1.2 }, &sheet);
    // The height 1.2 rounds to 1, so this reads just inside the card's top edge, where a separator
    // of the first row would show.
    EXPECT_TRUE(near(topOfFirstRow, BarPalette::groupFill().color(BarAppearanceState::light())))
        << topOfFirstRow.name().toStdString();
    // The group holds a single switch row, added second, so the first match is the row wanted
    // here.
    const QWidget *secondRow = test::childrenOfType<BarSwitchRow>(*group).front();
    // The height 0.1 rounds to 0, which is the row's topmost line, where its separator lies.
    const QColor separator = ControlsSheet::at(light, secondRow, { secondRow->width() / 2.0, 0.1 }, &sheet);
    EXPECT_LT(separator.lightness(), BarPalette::groupFill().color(BarAppearanceState::light()).lightness());

    // Writes a picture for people to look at, and only when the variable is set. Light goes on the
    // left and dark on the right, 2240 pixels across in total. A folder that cannot be written to
    // fails the test.
    if (const char *folder = std::getenv("TARNWICK_RENDER_DIR")) {
        QImage both(light.width() + dark.width(), light.height(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&both);
        painter.drawImage(0, 0, light);
        painter.drawImage(light.width(), 0, dark);
        painter.end();
        EXPECT_TRUE(both.save(QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("controls.png"))));
    }
}

} // namespace
} // namespace tarnwick
