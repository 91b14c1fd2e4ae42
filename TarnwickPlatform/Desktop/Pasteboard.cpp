/*
 * Hands out one shared clipboard object that reports no content types.
 */
#include <TarnwickPlatform/Desktop/Pasteboard.h>

namespace tarnwick {

Pasteboard &Pasteboard::general()
{
    static UnavailablePasteboard pasteboard;
    return pasteboard;
}

} // namespace tarnwick
