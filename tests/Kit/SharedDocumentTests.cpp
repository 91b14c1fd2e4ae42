/*
 * Runs SharedDocument<Tally>, a value kept in one JSON file with a revision number, through first
 * writes, imports, damage, refused writes, busy locks, links and endings. The tests often write
 * the file directly, as another app would, then call update() or reload() or destroy the document,
 * and compare the file's bytes, the value in memory and the reports in KeptFiles. Announcements
 * and retry timers arrive only when the test runs the loop, so checks on them follow
 * runUntilIdle() or advance(). Waiting for a lock happens on a real thread, which is why those
 * tests poll with runUntil(). KeptFiles::take() empties the list of reports, so it is also called
 * just before a step whose reports are counted.
 */
#include "SharedDocumentTestSupport.h"

#include <Support/FileFailures.h>
#include <Support/TestEnvironment.h>

#include <TarnwickPlatform/Files/XdgPaths.h>

#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace tarnwick;
using test::Tally;
namespace fs = std::filesystem;

namespace {

using Document = SharedDocument<Tally>;

// Builds the exact bytes the store writes, so a file can be compared as text: envelope(2, 9) is
// {"revision":2,"value":{"count":9,"label":"","ratio":0.0}}. The label goes in unescaped, so it
// must hold no quote or backslash, and a value with another ratio never matches.
std::string envelope(std::int64_t revision, std::int64_t count, std::string_view label = "")
{
    return R"({"revision":)" + std::to_string(revision) + R"(,"value":{"count":)"
        + std::to_string(count) + R"(,"label":")" + std::string(label) + R"(","ratio":0.0}})";
}

// Finds siblings of the document by the prefix "tally.json.<label>-", whatever follows it. The
// folder must exist, or the iterator throws, and the order is unspecified, so callers that compare
// several files sort their contents first.
std::vector<fs::path> besideTally(const fs::path &folder, std::string_view label)
{
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("tally.json." + std::string(label) + "-"))
            files.push_back(entry.path());
    }
    return files;
}

std::vector<fs::path> movedAside(const fs::path &folder)
{
    return besideTally(folder, "broken");
}

