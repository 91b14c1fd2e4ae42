/*
 * Reads the login accounting database into records of its own and finds the name of the user
 * running the process. The walk uses the C library's one process-wide cursor, so calls to read()
 * must not overlap with each other or with other users of that cursor.
 */
#include <TarnwickPlatform/Power/LoginRecords.h>

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <utmpx.h>

namespace tarnwick::LoginRecords {

namespace {

constexpr double microsecondsPerSecond = 1'000'000.0;

// The fields are fixed-size and end at their first zero byte, if any.
template<std::size_t size> std::string fieldText(const char (&field)[size])
{
    return std::string(field, ::strnlen(field, size));
}

} // namespace

std::vector<LoginRecord> read(const std::filesystem::path &database)
{
    std::vector<LoginRecord> records;
    if (::utmpxname(database.c_str()) != 0)
        return records;
    ::setutxent();
    while (const utmpx *entry = ::getutxent()) {
        // The entry lies in storage that the next getutxent() may overwrite, hence the copies. 10
        // s and 500,000 µs become 10.5.
        records.push_back({ entry->ut_type, fieldText(entry->ut_line), fieldText(entry->ut_user),
            Date { static_cast<double>(entry->ut_tv.tv_sec)
                + static_cast<double>(entry->ut_tv.tv_usec) / microsecondsPerSecond } });
    }
    ::endutxent();
    return records;
}

std::string currentUserName()
{
    passwd entry {};
    passwd *found = nullptr;
    char buffer[4096];
    // The found name points into the local buffer and is copied on return.
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    const char *fromEnvironment = std::getenv("USER");
    return fromEnvironment ? fromEnvironment : "";
}

} // namespace tarnwick::LoginRecords
