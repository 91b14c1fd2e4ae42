/*
 * Builds the texts and button states for the place section of a module's page. `make` is the entry
 * point: it picks the heading, asks the click rules what a click does, and finds the module among
 * the shown ids to describe its position. That sentence joins an ordinal and a spelled-out count,
 * with ICU supplying the count's words.
 */
#include <TarnwickBarCore/Settings/BarModulePlaceModel.h>

#include <TarnwickBarCore/Items/BarClickRules.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/NumberText.h>

#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwick {

namespace {

constexpr std::array<std::string_view, 10> ordinalWords { "First", "Second", "Third", "Fourth", "Fifth",
    "Sixth", "Seventh", "Eighth", "Ninth", "Tenth" };

// Checks the last two digits before the last one, because 11 to 13 take "th" in spite of their
// endings: 112 gives "th", while 22 gives "nd".
std::string englishSuffix(std::size_t position)
{
    const std::size_t lastTwo = position % 100;
    if (lastTwo >= 11 && lastTwo <= 13)
        return "th";
    switch (position % 10) {
    case 1:
        return "st";
    case 2:
        return "nd";
    case 3:
        return "rd";
    default:
        return "th";
    }
}

} // namespace

// Falls back to plain digits if ICU cannot create the formatter or format the number, so the
// sentence still has a count.
std::string BarModulePlaceModel::spelledOut(std::size_t count, std::string_view locale)
{
    const std::string identifier = locale.empty() ? Locales::current() : std::string(locale);
    UErrorCode status = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat format(icu::URBNF_SPELLOUT, icu::Locale(identifier.c_str()), status);
    if (U_FAILURE(status))
        return std::to_string(count);
    icu::UnicodeString words;
    format.format(static_cast<int64_t>(count), words, status);
    if (U_FAILURE(status))
        return std::to_string(count);
    std::string made;
    words.toUTF8String(made);
    return made;
}

std::string BarModulePlaceModel::ordinal(std::size_t position, std::string_view locale)
{
    // Positions start at one and the array at zero. Zero fails the first test, which keeps the
    // subtraction from wrapping around.
    if (position >= 1 && position <= ordinalWords.size())
        return std::string(ordinalWords[position - 1]);
    return NumberText::integer(static_cast<std::int64_t>(position), locale) + englishSuffix(position);
}

// Expects `index` below `count`. Index 1 of 3 gives "Second of three." in English, with no side
// note because it is at neither end.
std::string BarModulePlaceModel::positionText(std::size_t index, std::size_t count, std::string_view locale)
{
    // Also covers a count of zero, so `count - 1` below cannot wrap around.
    if (count < 2)
        return "Your only Tarnwick Pennant item.";
    std::string sideNote;
    if (index == 0)
        sideNote = ", on the left of your Tarnwick Pennant items";
    else if (index == count - 1)
        sideNote = ", on the right of them";
    return ordinal(index + 1, locale) + " of " + spelledOut(count, locale) + sideNote + ".";
}

std::string BarModulePlaceModel::describeClick(BarModuleID id)
{
    switch (BarClickRules::click(id, false)) {
    case BarClick::panel:
        return "Shows its small panel";
    case BarClick::nothing:
        return "Nothing: it\u2019s a glance";
    default:
        return std::string(BarClickRules::hint(id));
    }
}

BarModulePlaceModel BarModulePlaceModel::make(BarModuleID id, bool hasFigure, bool isOn,
    const std::vector<BarModuleID> &shownIds, std::string_view locale)
{
    BarModulePlaceModel made;
    made.heading = hasFigure ? "Figure and place" : "In the menu bar";
    made.showsFigureRow = hasFigure;
    made.clickText = describeClick(id);
    const auto found = std::find(shownIds.begin(), shownIds.end(), id);
    // Both conditions are needed: a module can be turned on and still be absent from the shown
    // ids.
    if (isOn && found != shownIds.end()) {
        const auto index = static_cast<std::size_t>(found - shownIds.begin());
        const std::string title = info(id).title;
        // The last two values enable the move buttons. Among three items, index 0 can only go
        // right and index 2 only left; a single item can go neither way.
        made.placeRow = PlaceRow { BarModulePlaceModel::positionText(index, shownIds.size(), locale),
            "Move " + title + " left", "Move " + title + " right", index > 0, index + 1 < shownIds.size() };
    }
    return made;
}

} // namespace tarnwick
