/*
 * Draws the kit's components in the light and in the dark appearance, grabs each result as an
 * image and checks chosen pixels of it. Both cases build their widgets anew for each look, bind
 * them to local values and pass them through grabIn(), which has to come before any position is
 * looked up because showing the widget is what settles its layout. Motion stays reduced
 * throughout, so knobs and pills are caught at their final places. Solid colours are compared
 * exactly, blended ones only by lightness or by how they differ from others. The images can also
 * be saved to a folder named in the environment.
 */
#include <TarnwickKit/Interface/ColouredSidebar.h>
#include <TarnwickKit/Interface/DawnPicture.h>
#include <TarnwickKit/Interface/HousePickers.h>
#include <TarnwickKit/Interface/HouseTile.h>
#include <TarnwickKit/Interface/KitMotion.h>
#include <TarnwickKit/Interface/KitSettingsWindow.h>
#include <TarnwickKit/Interface/PageHead.h>
#include <TarnwickKit/Interface/PillButtonStyle.h>
#include <TarnwickKit/Interface/SettingRows.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdlib>

namespace tarnwick {
namespace {

// The name serves the failure messages and the file names of saved images, so it has to differ
// between looks.
struct Look
{
    const char *name;
    KitAppearance appearance;
};

const Look looks[] = {
    { "light", KitAppearance::light() },
    { "dark", KitAppearance::dark() },
};

// Not handed to any component: the controls have to come up with this very colour themselves, so
// it must equal the accent the kit uses.
const QColor accent = House::rgb(0x0A6FE8);
const HouseColour green = HouseColour::fixed(House::rgb(0x2FA84F));
const HouseColour orange = HouseColour::fixed(House::rgb(0xF08A24));

// Forces the appearance and grabs the shown widget; what lies outside its painted shapes stays
// transparent. grab(), because render() into a QImage puts labels with a graphics effect (the
// fading labels) at twice their offset.
QImage grabIn(QWidget &widget, KitAppearance appearance)
{
    // Forced before the widget is shown, so that it is first painted in the wanted look; the
    // events then run the pending layout work. The image format keeps alpha, without which bare
    // corners could not be told from painted ones.
    KitAppearance::force(widget, appearance);
    widget.show();
    QCoreApplication::processEvents();
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Does nothing unless the variable is set and not empty. The folder is made when it does not
// exist, and an image that cannot be saved fails the test.
void writeWhenAsked(const QImage &image, const QString &name)
{
    const char *folder = std::getenv("TARNWICK_RENDER_DIR");
    if (!folder || !*folder)
        return;
    QDir().mkpath(QString::fromUtf8(folder));
    EXPECT_TRUE(image.save(QDir(QString::fromUtf8(folder)).filePath(name)));
}

// Takes the point in the widget's own coordinates and rounds it to a whole pixel. The widget must
// lie inside `root`, and `image` must be a picture of `root` with one pixel to each unit.
QColor at(const QImage &image, const QWidget &root, const QWidget &widget, QPointF point)
{
    return image.pixelColor(widget.mapTo(&root, point.toPoint()));
}

// The limits leave a gap between 0.3 and 0.75, so a middling tone fails in both looks instead of
// passing in either.
void expectTone(const QColor &colour, bool dark, const char *what, const char *look)
{
    if (dark)
        EXPECT_LT(colour.lightnessF(), 0.3) << what << " in " << look;
    else
        EXPECT_GT(colour.lightnessF(), 0.75) << what << " in " << look;
}

// Whether some pixel in the area carries the appearance's ink: near white in dark, near black
// in light. Text drawn in the other appearance's ink leaves none.
bool inked(const QImage &image, const QRect &area, bool dark)
{
    // The bottom and right of a QRect are the last row and column inside it, hence the `<=`. An
    // empty area is never entered and counts as not inked.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const double lightness = image.pixelColor(x, y).lightnessF();
            // Ink blended at the edges of letters may fall between the limits; one pixel of full
            // ink is enough.
            if (dark ? lightness > 0.8 : lightness < 0.3)
                return true;
        }
    return false;
}

// Springs jump to their targets, so every view is drawn settled.
class SettledMotion
{
public:
    // By the time this body runs, m_before has already been filled with the setting as it was. The
    // destructor puts that back, also when a failed assertion leaves the test early.
    SettledMotion() { KitMotion::setReducesMotion(true); }
    ~SettledMotion() { KitMotion::setReducesMotion(m_before); }
    // A copy would put the old setting back at its own end, while the first object still counts on
    // reduced motion.
    SettledMotion(const SettledMotion &) = delete;
    SettledMotion &operator=(const SettledMotion &) = delete;

private:
    bool m_before = KitMotion::reducesMotion();
};

// The dawn picture with a glass slab on it, as a sheet stands over the desktop.
class DawnSheet : public QWidget
{
public:
    static constexpr int inset = 28;

