#pragma once

#include <TarnwickKit/Calendar/AgendaEvent.h>
#include <TarnwickKit/Documents/QuickNote.h>
#include <TarnwickKit/Documents/SharedCountdown.h>
#include <TarnwickKit/Documents/SharedShelf.h>
#include <TarnwickKit/Documents/SharedStopwatches.h>
#include <TarnwickKit/Documents/SharedToDoList.h>
#include <TarnwickKit/Foundation/UUID.h>
#include <TarnwickKit/System/AccessoryBattery.h>
#include <TarnwickKit/System/ExternalDrives.h>
#include <TarnwickKit/Weather/MetNorwayForecast.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

// A place made concrete for weather, sun and moon.
struct BarResolvedPlace
{
    std::string name;
    double latitude = 0; // degrees north
    double longitude = 0; // degrees east
    std::string timeZone; // a tz identifier

    // The previews' place: San Francisco from the city table, else its literal values.
    static const BarResolvedPlace &sample();

    friend bool operator==(const BarResolvedPlace &, const BarResolvedPlace &) = default;
};

// One reminder as the reminders item and panel show it.
struct BarReminder
{
    std::string id;
    std::string title;
    std::optional<Date> due;
    // The due date carries a time of day; otherwise only its day counts.
    bool hasTime = false;
    std::string listTitle;
    std::optional<AgendaColor> listColor;
    bool isCompleted = false;

    friend bool operator==(const BarReminder &, const BarReminder &) = default;
};

// How far the place engine got.
enum class BarPlaceStatus {
    known,
    locating,
    locationDenied,
    // No location service on this machine: only a city chosen by hand gives a place.
    noLocationService,
    noCity,
};

// One fetch's weather; temperatures in degrees Celsius, chances 0...1.
struct BarWeatherReport : WeatherForecast
{
    Date fetched;

    friend bool operator==(const BarWeatherReport &, const BarWeatherReport &) = default;
};

enum class BarWeatherStatus {
    waiting,
    loaded,
    failed,
};

// The day state of the everyday modules; the default value is the empty state.
struct BarEverydayState
{
    std::vector<QuickNote> notes;
    std::optional<UUID> noteID;
    std::optional<SharedToDoList> todoList;
    std::vector<SharedCountdown> countdowns;
    std::optional<SharedStopwatch> stopwatch;
    // Why the stopwatch's last change is not on disk; nothing once it is.
    std::optional<AtomicFile::Failure> stopwatchNotSaved;
    std::vector<SharedShelf::Item> shelf;
    // Recent picks as "#RRGGBB", newest first.
    std::vector<std::string> colours;
    // The last pick found no colour picker on this desktop.
    bool colourPickUnavailable = false;
    bool isDark = false;
    bool appearanceDenied = false;
    std::vector<AccessoryBattery> devices;
    bool devicesRead = false;
    AgendaAccess remindersAccess = AgendaAccess::unknown;
    std::vector<BarReminder> reminders;
    std::vector<ExternalDrive> drives;
    std::set<std::string> ejecting;
    std::set<std::string> refused;
    std::optional<BarResolvedPlace> place;
    BarPlaceStatus placeStatus = BarPlaceStatus::known;
    std::optional<BarWeatherReport> weather;
    BarWeatherStatus weatherStatus = BarWeatherStatus::waiting;

    friend bool operator==(const BarEverydayState &, const BarEverydayState &) = default;
};

} // namespace tarnwick