// Follows links, so for a linked document this is the target's mode. The mask drops the file type,
// which lets the result be compared with a plain octal mode.
int permissions(const fs::path &path)
{
    struct stat status
    {
    };
    ::stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

class SharedDocumentTest : public test::SharedStoreTest
{
protected:
    // Counts this process's change notifications by object.
    std::vector<std::optional<std::string>> posted;
    // Declared after the list it fills, so it is destroyed first and cannot append to a list that
    // is gone. The centre is a member of the base class and therefore already exists here.
    Subscription postWatch = centre->observe(SharedDocuments::changedNotification,
        [this](const std::optional<std::string> &object) { posted.push_back(object); });

    static void increment(Tally &tally) { ++tally.count; }

    // Spells the default location out instead of asking the store, so the tests notice if it
    // moves. It creates nothing and knows no namespace or root override.
    fs::path folder() const { return XdgPaths::applicationSupport() / "Tarnwick" / "Shared"; }
};

TEST_F(SharedDocumentTest, WithoutAFileTheFallbackStandsAndNothingIsCreated)
{
    Document document(Tally::documentName, Tally { 7, "fallback", 0 });
    EXPECT_EQ(document.revision(), 0);
    EXPECT_EQ(document.value(), (Tally { 7, "fallback", 0 }));
    EXPECT_EQ(document.url(), folder() / "tally.json");
    EXPECT_EQ(document.lockURL(), folder() / ".tally.lock");
    EXPECT_FALSE(fs::exists(document.url()));
    EXPECT_FALSE(fs::exists(document.lockURL()));
    // Constructing the document is enough to create both folder levels, open to the owner alone,
    // while the document and its lock file wait for the first update.
    EXPECT_EQ(permissions(folder()), 0700);
    EXPECT_EQ(permissions(folder().parent_path()), 0700);
}

TEST_F(SharedDocumentTest, TheFirstUpdateWritesRevisionOneAndAnnouncesItEvenWhenNothingChanged)
{
    Document document(Tally::documentName, Tally {});
    int changes = 0;
    document.setOnChange([&](const Tally &, const Tally &) { ++changes; });

    // With no file stored, even an update that changes nothing is written, which takes the
    // revision from 0 to 1. Once a file exists the same call returns unchanged.
    EXPECT_EQ(document.update([](Tally &) {}), SharedDocumentWrite::written);
    EXPECT_EQ(document.revision(), 1);
    EXPECT_EQ(
        fileText(document.url()), R"({"revision":1,"value":{"count":0,"label":"","ratio":0.0}})");
    EXPECT_EQ(permissions(document.url()), 0600);
    EXPECT_EQ(permissions(document.lockURL()), 0600);
    // The change handler compares values, not revisions: the first write left the value equal to
    // the fallback, so it stays silent.
    EXPECT_EQ(changes, 0);
    // The announcement travels through the main queue, so nothing is in the list until the loop
    // has run.
    loop.runUntilIdle();
    EXPECT_EQ(posted, (std::vector<std::optional<std::string>> { "tally" }));
}

TEST_F(SharedDocumentTest, AStoredFileIsAdoptedWithoutImporting)
{
    AtomicFile::write(folder() / "tally.json", envelope(5, 42));
    // The importer is consulted only when no file is found, so being called at all is the failure
    // here.
    Document document(Tally::documentName, Tally {}, []() -> std::optional<Tally> {
        ADD_FAILURE() << "imported although a file exists";
        return std::nullopt;
    });
    EXPECT_EQ(document.revision(), 5);
    EXPECT_EQ(document.value().count, 42);
}

TEST_F(SharedDocumentTest, AnImportIsWrittenAtOnceWithoutAnnouncement)
{
    struct Case
    {
        std::optional<Tally> imported;
        std::int64_t revision;
    };
    // An imported value equal to the fallback is still written as revision 1, which keeps the
    // import from being asked for again. An importer with nothing to offer leaves revision 0 and
    // no file.
    const Case cases[] = { { Tally { 3, "old", 0 }, 1 }, { Tally {}, 1 }, { std::nullopt, 0 } };
    for (const auto &[imported, revision] : cases) {
        fs::remove_all(folder());
        int calls = 0;
        Document document(Tally::documentName, Tally {}, [&, imported = imported] {
            ++calls;
            return imported;
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(document.revision(), revision);
        EXPECT_EQ(fs::exists(document.url()), imported.has_value());
        EXPECT_EQ(document.value(), imported.value_or(Tally {}));
    }
    // Run once after the three cases, so an announcement from any of them would show up in the
    // list.
    loop.runUntilIdle();
    EXPECT_TRUE(posted.empty());
}

TEST_F(SharedDocumentTest, AnUnchangedUpdateWritesNothingButAdoptsTheFile)
{
    Document document(Tally::documentName, Tally {});
    // Gives the document revision 1 and count 1. Its announcement is then drained and cleared, so
    // that the later check sees only what the unchanged update posts.
    document.update(increment);
    loop.runUntilIdle();
    posted.clear();
    // Another app writes while this document has not reloaded yet.
    AtomicFile::write(document.url(), envelope(2, 9));
    std::vector<std::pair<Tally, Tally>> changes;
    document.setOnChange(
        [&](const Tally &old, const Tally &now) { changes.emplace_back(old, now); });

    // The update reads the file first and applies the change to what it finds. Doing nothing to
    // count 9 leaves count 9, so there is nothing to write, yet revision 2 and its value are taken
    // over.
    EXPECT_EQ(document.update([](Tally &) {}), SharedDocumentWrite::unchanged);
    EXPECT_EQ(document.revision(), 2);
    EXPECT_EQ(document.value().count, 9);
    EXPECT_EQ(fileText(document.url()), envelope(2, 9));
    // Taking over the other app's value counts as one change, reported from the old value in
    // memory, 1, to the new one, 9.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].first.count, 1);
    EXPECT_EQ(changes[0].second.count, 9);
    loop.runUntilIdle();
    EXPECT_TRUE(posted.empty());
}

TEST_F(SharedDocumentTest, EachUpdateAppliesToWhatTheFileHolds)
{
    Document first(Tally::documentName, Tally {});
    Document second(Tally::documentName, Tally {});
    // The two documents take turns on one file: the first writes 1, the second reads 1 and writes
    // 2, the first reads 2 and writes 3. The second still shows 2 at the end because the loop has
    // not run to deliver the news.
    first.update(increment);
    second.update(increment);
    first.update(increment);
    EXPECT_EQ(first.value().count, 3);
    EXPECT_EQ(first.revision(), 3);
    EXPECT_EQ(second.value().count, 2);
}

TEST_F(SharedDocumentTest, AnnouncementsReloadOnlyDocumentsOfTheSameName)
{
    Document writer(Tally::documentName, Tally {});
    Document reader(Tally::documentName, Tally {});
    Document other("other", Tally {});
    std::vector<std::int64_t> readerChanges;
    int writerChanges = 0;
    reader.setOnChange(
        [&](const Tally &, const Tally &now) { readerChanges.push_back(now.count); });
    writer.setOnChange([&](const Tally &, const Tally &) { ++writerChanges; });

    writer.update(increment);
    // The writer's own handler runs inside update(), while the reader learns of the change only
    // from the loop.
    EXPECT_EQ(writerChanges, 1);
    EXPECT_EQ(reader.value().count, 0);
    loop.runUntilIdle();
    EXPECT_EQ(reader.value().count, 1);
    EXPECT_EQ(reader.revision(), 1);
    EXPECT_EQ(readerChanges, (std::vector<std::int64_t> { 1 }));
    // The announcement reaches the writer as well, but the file's revision is the one it already
    // holds, so its handler does not run again.
    EXPECT_EQ(writerChanges, 1);
    EXPECT_EQ(other.revision(), 0);
}

TEST_F(SharedDocumentTest, NotificationsForOtherObjectsOrTheSameRevisionChangeNothing)
{
    Document document(Tally::documentName, Tally {});
    document.update(increment);
    loop.runUntilIdle();
    int changes = 0;
    document.setOnChange([&](const Tally &, const Tally &) { ++changes; });
    // Same revision, other value: only a new revision is adopted.
    AtomicFile::write(document.url(), envelope(1, 50));
    // The first three objects do not name this document. The last one does and makes it look, but
    // the file still says revision 1, so count 50 is not taken over.
    for (const auto *object : { "other", "", "N/tally", "tally" })
        centre->post(SharedDocuments::changedNotification, object);
    loop.runUntilIdle();
    EXPECT_EQ(document.value().count, 1);
    EXPECT_EQ(changes, 0);

    AtomicFile::write(document.url(), envelope(2, 50));
    // A newer revision is waiting in the file now, yet an announcement for another name must not
    // make this document load it.
    centre->post(SharedDocuments::changedNotification, "other");
    loop.runUntilIdle();
    EXPECT_EQ(document.value().count, 1);
    centre->post(SharedDocuments::changedNotification, "tally");
    loop.runUntilIdle();
    EXPECT_EQ(document.value().count, 50);
    EXPECT_EQ(changes, 1);
}

TEST_F(SharedDocumentTest, ReloadAdoptsALowerRevision)
{
    Document document(Tally::documentName, Tally {});
    document.update(increment);
    document.update(increment);
    // The document holds revision 2 when the file goes back to 1. Any revision other than the held
    // one is adopted, not just a higher one, so a restored older file is followed.
    AtomicFile::write(document.url(), envelope(1, 7));
    document.reload();
    EXPECT_EQ(document.revision(), 1);
    EXPECT_EQ(document.value().count, 7);
}

TEST_F(SharedDocumentTest, ADestroyedDocumentIgnoresLateNotifications)
{
    auto document = std::make_unique<Document>(Tally::documentName, Tally {});
    document->update(increment);
    // Destroyed while its announcement is still queued. The fixture's own observer receives it,
    // and the document's must be gone by then.
    document.reset();
    loop.runUntilIdle();
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(SharedDocumentTest, AnUnreadableFileIsMovedAsideAndTheNextWriteStartsAfresh)
{
    // Besides text that is not JSON, these cover a missing, textual or fractional revision, a
    // missing or null value, a value without the count that Tally::fromJSON requires, and an array
    // where an object is needed.
    const char *broken[] = {
        "not json",
        "",
        R"({"value":{"count":1}})",
        R"({"revision":3})",
        R"({"revision":"3","value":{"count":1}})",
        R"({"revision":3.5,"value":{"count":1}})",
        R"({"revision":3,"value":{"label":"no count"}})",
        R"({"revision":3,"value":null})",
        R"([3,{"count":1}])",
    };
    for (const auto *content : broken) {
        SCOPED_TRACE(content);
        fs::remove_all(folder());
        AtomicFile::write(folder() / "tally.json", content);
        Document document(Tally::documentName, Tally { 4, "", 0 });
        // The damaged file is moved aside during construction, before any update, and the document
        // falls back to revision 0.
        EXPECT_EQ(document.revision(), 0);
        EXPECT_FALSE(fs::exists(document.url()));
        const auto aside = movedAside(folder());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fileText(aside[0]), content);

        // Nothing usable was ever read, so the change applies to the fallback: 4 becomes 5,
        // written as revision 1.
        document.update(increment);
        EXPECT_EQ(document.revision(), 1);
        EXPECT_EQ(document.value().count, 5);
    }
}

TEST_F(SharedDocumentTest, AValueHeldWhenItsFileWasDamagedOrRemovedIsWrittenBackOnce)
{
    // Who finds the file damaged or gone first: a reload of this document, another document of
    // the same name (as another app would), the update's own read, or the document's end.
    enum class Finder { reload, otherDocument, update, end };
    for (const auto removed : { false, true }) {
        for (const auto finder : { Finder::reload, Finder::otherDocument, Finder::update, Finder::end }) {
            SCOPED_TRACE(std::to_string(static_cast<int>(finder)) + (removed ? " removed" : " damaged"));
            fs::remove_all(folder());
            KeptFiles::take();
            // Held in an optional so that the last finder can destroy the document at a chosen
            // moment. The update that follows makes the file revision 1 with count 3.
            std::optional<Document> document(std::in_place, Tally::documentName, Tally {});
            const auto url = document->url();
            document->update([](Tally &tally) { tally = { 3, "kept", 0 }; });
            loop.runUntilIdle();
            if (removed)
                fs::remove(url);
            else
                ::truncate(url.c_str(), 0);
            if (finder == Finder::reload)
                document->reload();
            if (finder == Finder::otherDocument) {
                // This short-lived document finds the problem first but has never held the value,
                // so it has nothing to put back. Only the first document can restore it, on its
                // own reload.
                Document(Tally::documentName, Tally {}).reload();
                // The announcement that made the other document look comes here too.
                document->reload();
            }
            if (finder == Finder::update) {
                EXPECT_EQ(document->update(increment), SharedDocumentWrite::written);
            }
            if (finder == Finder::end)
                document.reset();
            // Writing back takes the held revision 1 on to 2. When the update is the finder, its
            // increment is applied to the held 3 and lands in that same write, so the count is 4
            // and the revision still only 2.
            const std::int64_t count = finder == Finder::update ? 4 : 3;
            EXPECT_EQ(fileText(url), envelope(2, count, "kept"));
            if (document) {
                EXPECT_EQ(document->value(), (Tally { count, "kept", 0 }));
                EXPECT_TRUE(document->isStored());
            }
            EXPECT_EQ(movedAside(folder()).size(), removed ? 0u : 1u);
            std::vector<KeptFiles::Kept::Outcome> outcomes;
            for (const auto &kept : KeptFiles::take())
                outcomes.push_back(kept.outcome);
            // A damaged file gives two reports in this order, moved aside and then restored. A
            // removed file leaves nothing to move aside, so only the restoring is reported.
            auto expected = std::vector { KeptFiles::Kept::Outcome::restored };
            if (!removed)
                expected.insert(expected.begin(), KeptFiles::Kept::Outcome::startedAfresh);
            EXPECT_EQ(outcomes, expected);
        }
    }
}

// Another app may count from 0: a file at revision 0 is read, followed and kept like any other.
TEST_F(SharedDocumentTest, AFileAtRevisionZeroIsTheUsersLikeAnyOther)
{
    const auto url = folder() / "tally.json";
    {
        // A document without a file also stands at revision 0, so comparing revisions alone would
        // miss this file. The reload must adopt it although the number does not change.
        Document document(Tally::documentName, Tally {});
        AtomicFile::write(url, envelope(0, 7, "another app's"));
        document.reload();
        EXPECT_EQ(document.value(), (Tally { 7, "another app's", 0 }));
    }
    for (const auto removed : { false, true }) {
        SCOPED_TRACE(removed ? "removed" : "damaged");
        fs::remove_all(folder());
        AtomicFile::write(url, envelope(0, 3, "kept"));
        std::optional<Document> document(std::in_place, Tally::documentName, Tally {});
        if (removed)
            fs::remove(url);
        else
            ::truncate(url.c_str(), 0);
        // Ending is what notices the loss here. The value read at revision 0 counts as worth
        // keeping and goes back as revision 1.
        document.reset();
        EXPECT_EQ(fileText(url), envelope(1, 3, "kept"));
    }
}

TEST_F(SharedDocumentTest, AWriteThatWouldDropWhatWasReadFirstKeepsTheFileBesideItOnce)
{
    struct Case
    {
        const char *content;
        bool drops;
    };
    // A copy is due when rewriting would lose something: a label or ratio of the wrong type, or a
    // field unknown to Tally or to the envelope. Missing fields, a null label and numbers written
    // another way, such as 1.0 for 1, lose nothing.
    const Case cases[] = {
        { R"({"revision":2,"value":{"count":1,"label":7,"ratio":0.0}})", true },
        { R"({"revision":2,"value":{"count":1,"label":"","ratio":0.0,"colour":"red"}})", true },
        { R"({"revision":2,"value":{"count":1,"label":"","ratio":0.0},"sync":true})", true },
        { R"({"revision":2,"value":{"count":1,"label":"","ratio":"half"}})", true },
        { R"({"revision":2,"value":{"count":1}})", false },
        { R"({"revision":2,"value":{"count":1.0,"label":null,"ratio":0}})", false },
        { R"({"revision":2,"value":{"count":1,"label":"","ratio":0.0}})", false },
    };
    for (const auto &[content, drops] : cases) {
        SCOPED_TRACE(content);
        fs::remove_all(folder());
        KeptFiles::take();
        AtomicFile::write(folder() / "tally.json", content);
        Document document(Tally::documentName, Tally {});
        EXPECT_TRUE(besideTally(folder(), "before-rewrite").empty())
            << "reading alone keeps nothing";

        EXPECT_EQ(document.update(increment), SharedDocumentWrite::written);
        // By now the file holds the document's own output, which loses nothing when rewritten, so
        // this second update must not add another copy.
        document.update(increment);
        const auto kept = besideTally(folder(), "before-rewrite");
        ASSERT_EQ(kept.size(), drops ? 1u : 0u);
        if (drops) {
            EXPECT_EQ(fileText(kept[0]), content);
            EXPECT_EQ(permissions(kept[0]), 0600);
            const auto said = KeptFiles::take();
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(said[0].where, kept[0]);
            EXPECT_EQ(said[0].outcome, KeptFiles::Kept::Outcome::copyKept);
        }
        EXPECT_EQ(document.value().count, 3);
    }
}

// A file the program may not read, one that is not a regular file and one over the limit are
// left as they are: never moved, never replaced by an import or an update, and said once.
TEST_F(SharedDocumentTest, AFileThatCannotBeReadIsLeftAloneAndNothingIsWrittenOverIt)
{
    // The label alone is as long as the largest file allowed, so the JSON around it takes the file
    // over the limit.
    const std::string large = R"({"revision":4,"value":{"count":1,"label":")"
        + std::string(Tally::largestFile, 'a') + R"("}})";
    enum class Kind { fifo, folder, tooLarge };
    for (const auto kind : { Kind::fifo, Kind::folder, Kind::tooLarge }) {
        SCOPED_TRACE(static_cast<int>(kind));
        fs::remove_all(folder());
        KeptFiles::take();
        // Called for its side effect of creating the folder, which mkfifo and create_directory
        // below need.
        SharedDocuments::folderURL();
        const auto url = folder() / "tally.json";
        // A plain blocking open of a fifo waits until someone opens the other end, so a document
        // that read it that way would hang this test.
        if (kind == Kind::fifo) {
            ASSERT_EQ(::mkfifo(url.c_str(), 0600), 0);
        }
        if (kind == Kind::folder)
            fs::create_directory(url);
        if (kind == Kind::tooLarge)
            AtomicFile::write(url, large);
        bool imported = false;
        Document document(Tally::documentName, Tally {}, [&] {
            imported = true;
            return std::optional(Tally { 9, "imported", 0 });
        });
        // A file that cannot be read still counts as a file. Importing over it would replace what
        // the user has.
        EXPECT_FALSE(imported);
        EXPECT_EQ(document.update(increment), SharedDocumentWrite::unreadable);
        document.reload();
        EXPECT_EQ(document.update(increment), SharedDocumentWrite::unreadable);
        // Both refused updates were applied in memory to the fallback, 0 to 1 to 2, and the reload
        // between them did not discard the first.
        EXPECT_EQ(document.value().count, 2) << "the changes stay held";
        EXPECT_EQ(document.notSaved(),
            kind == Kind::tooLarge ? AtomicFile::Failure::tooLarge : AtomicFile::Failure::notAFile);
        EXPECT_TRUE(movedAside(folder()).empty());
        if (kind == Kind::fifo) {
            EXPECT_TRUE(fs::is_fifo(url));
        }
        if (kind == Kind::tooLarge) {
            EXPECT_EQ(fileText(url), large);
        }
        const auto said = KeptFiles::take();
        // The file was looked at during construction, twice for updates and once for the reload,
        // yet only one report may come of it.
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].outcome,
            kind == Kind::tooLarge ? KeptFiles::Kept::Outcome::leftTooLarge
                                   : KeptFiles::Kept::Outcome::leftUnreadable);
        EXPECT_EQ(said[0].where, url);
    }
}

