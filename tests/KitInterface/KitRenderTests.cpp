/*
 * Renders kit widgets off screen in a light and a dark appearance and checks a few chosen pixels
 * instead of comparing whole pictures. Each test builds its widgets, forces the appearance, shows
 * them, draws them over a coloured backdrop and reads pixels back. The image has a border around
 * the widget, so widget coordinates need the margin added before a pixel is read. The pictures can
 * also be saved for viewing, which the pixel checks do not depend on.
 */
#include <TarnwickKit/Interface/ColumnPages.h>
#include <TarnwickKit/Interface/ColumnRows.h>
#include <TarnwickKit/Interface/EdgeScroll.h>
#include <TarnwickKit/Interface/InspectorPanel.h>
#include <TarnwickKit/Interface/WelcomeStage.h>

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

// Backdrop left free on all four sides. A widget point (x, y) lies at (x + 24, y + 24) in the
// image, and a 432 by 400 widget gives an image of 480 by 448.
constexpr int margin = 24;

// One appearance to render in. The name ends up in the picture's file name and in failure
// messages, which tell the passes of a loop apart.
struct Look
{
    const char *name;
    KitAppearance appearance;
    QColor backdrop;
};

const Look looks[] = {
    { "light", KitAppearance::light(), QColor(0xD8, 0xDE, 0xEA) },
    { "dark", KitAppearance::dark(), QColor(0x1C, 0x1E, 0x26) },
};

