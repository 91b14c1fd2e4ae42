/*
 * Looks for wording that belongs to another desktop system, so that a test can report where it
 * slipped into a text. The table pairs a pattern with the reason it is refused, and the check runs
 * the text against the whole table. An empty result means that no pattern matched. The table is
 * shared by all callers, built on first use and constant afterwards.
 */
#pragma once

// The one table of the other platform's words that no text on screen may hold, and the check
// every text walk runs through it.

#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::test {

// Both fields point at string literals, so a copied entry stays valid for the whole run.
struct OtherPlatformWord
{
    // Matched case-sensitively. It is compiled anew in each check, so a malformed expression
    // throws std::regex_error there, not when the table is built.
    const char *pattern; // an ECMAScript regular expression
    const char *why;
};

inline const std::vector<OtherPlatformWord> &otherPlatformWords()
{
    static const std::vector<OtherPlatformWord> words {
        { R"(\bMac\b)", "the computer is \"this computer\" or \"your computer\"" },
        { R"(macOS)", "the system is \"the system\"" },
        { R"(Finder)", "the file manager goes by its role" },
        { R"(System Settings|System Preferences)", "the desktop's settings go by their role" },
        { R"(Control Cent(er|re))", "the desktop's settings go by their role" },
        { R"(Privacy & Security|Login Items|Location Services)", "another system's settings panes" },
        { R"(System Events|Activity Monitor|Spotlight)", "another system's programs" },
        { "\u2318|\u2325|\u2303", "keys are drawn as the program takes them: Ctrl and Alt" },
        { R"(\bCommand-|\bOption-|\bCmd-)", "keys are named as the program takes them: Ctrl and Alt" },
        { R"(Apple|WeatherKit)", "the weather comes from MET Norway" },
        { R"(AirPods|OrbStack)", "vendor products the program does not use here" },
        { R"(\bCommand\b|\bOption\b|\bCmd\b)", "keys are named as the program takes them: Ctrl and Alt" },
        { R"(com\.apple\.|x-apple\.)", "another system's bundle identifiers and settings addresses" },
        { R"(\bDock\b|\bSafari\b|\bMail\b|\bMusic\b|\bApplications folder\b|\bto Applications\b|from Applications\b)",
            "another system's programs and folders: sample data names Linux ones" },
        { R"(Macintosh HD|Startup disk)", "the system disk is named as Linux names it" },
        { R"(Magic Mouse|Magic Keyboard)", "another maker's accessories in sample data" },
        { R"(/Users/|\.key\b)", "another system's paths and files in sample data" },
        { R"(\bnotch|the Jetty's|Jetty’s [Ss]helf|Jetty Note widget)", "a screen notch and the sibling's shelf on it: no such thing here" },
        { R"(Color Pickers|screen recording|Low Power Mode)", "another system's features and permissions" },
        { R"(Tarnwick (Orrery|Jetty|Marram)|the (Orrery|Jetty|Marram)['’]s)",
            "the sibling apps go by their short names alike everywhere: Orrery, Jetty and Marram" },
    };
    return words;
}

// The other platform's words found in a text, each with why it is not used here.
inline std::vector<std::string> otherPlatformWordsIn(std::string_view text)
{
    // Holds one entry per matching pattern, in table order, however often it occurs. Patterns
    // overlap: "Command-Q" gives two entries, one for the form with the hyphen and one for the
    // bare word.
    std::vector<std::string> found;
    // std::regex_search has no string_view overload, so the text is copied once, before the loop.
    const std::string owned(text);
    for (const auto &word : otherPlatformWords()) {
        if (std::regex_search(owned, std::regex(word.pattern)))
            found.push_back(std::string(word.pattern) + " (" + word.why + ")");
    }
    return found;
}

} // namespace tarnwick::test