// Root reads and writes everything: the check runs in a child as an unprivileged user, to whom
// the folder is handed, so file modes bind as they do for the user.
TEST_F(SharedDocumentTest, AFileThatMayNotBeReadOrAFolderThatMayNotBeWrittenKeepsTheChange)
{
    enum class Case { unreadableFile, readOnlyFolder };
    for (const auto which : { Case::unreadableFile, Case::readOnlyFolder }) {
        SCOPED_TRACE(static_cast<int>(which));
        fs::remove_all(folder());
        fs::path url;
        fs::path lockURL;
        {
            Document writer(Tally::documentName, Tally {});
            writer.update([](Tally &tally) { tally = { 5, "note one", 0 }; });
            url = writer.url();
            lockURL = writer.lockURL();
        }
        // The writer's file watch, a thread, ends on the loop's next turn: gone before the fork, it
        // cannot leave the child a lock held for good.
        loop.runUntilIdle();
        const auto before = fileText(url);
        // An exit status of its own, apart from 0 and 1, so the parent can tell a child that could
        // not change user from one whose check failed.
        constexpr int cannotDrop = 2;
        constexpr uid_t nobody = 65534;
        const bool asRoot = ::geteuid() == 0;
        if (asRoot) {
            // Lets the other user pass through the folders from the document's up to and including
            // the test home. Without the execute bit on each of them the child could not reach the
            // file, and would fail for the wrong reason.
            for (auto path = folder(); path != test::testHome().parent_path(); path = path.parent_path())
                fs::permissions(path, fs::perms::others_exec, fs::perm_options::add);
            ASSERT_EQ(::chown(folder().c_str(), nobody, nobody), 0);
            // The child must be able to open the existing lock file, so that the update is refused
            // for the document or its folder and not for the lock.
            ASSERT_EQ(::chown(lockURL.c_str(), nobody, nobody), 0);
            if (which == Case::readOnlyFolder) {
                ASSERT_EQ(::chown(url.c_str(), nobody, nobody), 0);
            }
        }
        fs::permissions(url, which == Case::unreadableFile ? fs::perms::none : fs::perms::owner_read | fs::perms::owner_write);
        // The file itself stays readable and writable. What the child lacks is the right to create
        // entries in the folder, so reading succeeds and the write fails.
        if (which == Case::readOnlyFolder) {
            fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
                    | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        }
        const pid_t child = ::fork();
        if (child == 0) {
            // The group goes first: after setuid the process no longer has the right to change its
            // group.
            if (asRoot && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
                ::_exit(cannotDrop);
            Document document(Tally::documentName, Tally {});
            const auto written = document.update(increment);
            // An unreadable file leaves the child with its fallback, so the increment gives 1.
            // With a read-only folder it did read the 5, so the held value is 6.
            const bool held = which == Case::unreadableFile
                ? written == SharedDocumentWrite::unreadable && document.value().count == 1
                : written == SharedDocumentWrite::writeFailed && document.value().count == 6;
            ::_exit(held && document.notSaved() == AtomicFile::Failure::noPermission ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Put back before any skip or check, as the parent must read the file again and a later
        // round removes the folder.
        fs::permissions(folder(), fs::perms::owner_all);
        fs::permissions(url, fs::perms::owner_read | fs::perms::owner_write);
        if (WIFEXITED(status) && WEXITSTATUS(status) == cannotDrop)
            GTEST_SKIP() << "cannot switch to an unprivileged user here";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(fileText(url), before) << "the user's file is never written over";
        EXPECT_TRUE(movedAside(folder()).empty());
    }
}

// A full disk, as the file-size limit makes one: the change stays held and shown, the user is
// told why, and it is written on the next try once there is room, without another change.
TEST_F(SharedDocumentTest, AChangeTheDiskRefusedIsHeldShownAndWrittenOnceThereIsRoom)
{
    Document document(Tally::documentName, Tally {});
    document.update([](Tally &tally) { tally.label = "x"; });
    loop.runUntilIdle();
    const auto before = fileText(document.url());
    std::vector<Document::NotSaved> states;
    auto watch = document.subscribeToNotSaved([&](const auto &state) { states.push_back(state); });

    struct rlimit limit
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Going over the file-size limit raises this signal, which ends the process by default.
    // Ignored, it lets the write return an error instead.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, so it can be raised again without special rights.
    struct rlimit full = limit;
    // The new label is 16 characters where the old one had 1, which makes the file 15 bytes
    // longer. Room for 8 more refuses it, while the old file still fits.
    full.rlim_cur = before.size() + 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    const auto first = document.update([](Tally &tally) { tally.label = "typed while full"; });
    const auto second = document.update(increment);
    // Fires the first retry while the limit still holds, so that one fails too and the change has
    // to survive it.
    loop.advance(Document::firstRetry);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, previous);

    // The results are checked only after the limit is lifted, because it applies to any file this
    // process writes.
    EXPECT_EQ(first, SharedDocumentWrite::writeFailed);
    EXPECT_EQ(second, SharedDocumentWrite::writeFailed);
    EXPECT_EQ(document.value(), (Tally { 1, "typed while full", 0 }));
    EXPECT_EQ(fileText(document.url()), before);
    EXPECT_EQ(document.notSaved(), AtomicFile::Failure::diskFull);

    // The wait between tries grows after a failure, so the second try is given twice the first
    // interval. No update is called here: the timer alone writes both held changes, as one
    // revision.
    loop.advance(2 * Document::firstRetry);
    EXPECT_EQ(fileText(document.url()), envelope(2, 1, "typed while full"));
    EXPECT_FALSE(document.notSaved());
    // Two refused updates and a failed retry are one state, reported once, followed by its end.
    // Subscribing does not report the empty state it starts from.
    EXPECT_EQ(states, (std::vector<Document::NotSaved> { AtomicFile::Failure::diskFull, std::nullopt }));
}

TEST_F(SharedDocumentTest, AFolderRemovedUnderTheDocumentIsMadeAgainAndTheChangeSaved)
{
    Document document(Tally::documentName, Tally {});
    document.update(increment);
    // This takes the lock file along with the document, so the update has to recreate the folder
    // and both files. The value held in memory carries on, from revision 1 to 2.
    fs::remove_all(folder());
    EXPECT_EQ(document.update(increment), SharedDocumentWrite::written);
    EXPECT_EQ(fileText(document.url()), envelope(2, 2));
    EXPECT_EQ(permissions(folder()), 0700);
}

TEST_F(SharedDocumentTest, OnlyTheNewestCopiesBeforeARewriteAndNoStaleTemporariesStay)
{
    const auto url = folder() / "tally.json";
    // The unknown colour field makes each of the five rewrites keep a copy of the file it
    // replaces, with counts 0 to 4. The oldest one left after sorting has count 2, so 0 and 1 were
    // dropped.
    for (int copy = 0; copy < 5; ++copy) {
        AtomicFile::write(url, R"({"revision":1,"value":{"count":)" + std::to_string(copy)
            + R"(,"colour":"red"}})");
        Document(Tally::documentName, Tally {}).update(increment);
    }
    std::vector<std::string> kept;
    for (const auto &file : besideTally(folder(), "before-rewrite"))
        kept.push_back(fileText(file));
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(kept.size(), SharedDocumentFile::keptRewriteCopies);
    EXPECT_NE(kept.front().find(R"("count":2)"), std::string::npos);

    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    // Opening a document removes a leftover only if it carries this document's name, ends in
    // exactly six characters and is old enough. The other three fail one condition each: too
    // recent, eight characters, and another document's name.
    const std::pair<std::string, bool> temporaries[] = {
        { ".tally.json.kAROn7", true },
        { ".tally.json.fresh1", false },
        { ".tally.json.toolong7", false },
        { ".other.json.kAROn7", false },
    };
    for (const auto &[name, stale] : temporaries) {
        AtomicFile::write(folder() / name, "partial");
        // The other files are dated two minutes back. This one keeps the time it was just written,
        // as if a write were still going on.
        if (name != ".tally.json.fresh1")
            fs::last_write_time(folder() / name, old);
    }
    Document reopened(Tally::documentName, Tally {});
    for (const auto &[name, stale] : temporaries)
        EXPECT_EQ(fs::exists(folder() / name), !stale) << name;
}

TEST_F(SharedDocumentTest, BrokenFilesMovedAsideInOneSecondAreAllKept)
{
    Document document(Tally::documentName, Tally {});
    // The moves follow one another at once, so names that differed only by the second would
    // collide and overwrite an earlier copy. The document never held a stored value, so nothing is
    // written back in between.
    for (const auto *content : { "first broken", "second broken", "third broken" }) {
        AtomicFile::write(document.url(), content);
        document.reload();
    }
    std::vector<std::string> kept;
    for (const auto &file : movedAside(folder()))
        kept.push_back(fileText(file));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string> { "first broken", "second broken", "third broken" }));
}

