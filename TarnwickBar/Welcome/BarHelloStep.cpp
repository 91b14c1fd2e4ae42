/*
 * Builds the opening page of the welcome once, and afterwards changes nothing on it but the module
 * count. The constructor makes the chip texts from the registry's availability at that moment,
 * puts the widgets into a page and then subscribes. Later changes reach the first chip through
 * showAvailability(). Sizes are passed up from the page, so whoever lays out the step sees the
 * page's own measures.
 */
#include <TarnwickBar/Welcome/BarHelloStep.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Welcome/BarWelcomeClock.h>
#include <TarnwickBar/Welcome/BarWelcomeHero.h>
#include <TarnwickBar/Welcome/BarWelcomePage.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace tarnwick {

namespace {

// One font for both measuring and painting: if sizeHint() used another, the text would not fit its
// capsule.
QFont chipTextFont()
{
    return BarPainting::systemFont(BarHelloChip::textPoints, QFont::Medium);
}

QWidget *chipRow(const std::array<BarHelloChip *, 3> &chips)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, static_cast<int>(BarHelloStep::chipRowTop), 0, 0);
    layout->setSpacing(static_cast<int>(BarHelloStep::chipSpacing));
    for (BarHelloChip *chip : chips)
        layout->addWidget(chip, 0, Qt::AlignVCenter);
    // Keeps the row at its natural size, so the chips stay together rather than spread over the
    // page's width.
    row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return row;
}

} // namespace

BarHelloChip::BarHelloChip(std::string symbol, QString text, QWidget *parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_text(std::move(text))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    KitAccessibility::setShownText(this, m_text);
}

// The width follows the text, as when "9 modules" becomes "10 modules", so the layout is told
// first; the repaint is asked for separately because the size may stay the same.
void BarHelloChip::setText(QString text)
{
    m_text = std::move(text);
    KitAccessibility::setShownText(this, m_text);
    updateGeometry();
    update();
}

// A text 70 wide gives 11.5 + 5 + 70 + 2 × 10 = 106.5, rounded up to 107 so the last letter is not
// cut.
QSize BarHelloChip::sizeHint() const
{
    const double content = symbolPoints + spacing + QFontMetricsF(chipTextFont()).horizontalAdvance(m_text);
    return { static_cast<int>(std::ceil(content + 2 * horizontalPadding)), static_cast<int>(chipHeight) };
}

void BarHelloChip::paintEvent(QPaintEvent *)
{
    const BarAppearanceState appearance = BarPainting::appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF capsule(rect());
    QColor fill = BarWelcomeInk::shade().color(appearance);
    // Scales the colour's own alpha instead of replacing it: a shade at 0.5 is painted at 0.45.
    fill.setAlphaF(fill.alphaF() * static_cast<float>(fillOpacity));
    painter.fillPath(BarPainting::roundedRect(capsule, capsule.height() / 2), fill);

    const QColor ink = BarPalette::bodyText().color(appearance);
    // The symbol's cell runs from 10 to 21.5, so the text starts at 26.5, matching the sum in
    // sizeHint().
    const QRectF symbol(horizontalPadding, 0, symbolPoints, capsule.height());
    BarPainting::drawSymbol(painter, m_symbol, symbolPoints, ink, symbol);
    painter.setFont(chipTextFont());
    painter.setPen(ink);
    // Laid by hand after its symbol: the text starts there in either layout direction.
    PaintedTexts::draw(painter, QRectF(symbol.right() + spacing, 0, capsule.width(), capsule.height()),
        Qt::AlignAbsolute | Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

// Counts by walking the catalogue, so a module added there is included without a change here.
int BarHelloStep::offeredModuleCount(const BarModuleAvailability &availability)
{
    int count = 0;
    for (BarModuleID id : allCases<BarModuleID>()) {
        if (id != BarModuleID::weather || availability.hasWeatherKit)
            ++count;
    }
    return count;
}

// Only the first entry depends on the availability. showAvailability() relies on the count staying
// at the front.
std::array<BarHelloStep::Chip, 3> BarHelloStep::chips(const BarModuleAvailability &availability)
{
    return { {
        { "square.grid.2x2.fill", std::to_string(offeredModuleCount(availability)) + " modules" },
        { "cursorarrow.click", "One click away" },
        { "lock.fill", std::string(platformText<"Read on ", PlatformWords::yourComputer>) },
    } };
}

BarHelloStep::BarHelloStep(BarModuleRegistry &registry, Date now, IcuCalendar calendar, QWidget *parent)
    : QWidget(parent)
{
    // The chips have to exist before the page is made, because chipRow() puts the pointers in
    // m_chips into its layout.
    const auto texts = chips(registry.availability());
    for (std::size_t index = 0; index < texts.size(); ++index)
        m_chips[index] = new BarHelloChip(texts[index].symbol, fromUTF8(texts[index].text));

    m_page = new BarWelcomePage(pageTop,
        { new BarWelcomeHero(now, std::move(calendar)), new BarWelcomeTitle(fromUTF8(platformText<PlatformWords::yourComputerAtStart, ", at a glance">), titleTop),
            new BarWelcomeText(fromUTF8(platformText<"Small, live modules for your menu bar: ", PlatformWords::yourComputer,
                                   "’s own figures, your day and your developer tools. A few open a small panel. "
                                   "Your figures are read on ", PlatformWords::thisComputer, " and stay there.">),
                textWidth),
            chipRow(m_chips) },
        { BarWelcomeSpacer {}, new BarContinueButton(QStringLiteral("Continue"), true) }, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);

    // Comes last, since the handler writes to the first chip. The subscription is kept in a member
    // because its handler captures this step.
    m_availability = registry.subscribeToAvailability(
        [this](const BarModuleAvailability &availability) { showAvailability(availability); });
}

void BarHelloStep::showAvailability(const BarModuleAvailability &availability)
{
    m_chips.front()->setText(fromUTF8(chips(availability).front().text));
}

QSize BarHelloStep::sizeHint() const
{
    return m_page->sizeHint();
}

// The page is the only item in a layout without margins, so its height is the step's height.
int BarHelloStep::heightForWidth(int width) const
{
    return m_page->heightForWidth(width);
}

} // namespace tarnwick
