#include <TarnwickPlatform/Program/CommandLine.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {
namespace {

using Action = CommandLine::Request::Action;

CommandLine::Request interpret(const std::vector<std::string_view> &arguments)
{
    const std::string_view flags[] { "--login-item", CommandLine::focusBarOption };
    return CommandLine::interpret(arguments, flags);
}

// Qt takes its display option with one dash or two, and the last one given wins: the display the
// start is checked against is the one Qt will connect to.
TEST(CommandLine, NamesTheDisplayAsQtTakesIt)
{
    const struct
    {
        std::vector<std::string_view> arguments;
        std::optional<std::string> display;
    } cases[] {
        { {}, std::nullopt },
        { { "--login-item" }, std::nullopt },
        { { "-display", ":5" }, ":5" },
        { { "--display", ":5" }, ":5" },
        { { "--display", ":5", "--login-item", "-display", ":7" }, ":7" },
        { { "-title", "-display", "--login-item" }, std::nullopt },
        { { "-platformtheme", "gtk3", "--display", "host:1.0" }, "host:1.0" },
    };
    for (const auto &c : cases) {
        const auto request = interpret(c.arguments);
        EXPECT_EQ(request.action, Action::start) << testing::PrintToString(c.arguments) << ": " << request.problem;
        EXPECT_EQ(request.display, c.display) << testing::PrintToString(c.arguments);
    }
}

TEST(CommandLine, TellsWhichOfTheProgramsFlagsWereGiven)
{
    const auto both = interpret({ "--focus-bar", "-display", ":5", "--login-item" });
    EXPECT_EQ(both.action, Action::start) << both.problem;
    EXPECT_TRUE(both.gave(CommandLine::focusBarOption));
    EXPECT_TRUE(both.gave("--login-item"));
    const auto none = interpret({ "-display", ":5" });
    EXPECT_FALSE(none.gave(CommandLine::focusBarOption));
    // A misspelling is no flag of the program's: the start is refused.
    EXPECT_EQ(interpret({ "--focus-bars" }).action, Action::refuse);
}

TEST(CommandLine, RefusesADisplayOptionWithoutItsValueInEitherSpelling)
{
    for (const std::string_view option : { "-display", "--display" }) {
        const auto request = interpret({ "--login-item", option });
        EXPECT_EQ(request.action, Action::refuse) << option;
        EXPECT_EQ(request.problem, "option '" + std::string(option) + "' needs a value");
        EXPECT_FALSE(request.display);
    }
}

} // namespace
} // namespace tarnwick
