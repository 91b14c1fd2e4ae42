#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick {

// One entry of the system's user-accounting database (utmp).
struct LoginRecord
{
    int type = 0; // USER_PROCESS (7) for a logged-in user
    std::string line; // the terminal: "tty2", ":0", "pts/1"
    std::string user;
    Date time;

    friend bool operator==(const LoginRecord &, const LoginRecord &) = default;
};

namespace LoginRecords {

// Every record of the database; none when it cannot be read.
std::vector<LoginRecord> read(const std::filesystem::path &database = "/var/run/utmp");

// The short name of the user this process runs as.
std::string currentUserName();

} // namespace LoginRecords

} // namespace tarnwick
