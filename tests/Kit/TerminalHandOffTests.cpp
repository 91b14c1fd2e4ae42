/*
 * These tests cover handing a saved shell command to a desktop terminal: the script text, the
 * choice of terminal and the file written for it. The fixture puts a small shell script in a bin
 * folder to pose as the terminal, and open() finds it through the search path in setup. That
 * script writes down its working folder and arguments, which recorded() reads back. It runs as
 * another process in real time, while the removal of the script file follows the virtual clock
 * that advance() moves.
 */
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickKit/Developer/TerminalHandOff.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;

ShellCommand named(std::string name, std::string folder, std::string text)
{
    ShellCommand command;
    command.id = UUID::random();
    command.name = std::move(name);
    command.folder = std::move(folder);
    command.command = std::move(text);
    return command;
}

mode_t modeOf(const fs::path &path)
{
    // Zeroed so that a path that cannot be read gives mode 0 and fails the comparison with 0700.
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The mask drops the file type but keeps the set-id and sticky bits, so a stray one of those
    // fails the comparison too.
    return info.st_mode & 07777;
}

TEST(ShellCommandTerminalScript, Text)
{
    // A single quote cannot stand inside single quotes, so the quoting closes them, adds an
    // escaped quote and opens them again.
    EXPECT_EQ(ShellCommandTerminal::quote("it's"), "'it'\\''s'");
    const auto home = test::testHome().string();
    // The tilde has to become the home path before quoting, because a shell does not expand it
    // inside single quotes.
    EXPECT_EQ(ShellCommandTerminal::script(named("Build", "~", "make")),
              "#!/bin/zsh -il\n# Build, from Tarnwick Marram\ncd -- '" + home + "' || exit 1\nmake\n");
    // A blank name falls back to "Untitled", while blank command text is passed through unchanged.
    EXPECT_EQ(ShellCommandTerminal::script(named("  ", "/srv/it's", " ")),
              "#!/bin/zsh -il\n# Untitled, from Tarnwick Marram\ncd -- '/srv/it'\\''s' || exit 1\n \n");
    // The first line with its newline takes 15 characters, so the slice is the 34 of the comment
    // line. A newline kept in the name would end that comment and leave "lines" to run as a
    // command.
    EXPECT_EQ(ShellCommandTerminal::script(named("Two\nlines", "/", "ls")).substr(15, 34),
              "# Two lines, from Tarnwick Marram\n");
}

TEST(ShellCommandTerminalScript, DefaultTerminalOrder)
{
    const fs::path first = test::testHome() / "first";
    const fs::path second = test::testHome() / "second";
    for (const auto &[folder, name] : { std::pair { first, "xterm" }, std::pair { second, "xdg-terminal-exec" } }) {
        fs::create_directories(folder);
        std::ofstream(folder / name) << "#!/bin/sh\n";
        fs::permissions(folder / name, fs::perms::owner_all);
    }
    const std::string searchPath = first.string() + ":" + second.string();
    // The second folder comes later in the path, yet its xdg-terminal-exec wins over the xterm in
    // the first: the kind of terminal counts before the folder order. It also takes no "-e",
    // unlike xterm below.
    EXPECT_EQ(ShellCommandTerminal::defaultTerminal(searchPath),
              (ShellCommandTerminal::Terminal { (second / "xdg-terminal-exec").string(), {} }));
    EXPECT_EQ(ShellCommandTerminal::defaultTerminal(first.string()),
              (ShellCommandTerminal::Terminal { (first / "xterm").string(), { "-e" } }));
    EXPECT_FALSE(ShellCommandTerminal::defaultTerminal((test::testHome() / "none").string()));
}

