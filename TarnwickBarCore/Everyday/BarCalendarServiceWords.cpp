/*
 * Chooses the sentences the screens show about the desktop's calendar service, by the state the
 * caller passes in and, for the Privacy page, by reader and by whether the module is shown. The
 * functions are plain lookups that keep nothing between calls. Their switches have no default and
 * let absent break out to the last return, so a value that is neither answering nor notAnswering
 * gets the words for no service.
 */
#include <TarnwickBarCore/Everyday/BarCalendarServiceWords.h>

#include <TarnwickKit/Foundation/PlatformWords.h>

namespace tarnwick::BarCalendarServiceWords {

namespace {

// A row of the table: what one reader's texts say in each state of the service.
struct ReaderWords
{
    // The rows below fill these six by position, shown before off and each half in the order
    // answering, absent, notAnswering. All are string views, so a swapped pair would compile and
    // show the wrong sentence.
    std::string_view shownAnswering;
    std::string_view shownAbsent;
    std::string_view shownNotAnswering;
    std::string_view offAnswering;
    std::string_view offAbsent;
    std::string_view offNotAnswering;
};

// Nothing asks here: the service keeps calendars and task lists open to the user's programs.
constexpr ReaderWords calendarWords {
    "Read from the desktop’s calendar service while Calendar is on.",
    "Calendar is on, but no calendar service runs on this desktop to read.",
    "Calendar is on, but the desktop’s calendar service is not answering.",
    "Only if you turn Calendar on.",
    "Only if you turn Calendar on. No calendar service runs on this desktop.",
    "Only if you turn Calendar on. The desktop’s calendar service is not answering.",
};

// Differs from calendarWords only in the module's name, so a sentence reworded in one row needs
// the same change in the other.
constexpr ReaderWords remindersWords {
    "Read from the desktop’s calendar service while Reminders is on.",
    "Reminders is on, but no calendar service runs on this desktop to read.",
    "Reminders is on, but the desktop’s calendar service is not answering.",
    "Only if you turn Reminders on.",
    "Only if you turn Reminders on. No calendar service runs on this desktop.",
    "Only if you turn Reminders on. The desktop’s calendar service is not answering.",
};

// Left without a full stop because each text in remindersNote() goes on from it with a semicolon
// and ends the sentence itself. It has to be constexpr to be passed as a template argument.
constexpr PlatformText remindersRead
    = "Reminders are read from the task lists of the desktop’s calendar service, and only what's due today";

} // namespace

std::string_view privacyDetail(Reader reader, CalendarServiceState service, bool moduleShown)
{
    // Any reader but calendar takes the reminders row, so a new Reader value would need its own
    // choice here. Reminders, notAnswering and not shown, for example, gives offNotAnswering of
    // remindersWords.
    const ReaderWords &words = reader == Reader::calendar ? calendarWords : remindersWords;
    switch (service) {
    case CalendarServiceState::answering:
        return moduleShown ? words.shownAnswering : words.offAnswering;
    case CalendarServiceState::notAnswering:
        return moduleShown ? words.shownNotAnswering : words.offNotAnswering;
    case CalendarServiceState::absent:
        break;
    }
    return moduleShown ? words.shownAbsent : words.offAbsent;
}

std::string_view remindersNote(CalendarServiceState service)
{
    switch (service) {
    case CalendarServiceState::answering:
        // Only this text speaks of ticking off, since the other two states show no reminders to
        // tick.
        return platformText<remindersRead, "; one you tick off is marked done there. They never leave ",
            PlatformWords::thisComputer, ".">;
    case CalendarServiceState::notAnswering:
        return platformText<remindersRead, "; they never leave ", PlatformWords::thisComputer,
            ". The desktop’s calendar service is not answering, so none show.">;
    case CalendarServiceState::absent:
        break;
    }
    return platformText<remindersRead, "; they never leave ", PlatformWords::thisComputer,
        ". No calendar service runs on this desktop, so none show.">;
}

Empty remindersWithoutAccess(CalendarServiceState service)
{
    switch (service) {
    case CalendarServiceState::answering:
        // Access is blamed only when the service answers; in the other two states the service
        // itself explains the empty panel.
        return { "Reminders access is off",
            "The desktop’s calendar service keeps its task lists closed, so nothing due shows here." };
    case CalendarServiceState::notAnswering:
        return { "Calendar service not answering",
            "The desktop’s calendar service is not answering, so nothing due shows here." };
    case CalendarServiceState::absent:
        break;
    }
    return { "No calendar service", "No calendar service runs on this desktop, so nothing due shows here." };
}

Empty remindersNothingDue(CalendarServiceState service)
{
    // An empty list says nothing about what is due when the service does not answer, so the panel
    // must not claim that nothing is.
    if (service == CalendarServiceState::notAnswering)
        return remindersWithoutAccess(service);
    return { "Nothing due today", "Reminders due today show here, to tick off." };
}

} // namespace tarnwick::BarCalendarServiceWords
