#pragma once

#include <Support/TestEnvironment.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarnwick::test {

// A stand-in `gh` at a candidate path inside the private home: a shell script whose body the
// test gives; each run first records its arguments (NUL-separated, one file per run).
class GitHubFakeTool
{
public:
    static std::filesystem::path fixture(const std::string &name)
    {
        return std::filesystem::path(TARNWICK_FIXTURES_DIR) / "github" / name;
    }

    explicit GitHubFakeTool(const std::string &body)
    {
        std::filesystem::create_directories(path().parent_path());
        std::filesystem::create_directories(runsFolder());
        std::ofstream script(path());
        script << "#!/bin/sh\n"
               << "printf '%s\\0' \"$@\" > \"" << runsFolder().string() << "/run-$$\"\n"
               << body << "\n";
        script.close();
        std::filesystem::permissions(path(), std::filesystem::perms::owner_all);
    }

    // Prints a fixture and exits with a status.
    static GitHubFakeTool printing(const std::string &fixtureName, int status = 0)
    {
        return GitHubFakeTool("cat '" + fixture(fixtureName).string() + "'\nexit " + std::to_string(status));
    }

    static std::filesystem::path path() { return testHome() / ".local/bin/gh"; }
    static std::filesystem::path runsFolder() { return testHome() / "gh-runs"; }

    // The arguments of every run so far, in no particular order.
    std::vector<std::vector<std::string>> runs() const
    {
        std::vector<std::vector<std::string>> all;
        for (const auto &entry : std::filesystem::directory_iterator(runsFolder())) {
            std::ifstream file(entry.path(), std::ios::binary);
            std::vector<std::string> arguments;
            std::string argument;
            while (std::getline(file, argument, '\0'))
                arguments.push_back(argument);
            all.push_back(arguments);
        }
        return all;
    }
};

} // namespace tarnwick::test