// A fake desktop terminal that notes where it started and what it was asked to run.
class ShellCommandTerminalTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        fs::create_directories(bin);
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        // The output goes to a ".part" file that is then renamed, so recorded() cannot see a
        // half-written record. printf repeats its format for each argument, giving one line for
        // the folder and one per argument.
        std::ofstream(bin / "x-terminal-emulator")
            << "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > '" << record.string() << ".part'\nmv '"
            << record.string() << ".part' '" << record.string() << "'\n";
        fs::permissions(bin / "x-terminal-emulator", fs::perms::owner_all);
    }

    std::vector<std::string> recorded()
    {
        // A real clock is needed here, since the fake terminal is a real process. After ten
        // seconds without a record the result is empty and the callers' size checks fail.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::ifstream file(record);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        // Removed so that the next call waits for a new record instead of reading this one again.
        fs::remove(record);
        return lines;
    }

    // bin and runtime must stay above setup and folder, which are initialised from them in
    // declaration order.
    fs::path bin = test::testHome() / "bin";
    fs::path runtime = test::testHome() / "runtime";
    fs::path record = test::testHome() / "terminal-record";
    ShellCommandTerminal::Setup setup { bin.string(), runtime };
    fs::path folder = runtime / "Tarnwick Commands";
};

TEST_F(ShellCommandTerminalTest, HandsAPrivateScriptToTheTerminal)
{
    const auto command = named("List", test::testHome().string(), "ls -la");
    ASSERT_TRUE(ShellCommandTerminal::open(command, setup));
    const auto lines = recorded();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], folder.string());
    EXPECT_EQ(lines[1], "-e");
    // The terminal gets the script relative to its working folder, behind a two-character prefix
    // that is cut off here.
    const fs::path script = folder / lines[2].substr(2);
    EXPECT_EQ(script.extension(), ".command");
    EXPECT_EQ(script.stem().string().size(), 36u);

    std::stringstream text;
    text << std::ifstream(script).rdbuf();
    EXPECT_EQ(text.str(), ShellCommandTerminal::script(command));
    EXPECT_EQ(modeOf(script), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    // With -n zsh only parses the script, so the command in it does not run. Without zsh the skip
    // below ends the test before the removal checks.
    const auto syntax = DevTool::run("/bin/zsh", { "-n", script.string() }, std::nullopt, std::nullopt, 10);
    if (!syntax)
        GTEST_SKIP() << "zsh is not installed at /bin/zsh";
    EXPECT_TRUE(syntax->succeeded()) << syntax->errors;

    // The script is still there one step before the delay and gone exactly when it is reached.
    advance(ShellCommandTerminal::removalDelay - 1);
    EXPECT_TRUE(fs::exists(script));
    advance(1);
    EXPECT_FALSE(fs::exists(script));
}

TEST_F(ShellCommandTerminalTest, EachHandOffHasItsOwnFile)
{
    const auto command = named("Same", "~", "true");
    ASSERT_TRUE(ShellCommandTerminal::open(command, setup));
    const auto first = recorded();
    ASSERT_TRUE(ShellCommandTerminal::open(command, setup));
    const auto second = recorded();
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_NE(first[2], second[2]);
    ShellCommandTerminal::removeAll(setup);
    EXPECT_FALSE(fs::exists(folder));
    // Lets the delay of both hand-offs pass after their folder has already been deleted.
    advance(ShellCommandTerminal::removalDelay);
}

TEST_F(ShellCommandTerminalTest, RefusesWithoutTerminalOrPrivateFolder)
{
    const auto command = named("x", "~", "true");
    auto noTerminal = setup;
    noTerminal.searchPath = (test::testHome() / "empty").string();
    EXPECT_FALSE(ShellCommandTerminal::open(command, noTerminal));

    auto noRuntime = setup;
    noRuntime.runtimeFolder.reset();
    EXPECT_FALSE(ShellCommandTerminal::open(command, noRuntime));

    fs::permissions(runtime, fs::perms::owner_all | fs::perms::others_all, fs::perm_options::replace);
    EXPECT_FALSE(ShellCommandTerminal::open(command, setup));
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);

    // The runtime folder is private again, so the refusal now comes from the group's access to the
    // inner folder, and no script may be left in it.
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all, fs::perm_options::replace);
    EXPECT_FALSE(ShellCommandTerminal::open(command, setup));
    EXPECT_TRUE(fs::is_empty(folder));
}

} // namespace
