/*
 * Builds the countdown panel from the shared dates, with BarCountdownText choosing and ordering
 * the rows and wording their distances. When it returns none, the model carries only the New Year
 * title; otherwise it carries a count and up to eight rows. The title and the rows are thus never
 * both present.
 */
#include <TarnwickBarCore/Panels/BarCountdownPanelModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickPlatform/Runtime/Clock.h>

namespace tarnwick {

namespace {

BarCountdownPanelModel::Row row(const SharedCountdown &countdown, std::string relative, Date now,
    const IcuCalendar &calendar, std::string_view locale)
{
    using Tone = BarCountdownPanelModel::Tone;
    // A countdown without a day count is treated as 0 days away, so it takes the accent icon like
    // one that falls today.
    const std::int64_t days = countdown.days(now, calendar).value_or(0);
    BarCountdownPanelModel::Row made;
    made.id = countdown.id;
    made.symbol = countdown.repeatsYearly ? "repeat" : "calendar";
    made.iconTone = days == 0 ? Tone::accent : Tone::ink;
    made.title = countdown.title;
    made.caption = BarCountdownText::dateText(countdown, now, calendar, locale);
    if (countdown.repeatsYearly)
        made.caption += BarCountdownPanelModel::yearlySuffix;
    made.figure = std::move(relative);
    // Negative days lie in the past and are drawn faint; today and later dates keep full ink.
    made.figureTone = days < 0 ? Tone::faintInk : Tone::ink;
    return made;
}

} // namespace

BarCountdownPanelModel BarCountdownPanelModel::make(const std::vector<SharedCountdown> &countdowns,
    Date now, const IcuCalendar &calendar, std::string_view locale)
{
    BarCountdownPanelModel model;
    const auto rows = BarCountdownText::rows(countdowns, now, calendar, locale);
    if (rows.empty()) {
        // Asked with no countdowns, headline falls back to the New Year, and its days are put into
        // words for the title.
        const auto newYear = BarCountdownText::headline({}, now, calendar);
        model.newYearTitle
            = CountdownCalendar::distance(newYear.days, locale) + std::string(newYearSuffix);
        return model;
    }
    // The same word for every count, one included.
    model.detail = std::to_string(rows.size()) + std::string(datesSuffix);
    // The detail above counts all the rows, while this loop stops at the limit: ten dates read "10
    // dates" over eight rows.
    for (const auto &[countdown, relative] : rows) {
        if (model.rows.size() == rowLimit)
            break;
        model.rows.push_back(row(countdown, relative, now, calendar, locale));
    }
    return model;
}

} // namespace tarnwick