TEST_F(SharedDocumentTest, AGoodFileWrittenAfterTheBrokenReadIsNotMovedAside)
{
    // Uses the file layer directly because its decoding callback runs between reading the bytes
    // and moving the file aside, the gap in which another app can write.
    SharedDocumentFile file("tally");
    AtomicFile::write(file.url(), R"({"revision":1,"value":{"label":"no count"}})");
    const auto read = file.read(
        [&](const nlohmann::json &) {
            // Another app replaces the broken file while this read decides.
            AtomicFile::write(file.url(), envelope(1, 1));
            return SharedDocumentFile::Decoding::failed;
        },
        SharedDocumentFile::LockState::notHeld);
    // The status describes the bytes that were read, while the file now at the path is a different
    // one and stays where it is.
    EXPECT_EQ(read.status, SharedDocumentFile::Read::Status::damaged);
    EXPECT_EQ(fileText(file.url()), envelope(1, 1));
    EXPECT_TRUE(movedAside(folder()).empty());
}

TEST_F(SharedDocumentTest, ANamespaceMovesTheFilesAndPrefixesTheObject)
{
    // The namespace adds a subfolder to the path and a prefix to the announced object, so
    // documents of the same name in and out of it neither share a file nor react to each other.
    SharedDocuments::setNamespaceName("N");
    Document scoped(Tally::documentName, Tally {});
    EXPECT_EQ(scoped.url(), folder() / "N" / "tally.json");
    scoped.update(increment);
    loop.runUntilIdle();
    EXPECT_EQ(posted, (std::vector<std::optional<std::string>> { "N/tally" }));

    // An app without the namespace ignores the prefixed object.
    SharedDocuments::setNamespaceName(std::nullopt);
    Document plain(Tally::documentName, Tally {});
    AtomicFile::write(plain.url(), envelope(4, 4));
    centre->post(SharedDocuments::changedNotification, "N/tally");
    loop.runUntilIdle();
    // The file at revision 4 was written after this document looked, so staying at 0 shows that
    // the prefixed object did not trigger a load.
    EXPECT_EQ(plain.revision(), 0);
}

