#pragma once

#include <set>
#include <string>

namespace tarnwick {

// The text keys under which clients ask a shared monitor to run; it runs while any key is held.
class DemandKeys
{
public:
    // Adds or withdraws one client's key; answers whether any key is held afterwards.
    bool set(const std::string &key, bool on)
    {
        if (on)
            m_keys.insert(key);
        else
            m_keys.erase(key);
        return !m_keys.empty();
    }

    const std::set<std::string> &keys() const { return m_keys; }

private:
    std::set<std::string> m_keys;
};

} // namespace tarnwick
