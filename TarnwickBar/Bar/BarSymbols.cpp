#include <TarnwickBar/Bar/BarSymbols.h>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

namespace tarnwick::BarSymbols {

namespace {

// An outline's line, as a share of the symbol's height, and never thinner than this.
constexpr double outlineShare = 0.07;
constexpr double minimumOutline = 1;
// A badge's glyph, as a share of the symbol's size, and the clear ring kept around it.
constexpr double badgeShare = 0.6;
constexpr double badgeRingShare = 0.08;
// Room around a glyph's image for antialiased edges past its bounding box.
constexpr int glyphMargin = 2;
constexpr double pointsPerInch = 72;
constexpr char32_t warningGlyph = 0xE002; // warning

struct Entry
{
    std::string_view name;
    char32_t glyph;
    // A glyph drawn small over the trailing bottom corner, where the font has no such symbol.
    char32_t badge = 0;
};

// Sorted by name. Each symbol name maps to the closest glyph of the symbol font; the comment
// names the glyph.
constexpr auto table = std::to_array<Entry>({
    { "airpod.gen3.left", 0xF003 }, // earbuds
    { "airpod.gen3.right", 0xF003 }, // earbuds
    { "airpod.left", 0xF003 }, // earbuds
    { "airpod.right", 0xF003 }, // earbuds
    { "airpodpro.left", 0xF003 }, // earbuds
    { "airpodpro.right", 0xF003 }, // earbuds
    { "airpods", 0xF003 }, // earbuds
    { "airpods.chargingcase", 0xF004 }, // earbuds_battery
    { "airpods.gen3", 0xF003 }, // earbuds
    { "airpods.gen3.chargingcase.wireless", 0xF004 }, // earbuds_battery
    { "airpods.gen4", 0xF003 }, // earbuds
    { "airpodsmax", 0xF01F }, // headphones
    { "airpodspro", 0xF003 }, // earbuds
    { "airpodspro.chargingcase.wireless", 0xF004 }, // earbuds_battery
    { "antenna.radiowaves.left.and.right", 0xE8BF }, // settings_input_antenna
    { "arrow.clockwise", 0xE5D5 }, // refresh
    { "arrow.down", 0xE5DB }, // arrow_downward
    { "arrow.down.circle", 0xF181 }, // arrow_circle_down
    { "arrow.triangle.branch", 0xE0B6 }, // call_split
    { "arrow.triangle.merge", 0xE252 }, // merge_type
    { "arrow.up", 0xE5D8 }, // arrow_upward
    { "arrow.up.arrow.down", 0xE8D5 }, // swap_vert
    { "arrow.up.arrow.down.circle", 0xE0C3 }, // import_export
    { "arrow.up.circle", 0xF182 }, // arrow_circle_up
    { "arrow.up.right", 0xF1E1 }, // north_east
    { "arrow.up.to.line", 0xE25A }, // vertical_align_top
    { "backward.fill", 0xE020 }, // fast_rewind
    { "battery.0percent", 0xEBDC }, // battery_0_bar
    { "battery.100percent", 0xE1A4 }, // battery_full
    { "battery.100percent.bolt", 0xE1A3 }, // battery_charging_full
    { "battery.100percent.circle", 0xE1A5 }, // battery_std
    { "battery.25percent", 0xEBE0 }, // battery_2_bar
    { "battery.50percent", 0xEBE2 }, // battery_4_bar
    { "battery.75percent", 0xEBD4 }, // battery_5_bar
    { "beats.fitpro", 0xF003 }, // earbuds
    { "beats.headphones", 0xF01F }, // headphones
    { "beats.powerbeats", 0xF01F }, // headphones
    { "beats.powerbeats.pro", 0xF003 }, // earbuds
    { "beats.studiobuds", 0xF003 }, // earbuds
    { "bolt.fill", 0xEA0B }, // bolt
    { "cable.connector.horizontal", 0xEFE6 }, // cable
    { "calendar", 0xE935 }, // calendar_today
    { "calendar.badge.exclamationmark", 0xE615 }, // event_busy
    { "calendar.circle", 0xE878 }, // event
    { "checklist", 0xE6B1 }, // checklist
    { "checklist.checked", 0xF0C5 }, // fact_check
    { "checkmark", 0xE5CA }, // check
    { "checkmark.circle", 0xE92D }, // check_circle_outline
    { "checkmark.circle.fill", 0xE86C }, // check_circle
    { "chevron.left", 0xE5CB }, // chevron_left
    { "chevron.left.forwardslash.chevron.right", 0xE86F }, // code
    { "chevron.right", 0xE5CC }, // chevron_right
    { "chevron.up.chevron.down", 0xE5D7 }, // unfold_more
    { "circle.lefthalf.filled", 0xEB37 }, // contrast
    { "clock.arrow.circlepath", 0xE889 }, // history
    { "cloud.bolt.rain.fill", 0xEBDB }, // thunderstorm
    { "cloud.drizzle.fill", 0xE3EA }, // grain
    { "cloud.fill", 0xE2BD }, // cloud
    { "cloud.fog.fill", 0xE818 }, // foggy
    { "cloud.heavyrain.fill", 0xF1AD }, // umbrella
    { "cloud.moon.fill", 0xEA46 }, // nights_stay
    { "cloud.moon.rain.fill", 0xF1AD }, // umbrella
    { "cloud.rain.fill", 0xF1AD }, // umbrella
    { "cloud.sleet.fill", 0xE810 }, // cloudy_snowing
    { "cloud.snow.fill", 0xEB3B }, // ac_unit
    { "cloud.sun", 0xE3DD }, // filter_drama
    { "cloud.sun.fill", 0xE3DD }, // filter_drama
    { "cloud.sun.rain.fill", 0xF1AD }, // umbrella
    { "computermouse", 0xE323 }, // mouse
    { "cpu", 0xE322 }, // memory
    { "cube.transparent", 0xE9FE }, // view_in_ar
    { "cup.and.saucer", 0xEFEF }, // coffee
    { "cup.and.saucer.fill", 0xEFEF }, // coffee
    { "cup.and.saucer.fill.badge.exclamationmark", 0xEFEF, warningGlyph }, // coffee
    { "cursorarrow.click", 0xE762 }, // ads_click
    { "desktopcomputer", 0xE30C }, // desktop_windows
    { "dot.radiowaves.left.and.right", 0xE51E }, // sensors
    { "earbuds", 0xF003 }, // earbuds
    { "earbuds.case", 0xF004 }, // earbuds_battery
    { "eject", 0xE8FB }, // eject
    { "eject.fill", 0xE8FB }, // eject
    { "ellipsis", 0xE5D3 }, // more_horiz
    { "exclamationmark.triangle", 0xE002 }, // warning
    { "externaldrive", 0xE1E0 }, // usb
    { "eyedropper", 0xE3B8 }, // colorize
    { "forward.fill", 0xE01F }, // fast_forward
    { "gamecontroller", 0xEA28 }, // sports_esports
    { "gauge.with.dots.needle.33percent", 0xE9E4 }, // speed
    { "gauge.with.dots.needle.67percent", 0xE9E4 }, // speed
    { "gearshape", 0xE8B8 }, // settings
    { "globe", 0xE80B }, // public
    { "gobackward", 0xE042 }, // replay
    { "gobackward.10", 0xE059 }, // replay_10
    { "gobackward.15", 0xE042 }, // replay
    { "gobackward.30", 0xE05A }, // replay_30
    { "gobackward.45", 0xE042 }, // replay
    { "gobackward.5", 0xE05B }, // replay_5
    { "gobackward.60", 0xE042 }, // replay
    { "gobackward.75", 0xE042 }, // replay
    { "gobackward.90", 0xE042 }, // replay
    { "goforward", 0xE15A }, // redo
    { "goforward.10", 0xE056 }, // forward_10
    { "goforward.15", 0xE15A }, // redo
    { "goforward.30", 0xE057 }, // forward_30
    { "goforward.45", 0xE15A }, // redo
    { "goforward.5", 0xE058 }, // forward_5
    { "goforward.60", 0xE15A }, // redo
    { "goforward.75", 0xE15A }, // redo
    { "goforward.90", 0xE15A }, // redo
    { "hand.raised.fill", 0xE764 }, // back_hand
    { "headphones", 0xF01F }, // headphones
    { "hifispeaker", 0xE32D }, // speaker
    { "hourglass", 0xE88B }, // hourglass_empty
    { "info", 0xE88E }, // info
    { "info.circle", 0xE88E }, // info
    { "internaldrive", 0xE1DB }, // storage
    { "keyboard", 0xE312 }, // keyboard
    { "laptopcomputer", 0xE31E }, // laptop
    { "list.bullet", 0xE241 }, // format_list_bulleted
    { "list.bullet.circle", 0xE241 }, // format_list_bulleted
    { "location.fill", 0xE0C8 }, // location_on
    { "lock.fill", 0xE897 }, // lock
    { "lock.shield", 0xE9E0 }, // shield, outlined
    { "lock.shield.fill", 0xE9E0 }, // shield
    { "macmini", 0xE30A }, // computer
    { "macpro.gen3", 0xE30A }, // computer
    { "macstudio", 0xE30A }, // computer
    { "magicmouse", 0xE323 }, // mouse
    { "magnifyingglass", 0xE8B6 }, // search
    { "memorychip", 0xE30D }, // developer_board
    { "minus", 0xE15B }, // remove
    { "minus.circle.fill", 0xE15C }, // remove_circle
    { "moon", 0xE51C }, // dark_mode
    { "moon.stars", 0xEA46 }, // nights_stay
    { "moon.stars.fill", 0xEA46 }, // nights_stay
    { "moonphase.first.quarter", 0xE427 }, // tonality
    { "moonphase.full.moon", 0xEF4A }, // circle
    { "moonphase.last.quarter", 0xEB37 }, // contrast
    { "moonphase.new.moon", 0xE836 }, // radio_button_unchecked
    { "moonphase.waning.crescent", 0xE3A7 }, // brightness_2
    { "moonphase.waning.gibbous", 0xE3AB }, // brightness_6
    { "moonphase.waxing.crescent", 0xE3A8 }, // brightness_3
    { "moonphase.waxing.gibbous", 0xE3A9 }, // brightness_4
    { "music.note", 0xE405 }, // music_note
    { "network", 0xEB2F }, // lan
    { "note.text", 0xF1FC }, // sticky_note_2
    { "pause", 0xE034 }, // pause
    { "pause.circle", 0xE036 }, // pause_circle_outline
    { "pause.fill", 0xE034 }, // pause
    { "pencil", 0xE3C9 }, // edit
    { "pencil.circle", 0xE3C9 }, // edit
    { "play.fill", 0xE037 }, // play_arrow
    { "plus", 0xE145 }, // add
    { "powerplug.fill", 0xE63C }, // power
    { "questionmark", 0xEB8B }, // question_mark
    { "rectangle.and.hand.point.up.left", 0xE913 }, // touch_app
    { "repeat", 0xE040 }, // repeat
    { "server.rack", 0xE875 }, // dns
    { "shippingbox", 0xE1A1 }, // inventory_2
    { "slider.horizontal.3", 0xE429 }, // tune
    { "sparkles", 0xE65F }, // auto_awesome
    { "square.grid.2x2", 0xE9B0 }, // grid_view
    { "square.grid.2x2.fill", 0xE5C3 }, // apps
    { "stop.fill", 0xE047 }, // stop
    { "stopwatch", 0xE425 }, // timer
    { "stopwatch.fill", 0xE425 }, // timer
    { "sun.horizon.fill", 0xE1C6 }, // wb_twilight
    { "sun.max", 0xE430 }, // wb_sunny
    { "sun.max.fill", 0xE430 }, // wb_sunny
    { "sunrise", 0xE1C6 }, // wb_twilight
    { "sunset", 0xE1C6 }, // wb_twilight
    { "terminal", 0xEB8E }, // terminal
    { "terminal.fill", 0xEB8E }, // terminal
    { "thermometer.medium", 0xF076 }, // thermostat
    { "timer", 0xE01B }, // av_timer
    { "timer.timers", 0xE422 }, // timelapse
    { "tray", 0xE156 }, // inbox
    { "tray.full", 0xE168 }, // move_to_inbox
    { "video.fill", 0xE04B }, // videocam
    { "wifi", 0xE63E }, // wifi
    { "wifi.slash", 0xE648 }, // wifi_off
    { "xmark", 0xE5CD }, // close
    { "xmark.circle.fill", 0xE5C9 }, // cancel
});

static_assert(std::is_sorted(table.begin(), table.end(),
    [](const Entry &a, const Entry &b) { return a.name < b.name; }));

const Entry *entry(std::string_view name)
{
    const auto found = std::lower_bound(table.begin(), table.end(), name,
        [](const Entry &entry, std::string_view key) { return entry.name < key; });
    if (found == table.end() || found->name != name)
        return nullptr;
    return &*found;
}

QString text(char32_t codepoint)
{
    return codepoint ? QString::fromUcs4(&codepoint, 1) : QString();
}

// Where drawText(box, Qt::AlignCenter) puts the glyph's baseline: the advance centred across,
// the line's height centred down.
QPointF centredBaseline(const QFontMetricsF &metrics, const QRectF &box, const QString &glyph)
{
    return { box.center().x() - metrics.horizontalAdvance(glyph) / 2,
        box.center().y() - metrics.height() / 2 + metrics.ascent() };
}

// The painter's scale to device pixels, when it maps straight onto them: no rotation, no
// mirroring, the same across and down.
std::optional<double> deviceScale(const QPainter &painter)
{
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || toDevice.m11() <= 0 || toDevice.m11() != toDevice.m22())
        return std::nullopt;
    return toDevice.m11();
}

// The point moved onto the nearest corner of a device pixel.
QPointF snappedToDevice(const QPainter &painter, const QPointF &point)
{
    const QTransform toDevice = painter.deviceTransform();
    const QPointF onDevice = toDevice.map(point);
    return toDevice.inverted().map(QPointF(std::round(onDevice.x()), std::round(onDevice.y())));
}

// The font's em in the painter's device pixels.
double devicePixelSize(const QPainter &painter, double scale)
{
    const QFont &font = painter.font();
    const double logical = font.pixelSize() > 0
        ? font.pixelSize()
        : font.pointSizeF() * painter.device()->logicalDpiY() / pointsPerInch;
    return logical * scale;
}

// A glyph laid out at the logical size and drawn through a fractional scale (1.5) starts wherever
// the point lands, often half a device pixel in, and each stem then smears over two columns.
// Here it is laid out at a whole device pixel size, its baseline on a whole device pixel, and
// copied pixel for pixel, so it looks the same wherever it stands.
bool drawOnDeviceGrid(QPainter &painter, const QRectF &box, const QString &glyph, const QColor &color)
{
    const auto scale = deviceScale(painter);
    if (!scale)
        return false;
    QFont font = painter.font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(devicePixelSize(painter, *scale)))));
    const QFontMetricsF metrics(font);
    const QTransform toDevice = painter.deviceTransform();
    const QPointF baseline = centredBaseline(metrics, toDevice.mapRect(box), glyph);
    const QPoint origin(static_cast<int>(std::round(baseline.x())), static_cast<int>(std::round(baseline.y())));
    const QRect extent = metrics.boundingRect(glyph).toAlignedRect().adjusted(
        -glyphMargin, -glyphMargin, glyphMargin, glyphMargin).translated(origin);

    QImage image(extent.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter onImage(&image);
        onImage.setFont(font);
        onImage.setPen(color);
        onImage.drawText(origin - extent.topLeft(), glyph);
    }
    image.setDevicePixelRatio(*scale);
    painter.drawImage(toDevice.inverted().map(QPointF(extent.topLeft())), image);
    return true;
}

