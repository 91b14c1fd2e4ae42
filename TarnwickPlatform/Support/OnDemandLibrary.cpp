#include <TarnwickPlatform/Support/OnDemandLibrary.h>

#include <systemd/sd-journal.h>

#include <dlfcn.h>
#include <syslog.h>

namespace tarnwick {

OnDemandLibrary::OnDemandLibrary(std::string soname)
    : m_soname(std::move(soname))
{
}

bool OnDemandLibrary::isAvailable()
{
    std::call_once(m_opened, [this] {
        // Bound lazily and visible to what it loads later, as a linked library would be.
        m_handle = dlopen(m_soname.c_str(), RTLD_LAZY | RTLD_GLOBAL);
        if (!m_handle)
            sd_journal_print(LOG_WARNING, "%s cannot be loaded: %s", m_soname.c_str(), dlerror());
    });
    return m_handle != nullptr;
}

void *OnDemandLibrary::symbol(const char *name)
{
    if (!isAvailable())
        return nullptr;
    void *found = dlsym(m_handle, name);
    if (!found)
        sd_journal_print(LOG_WARNING, "%s has no %s", m_soname.c_str(), name);
    return found;
}

} // namespace tarnwick
