/*
 * Pins down the plain rules on container records, without an engine or any files: reading states
 * from text, choosing which containers need attention, shortening image names, sorting, showing
 * ports and turning command output into failure messages. Most of it is tables of input and
 * expected result, where neighbouring rows mark both sides of a rule. The texts are exact, down to
 * letter case and typographic characters. A row's input is streamed into many of the checks so
 * that a failure names it.
 */
#include <TarnwickKit/Developer/EngineContainer.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using State = EngineContainer::State;

// Records share one id unless a test gives another, so ids cannot decide a comparison by accident.
EngineContainer container(std::string name, State state, std::string status = "", std::string image = "",
                          std::string id = "0123456789ab")
{
    return { std::move(id), std::move(name), std::move(image), state, std::move(status), {}, std::nullopt };
}

TEST(ContainerRecords, StateFromStatusText)
{
    // The status is matched from its start and by exact case: "up 3 hours" is unknown. Paused is
    // recognised by the note inside an "Up" text, so "Paused" on its own is unknown too.
    const std::vector<std::pair<std::string, State>> cases {
        { "Up 3 hours", State::running },
        { "Up 2 minutes (Paused)", State::paused },
        { "Up 5 seconds (healthy)", State::running },
        { "Restarting (1) 5 seconds ago", State::restarting },
        { "Exited (0) 2 days ago", State::exited },
        { "Created", State::created },
        { "Dead", State::dead },
        { "Removal In Progress", State::removing },
        { "up 3 hours", State::unknown },
        { "Paused", State::unknown },
        { "", State::unknown },
    };
    for (const auto &[status, state] : cases)
        EXPECT_EQ(EngineContainer::stateFromStatus(status), state) << status;
}

TEST(ContainerRecords, StatesAndActionsByTheirRawText)
{
    for (const auto state : { State::running, State::restarting, State::paused, State::created, State::exited,
                              State::dead, State::removing, State::unknown })
        EXPECT_EQ(stateFromString(toString(state)), state);
    EXPECT_EQ(toString(State::removing), "removing");
    // Raw texts are lower case, and a text that fits no state gives no value. That differs from
    // stateFromStatus, which answers State::unknown for an empty text.
    EXPECT_EQ(stateFromString("Running"), std::nullopt);
    EXPECT_EQ(stateFromString(""), std::nullopt);

    struct Texts
    {
        EngineContainerAction action;
        std::string_view raw, title, symbol, progress;
    };
    // The progress texts end in the single character "…", not in three dots.
    const std::vector<Texts> actions {
        { EngineContainerAction::start, "start", "Start", "play.fill", "Starting…" },
        { EngineContainerAction::stop, "stop", "Stop", "stop.fill", "Stopping…" },
        { EngineContainerAction::restart, "restart", "Restart", "arrow.clockwise", "Restarting…" },
    };
    for (const auto &texts : actions) {
        EXPECT_EQ(toString(texts.action), texts.raw);
        EXPECT_EQ(actionFromString(texts.raw), texts.action);
        EXPECT_EQ(title(texts.action), texts.title);
        EXPECT_EQ(symbol(texts.action), texts.symbol);
        EXPECT_EQ(progressText(texts.action), texts.progress);
    }
    // The title is for display and is not accepted as the raw text.
    EXPECT_EQ(actionFromString("Start"), std::nullopt);
}

TEST(ContainerRecords, WhichContainersNeedAttention)
{
    struct Case
    {
        State state;
        std::string status;
        bool active, stopped, attention;
    };
    // Running, restarting and paused are active, created and exited are stopped, and dead,
    // removing and unknown are neither. Restarting and paused need attention whatever the status
    // says; running needs it only with "unhealthy" in any letter case. The "(healthy)" row guards
    // against a search for the shorter word, which "unhealthy" also contains. An exited
    // container's leftover "(unhealthy)" does not count.
    const std::vector<Case> cases {
        { State::running, "Up 1 hour", true, false, false },
        { State::running, "Up 1 hour (healthy)", true, false, false },
        { State::running, "Up 1 hour (unhealthy)", true, false, true },
        { State::running, "Up 1 hour (UnHealthy)", true, false, true },
        { State::restarting, "Restarting (1)", true, false, true },
        { State::paused, "Up 1 hour (Paused)", true, false, true },
        { State::created, "Created", false, true, false },
        { State::exited, "Exited (1) (unhealthy)", false, true, false },
        { State::dead, "Dead", false, false, false },
        { State::removing, "", false, false, false },
        { State::unknown, "(unhealthy)", false, false, false },
    };
    for (const auto &c : cases) {
        const auto record = container("c", c.state, c.status);
        EXPECT_EQ(record.isActive(), c.active) << c.status;
        EXPECT_EQ(record.isStopped(), c.stopped) << c.status;
        EXPECT_EQ(record.needsAttention(), c.attention) << c.status;
    }
}

