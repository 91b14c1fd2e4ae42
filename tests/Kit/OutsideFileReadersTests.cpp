/*
 * Runs a table of file readers against a FIFO put where each expects a regular file. A row's first
 * function prepares the surroundings and returns the path, and its second one reads; the loop
 * makes the FIFO between the two, checks that the read comes back, and removes the FIFO. The rows
 * share one test home, so files that one row prepares are still there for the next. Environment
 * variables that would lead a reader elsewhere are cleared by a guard for the length of a read.
 */
#include <TarnwickKit/AIUsage/AIUsageDatabase.h>
#include <TarnwickKit/AIUsage/AIUsageReader.h>
#include <TarnwickKit/AIUsage/ClaudeAccount.h>
#include <TarnwickKit/AIUsage/ClaudeStatusLine.h>
#include <TarnwickKit/AIUsage/CodexSession.h>
#include <TarnwickKit/Developer/ContainerSocketScan.h>
#include <TarnwickKit/Developer/LocalServer.h>
#include <TarnwickKit/Photos/ImageTypes.h>
#include <TarnwickKit/ScreenTime/MacAppCategory.h>
#include <TarnwickPlatform/Desktop/IconTheme.h>

#include "AIUsageFixtureFiles.h"
#include "Support/FifoReads.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace tarnwick {
namespace {

// A variable of the environment cleared for one case and put back after it.
class ClearedVariable
{
public:
    // Keeps the pointer and not the text of the name, so the name must outlive the object; string
    // literals do.
    explicit ClearedVariable(const char *name)
        : m_name(name)
    {
        // Copied before unsetenv(), after which the pointer from getenv() may no longer be valid.
        if (const char *value = std::getenv(name))
            m_value = value;
        ::unsetenv(name);
    }
    ~ClearedVariable()
    {
        // A variable that was not set stays unset, while one set to an empty text is put back as
        // empty.
        if (m_value)
            ::setenv(m_name, m_value->c_str(), 1);
    }
    // A copy would put the variable back a second time, at another moment.
    ClearedVariable(const ClearedVariable &) = delete;
    ClearedVariable &operator=(const ClearedVariable &) = delete;

private:
    const char *m_name;
    std::optional<std::string> m_value;
};

// Makes the bridge look connected: a script its owner may run, and settings that name it as the
// status line command. The path goes into the JSON unescaped, so it must hold no quotes or
// backslashes.
void connectClaudeBridge()
{
    test::writeFile(AIUsageStatusLine::scriptURL(), "#!/bin/sh\n");
    std::filesystem::permissions(AIUsageStatusLine::scriptURL(), std::filesystem::perms::owner_all);
    test::writeFile(AIUsageStatusLine::settingsURL(),
        R"({"statusLine": {"command": ")" + AIUsageStatusLine::scriptURL().string() + "\"}}");
}

// Asks for the limits of all tools and drops the answer, since what counts here is that the call
// returns.
void readAllLimits()
{
    AIUsageReader reader;
    (void)reader.readLimits({ AIUsageTools::allCases.begin(), AIUsageTools::allCases.end() }, std::nullopt);
}

// Each reader of a file that another program writes, or that the user may put anything in,
// meets a FIFO with no writer in the file's place: it must come back at once with nothing read,
// where a plain open would wait for a writer forever.
TEST(OutsideFileReaders, AFifoInTheFilesPlaceReturnsAtOnce)
{
    const auto home = test::testHome();
    struct Case
    {
        const char *name;
        std::function<std::filesystem::path()> prepare; // makes what the reader needs; the FIFO's path
        std::function<void()> read;
    };
    const Case cases[] = {
        { "the AI usage bridge's limits file",
            [] {
                // The settings and the script have to be in place for the reader to have a reason
                // to open the limits file.
                connectClaudeBridge();
                return AIUsageStatusLine::limitsURL();
            },
            readAllLimits },
        { "Claude Code's settings",
            [&home] {
                std::filesystem::create_directories(home / ".claude");
                // The row before left a regular settings file at this path, which has to make way
                // for the FIFO.
                std::filesystem::remove(AIUsageStatusLine::settingsURL());
                return AIUsageStatusLine::settingsURL();
            },
            readAllLimits },
        { "Claude Code's account file", [] { return AIUsageClaudeConfig::accountFile(); },
            [] { EXPECT_EQ(AIUsageClaudeConfig::read(), std::nullopt); } },
        { "the newest Codex session log",
            [] { return AIUsageCodexLog::sessionsFolder() / "2025" / "03" / "04" / "rollout-a.jsonl"; },
            [] { AIUsageCodexLog().scanNewestLog(std::nullopt); } },
        { "an AI tool's usage database", [&home] { return home / "usage.db"; },
            [&home] { EXPECT_FALSE(AIUsageDatabase::open((home / "usage.db").string())); } },
        { "a desktop entry's categories", [&home] { return home / "entry.desktop"; },
            [&home] { EXPECT_EQ(MacAppCategories::categoryType(home / "entry.desktop"), std::nullopt); } },
        { "a desktop entry's icon", [&home] { return home / "icon.desktop"; },
            [&home] { EXPECT_EQ(IconTheme::desktopEntryIcon(home / "icon.desktop"), std::nullopt); } },
        { "the MIME database's globs", [&home] { return home / "mime" / "globs2"; },
            [&home] { ImageTypes types({ home / "mime" }); } },
        { "a project's package.json", [&home] { return home / "project" / "package.json"; },
            [&home] {
                // With nothing read from package.json, the folder's own name serves as the project
                // name.
                EXPECT_EQ(LocalServerInspector::projectName((home / "project").string()), "project");
            } },
        { "the container CLI's configuration", [&home] { return home / ".docker" / "config.json"; },
            [] {
                // Either variable could lead the lookup away from the configuration in the test
                // home, where the FIFO is. With nothing read there, the default socket path is the
                // answer.
                const ClearedVariable host("DOCKER_HOST");
                const ClearedVariable config("DOCKER_CONFIG");
                EXPECT_EQ(ContainerSocket::path(), std::string(ContainerSocket::defaultSocketPath));
            } },
    };
    for (const auto &[name, prepare, read] : cases) {
        // Names the row in failures, also in those from expectations inside `read`.
        SCOPED_TRACE(name);
        const auto fifo = prepare();
        // Recorded as a failure of this row alone; the rows after it still run.
        if (!test::makeFifo(fifo)) {
            ADD_FAILURE() << "no FIFO could be made at " << fifo;
            continue;
        }
        EXPECT_TRUE(test::returnsWithFifo(fifo, read)) << "the reader waited on the FIFO";
        // Two rows call readAllLimits, so a FIFO left behind by the first would also be met by the
        // second.
        std::filesystem::remove(fifo);
    }
}

} // namespace
} // namespace tarnwick