TEST_F(SharedDocumentTest, TheRootOverrideReplacesApplicationSupport)
{
    const auto root = test::testHome() / "elsewhere";
    SharedDocuments::setRootOverride(root);
    // Only the root is replaced, and the two folder levels below it are still appended. Asking for
    // the folder also creates it.
    EXPECT_EQ(SharedDocuments::folderURL(), root / "Tarnwick" / "Shared");
    EXPECT_TRUE(fs::is_directory(root / "Tarnwick" / "Shared"));
}

TEST_F(SharedDocumentTest, PastTheLargestRevisionCountingStartsAgainAtOne)
{
    const auto largest = std::numeric_limits<std::int64_t>::max();
    AtomicFile::write(folder() / "tally.json", envelope(largest, 1));
    Document document(Tally::documentName, Tally {});
    EXPECT_EQ(document.revision(), largest);
    // Adding one to the largest 64-bit value would overflow, so the count restarts at 1. Other
    // documents can still follow, since they adopt any revision that differs from their own.
    EXPECT_EQ(document.update(increment), SharedDocumentWrite::written);
    EXPECT_EQ(document.revision(), 1);
    EXPECT_EQ(fileText(document.url()), envelope(1, 2));
}

TEST_F(SharedDocumentTest, AnUpdateThatCannotBeSavedLeavesFileAndMemoryAndSaysWhy)
{
    Document document(Tally::documentName, Tally {});
    document.update(increment);
    loop.runUntilIdle();
    posted.clear();
    const auto before = fileText(document.url());

    // JSON has no way to write infinity. This value is not held for a later try: the next write
    // that succeeds carries ratio 0.0 again.
    EXPECT_EQ(document.update(
                  [](Tally &tally) { tally.ratio = std::numeric_limits<double>::infinity(); }),
        SharedDocumentWrite::unencodable);

    SharedDocuments::setLockWaitLimit(0.02);
    // flock belongs to the open file, not to the process, so a second descriptor opened here
    // blocks the document just as another process would.
    const int holder = ::open(document.lockURL().c_str(), O_RDWR);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(document.update(increment), SharedDocumentWrite::lockBusy);
    EXPECT_EQ(document.notSaved(), AtomicFile::Failure::lockHeld);
    EXPECT_EQ(document.value().count, 2) << "the change is held, not lost";
    EXPECT_EQ(document.revision(), 1);
    EXPECT_EQ(fileText(document.url()), before);
    loop.runUntilIdle();
    EXPECT_TRUE(posted.empty());
    ::close(holder);

    // Closing the descriptor released the lock, and the held increment lands without another
    // update. The next one then builds on it, giving revision 3 and count 3.
    ASSERT_TRUE(runUntil([&] { return fileText(document.url()) == envelope(2, 2); }));
    EXPECT_EQ(document.update(increment), SharedDocumentWrite::written);
    EXPECT_EQ(fileText(document.url()), envelope(3, 3));
}