    // Follows the widget's size: a sheet of 760 by 470 has a slab of 704 by 414.
    QRectF slab() const { return QRectF(rect()).adjusted(inset, inset, -inset, -inset); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        TarnwickDawn::paintFilling(painter, QRectF(rect()));
        // Painted after the picture so that the glass lies over it, in the appearance that
        // grabIn() has forced on the widget.
        HouseGlass { HouseShape::roundedRectangle(28), true }.paint(painter, slab(), KitAppearance::of(this));
    }
};

// The values behind the bindings. The test declares them ahead of the sheet, so they are destroyed
// after the widgets bound to them. The mode starts at 1 so that a picker which ignored its value
// and marked the first segment would be caught.
struct ComponentValues
{
    bool off = false;
    bool on = true;
    double level = 0.6;
    int mode = 1;
    QString size = QStringLiteral("Medium");
    bool rowOn = true;
    bool tileOn = true;
    bool tileOff = false;
    QString query;
};

TEST(KitComponentsRender, houseComponentsOverTheDawnTakeTheirStateAndPalette)
{
    // Without the picture many of the pixel checks below would fail in confusing ways, so the test
    // stops here with one clear reason.
    ASSERT_NE(TarnwickDawn::image(), nullptr);
    const SettledMotion settled;
    for (const Look &look : looks) {
        ComponentValues values;
        DawnSheet sheet;
        auto *grid = new QGridLayout(&sheet);
        // The grid starts 52 from the sheet's edge, 24 inside the slab, which leaves a band of
        // bare glass all round for the probe below.
        grid->setContentsMargins(DawnSheet::inset + 24, DawnSheet::inset + 24, DawnSheet::inset + 24, DawnSheet::inset + 24);
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(14);

        auto *offSwitch = new HouseSwitch(QStringLiteral("Off"), KitBinding<bool>::to(values.off), 40, 24);
        auto *onSwitch = new HouseSwitch(QStringLiteral("On"), KitBinding<bool>::to(values.on), 40, 24);
        auto *switches = new QHBoxLayout;
        switches->addWidget(offSwitch);
        switches->addWidget(onSwitch);
        switches->addWidget(new HouseSlider(QStringLiteral("Level"), KitBinding<double>::to(values.level), { 0, 1 }, 20), 1);
        grid->addLayout(switches, 0, 0);

        auto *prominent = new PillButton(QStringLiteral("Install"), PillButtonStyle(true));
        auto *plain = new PillButton(QStringLiteral("Later"), PillButtonStyle(false));
        auto *disabled = new PillButton(QStringLiteral("Unavailable"), PillButtonStyle(true));
        disabled->setEnabled(false);
        auto *pills = new QHBoxLayout;
        pills->addWidget(prominent);
        pills->addWidget(plain);
        pills->addWidget(disabled);
        pills->addStretch(1);
        grid->addLayout(pills, 0, 1);

        auto *picker = new HouseSegmented<int>(KitBinding<int>::to(values.mode),
            { { 0, QStringLiteral("Auto"), std::nullopt }, { 1, QStringLiteral("Pinned"), QStringLiteral("checkmark") },
                { 2, QStringLiteral("Hidden"), std::nullopt } });
        grid->addWidget(picker, 1, 0);
        auto *popup = new PopupPill<QString>(KitBinding<QString>::to(values.size),
            { { QStringLiteral("Small"), QStringLiteral("Small") }, { QStringLiteral("Medium"), QStringLiteral("Medium") } });
        grid->addWidget(popup, 1, 1, Qt::AlignLeft);

        auto *switchRow = new SwitchRow(QStringLiteral("checkmark"), QStringLiteral("Show in menu bar"), QStringLiteral("Next to the clock"),
            KitBinding<bool>::to(values.rowOn), {});
        grid->addWidget(switchRow, 2, 0);
        grid->addWidget(new SettingRow(QStringLiteral("info.circle"), false, QStringLiteral("About"), std::nullopt, {},
                            [](QWidget *parent) { return new PillButton(QStringLiteral("Open"), PillButtonStyle(false), parent); }),
            2, 1);

        auto *onTile = new HouseTile(QStringLiteral("Focus"), QStringLiteral("checkmark"), QStringLiteral("Until 9:00"),
            KitBinding<bool>::to(values.tileOn));
        auto *offTile = new HouseTile(QStringLiteral("Search"), QStringLiteral("magnifyingglass"), std::nullopt,
            KitBinding<bool>::to(values.tileOff));
        grid->addWidget(onTile, 3, 0);
        grid->addWidget(offTile, 3, 1);
        grid->addWidget(new SearchPill(KitBinding<QString>::to(values.query), QStringLiteral("Search settings")), 4, 0, 1, 2);
        // Row 5 holds nothing and takes the spare height, so the rows above stay together instead
        // of spreading over the slab.
        grid->setRowStretch(5, 1);
        sheet.resize(760, 470);

        const QImage image = grabIn(sheet, look.appearance);
        writeWhenAsked(image, QStringLiteral("kit-components-%1.png").arg(QString::fromUtf8(look.name)));
        const bool dark = look.appearance.isDark();

        // The picture fills the sheet to its corners; the slab is glass of the appearance's tone.
        EXPECT_EQ(image.pixelColor(2, 2).alpha(), 255) << look.name;
        // Reads the point (42, 428), 14 in from both sides of the slab's lower left corner. That
        // is about 20 from the centre of the corner's curve, whose radius is 28, so it lies on the
        // glass, and it is short of the components, which start 24 in.
        const QColor glass = image.pixelColor(DawnSheet::inset + 14, sheet.height() - DawnSheet::inset - 14);
        expectTone(glass, dark, "the glass", look.name);

        // The on track's end, clear of the knob and its shadow, is the accent itself; the off
        // track's end shows the glass through the appearance's track tint.
        EXPECT_EQ(at(image, sheet, *onSwitch, { 4, 12 }), accent) << look.name;
        const QColor offTrack = at(image, sheet, *offSwitch, { 36, 12 });
        EXPECT_NE(offTrack, accent) << look.name;
        expectTone(offTrack, dark, "the off track", look.name);
        EXPECT_EQ(at(image, sheet, switchRow->houseSwitch(), { 4, 12 }), accent) << look.name;

        // Measured from the painted pill, because the widget round it is larger. A point 5 in from
        // the left end at half height is on the fill but ahead of the label.
        const QPointF beforeLabel(prominent->pillFrame().left() + 5, prominent->pillFrame().center().y());
        EXPECT_EQ(at(image, sheet, *prominent, beforeLabel), accent) << look.name;
        expectTone(at(image, sheet, *plain, { plain->pillFrame().left() + 5, plain->pillFrame().center().y() }), dark,
            "the plain pill", look.name);
        // A disabled pill lets the glass through: neither the accent nor the bare glass.
        const QColor faded = at(image, sheet, *disabled, { disabled->pillFrame().left() + 5, disabled->pillFrame().center().y() });
        EXPECT_NE(faded, accent) << look.name;
        EXPECT_NE(faded, glass) << look.name;
        // The accent has a red of 10 and a blue of 232, so a faded fill still has to lean clearly
        // towards blue.
        EXPECT_GT(faded.blue(), faded.red() + 20) << look.name;

        // The picker's pill stands under the chosen segment, not the first.
        const QRectF chosen = picker->pillFrame();
        // Segment 0 is "Auto" and the bound value is 1, so the pill has to start beyond the right
        // edge of the first segment.
        EXPECT_GT(chosen.left(), picker->segmentFrame(0).right()) << look.name;
        EXPECT_EQ(at(image, sheet, *picker, { chosen.left() + 3, chosen.center().y() }), accent) << look.name;
        // The chosen option's title is drawn, in the appearance's ink, as are the rows' titles.
        const QRectF popupPill = popup->pillFrame();
        // A strip 40 wide from where the title starts, trimmed by 6 above and below to keep the
        // pill's own edge out of the search. It is worked out in the popup's coordinates and then
        // moved into the sheet's, which are those of the image.
        const QRect popupTitle = QRectF(popupPill.left() + PopupPillView::leadingPadding, popupPill.top() + 6, 40, popupPill.height() - 12)
                                     .toRect()
                                     .translated(popup->mapTo(&sheet, QPoint()));
        EXPECT_TRUE(inked(image, popupTitle, dark)) << look.name;
        const QLabel &rowTitle = switchRow->titleLabel();
        EXPECT_TRUE(inked(image, QRect(rowTitle.mapTo(&sheet, QPoint()), rowTitle.size()), dark)) << look.name;

        // The on tile's well is lit with the accent; the off tile's is not.
        EXPECT_EQ(at(image, sheet, onTile->well(), { 4, SymbolWell::side / 2 }), accent) << look.name;
        EXPECT_NE(at(image, sheet, offTile->well(), { 4, SymbolWell::side / 2 }), accent) << look.name;
    }
}

TEST(KitComponentsRender, theSettingsWindowIsRoundedGlassWithItsSidebarAndPage)
{
    const SettledMotion settled;
    for (const Look &look : looks) {
        // Declared ahead of the window, so it is still there when the switch bound to it is
        // destroyed.
        bool launchAtLogin = true;
        HouseSettingsWindow window(QStringLiteral("settings"), QSizeF(720, 470));
        // Made before the content, as the rim is made after it: Qt stacks child widgets in the
        // order they are added, which puts the glass beneath the content and the rim on top.
        new HouseWindowGlass(HouseSettingsWindow::cornerRadius, &window);

        auto *content = new QWidget;
        auto *columns = new QHBoxLayout(content);
        columns->setContentsMargins(14, 18, 22, 18);
        columns->setSpacing(16);

        auto *sidebar = new QWidget;
        sidebar->setFixedWidth(210);
        auto *entries = new QVBoxLayout(sidebar);
        entries->setContentsMargins(0, 0, 0, 0);
        entries->setSpacing(0);
        // The one entry marked as chosen; its colour is looked for further down at the place of
        // its tile.
        auto *chosenEntry = new ColourSidebarItem(QStringLiteral("General"), QStringLiteral("checkmark"), green, true, [] {});
        entries->addWidget(chosenEntry);
        entries->addWidget(new ColourSidebarItem(QStringLiteral("Search"), QStringLiteral("magnifyingglass"), orange, false, [] {}));
        entries->addWidget(new ColourSidebarItem(QStringLiteral("About"), QStringLiteral("info.circle"),
            HouseColour::fixed(House::rgb(0x8E5BE8)), false, [] {}));
        // Keeps the entries at the top and the lower part of the sidebar empty. The sidebar paints
        // nothing itself, so the probe 30 above its bottom reads the window's glass.
        entries->addStretch(1);
        columns->addWidget(sidebar);

        auto *page = new QVBoxLayout;
        page->setSpacing(6);
        auto *head = new PageHead(QStringLiteral("checkmark"), green, QStringLiteral("General"),
            QStringLiteral("How the app starts and where it shows."), {});
        page->addWidget(head);
        auto *launch = new SwitchRow(QStringLiteral("checkmark"), QStringLiteral("Open at login"), std::nullopt,
            KitBinding<bool>::to(launchAtLogin), {});
        page->addWidget(launch);
        auto *chosenRow = new ColourColumnRow(QStringLiteral("checkmark"), green, QStringLiteral("Follow the system"),
            QStringLiteral("Light by day, dark by night"), true, [] {});
        auto *otherRow = new ColourColumnRow(QStringLiteral("info.circle"), orange, QStringLiteral("Always light"), std::nullopt, false, [] {});
        page->addWidget(chosenRow);
        page->addWidget(otherRow);
        page->addStretch(1);
        columns->addLayout(page, 1);

        window.setContentView(content);
        new HouseWindowRim(HouseSettingsWindow::cornerRadius, &window);

        const QImage image = grabIn(window, look.appearance);
        writeWhenAsked(image, QStringLiteral("kit-settings-%1.png").arg(QString::fromUtf8(look.name)));
        const bool dark = look.appearance.isDark();

        // Outside the rounded corners nothing is drawn; inside, the glass takes the appearance.
        EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0) << look.name;
        EXPECT_EQ(qAlpha(image.pixel(window.width() - 2, window.height() - 2)), 0) << look.name;
        const QColor glass = at(image, window, *sidebar, { 100, sidebar->height() - 30.0 });
        EXPECT_GT(glass.alpha(), 0) << look.name;
        expectTone(glass, dark, "the glass", look.name);

        EXPECT_EQ(at(image, window, launch->houseSwitch(), { 4, 12 }), accent) << look.name;
        // The green was made as a fixed colour, so its light value is expected in the dark look as
        // well.
        EXPECT_EQ(at(image, window, head->tile(), { 4, PageHead::tileSize / 2 }), green.light()) << look.name;
        const QRectF entry = chosenEntry->entryFrame();
        // Steps over the entry's leading padding and 3 further, to land just inside the coloured
        // tile at half height.
        EXPECT_EQ(at(image, window, *chosenEntry, { entry.left() + ColourSidebarItem::leadingPadding + 3, entry.center().y() }),
            green.light())
            << look.name;

        // The chosen row is washed with its own colour; the other row leaves the glass bare.
        const QPointF empty(chosenRow->width() - 20.0, ColourColumnRow::rowHeight / 2);
        const QColor washed = at(image, window, *chosenRow, empty);
        // An exact match with a point read in the sidebar, which holds only while the glass has
        // one even tone across the window.
        EXPECT_EQ(at(image, window, *otherRow, empty), glass) << look.name;
        EXPECT_NE(washed, glass) << look.name;
        // The row's colour has a green of 168 against a blue of 79, so the wash has to tip the
        // glass the same way in both looks.
        EXPECT_GT(washed.green(), washed.blue()) << look.name;
    }
}

} // namespace
} // namespace tarnwick
