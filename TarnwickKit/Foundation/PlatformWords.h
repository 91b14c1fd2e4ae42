#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace tarnwick {

// A text fixed at compile time: platform words join with the rest of a sentence into one text
// that keeps a `std::string_view`'s static lifetime.
template<std::size_t N>
struct PlatformText
{
    // With the terminating zero, which the joined text leaves out.
    std::array<char, N> characters {};

    constexpr PlatformText(const char (&text)[N]) { std::copy_n(text, N, characters.begin()); }
    constexpr std::string_view view() const { return { characters.data(), N - 1 }; }
    constexpr operator std::string_view() const { return view(); }
};

template<PlatformText... parts>
struct PlatformJoined
{
    static constexpr std::size_t size = (std::size_t { 0 } + ... + (parts.characters.size() - 1));
    static constexpr std::array<char, size + 1> characters = [] {
        std::array<char, size + 1> joined {};
        auto at = joined.begin();
        ((at = std::copy_n(parts.characters.begin(), parts.characters.size() - 1, at)), ...);
        return joined;
    }();
};

// Sentences written with the platform words below: `platformText<"Read on ", PlatformWords::thisComputer>`.
template<PlatformText... parts>
inline constexpr std::string_view platformText { PlatformJoined<parts...>::characters.data(),
    PlatformJoined<parts...>::size };

// The one table of words that differ between the system the texts were first written for and
// this one: the computer, its system, the keys the program takes, and who the weather comes from.
// Every text on screen names these through the table, so no text drifts back to another system's.
namespace PlatformWords {

inline constexpr PlatformText thisComputer = "this computer";
inline constexpr PlatformText thisComputerAtStart = "This computer";
inline constexpr PlatformText yourComputer = "your computer";
inline constexpr PlatformText yourComputerAtStart = "Your computer";
inline constexpr PlatformText theSystem = "the system";
// The file manager and the desktop's settings, by their role: each desktop has its own.
inline constexpr PlatformText fileManager = "the file manager";
inline constexpr PlatformText desktopSettings = "the desktop’s settings";
// The desktop's service that finds where the computer is, where it is turned off, and the words
// for a desktop without one, where a place is only a city chosen by hand.
inline constexpr PlatformText locationService = "the desktop’s location service";
inline constexpr PlatformText locationSettings = "the desktop’s location settings";
inline constexpr PlatformText noLocationService = "This desktop has no location service";
// Where the desktop keeps the programs that start with the session.
inline constexpr PlatformText startupPrograms = "the desktop’s startup programs";
// Where a user starts a program from, and the folder a program of one's own is kept in.
inline constexpr PlatformText desktopPrograms = "the desktop’s list of programs";
inline constexpr PlatformText programsFolder = "your programs folder";
// The disk the system runs from, when it has no label of its own.
inline constexpr PlatformText systemDisk = "System disk";
// The power profile that saves the battery.
inline constexpr PlatformText powerSaver = "Power Saver";

// The modifier keys as the program reads them, and as key caps show them.
inline constexpr PlatformText commandKey = "Ctrl";
inline constexpr PlatformText optionKey = "Alt";
// The click that opens an item's second choice, as this desktop's own menus open on it; window
// managers often keep Alt-click for moving windows.
inline constexpr PlatformText secondaryClickAtStart = "Right-click";

// Where the weather comes from, all it is sent, and the credit its licence requires.
inline constexpr PlatformText weatherSource = "MET Norway";
inline constexpr PlatformText weatherService = "MET Norway’s forecast service";
inline constexpr PlatformText weatherCredit = "Weather data from MET Norway, CC BY 4.0";
// A chosen city is sent as the city table has it; a located place only rounded.
inline constexpr PlatformText placeSent
    = "the place’s position (a located one rounded to two decimals of a degree, about a kilometre) and this "
      "program’s name and version";

} // namespace PlatformWords

} // namespace tarnwick