TEST_F(SharedDocumentTest, WithoutALockFileNothingIsWritten)
{
    Document document(Tally::documentName, Tally {});
    // A folder in the lock's place cannot be opened as a lock file. Writing without the lock could
    // overwrite another app's change, so the document is not created at all and the change stays
    // in memory.
    fs::create_directory(document.lockURL());
    EXPECT_EQ(document.update(increment), SharedDocumentWrite::lockUnavailable);
    EXPECT_FALSE(fs::exists(document.url()));
    EXPECT_EQ(document.value().count, 1);
    EXPECT_EQ(document.notSaved(), AtomicFile::Failure::notAFile);
}

TEST_F(SharedDocumentTest, AFailedWriteChangesNothing)
{
    Document document(Tally::documentName, Tally {});
    fs::create_directory(document.url());
    // With something inside it, the folder cannot be removed as an empty one or replaced by a
    // rename.
    fs::create_directory(document.url() / "occupied");
    EXPECT_EQ(document.update(increment), SharedDocumentWrite::unreadable);
    EXPECT_EQ(document.revision(), 0);
    // Nothing is stored, so the revision stays 0, but the increment is still held and shown.
    EXPECT_EQ(document.value().count, 1);
    EXPECT_FALSE(isSaved(SharedDocumentWrite::writeFailed));
    // An unchanged update counts as saved, because the file already holds the value.
    EXPECT_TRUE(isSaved(SharedDocumentWrite::unchanged));
}

TEST_F(SharedDocumentTest, SubscribersGetTheValueAtOnceAndEveryAssignment)
{
    Document document(Tally::documentName, Tally {});
    std::vector<std::string> events;
    auto willChange = document.subscribeWillChange(
        [&] { events.push_back("will " + std::to_string(document.value().count)); });
    auto values = document.subscribe(
        [&](const Tally &tally) { events.push_back("value " + std::to_string(tally.count)); });
    document.update(increment);
    document.update([](Tally &) {});
    // A value subscriber is called at once with the current value, a will-change subscriber is
    // not. The latter runs before the assignment and so still sees the old count. The second
    // update changes nothing but assigns again, which gives the last two events.
    EXPECT_EQ(
        events, (std::vector<std::string> { "value 0", "will 0", "value 1", "will 1", "value 1" }));
}

TEST_F(SharedDocumentTest, OnChangeMayUpdateTheDocumentAgain)
{
    Document document(Tally::documentName, Tally {});
    // The handler calls update() from inside update(): count 1 is odd, so it adds one, and the
    // nested call for 2 stops the chain. The nested write can become revision 2 only because
    // revision 1 is already stored when the handler runs.
    document.setOnChange([&](const Tally &, const Tally &now) {
        if (now.count % 2 == 1)
            document.update(increment);
    });
    document.update(increment);
    EXPECT_EQ(document.value().count, 2);
    EXPECT_EQ(document.revision(), 2);
}

} // namespace

// The main thread never waits on another process: an update returns while the other holds the
// lock, keeps the change and says why, and the main loop goes on with other work for as long as
// the lock is held (three seconds here). A thread of the document's waits for the lock meanwhile,
// so the change lands as soon as it is free, with no timer to wait for: the loop's clock stands
// still from the release until the file holds it. Ending waits only for a short, fixed time shared
// by all documents, and keeps what it could not write.
TEST_F(SharedDocumentTest, ALockHeldByAnotherProcessNeverBlocksAndTheChangeLandsAsSoonAsItIsFree)
{
    Document document(Tally::documentName, Tally {});
    document.update(increment);
    const auto before = fileText(document.url());
    {
        test::LockHolder other(document.lockURL());
        ASSERT_TRUE(other.holding());
        EXPECT_EQ(document.update(increment), SharedDocumentWrite::lockBusy);
        EXPECT_TRUE(document.isWaitingForLock());
        // A document of another name has a lock of its own, so its updates go through while this
        // one waits.
        Document elsewhere("elsewhere", Tally {});
        for (int second = 0; second < 3; ++second) {
            EXPECT_EQ(elsewhere.update(increment), SharedDocumentWrite::written);
            advance(1);
        }
        EXPECT_EQ(document.notSaved(), AtomicFile::Failure::lockHeld);
        EXPECT_EQ(document.value().count, 2);
        EXPECT_EQ(fileText(document.url()), before);
        EXPECT_TRUE(other.holding()) << "nothing waited for the lock on the main thread";
        // Drops the announcements of the other document, so that the list checked later holds only
        // the one for the write that was delayed.
        posted.clear();
    }
    ASSERT_TRUE(runUntil([&] { return fileText(document.url()) == envelope(2, 2); }))
        << "written once the lock is free, without the loop's clock moving";
    EXPECT_FALSE(document.notSaved());
    EXPECT_FALSE(document.isWaitingForLock());
    EXPECT_EQ(posted, (std::vector<std::optional<std::string>> { "tally" }));
    {
        test::LockHolder other(document.lockURL());
        ASSERT_TRUE(other.holding());

        // The time that endings may wait is a budget shared by the documents, not a limit for each
        // of them. This ending uses up the 0.05 seconds, and the setting then reads 0.
        SharedDocuments::setEndingLockWait(0.05);
        KeptFiles::take();
        std::optional<Document> ending(std::in_place, Tally::documentName, Tally {});
        ending->update(increment);
        ending.reset();
        EXPECT_TRUE(other.holding()) << "the end returned while the lock was held";
        EXPECT_EQ(SharedDocuments::endingLockWait(), 0) << "the wait is spent, not waited again";
        const auto said = KeptFiles::take();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].outcome, KeptFiles::Kept::Outcome::keptForNextStart);
        // The ended document's increment is not in the file. It was reported as kept for the next
        // start and stays out of the shared document until then.
        EXPECT_EQ(fileText(document.url()), envelope(2, 2));
    }
    // The ended document's wait takes the freed lock and lets it go, handing nothing over.
    test::LockHolder after(document.lockURL());
    EXPECT_TRUE(after.holding());
    after.release();
    loop.runUntilIdle();
    // The loop gets a chance to run anything the ended document left behind, and the file must
    // still not change.
    EXPECT_EQ(fileText(document.url()), envelope(2, 2));
}

