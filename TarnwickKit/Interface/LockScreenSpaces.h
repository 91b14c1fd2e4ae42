#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// The window-server functions that put a window onto a space of its own above the lock screen.
// No window server on Linux offers them: the system resolver finds none.
class LockScreenSpaceFunctions
{
public:
    virtual ~LockScreenSpaceFunctions() = default;

    virtual int32_t mainConnectionID() = 0;
    virtual int32_t spaceCreate(int32_t connection, int32_t flag, int32_t options) = 0;
    virtual int32_t setAbsoluteLevel(int32_t connection, int32_t space, int32_t level) = 0;
    virtual int32_t showSpaces(int32_t connection, const std::vector<int32_t> &spaces) = 0;
    virtual int32_t addWindowsAndRemoveFromSpaces(int32_t connection, int32_t space,
                                                  const std::vector<int32_t> &windows, int32_t flags) = 0;
    virtual int32_t removeWindowsFromSpaces(int32_t connection, const std::vector<int32_t> &windows,
                                            const std::vector<int32_t> &spaces) = 0;
};

// The one space over the lock screen: made with the functions, shown at its level, never destroyed.
class LockScreenSpace
{
public:
    static constexpr int32_t absoluteLevel = 400;

    explicit LockScreenSpace(std::shared_ptr<LockScreenSpaceFunctions> functions);

    LockScreenSpaceFunctions &functions() { return *m_functions; }
    int32_t connection() const { return m_connection; }
    int32_t space() const { return m_space; }

    void remove(int32_t window);

private:
    std::shared_ptr<LockScreenSpaceFunctions> m_functions;
    int32_t m_connection;
    int32_t m_space;
};

// Resolves the functions once and keeps the shared space, made on first need. Main thread.
class LockScreenSpaces
{
public:

    explicit LockScreenSpaces(std::shared_ptr<LockScreenSpaceFunctions> functions);

    // This machine's: there is no window server with such functions here.
    static LockScreenSpaces &system();

    bool hasFunctions() const { return m_functions != nullptr; }
    // The shared space, or none while it has not been made.
    LockScreenSpace *space() { return m_space ? &*m_space : nullptr; }
    // The shared space, made when the functions are present; none when they are absent.
    LockScreenSpace *obtainSpace();

private:
    std::shared_ptr<LockScreenSpaceFunctions> m_functions;
    std::optional<LockScreenSpace> m_space;
};

} // namespace tarnwick
