/*
 * Works out the user's folders from the environment on each call and falls back to places below
 * the home folder; it creates nothing.
 */
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tarnwick::XdgPaths {

namespace {

// The XDG rules ignore a variable that is empty or not an absolute path.
std::filesystem::path absoluteVariable(const char *name)
{
    const char *value = std::getenv(name);
    if (!value || value[0] != '/')
        return {};
    return value;
}

std::filesystem::path fromVariable(const char *name, const char *fallbackBelowHome)
{
    auto path = absoluteVariable(name);
    // XDG_CONFIG_HOME=conf is relative and so comes back empty, which makes configHome() give
    // .config below the home folder.
    return path.empty() ? home() / fallbackBelowHome : path;
}

} // namespace

std::filesystem::path home()
{
    if (auto path = absoluteVariable("HOME"); !path.empty())
        return path;
    // Without a usable HOME the password database is asked, by real user ID.
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::filesystem::path dataHome()
{
    return fromVariable("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path configHome()
{
    return fromVariable("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path applicationSupport()
{
    return dataHome();
}

std::filesystem::path defaultsFolder()
{
    return configHome() / "tarnwick";
}

} // namespace tarnwick::XdgPaths