// The document's lock is held only to write. Once another process lets it go, the waiting thread
// takes it only to learn that it is free and lets it go at once: while the main thread is busy with
// other work (its loop not run here), yet another process's short try for the lock succeeds. The
// main queue then takes the lock as any write does; taken again by another process meanwhile, it
// is waited for again, and the change lands once that one lets go.
TEST_F(SharedDocumentTest, TheLockIsHeldOnlyToWriteWhileTheMainThreadIsBusy)
{
    Document document(Tally::documentName, Tally {});
    document.update(increment);
    // Runs the flock tool as a separate process that gives up after 25 milliseconds. Its exit
    // status tells whether it got the lock, which it drops again at once.
    const auto shortTry = [&] {
        const std::string command = "flock -x -w 0.025 '" + document.lockURL().string() + "' true";
        return std::system(command.c_str()) == 0;
    };
    // The file watch's news of that write is taken first, so that what the main queue is told next
    // is the wait's.
    advance(1);
    // The baseline for toldFree, which looks for one more queued item than this. Anything else
    // queued after this point would be mistaken for the waiting thread's message.
    const std::size_t queued = loop.pendingCount();
    // Watches the queue grow without running it, so the main thread counts as busy throughout. The
    // deadline uses real time, as the waiting thread does not follow the loop's virtual clock.
    const auto toldFree = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (loop.pendingCount() == queued && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return loop.pendingCount() > queued;
    };
    {
        test::LockHolder other(document.lockURL());
        ASSERT_TRUE(other.holding());
        EXPECT_EQ(document.update(increment), SharedDocumentWrite::lockBusy);
        ASSERT_TRUE(document.isWaitingForLock());
        EXPECT_FALSE(shortTry()) << "held by the other process";
        other.release();
    }
    ASSERT_TRUE(toldFree()) << "the waiting thread told the main queue the lock is free";
    EXPECT_TRUE(shortTry()) << "no lock kept for a main thread that is busy";
    // The waiting thread only passed on the news. The write belongs to the main queue, which has
    // not run yet.
    EXPECT_EQ(fileText(document.url()), envelope(1, 1));
    {
        // Takes the lock between the message and its handling. When the loop then runs, the main
        // queue finds it held again and has to go back to waiting instead of writing or giving up.
        test::LockHolder again(document.lockURL());
        ASSERT_TRUE(again.holding());
        loop.runUntilIdle();
        EXPECT_EQ(fileText(document.url()), envelope(1, 1)) << "the lock was taken again meanwhile";
        EXPECT_TRUE(document.isWaitingForLock());
        EXPECT_EQ(document.notSaved(), AtomicFile::Failure::lockHeld);
    }
    ASSERT_TRUE(runUntil([&] { return fileText(document.url()) == envelope(2, 2); }))
        << "written once the lock is free again";
    EXPECT_FALSE(document.notSaved());
    EXPECT_FALSE(document.isWaitingForLock());
    EXPECT_TRUE(shortTry());
}

// A refusal of any other kind than a busy lock is tried again on a timer that backs off, starting
// at five seconds.
TEST_F(SharedDocumentTest, AChangeRefusedForAnotherReasonIsTriedAgainOnATimer)
{
    Document document(Tally::documentName, Tally {});
    document.update(increment);
    // Reads the count from the file, because the value in memory already shows 2 while the change
    // is held.
    const auto count = [&] { return SharedJSON::parse(fileText(document.url())).value()["value"]["count"]; };
    fs::remove(document.lockURL());
    fs::create_directory(document.lockURL());
    EXPECT_EQ(document.update(increment), SharedDocumentWrite::lockUnavailable);
    // Waiting makes sense only for a lock someone will release. One that cannot be opened starts
    // no waiting thread, so the timer is the only way back.
    EXPECT_FALSE(document.isWaitingForLock());
    // Removing the obstacle tells the document nothing, so the file stays as it was until the
    // timer fires.
    fs::remove(document.lockURL());
    // Stops a sixteenth of a second short of the retry, at 4.9375 of 5 seconds, and then completes
    // it. The fraction is exact in binary, so the two steps add up to the interval without
    // rounding.
    loop.advance(Document::firstRetry - 0.0625);
    EXPECT_EQ(count(), 1);
    loop.advance(0.0625);
    EXPECT_EQ(count(), 2);
}

// What an end under another process's lock could not write is kept beside the document, as
// readable as the document; the next document of the name makes that change, under the lock, on
// what the file holds by then: another app's change to something else stays beside it, and one
// to the same count wins, the copy then kept. Each is said once, and the pending copy goes.
TEST_F(SharedDocumentTest, AChangeAnEndCouldNotWriteIsMadeAtTheNextStartOnWhatOthersWroteSince)
{
    using Outcome = KeptFiles::Kept::Outcome;
    struct Case
    {
        const char *name;
        std::string writtenMeanwhile;
        std::string landed;
        Outcome said;
    };
    // The change being kept is count 1 to 2, made on revision 1. With another label written since,
    // the two merge: revision 3 has count 2 and label "other". With count 5 written since, both
    // sides changed the same field, so the file is left as it is.
    const Case cases[] = {
        { "nothing written meanwhile", envelope(1, 1, "start"), envelope(2, 2, "start"),
            Outcome::writtenAtStart },
        { "another label written meanwhile", envelope(2, 1, "other"), envelope(3, 2, "other"),
            Outcome::writtenAtStart },
        { "another count written meanwhile", envelope(2, 5, "start"), envelope(2, 5, "start"),
            Outcome::partlyWrittenAtStart },
    };
    const SharedDocumentFile file(Tally::documentName);
    for (const auto &[name, writtenMeanwhile, landed, said] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(folder());
        fs::create_directories(folder());
        // Set again for each case, because the ending in the case before has used the time up.
        SharedDocuments::setEndingLockWait(0.05);
        AtomicFile::write(file.url(), envelope(1, 1, "start"));
        ::chmod(file.url().c_str(), 0644);
        {
            test::LockHolder other(file.lockURL());
            ASSERT_TRUE(other.holding());
            std::optional<Document> ending(std::in_place, Tally::documentName, Tally {});
            EXPECT_EQ(ending->update(increment), SharedDocumentWrite::lockBusy);
            KeptFiles::take();
            ending.reset();
            EXPECT_TRUE(other.holding()) << "the end returned while the lock was held";
            const auto kept = KeptFiles::take();
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(kept[0].outcome, Outcome::keptForNextStart);
            EXPECT_EQ(kept[0].where, file.pendingURL());
            // The document was opened to others with 0644, and the pending copy takes over that
            // mode.
            EXPECT_EQ(permissions(file.pendingURL()), 0644);
            // Written while the lock is still held and after the document ended, so the pending
            // change now rests on an older revision than the file has.
            AtomicFile::write(file.url(), writtenMeanwhile);
        }
        // Constructing the document is enough to apply the pending change, with no update needed.
        Document next(Tally::documentName, Tally {});
        EXPECT_EQ(fileText(file.url()), landed);
        EXPECT_FALSE(fs::exists(file.pendingURL()));
        const auto kept = KeptFiles::take();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].outcome, said);
        // Only the conflict leaves a copy, and the report then points to it, so the count that
        // lost can still be found.
        const auto copies = besideTally(folder(), "unsaved");
        EXPECT_EQ(copies.size(), said == Outcome::partlyWrittenAtStart ? 1u : 0u);
        if (!copies.empty()) {
            EXPECT_EQ(kept[0].where, copies[0]);
        }
        Document again(Tally::documentName, Tally {});
        EXPECT_TRUE(KeptFiles::take().empty()) << "said once";
    }

    // Two documents of the name end unwritten: both changes are kept. Still held at the next
    // start, they are shown, kept, and land once the lock is free.
    {
        // Starts from what the last case left, revision 2 with count 5 and label "start".
        test::LockHolder other(file.lockURL());
        std::optional<Document> ending(std::in_place, Tally::documentName, Tally {});
        std::optional<Document> second(std::in_place, Tally::documentName, Tally {});
        ending->update(increment);
        second->update([](Tally &tally) { tally.label = "second"; });
        ending.reset();
        // The second ending adds its label to the pending change the first one left and must not
        // replace it, or the increment would be lost.
        second.reset();
        Document next(Tally::documentName, Tally {});
        // The new document shows both changes on top of the file, 5 plus 1 and the new label,
        // although it cannot write them yet.
        EXPECT_EQ(next.value().count, 6);
        EXPECT_EQ(next.value().label, "second");
        EXPECT_EQ(next.notSaved(), AtomicFile::Failure::lockHeld);
        EXPECT_TRUE(fs::exists(file.pendingURL()));
        other.release();
        KeptFiles::take();
        // Both changes land in a single write, so the revision goes from 2 to 3 only, and one
        // report covers them.
        ASSERT_TRUE(runUntil([&] { return fileText(file.url()) == envelope(3, 6, "second"); }));
        EXPECT_FALSE(fs::exists(file.pendingURL()));
        const auto kept = KeptFiles::take();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].outcome, Outcome::writtenAtStart);
    }
}

