/*
 * Two sections follow the sampler's snapshots, and four footnotes show fixed texts. Each section's
 * rebuild turns the latest snapshot into what it should show, compares that with what it shows
 * now, and on a change empties its column and fills it again. PortText draws the port numbers so
 * that their digits line up from row to row.
 */
#include <TarnwickBar/Settings/BarDeveloperNotes.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarTextLabel.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

QVBoxLayout *column(QWidget *holder)
{
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

void clear(QVBoxLayout *layout)
{
    // The widgets are deleted at once, not later. The rows of these sections hold only text, so no
    // click on a control inside them can be under way.
    while (auto *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

BarTextLabel *trailingText(const std::string &text, double points)
{
    return new BarTextLabel(fromUTF8(text), BarPainting::systemFont(points), BarPalette::quietInk());
}

// A port with monospaced digits: each digit centred in the width of the font's widest one, so that
// ports in a column read digit under digit whatever figures the font draws by itself.
class PortText final : public BarTextLabel
{
public:
    PortText(const QString &text, const QFont &font, const BarColor &color)
        : BarTextLabel(text, font, color), m_metrics(font), m_font(font), m_color(color)
    {
        // The widest of the ten digits sets the cell for all of them: if 1 is 5 wide and 0 is the
        // widest at 8, both take 8.
        for (char digit = '0'; digit <= '9'; ++digit)
            m_digitWidth = std::max(m_digitWidth, m_metrics.horizontalAdvance(QLatin1Char(digit)));
    }

    QSize sizeHint() const override
    {
        // Adds up the same cells that paintEvent steps through, so the drawing fits the width
        // asked for. Rounding up keeps a fraction of a pixel from cutting off the last character.
        double width = 0;
        for (const QChar character : text())
            width += cellWidth(character);
        return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(m_metrics.height())) };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(m_font);
        painter.setPen(m_color.color(BarPainting::appearance()));
        // Centres the line in the widget, then goes down by the ascent: a height of 20, a font
        // height of 16 and an ascent of 12 give 2 + 12 = 14.
        const double baseline = (height() - m_metrics.height()) / 2 + m_metrics.ascent();
        double x = 0;
        for (const QChar character : text()) {
            const double cell = cellWidth(character);
            // A digit 5 wide in a cell of 8 starts 1.5 further right. For a character that is not
            // a digit the cell is its own width and the inset is 0.
            const double inset = (cell - m_metrics.horizontalAdvance(character)) / 2;
            PaintedTexts::draw(painter, QPointF(x + inset, baseline), QString(character));
            x += cell;
        }
    }

private:
    double cellWidth(QChar character) const
    {
        return character.isDigit() ? m_digitWidth : m_metrics.horizontalAdvance(character);
    }

    QFontMetricsF m_metrics;
    QFont m_font;
    BarColor m_color;
    double m_digitWidth = 0;
};

} // namespace

BarDevServersSettings::BarDevServersSettings(BarController &controller, QWidget *parent)
    : QWidget(parent), m_sampler(controller.sampler()), m_layout(column(this))
{
    m_snapshot = m_sampler.snapshotPublisher().subscribe([this](const BarSnapshot &) { rebuild(); });
    // The subscription covers later snapshots; this call shows a reading that was already there
    // when the section was made.
    rebuild();
}

void BarDevServersSettings::rebuild()
{
    auto next = BarDevServersSettingsModel::make(m_sampler.snapshot().servers);
    // The count lets a build go ahead while the column is empty, even if the new model equals the
    // default one. Once there are widgets, an equal model leaves them alone.
    if (next == m_model && m_layout->count() > 0)
        return;
    m_model = std::move(next);
    clear(m_layout);
    // No list at all means no reading yet and leaves the column empty. An empty list is a reading
    // that found no servers, and gets a row that says so.
    if (!m_model.rows)
        return;
    m_layout->addWidget(new BarHeading(fromUTF8(BarDevServersSettingsModel::heading), std::nullopt, false));
    auto *group = new BarGroup(BarGroup::pagePadding);
    if (m_model.rows->empty())
        group->addRow(new BarRow(BarRow::Fields::titled(fromUTF8(BarDevServersSettingsModel::noneTitle)), nullptr));
    for (const auto &row : *m_model.rows)
        group->addRow(new BarRow(BarRow::Fields::titled(fromUTF8(row.title)),
            new PortText(fromUTF8(row.port), BarPainting::systemFont(portPoints), BarPalette::quietInk())));
    m_layout->addWidget(group);
}

BarDockerSettings::BarDockerSettings(BarController &controller, QWidget *parent)
    : QWidget(parent), m_sampler(controller.sampler()), m_layout(column(this))
{
    m_snapshot = m_sampler.snapshotPublisher().subscribe([this](const BarSnapshot &) { rebuild(); });
    rebuild();
}

void BarDockerSettings::rebuild()
{
    auto next = BarDockerSettingsText::state(m_sampler.snapshot().docker);
    // The finished text is compared, so a snapshot that leads to the same words does not replace
    // the row.
    if (next == m_state && m_layout->count() > 0)
        return;
    m_state = std::move(next);
    clear(m_layout);
    if (!m_state)
        return;
    m_layout->addWidget(new BarHeading(fromUTF8(BarDockerSettingsText::heading), std::nullopt, false));
    auto *group = new BarGroup(BarGroup::pagePadding);
    group->addRow(new BarRow(BarRow::Fields::titled(fromUTF8(BarDockerSettingsText::rowTitle)),
        trailingText(*m_state, statePoints)));
    m_layout->addWidget(group);
}

BarDevServersNote::BarDevServersNote(QWidget *parent) : BarFootnote(fromUTF8(BarDevServersSettingsModel::note), parent) { }

BarDockerNote::BarDockerNote(QWidget *parent) : BarFootnote(fromUTF8(BarDockerSettingsText::note), parent) { }

BarVPNNote::BarVPNNote(QWidget *parent) : BarFootnote(fromUTF8(BarNetworkNotes::vpn), parent) { }

BarWiFiNote::BarWiFiNote(QWidget *parent) : BarFootnote(fromUTF8(BarNetworkNotes::wifi), parent) { }

} // namespace tarnwick