// Draws the widget over a desktop-like backdrop, as a translucent window would show.
QImage renderOnBackdrop(QWidget &widget, const QColor &backdrop)
{
    QImage image(widget.size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    // The backdrop must be filled in before rendering, because the widget's translucent parts
    // blend with what is already there.
    image.fill(backdrop);
    // DrawChildren without DrawWindowBackground keeps Qt from painting the window's own background
    // over the backdrop.
    widget.render(&image, QPoint(margin, margin), QRegion(), QWidget::DrawChildren);
    return image;
}

// Saves the picture when TARNWICK_RENDER_DIR names a folder, creating the folder if needed. With
// the variable unset or empty nothing is written; once it is set, a failed save fails the test.
void writeWhenAsked(const QImage &image, const QString &name)
{
    const char *folder = std::getenv("TARNWICK_RENDER_DIR");
    if (!folder || !*folder)
        return;
    QDir().mkpath(QString::fromUtf8(folder));
    EXPECT_TRUE(image.save(QDir(QString::fromUtf8(folder)).filePath(name)));
}

// Makes a line without an ink of its own. It has no parent yet; the layout it is added to hands it
// to the layout's widget, which then deletes it.
KitTextLine *text(const QString &line, double size, QFont::Weight weight = QFont::Normal)
{
    return new KitTextLine(line, KitFonts::system(size, weight), std::nullopt);
}

QWidget *sampleStep()
{
    auto *step = new QWidget;
    auto *layout = new QVBoxLayout(step);
    // The left and top margins put the title at (32, 72), where the stage test looks for its ink.
    // Change them together with that search.
    layout->setContentsMargins(32, 72, 32, 32);
    layout->setSpacing(10);
    layout->addWidget(text(QStringLiteral("A sample step"), 24, QFont::Bold));
    layout->addWidget(new KitTextLine(QStringLiteral("What the kit's chrome holds while an app welcomes you."),
                                      KitFonts::system(13), House::secondaryInk()));
    // The stretch takes the spare height, so the texts stay at the top and the area below them is
    // plain card.
    layout->addStretch(1);
    return step;
}

// HSL lightness from 0 to 1, the mean of the largest and smallest channel: 0x0A6FE8 gives (232 +
// 10) / 2 / 255, about 0.47.
double lightness(QRgb pixel) { return QColor(pixel).lightnessF(); }

TEST(KitRender, theWelcomeStageWithASampleStep)
{
    for (const Look &look : looks) {
        std::unique_ptr<HouseWelcomeStage> stage(HouseWelcomeStage::make(sampleStep()));
        // Forced before the first show, so the picture does not depend on the appearance of the
        // desktop running the test.
        KitAppearance::force(*stage, look.appearance);
        stage->resize(432, 400);
        stage->setAttribute(Qt::WA_TranslucentBackground);
        stage->show();
        const QImage image = renderOnBackdrop(*stage, look.backdrop);
        writeWhenAsked(image, QStringLiteral("kit-welcome-%1.png").arg(QString::fromUtf8(look.name)));

        // Outside the rounded corner the backdrop shows; inside, the card in the appearance's tone.
        EXPECT_EQ(QColor(image.pixel(margin + 1, margin + 1)), look.backdrop) << look.name;
        // Widget point (216, 300) is halfway across the 432 wide stage and well below the two text
        // lines, so it shows bare card.
        const double card = lightness(image.pixel(margin + 216, margin + 300));
        if (look.appearance.isDark())
            EXPECT_LT(card, 0.3) << look.name;
        else
            EXPECT_GT(card, 0.85) << look.name;
        // The title is drawn in the ink of the appearance.
        bool inked = false;
        // Searches the title's area, 168 by 28 pixels, and stops at the first pixel that differs
        // from the card by more than 0.5. The absolute difference serves dark ink on a light card
        // and light ink on a dark one, and no exact glyph position is needed.
        for (int x = margin + 32; x < margin + 200 && !inked; ++x)
            for (int y = margin + 72; y < margin + 100 && !inked; ++y)
                inked = std::abs(lightness(image.pixel(x, y)) - card) > 0.5;
        EXPECT_TRUE(inked) << look.name;
    }
}

// Builds an inspector with a label, a row and a note as its modules. The caller gets it without a
// parent and must put it in a layout or delete it.
QWidget *inspectorSample()
{
    auto *brightness = new QWidget;
    auto *brightnessLayout = new QVBoxLayout(brightness);
    brightnessLayout->setContentsMargins(12, 10, 12, 10);
    brightnessLayout->addWidget(text(QStringLiteral("Automatically adjust"), 13, QFont::DemiBold));
    auto *page = new InspectorPage(QStringLiteral("Display"), QStringLiteral("The built-in screen"),
                                   { new ModuleLabel(QStringLiteral("Brightness"), QStringLiteral("72 %")),
                                     new RowModule(brightness),
                                     new ColumnNote(QStringLiteral("Changes apply at once and follow you to every family app.")) },
                                   new RowWell(false, 28, true, new WellSymbol(QStringLiteral("checkmark"))));
    return new InspectorPanel(page);
}

// The selected flag goes to the row, its well and the symbol alike, so the three are drawn in the
// same state. The action is empty because nothing clicks the row.
ColumnRow *sampleRow(const QString &title, std::optional<QString> subtitle, bool selected, const QString &symbol)
{
    return new ColumnRow(title, { subtitle, selected }, [] {},
                         new RowWell(selected, 32, false, new WellSymbol(symbol, std::nullopt, selected)));
}

TEST(KitRender, anInspectorPanelBesideAColumnPage)
{
    for (const Look &look : looks) {
        QWidget canvas;
        KitAppearance::force(canvas, look.appearance);
        auto *layout = new QHBoxLayout(&canvas);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(24);
        QWidget *inspector = inspectorSample();
        inspector->setFixedWidth(380);
        layout->addWidget(inspector);
        // Kept in a variable because its position is needed after layout, to find the pixel that
        // shows its fill.
        ColumnRow *selected = sampleRow(QStringLiteral("Processor"), std::nullopt, true, QStringLiteral("checkmark"));
        auto *column = new ColumnPage(QStringLiteral("Modules"), QStringLiteral("What the bar shows"),
                                      { selected,
                                        sampleRow(QStringLiteral("Memory"), QStringLiteral("Pressure and use"), false,
                                                  QStringLiteral("magnifyingglass")),
                                        sampleRow(QStringLiteral("Network"), std::nullopt, false, QStringLiteral("checkmark")),
                                        new ColumnNote(QStringLiteral("Drag items in the bar to change their order.")) });
        column->setFixedWidth(300);
        layout->addWidget(column);
        canvas.setAttribute(Qt::WA_TranslucentBackground);
        // The width is the sum of the fixed parts: 380 for the inspector, 24 spacing and 300 for
        // the column make 704, so the layout has nothing to stretch or squeeze.
        canvas.resize(704, 440);
        canvas.show();
        const QImage image = renderOnBackdrop(canvas, look.backdrop);
        writeWhenAsked(image, QStringLiteral("kit-inspector-%1.png").arg(QString::fromUtf8(look.name)));

        // The chosen row's fill is the accent in both appearances.
        const QPoint inRow = selected->mapTo(&canvas, QPoint(selected->width() - 6, selected->height() / 2));
        // The point is 6 pixels in from the row's right edge at half height, away from the title
        // and well on the left. It is in canvas coordinates, hence the added margin.
        EXPECT_EQ(QColor(image.pixel(inRow + QPoint(margin, margin))), House::rgb(0x0A6FE8)) << look.name;
        // The inspector's surface takes the appearance's tint over the backdrop.
        const QRectF panel = static_cast<InspectorPanel *>(inspector)->panelFrame();
        // panelFrame() is taken in the inspector's coordinates and mapped to the canvas. Ten
        // pixels above the panel's bottom, the sample lies below the content.
        const QPoint inPanel = inspector->mapTo(&canvas, QPoint(int(panel.center().x()), int(panel.bottom()) - 10));
        const double surface = lightness(image.pixel(inPanel + QPoint(margin, margin)));
        if (look.appearance.isDark())
            EXPECT_LT(surface, 0.25) << look.name;
        else
            EXPECT_GT(surface, 0.88) << look.name;
    }
}

} // namespace
} // namespace tarnwick