// Dotfile managers and sync folders link the file from elsewhere: the link stays, the file it
// names takes every write, a damaged one included, and a link to nothing is left as it is.
TEST_F(SharedDocumentTest, ALinkedDocumentKeepsItsLinkAndItsTargetGetsTheEdit)
{
    const auto elsewhere = test::testHome() / "dotfiles";
    for (const auto relative : { false, true }) {
        SCOPED_TRACE(relative ? "relative link" : "absolute link");
        fs::remove_all(folder());
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        fs::create_directories(folder());
        const auto target = elsewhere / "tally.json";
        AtomicFile::write(target, envelope(4, 1, "linked"));
        const auto url = folder() / "tally.json";
        // A relative link is resolved from the folder that holds it, so the path is worked out
        // against that folder.
        fs::create_symlink(relative ? fs::relative(target, folder()) : target, url);

        Document document(Tally::documentName, Tally {});
        EXPECT_EQ(document.value().count, 1);
        EXPECT_EQ(document.update(increment), SharedDocumentWrite::written);
        EXPECT_TRUE(fs::is_symlink(url));
        EXPECT_EQ(fileText(target), envelope(5, 2, "linked"));

        ::truncate(target.c_str(), 0);
        // The empty target counts as damaged. The held value goes back into it as revision 6, and
        // the link must not be swapped for a regular file on the way.
        document.reload();
        EXPECT_TRUE(fs::is_symlink(url));
        EXPECT_EQ(fileText(target), envelope(6, 2, "linked")) << "written back through the link";
        EXPECT_TRUE(fs::directory_iterator(elsewhere)->path() == target);
    }

    fs::remove_all(folder());
    fs::create_directories(folder());
    const auto url = folder() / "tally.json";
    fs::create_symlink(elsewhere / "gone.json", url);
    KeptFiles::take();
    Document document(Tally::documentName, Tally {});
    // A link to nothing is not treated as a missing document. Otherwise the first update would
    // create the target or replace the link.
    EXPECT_EQ(document.unreadable(), AtomicFile::Failure::danglingLink);
    EXPECT_EQ(document.update(increment), SharedDocumentWrite::unreadable);
    EXPECT_TRUE(fs::is_symlink(url));
    EXPECT_FALSE(fs::exists(elsewhere / "gone.json"));
    const auto said = KeptFiles::take();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].outcome, KeptFiles::Kept::Outcome::leftUnreadable);
}

// A document the user opened to others keeps who may read it at every write, plain or linked.
TEST_F(SharedDocumentTest, AWriteKeepsTheFilesPermissionsAndGroupPlainOrLinked)
{
    // Empty when there is no second group to use, and the group checks are then left out while the
    // mode is still checked.
    const auto group = test::otherGroup();
    const auto elsewhere = test::testHome() / "dotfiles";
    for (const bool linked : { false, true }) {
        SCOPED_TRACE(linked ? "linked" : "plain");
        fs::remove_all(folder());
        fs::remove_all(elsewhere);
        fs::create_directories(folder());
        fs::create_directories(elsewhere);
        const auto url = folder() / "tally.json";
        const auto target = linked ? elsewhere / "tally.json" : url;
        AtomicFile::write(target, envelope(1, 1));
        ::chmod(target.c_str(), 0644);
        if (group) {
            // An owner of -1 leaves the owner as it is, so only the group changes.
            ASSERT_EQ(::chown(target.c_str(), static_cast<uid_t>(-1), *group), 0);
        }
        if (linked)
            fs::create_symlink(target, url);

        Document document(Tally::documentName, Tally {});
        EXPECT_EQ(document.update(increment), SharedDocumentWrite::written);
        EXPECT_EQ(fileText(target), envelope(2, 2));
        EXPECT_EQ(fs::is_symlink(url), linked);
        // A new document gets 0600, so a write that replaces the file has to carry the old mode
        // over to keep 0644.
        EXPECT_EQ(permissions(target), 0644);
        struct stat status
        {
        };
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        if (group) {
            EXPECT_EQ(status.st_gid, *group);
        }
    }
}

TEST_F(SharedDocumentTest, SixRoundsOfDamageLeaveTheNewestThreeCopies)
{
    Document document(Tally::documentName, Tally {});
    document.update(increment);
    KeptFiles::take();
    for (int round = 0; round < 6; ++round) {
        AtomicFile::write(document.url(), "broken " + std::to_string(round));
        // Dates the rounds a minute apart, from ten minutes ago for the first to five for the
        // last, so which copies are newest does not depend on how fast the test runs.
        const auto written = fs::file_time_type::clock::now() - std::chrono::minutes(10 - round);
        fs::last_write_time(document.url(), written);
        // Moves the broken file aside and writes the held value back, so the next round again
        // damages a file that was good.
        document.reload();
    }
    std::vector<std::string> kept;
    for (const auto &copy : movedAside(folder()))
        kept.push_back(fileText(copy));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string> { "broken 3", "broken 4", "broken 5" }));
    std::vector<std::size_t> onlyNewest;
    for (const auto &said : KeptFiles::take()) {
        // Each round also reports that the value was restored, and those reports are not counted
        // here.
        if (said.outcome == KeptFiles::Kept::Outcome::startedAfresh)
            onlyNewest.push_back(said.onlyNewestKept);
    }
    // The first three copies fit and report 0. From the fourth on, each one pushes out the oldest
    // and reports that 3 are kept.
    EXPECT_EQ(onlyNewest, (std::vector<std::size_t> { 0, 0, 0, 3, 3, 3 }))
        << "each copy that pushed an older one out says only the newest are kept";
    EXPECT_EQ(document.value().count, 1) << "written back each round";
}

// Before any change, a document over a file it cannot read says so, so a panel never shows the
// fallback as the user's.
TEST_F(SharedDocumentTest, ADocumentOverAFileItCannotReadSaysWhyBeforeAnyChange)
{
    fs::create_directories(folder());
    const auto url = folder() / "tally.json";
    // One byte over the limit. The size is what refuses the file, so its blank content is not
    // treated as damage.
    AtomicFile::write(url, std::string(Tally::largestFile + 1, ' '));
    Document tooLarge(Tally::documentName, Tally {});
    EXPECT_EQ(tooLarge.unreadable(), AtomicFile::Failure::tooLarge);
    fs::remove(url);
    tooLarge.reload();
    // Once the file is gone the reason no longer applies, and a reload is enough to clear it.
    EXPECT_FALSE(tooLarge.unreadable());
}
