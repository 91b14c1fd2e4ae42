#pragma once

#include <string>
#include <vector>

namespace tarnwick {

// The system clipboard as the family's clipboard features read it: the type identifiers that
// its current content is offered in, marker types included.
class Pasteboard
{
public:
    virtual ~Pasteboard() = default;

    // The types of the current content; empty when there is none or it cannot be read.
    virtual std::vector<std::string> types() const = 0;

    // The general pasteboard of this machine.
    static Pasteboard &general();
};

// Reading the clipboard's offered types needs a display connection, which the application's
// own toolkit owns; until it provides one the pasteboard offers nothing.
class UnavailablePasteboard final : public Pasteboard
{
public:
    std::vector<std::string> types() const override { return {}; }
};

} // namespace tarnwick
