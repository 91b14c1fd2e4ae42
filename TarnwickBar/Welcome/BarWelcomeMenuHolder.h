// The welcome's window as its steps see it: the one that holds the program's main menu.
#pragma once

class QMenuBar;

namespace tarnwick {

// What a welcome step's progress dots ask of the window they show in: the main menu in its title
// band, which they keep clear of.
class BarWelcomeMenuHolder
{
public:
    virtual ~BarWelcomeMenuHolder() = default;

    // The menu in the title band beside the window buttons; none until one is set.
    virtual QMenuBar *menu() const = 0;
};

} // namespace tarnwick
