/*
 * Runs the reminder store against an evolution-data-server on a private session bus and checks
 * what it reads, saves and reports when the service fails. SetUp writes the task lists, starts the
 * bus, then builds the server and the store on top of it, in that order. Tests then fetch through
 * the store's callback, or save through it and read the service's own file back as plain text, so
 * damage to a neighbouring task shows too. Where the service can't run, the tests skip instead of
 * failing.
 */
#include <Support/PrivateCalendarService.h>
#include <Support/TestEnvironment.h>
#include <TarnwickBarCore/Everyday/BarRemindersEngine.h>
#include <TarnwickPlatform/Calendar/EvolutionDataServer.h>
#include <TarnwickPlatform/Calendar/EvolutionReminderStore.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace tarnwick {
namespace {

// Also the first half of each identifier the tests use: the task with uid milk is "errands:milk".
constexpr const char *listUid = "errands";

// Five tasks, of which a fetch up to startOfTomorrow should give two. Milk (all day on the 15th)
// and bank (the 14th at 17:00 in Paris) are due in time; taxes is completed, piano has no due date
// and passport is due on the 25th, after the end. Changing a date or status here changes the
// counts the tests expect.
constexpr const char *tasks = "BEGIN:VCALENDAR\r\n"
                              "VERSION:2.0\r\n"
                              "PRODID:-//Tarnwick//Fixture//EN\r\n"
                              "BEGIN:VTODO\r\n"
                              "UID:milk\r\n"
                              "DTSTAMP:20270101T000000Z\r\n"
                              "SUMMARY:Buy milk\r\n"
                              "DESCRIPTION:Semi-skimmed\\, two litres\r\n"
                              "DUE;VALUE=DATE:20270115\r\n"
                              "END:VTODO\r\n"
                              "BEGIN:VTODO\r\n"
                              "UID:bank\r\n"
                              "DTSTAMP:20270101T000000Z\r\n"
                              "SUMMARY:Call the bank\r\n"
                              "DUE;TZID=Europe/Paris:20270114T170000\r\n"
                              "END:VTODO\r\n"
                              "BEGIN:VTODO\r\n"
                              "UID:taxes\r\n"
                              "DTSTAMP:20270101T000000Z\r\n"
                              "SUMMARY:File taxes\r\n"
                              "STATUS:COMPLETED\r\n"
                              "COMPLETED:20270110T100000Z\r\n"
                              "DUE;VALUE=DATE:20270110\r\n"
                              "END:VTODO\r\n"
                              "BEGIN:VTODO\r\n"
                              "UID:piano\r\n"
                              "DTSTAMP:20270101T000000Z\r\n"
                              "SUMMARY:Learn the piano\r\n"
                              "END:VTODO\r\n"
                              "BEGIN:VTODO\r\n"
                              "UID:passport\r\n"
                              "DTSTAMP:20270101T000000Z\r\n"
                              "SUMMARY:Renew the passport\r\n"
                              "DUE;VALUE=DATE:20270125\r\n"
                              "END:VTODO\r\n"
                              "END:VCALENDAR\r\n";

// The start of 2027-01-16 in New York.
constexpr Date startOfTomorrow { 1'800'075'600.0 };

// Binary mode keeps the CRLF line ends as they are on disk. A file that can't be opened gives an
// empty string, not an error.
std::string contents(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The file's tasks by uid, each as its lines; the lines outside tasks under "".
std::map<std::string, std::vector<std::string>> tasksOf(const std::string &text)
{
    std::map<std::string, std::vector<std::string>> found;
    std::vector<std::string> current;
    // While this is set, lines gather in current; the uid is known only once its line has gone by,
    // so the task is stored at its END line and not at its BEGIN line.
    bool inTask = false;
    std::string uid;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The service writes CRLF lines and stamps the calendar with a revision of its own.
        if (line.ends_with('\r'))
            line.pop_back();
        // Skipped because the service changes this line by itself, which would make the text
        // outside the tasks differ after each save.
        if (line.rfind("X-EVOLUTION-DATA-REVISION:", 0) == 0)
            continue;
        if (line.rfind("BEGIN:VTODO", 0) == 0) {
            inTask = true;
            current.clear();
            uid.clear();
        }
        if (!inTask) {
            found[""].push_back(line);
            continue;
        }
        current.push_back(line);
        if (line.rfind("UID:", 0) == 0)
            uid = line.substr(4);
        // Checked after the push, so the END line belongs to the task and the next line counts as
        // outside again.
        if (line.rfind("END:VTODO", 0) == 0) {
            found[uid] = current;
            inTask = false;
        }
    }
    return found;
}

// Drops the lines that completing a task may add or change, so that what is left of it can be
// compared before and after. The order of the other lines still matters.
std::vector<std::string> withoutCompletion(std::vector<std::string> lines)
{
    std::erase_if(lines, [](const std::string &line) {
        for (const char *changed : { "STATUS:", "COMPLETED:", "PERCENT-COMPLETE:", "LAST-MODIFIED:" })
            if (line.rfind(changed, 0) == 0)
                return true;
        return false;
    });
    return lines;
}

class EvolutionRemindersTest : public testing::Test
{
protected:
    // A skip here leaves out the test body, but TearDown still runs, with server and store
    // possibly null. The time zone is set before the service and the store exist, because the
    // expected due times are New York ones. The last step asks for a known task, which proves that
    // the service answers before a test relies on it.
    void SetUp() override
    {
        if (const auto reason = test::PrivateCalendarService::missingReason(); !reason.empty())
            GTEST_SKIP() << reason;
        ::setenv("TZ", "America/New_York", 1);
        // Must come before start, so the lists are in place when the service comes up. Being
        // virtual and called from SetUp, not from a constructor, it reaches a derived fixture's
        // override.
        addLists();
        if (!service.start())
            GTEST_SKIP() << "dbus-daemon did not start a private session bus";
        server = EvolutionDataServer::start();
        store = std::make_shared<EvolutionReminderStore>(server);
        if (!store->reminder(std::string(listUid) + ":milk"))
            GTEST_SKIP() << "evolution-data-server did not answer on the private bus";
    }

    virtual void addLists() { service.addTaskList(listUid, "Errands", "#33d17a", tasks); }

    // Lets go of the store before the server it was built on, and of both while the private
    // service still exists.
    void TearDown() override
    {
        store.reset();
        server.reset();
        ::unsetenv("TZ");
    }

    // Turns a failed fetch into an empty list, so use it only where an empty list would fail the
    // test; otherwise call fetchOrFailure.
    ReminderStore::Reminders fetch(Date end) { return fetchOrFailure(end).value_or(ReminderStore::Reminders {}); }

    // The fetch as the store completes it: nothing when the service did not answer.
    std::optional<ReminderStore::Reminders> fetchOrFailure(Date end)
    {
        std::mutex lock;
        std::condition_variable arrived;
        // The outer optional says whether the callback came, the inner one whether the service
        // answered. A timeout and a failed fetch therefore both end as nullopt for the caller.
        std::optional<std::optional<ReminderStore::Reminders>> found;
        store->fetchIncompleteReminders(end, [&](std::optional<ReminderStore::Reminders> reminders) {
            std::lock_guard guard(lock);
            found = std::move(reminders);
            arrived.notify_one();
        });
        // Locked only after the fetch is asked for, so a callback made at once on this thread
        // can't block on the mutex. The predicate also covers a callback that came before the wait
        // began.
        std::unique_lock guard(lock);
        arrived.wait_for(guard, std::chrono::seconds(30), [&] { return found.has_value(); });
        return found.value_or(std::nullopt);
    }

    // The service writes its file when it is idle: wait until the file changes.
    std::string fileAfterChange(const std::string &before)
    {
        // Polls every 20 ms for up to 15 seconds. On a timeout the unchanged text comes back, so
        // callers must compare it with before.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        std::string now = contents(service.taskListFile(listUid));
        while (now == before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            now = contents(service.taskListFile(listUid));
        }
        return now;
    }

    // Declared first and so destroyed last, after the server and the store that talk to it.
    test::PrivateCalendarService service { test::testHome() };
    std::shared_ptr<EvolutionDataServer> server;
    std::shared_ptr<EvolutionReminderStore> store;
};

TEST_F(EvolutionRemindersTest, ReadsTheIncompleteTasksDueBeforeTheEnd)
{
    const auto due = fetch(startOfTomorrow);
    std::map<std::string, EventStoreReminder> byId;
    for (const auto &reminder : due)
        byId[reminder.calendarItemIdentifier] = reminder;
    // Stops the test here if a task is missing, since at() below would throw.
    ASSERT_EQ(byId.size(), 2U);
    const auto &milk = byId.at("errands:milk");
    EXPECT_EQ(milk.title, "Buy milk");
    // An all-day task has no hour at all, which keeps it apart from one due at midnight.
    EXPECT_EQ(milk.dueDateComponents, (ReminderDueComponents { 2027, 1, 15, std::nullopt, 0 }));
    ASSERT_TRUE(milk.calendar.has_value());
    EXPECT_EQ(milk.calendar->title, "Errands");
    ASSERT_TRUE(milk.calendar->color.has_value());
    // The middle byte of the list colour #33d17a: 0xd1 is 209, and 209 / 255 is about 0.82.
    EXPECT_DOUBLE_EQ(milk.calendar->color->green, 0xd1 / 255.0);
    EXPECT_FALSE(milk.completed);
    // Five in the afternoon in Paris is eleven in the morning in New York.
    EXPECT_EQ(byId.at("errands:bank").dueDateComponents,
        (ReminderDueComponents { 2027, 1, 14, 11, 0 }));
}

// Ends the calendar factory under a working store. Up to three fetches may be needed before the
// service is back; the loop stops at the first that answers, and that one must hold both
// reminders.
TEST_F(EvolutionRemindersTest, AFactoryThatEndsMidSessionNeverEmptiesTheLists)
{
    ASSERT_EQ(fetch(startOfTomorrow).size(), 2U);
    ASSERT_TRUE(service.killCalendarFactory());
    // Each fetch gives every reminder or fails; a failure is said, never an empty list.
    bool answeredAgain = false;
    for (int attempt = 0; attempt < 3 && !answeredAgain; ++attempt) {
        const auto due = fetchOrFailure(startOfTomorrow);
        if (!due) {
            EXPECT_EQ(store->serviceState(), CalendarServiceState::notAnswering);
            continue;
        }
        EXPECT_EQ(due->size(), 2U);
        answeredAgain = true;
    }
    EXPECT_TRUE(answeredAgain);
    EXPECT_EQ(store->serviceState(), CalendarServiceState::answering);
}

// Beside the errands, a task list whose backend is not installed and one whose file the service
// cannot parse: each is read apart, and adds nothing.
class EvolutionRemindersBesideBrokenListsTest : public EvolutionRemindersTest
{
protected:
    // Keeps the errands from the base fixture, so the two broken lists stand beside a good one and
    // the expected count stays at two.
    void addLists() override
    {
        EvolutionRemindersTest::addLists();
        service.addSource("exchange-tasks",
            "[Data Source]\nDisplayName=Exchange tasks\nEnabled=true\nParent=\n\n"
            "[Task List]\nBackendName=ews\nColor=#f6d32d\nSelected=true\n");
        service.addTaskList("unparseable", "Unparseable", "#9141ac", "BEGIN:VCALENDAR\nnot a task list\n");
    }
};

TEST_F(EvolutionRemindersBesideBrokenListsTest, TheReadableListsRemindersShow)
{
    const auto due = fetchOrFailure(startOfTomorrow);
    // One list that can't be read must not turn the whole fetch into a failure.
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(due->size(), 2U);
    EXPECT_EQ(store->serviceState(), CalendarServiceState::answering);
}

TEST_F(EvolutionRemindersTest, CompletingAReminderChangesThatTaskAlone)
{
    // Read before the save, as it is both the text to compare with and the sign that the service
    // has written.
    const std::string before = contents(service.taskListFile(listUid));
    auto milk = store->reminder("errands:milk");
    ASSERT_TRUE(milk.has_value());
    milk->completed = true;
    ASSERT_TRUE(store->save(*milk));

    const std::string after = fileAfterChange(before);
    ASSERT_NE(after, before);
    auto tasksBefore = tasksOf(before);
    auto tasksAfter = tasksOf(after);
    // Six keys on each side, five uids and the empty one for the lines outside tasks, so a task
    // added or lost shows here.
    ASSERT_EQ(tasksAfter.size(), tasksBefore.size());
    for (const auto &[uid, lines] : tasksBefore) {
        SCOPED_TRACE(uid);
        if (uid == "milk")
            EXPECT_EQ(withoutCompletion(tasksAfter[uid]), withoutCompletion(lines));
        else
            EXPECT_EQ(tasksAfter[uid], lines);
    }
    const auto &changed = tasksAfter["milk"];
    // Matches at the start of a line only, so "COMPLETED:" isn't satisfied by "STATUS:COMPLETED".
    const auto has = [&](const std::string &prefix) {
        return std::any_of(changed.begin(), changed.end(),
            [&](const std::string &line) { return line.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(has("STATUS:COMPLETED"));
    EXPECT_TRUE(has("PERCENT-COMPLETE:100"));
    EXPECT_TRUE(has("COMPLETED:"));

    const auto due = fetch(startOfTomorrow);
    ASSERT_EQ(due.size(), 1U);
    EXPECT_EQ(due[0].calendarItemIdentifier, "errands:bank");
}

// Three ways to miss: an unknown task in a known list, a known uid in an unknown list, and text
// without the colon that parts list from task.
TEST_F(EvolutionRemindersTest, AReminderTheStoreDoesNotHaveIsNotSaved)
{
    EventStoreReminder stranger;
    stranger.calendarItemIdentifier = "errands:no-such-task";
    stranger.completed = true;
    EXPECT_FALSE(store->save(stranger));
    stranger.calendarItemIdentifier = "no-such-list:milk";
    EXPECT_FALSE(store->save(stranger));
    EXPECT_FALSE(store->reminder("not an identifier").has_value());
}

} // namespace
} // namespace tarnwick