void drawOutline(QPainter &painter, const QRectF &box, const QString &glyph, const QColor &color)
{
    const QFontMetricsF metrics(painter.font());
    const QPointF baseline = snappedToDevice(painter, centredBaseline(metrics, box, glyph));
    QPainterPath shape;
    shape.addText(baseline, painter.font(), glyph);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(shape, QPen(color, std::max(minimumOutline, metrics.height() * outlineShare)));
    painter.restore();
}

void drawSymbolGlyph(QPainter &painter, const QRectF &box, const QString &glyph, bool outlined, const QColor &color)
{
    if (outlined) {
        drawOutline(painter, box, glyph, color);
        return;
    }
    if (drawOnDeviceGrid(painter, box, glyph, color))
        return;
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, glyph);
}

// The badge's own box: its side a share of the symbol's, in the trailing bottom corner.
QRectF badgeBox(const QRectF &box)
{
    const QSizeF side = box.size() * badgeShare;
    return QRectF(box.bottomRight() - QPointF(side.width(), side.height()), side);
}

} // namespace

std::optional<char32_t> glyph(std::string_view name)
{
    const Entry *found = entry(name);
    if (!found)
        return std::nullopt;
    return found->glyph;
}

QString badge(std::string_view name)
{
    const Entry *found = entry(name);
    return found ? text(found->badge) : QString();
}

