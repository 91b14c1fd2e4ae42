/*
 * Makes a space through the window-server functions on the first obtainSpace() call that has them
 * and returns that same one afterwards; with null functions, as in system(), it returns null.
 */
#include <TarnwickKit/Interface/LockScreenSpaces.h>

namespace tarnwick {

// The initialisers rely on the members' declaration order: the connection comes from the
// functions, the space from both. The functions must not be null.
LockScreenSpace::LockScreenSpace(std::shared_ptr<LockScreenSpaceFunctions> functions)
    : m_functions(std::move(functions))
    , m_connection(m_functions->mainConnectionID())
    , m_space(m_functions->spaceCreate(m_connection, 1, 0))
{
    m_functions->setAbsoluteLevel(m_connection, m_space, absoluteLevel);
    m_functions->showSpaces(m_connection, { m_space });
}

void LockScreenSpace::remove(int32_t window)
{
    m_functions->removeWindowsFromSpaces(m_connection, { window }, { m_space });
}

LockScreenSpaces::LockScreenSpaces(std::shared_ptr<LockScreenSpaceFunctions> functions)
    : m_functions(std::move(functions))
{
}

LockScreenSpaces &LockScreenSpaces::system()
{
    // X11 and Wayland offer no space above the screen locker, so nothing resolves.
    static LockScreenSpaces spaces(nullptr);
    return spaces;
}

LockScreenSpace *LockScreenSpaces::obtainSpace()
{
    if (!m_space && m_functions)
        m_space.emplace(m_functions);
    return space();
}

} // namespace tarnwick