TEST(ContainerRecords, ShortImages)
{
    // The last non-empty path part is kept, so the colon in "registry.local:5000" is not taken for
    // a tag. "latest" is dropped, and so is a long tag: "2024-01-15-abcd" has 15 characters and
    // goes, "2024-01-15-abc" has 14 and stays. A digest after "@" is cut, while a bare "sha256:"
    // image shows at most 12 digits. "///" has no usable part and comes back whole.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "nginx:latest", "nginx" },
        { "postgres:16.2", "postgres:16.2" },
        { "registry.local:5000/team/api", "api" },
        { "library/ubuntu", "ubuntu" },
        { "ghcr.io/org/app:2024-01-15-abcd", "app" },
        { "ghcr.io/org/app:2024-01-15-abc", "app:2024-01-15-abc" },
        { "redis@sha256:4f3a2b1c", "redis" },
        { "redis:7@sha256:4f3a2b1c", "redis:7" },
        { "sha256:0123456789abcdef0123", "0123456789ab" },
        { "sha256:abc", "abc" },
        { "///", "///" },
        { "a//b:latest", "b" },
        { "", "" },
    };
    for (const auto &[image, expected] : cases)
        EXPECT_EQ(container("c", State::running, "", image).shortImage(), expected) << image;
}

TEST(ContainerRecords, StandingOrder)
{
    // Active containers come first, then created, then exited, then the rest, each group by name.
    // Case is ignored ("alpha" before "Beta") and numbers compare by value ("web2" before
    // "web10"). "db" precedes "api" because created ranks before exited.
    const std::vector<EngineContainer> containers {
        container("api", State::exited),        container("web10", State::running),
        container("zed", State::dead),          container("db", State::created),
        container("web2", State::paused),       container("alpha", State::restarting),
        container("Beta", State::running),      container("dup", State::unknown, "first"),
        container("dup", State::removing, "second"),
    };
    std::vector<std::string> order;
    // The status is added only to tell the two "dup" records apart; with equal names they keep
    // their input order.
    for (const auto &record : EngineContainer::standingOrder(containers))
        order.push_back(record.name + (record.status.empty() ? "" : "/" + record.status));
    EXPECT_EQ(order, (std::vector<std::string> { "alpha", "Beta", "web2", "web10", "db", "api", "dup/first",
                                                 "dup/second", "zed" }));
}

TEST(ContainerRecords, PortTextsAndAddresses)
{
    EXPECT_EQ((ContainerPortMapping { "localhost", 8080 }).text(), "localhost:8080");
    // Five digits appear without a thousands separator.
    EXPECT_EQ((ContainerPortMapping { "localhost", 12345 }).text(), "localhost:12345");
    // Ports 443 and 8443 give https; the other ports tried below give http.
    EXPECT_EQ((ContainerPortMapping { "localhost", 8443 }).url(), "https://localhost:8443");
    EXPECT_EQ((ContainerPortMapping { "192.168.1.5", 443 }).url(), "https://192.168.1.5:443");
    for (const int port : { 80, 3000, 8080 })
        EXPECT_EQ((ContainerPortMapping { "localhost", port }).url(), "http://localhost:" + std::to_string(port));
    // A space cannot stand in a host name, so there is no address rather than a broken one.
    EXPECT_EQ((ContainerPortMapping { "bad host", 80 }).url(), std::nullopt);

    const std::vector<std::pair<std::string, std::string>> hosts {
        { "", "localhost" },        { "0.0.0.0", "localhost" },      { "127.0.0.1", "localhost" },
        { "::", "localhost" },      { "[::1]", "localhost" },        { "fe80::1", "localhost" },
        { "[]", "localhost" },      { "192.168.1.5", "192.168.1.5" }, { "[10.0.0.1]", "10.0.0.1" },
        { "db.local", "db.local" },
    };
    for (const auto &[address, shown] : hosts)
        EXPECT_EQ(ContainerPortMapping::hostText(address), shown) << address;
}

TEST(ContainerRecords, FailureTexts)
{
    // Serves as both texts when the output is blank, so a failure is never shown empty. The
    // apostrophe is the typographic one.
    const std::string noReason = "Docker didn’t say why";
    struct Case
    {
        std::string output;
        EngineContainerFailure expected;
    };
    // The short text is the first non-blank line without its error prefix and with a capital first
    // letter; the full text keeps all non-blank lines, trimmed. Only one prefix goes, so "Error:
    // Error response from daemon: boom" keeps the second. "Cannot stop container abc123:" is
    // dropped as well, but a colon in an ordinary sentence is no reason to cut. Capitals work
    // beyond ASCII ("élan"), and U+2028 separates lines like a newline.
    const std::vector<Case> cases {
        { "Error response from daemon: container is not running\n",
          { "Container is not running", "Error response from daemon: container is not running" } },
        { "\n  \n\t\r\n", { noReason, noReason } },
        { "", { noReason, noReason } },
        { "  Error: x  \n\n\tsecond line\t\n", { "X", "Error: x\nsecond line" } },
        { "error: no such container", { "No such container", "error: no such container" } },
        { "Error: Error response from daemon: boom",
          { "Error response from daemon: boom", "Error: Error response from daemon: boom" } },
        { "Error response from daemon: Cannot stop container abc123: tried to kill container, but did not "
          "receive an exit event",
          { "Tried to kill container, but did not receive an exit event",
            "Error response from daemon: Cannot stop container abc123: tried to kill container, but did not "
            "receive an exit event" } },
        { "Error: something went wrong while starting the thing: oops",
          { "Something went wrong while starting the thing: oops",
            "Error: something went wrong while starting the thing: oops" } },
        { "élan vital lost", { "Élan vital lost", "élan vital lost" } },
        { "first\u2028second", { "First", "first\nsecond" } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(EngineContainerFailure::fromOutput(c.output), c.expected) << c.output;
}

} // namespace