bool isOutlined(std::string_view name)
{
    constexpr std::string_view filled = ".fill";
    if (name.ends_with(filled))
        return false;
    const auto own = glyph(name);
    return own && own == glyph(std::string(name) + std::string(filled));
}

void draw(QPainter &painter, const QRectF &box, std::string_view name, const QColor &color)
{
    const auto code = glyph(name);
    if (!code)
        return;
    drawGlyph(painter, box, text(*code), isOutlined(name), color, badge(name));
}

void drawGlyph(QPainter &painter, const QRectF &box, const QString &glyph, bool outlined,
    const QColor &color, const QString &badge)
{
    if (badge.isEmpty()) {
        drawSymbolGlyph(painter, box, glyph, outlined, color);
        return;
    }
    // The symbol leaves a clear ring around its badge, so the mark reads as its own shape.
    const QRectF mark = badgeBox(box);
    const double ring = box.height() * badgeRingShare;
    QPainterPath around;
    around.addRect(box.adjusted(-box.width(), -box.height(), box.width(), box.height()));
    QPainterPath cleared;
    cleared.addEllipse(mark.adjusted(-ring, -ring, ring, ring));
    painter.save();
    painter.setClipPath(around.subtracted(cleared), Qt::IntersectClip);
    drawSymbolGlyph(painter, box, glyph, outlined, color);
    painter.restore();

    painter.save();
    painter.translate(mark.center());
    painter.scale(badgeShare, badgeShare);
    drawSymbolGlyph(painter, QRectF(-box.width() / 2, -box.height() / 2, box.width(), box.height()),
        badge, false, color);
    painter.restore();
}

bool loadFont()
{
    static const bool loaded
        = QFontDatabase::addApplicationFont(QString::fromUtf8(fontFile.data(), fontFile.size()))
        >= 0;
    return loaded;
}

} // namespace tarnwick::BarSymbols
