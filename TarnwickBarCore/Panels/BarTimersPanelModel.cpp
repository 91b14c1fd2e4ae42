/*
 * Turns the shared timers and the chosen presets into the timers panel's rows and start buttons.
 * make() builds a complete model, and moveOn() then refreshes just the time-dependent parts of a
 * row. sameRows() tells whether two lists differ in anything beyond those parts, and
 * changesToSay() compares the same two lists for starts and finishes worth announcing. No state is
 * kept here, so the caller holds the rows shown before and passes them in.
 */
#include <TarnwickBarCore/Panels/BarTimersPanelModel.h>

#include <TarnwickBarCore/Feeds/BarFamilyFeed.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

std::string caption(const SharedTimer &timer, std::string_view locale, std::string_view zone)
{
    switch (timer.phase) {
    case SharedTimer::Phase::running:
        // A running timer without an end date gets an empty caption, which spokenRow() leaves out.
        return timer.endDate ? "Ends at " + shortTimeText(*timer.endDate, locale, zone) : "";
    case SharedTimer::Phase::paused:
        return "Paused";
    case SharedTimer::Phase::finished:
        return "Done";
    }
    return "";
}

BarTimersPanelModel::Row row(
    const SharedTimer &timer, Date now, std::string_view locale, std::string_view zone)
{
    BarTimersPanelModel::Row row;
    row.id = timer.id;
    row.name = BarTimersPanelModel::name(timer, locale);
    row.caption = caption(timer, locale, zone);
    const bool finished = timer.phase == SharedTimer::Phase::finished;
    // Orange is given to finished timers alone, and sameRows() relies on that to notice a finish.
    row.figureTone = finished ? BarTimersPanelModel::Tone::orange
        : timer.phase == SharedTimer::Phase::paused ? BarTimersPanelModel::Tone::tertiary
                                                     : BarTimersPanelModel::Tone::ink;
    // Building a row and refreshing it go through the same function, so the two cannot show
    // different figures for the same moment.
    BarTimersPanelModel::moveOn(row, timer, now);
    row.stopLabel = "Stop " + row.name;
    row.finished = finished;
    return row;
}

} // namespace

// Writes the figure and the fraction and leaves the rest of the row as it was. The row must belong
// to `timer`, as the IDs are not compared. A change of phase needs a newly built row, because
// caption, tone and `finished` are not touched.
void BarTimersPanelModel::moveOn(Row &row, const SharedTimer &timer, Date now)
{
    row.figure = timer.phase == SharedTimer::Phase::finished ? "Done" : timer.clockText(now);
    // A timer of no length gets an empty bar instead of a division by zero. With 75 of 300 seconds
    // left the fraction is 0.25.
    row.fraction = timer.duration > 0 ? timer.remaining(now) / timer.duration : 0;
}

std::string BarTimersPanelModel::name(const SharedTimer &timer, std::string_view locale)
{
    if (timer.label)
        return *timer.label;
    // Named after the length it was first set to, rounded to whole minutes, so the name does not
    // follow later changes to `duration`.
    const auto minutes = static_cast<std::int64_t>(std::llround(timer.initialDuration / 60));
    return BarFormat::duration(minutes, locale) + " timer";
}

// A preset under a minute would start a timer of no length, which no app of the family can
// run: it is left out. From an hour on the button shows whole hours only, so 60 and 90 both read
// "1 hr"; its accessible label keeps the exact minutes.
std::optional<BarTimersPanelModel::Preset> BarTimersPanelModel::preset(std::int64_t minutes)
{
    if (minutes < 1)
        return std::nullopt;
    constexpr std::int64_t minutesPerHour = 60;
    std::string label = minutes >= minutesPerHour
        ? std::to_string(minutes / minutesPerHour) + " hr"
        : std::to_string(minutes) + " min";
    return Preset { minutes, std::move(label),
        "Start a " + std::to_string(minutes) + "-minute timer" };
}

// Up to four buttons share one line, and more go in threes: five make lines of three and two, six
// make two full lines. With no buttons it still returns 1, so a layout never gets zero columns.
int BarTimersPanelModel::columnCount(std::size_t presets)
{
    if (presets == 0)
        return 1;
    return presets <= 4 ? static_cast<int>(presets) : 3;
}

bool BarTimersPanelModel::sameRows(const std::vector<Row> &shown, const std::vector<Row> &next)
{
    // Figure and fraction are left out because they move with the clock; comparing them would make
    // a running timer's row differ at almost every tick. `finished` needs no test, as the tone
    // already shows it. The order and number of rows count as well.
    return std::ranges::equal(shown, next, [](const Row &one, const Row &other) {
        return one.id == other.id && one.name == other.name && one.caption == other.caption
            && one.figureTone == other.figureTone && one.stopLabel == other.stopLabel;
    });
}

std::string BarTimersPanelModel::spokenRow(const Row &row)
{
    std::string spoken = row.name;
    if (!row.caption.empty())
        spoken += ", " + row.caption;
    // A finished row has "Done" as its figure, which would be spoken as "Done left"; its caption
    // has said it already.
    if (!row.finished)
        spoken += ", " + row.figure + " left";
    return spoken;
}

std::vector<std::string> BarTimersPanelModel::changesToSay(const std::vector<Row> &shown, const std::vector<Row> &next)
{
    std::vector<std::string> changes;
    // Only the new rows are walked, so a timer that has gone is not mentioned, and neither is a
    // pause or a resume.
    for (const auto &row : next) {
        // Rows are matched by ID, not by position, since the order by urgency can shift between
        // two builds. A row that is new and already finished is announced as finished, without a
        // start.
        const auto before = std::ranges::find(shown, row.id, &Row::id);
        if (before == shown.end())
            changes.push_back(row.name + (row.finished ? " finished" : " started"));
        else if (row.finished && !before->finished)
            changes.push_back(row.name + " finished");
    }
    return changes;
}

BarTimersPanelModel BarTimersPanelModel::make(const std::vector<SharedTimer> &timers,
    const std::vector<std::int64_t> &presets, Date now, std::string_view locale,
    std::string_view timeZone)
{
    BarTimersPanelModel model;
    // Only running timers count, those past the rows included: a paused or finished one is not
    // running, and with none running the title says nothing.
    const auto running
        = std::ranges::count(timers, SharedTimer::Phase::running, &SharedTimer::phase);
    if (running > 0)
        model.detail = std::to_string(running) + " running";
    model.isEmpty = timers.empty();
    // Sorting comes before the cut, so the timers left out are the least urgent ones.
    auto ordered = SharedTimers::mostUrgentFirst(timers);
    if (ordered.size() > rowLimit)
        ordered.resize(rowLimit);
    for (const SharedTimer &timer : ordered)
        model.rows.push_back(row(timer, now, locale, timeZone));
    for (const std::int64_t minutes : presets) {
        if (auto shown = preset(minutes))
            model.presets.push_back(std::move(*shown));
    }
    // Counts the buttons actually made, not the presets passed in: 0, 5, 10, 15 and 20 leave four
    // buttons and so four columns, where five would give three.
    model.columns = columnCount(model.presets.size());
    return model;
}

} // namespace tarnwick
