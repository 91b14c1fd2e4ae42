/*
 * Checks how the bar's settings are loaded, changed, published and saved. In the fixture, start
 * hands stored bytes to a registry, which decodes them or falls back to the defaults; a change
 * that has an effect is then published to subscribers and saved to the store. Tests using the
 * fixture call start or startWith before they touch the registry, and a further call begins again
 * with a new store and zeroed counts. Other tests work on BarSettings directly, or put a registry
 * over user defaults to see what happens to damaged, unreadable and unwritable settings.
 */
#include <Core/BarTestHelpers.h>
#include <Support/TestEnvironment.h>
#include <Support/FileFailures.h>

#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Files/UserDefaults.h>
#include <TarnwickPlatform/Files/KeptFiles.h>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
using enum BarModuleID;

namespace {

// Leaves one module that settings can have on but the bar cannot show. The fixture uses this by
// default, so battery plays that part in its tests.
BarModuleAvailability withoutBattery()
{
    auto availability = BarModuleAvailability::all();
    availability.hasBattery = false;
    return availability;
}

using Registry = BarModuleRegistry;

// A named change to run on a fresh registry; the name goes into the failure trace.
struct Mutation
{
    const char *name;
    std::function<void(Registry &)> apply;
};

// A registry over an in-memory store, counting what it publishes.
class BarModuleRegistryTest : public testing::Test
{
protected:
    void start(std::optional<std::string> bytes,
        const BarModuleAvailability &availability = withoutBattery())
    {
        store = std::make_shared<BarMemoryStore>(std::move(bytes));
        registry = BarModuleRegistry::create(store, availability);
        publications = 0;
        // Subscribing does not call the observer by itself: the tests of changes without effect
        // rely on the count still being 0 afterwards.
        subscription = registry->subscribeToSettings([this](const BarSettings &settings) {
            ++publications;
            // By the time an observer is called, the registry already holds the published
            // settings, so an observer may read either.
            EXPECT_EQ(settings, registry->settings());
        });
    }

    void startWith(const BarSettings &settings) { start(settings.encode()); }

    std::vector<BarModuleID> firstIDs(std::size_t count) const
    {
        return test::firstIDs(registry->settings(), count);
    }

    // Fits a test that made exactly one effective change since start. Decoding the stored bytes
    // shows that what was saved matches what was published.
    void expectSavedOnce() const
    {
        EXPECT_EQ(publications, 1);
        EXPECT_EQ(store->saves(), 1);
        ASSERT_TRUE(store->data);
        EXPECT_EQ(BarSettings::decode(*store->data), registry->settings());
    }

    // Members are destroyed in reverse order, so the subscription goes before the registry, and
    // the registry's pointer before the store's.
    std::shared_ptr<BarMemoryStore> store;
    std::shared_ptr<BarModuleRegistry> registry;
    Subscription subscription;
    int publications = 0;
};

TEST_F(BarModuleRegistryTest, StartsFromTheDefaultsWhenNothingUsableIsStoredAndSavesNothing)
{
    // Nothing stored, text that is not JSON, JSON that is not an object, a document cut short, one
    // nested 1000 deep, and one over the size limit because its filler alone is as long as the
    // limit. The last two start with a readable welcomeFinished, yet the result has to equal the
    // defaults, so nothing is taken from them.
    const std::optional<std::string> unreadable[] = {
        std::nullopt,
        std::string("not json"),
        std::string("[1]"),
        std::string(R"({"version":1,"modules":[{"id":"cpu","isOn":tr)"),
        R"({"welcomeFinished":true,"options":)" + std::string(1000, '[') + std::string(1000, ']')
            + "}",
        R"({"welcomeFinished":true,"x":")" + std::string(BarSettings::largestDocument, 'a')
            + R"("})",
    };
    for (const auto &bytes : unreadable) {
        // Cut to 60 characters, since the last document is too long to print.
        SCOPED_TRACE(bytes.value_or("nothing").substr(0, 60));
        start(bytes);
        EXPECT_EQ(registry->settings(), BarSettings());
        EXPECT_EQ(store->saves(), 0);
        // What cannot be read is kept aside once, so the defaults never silently replace it.
        EXPECT_EQ(store->data, std::nullopt);
        // An absent document leaves nothing to set aside; any other is kept byte for byte, once.
        EXPECT_EQ(
            store->setAsideDocuments, bytes ? std::vector { *bytes } : std::vector<std::string> {});
    }
}

TEST_F(BarModuleRegistryTest, LoadsAndNormalisesAStoredDocumentWithoutSavingIt)
{
    start(R"({"modules": [{"id": "git", "isOn": true}], "welcomeFinished": true})");
    // The listed module comes first, and its missing style is filled in. The modules that were not
    // listed are added too, so the result holds each one once, and filling them in does not count
    // as a change to save.
    EXPECT_EQ(registry->modules().front(), BarModuleConfig(git, true, BarItemStyle::value));
    expectEveryModuleOnce(registry->settings());
    EXPECT_EQ(store->saves(), 0);
    EXPECT_EQ(registry->availability(), withoutBattery());
}

TEST_F(BarModuleRegistryTest, AChangeThatChangesNothingNeitherPublishesNorSaves)
{
    // These rows lean on the defaults: overview, cpu and memory are on, in that order, and cpu has
    // the style valueAndGraph. If a default changes, a row may become a real change and need
    // adapting.
    const Mutation noChanges[] {
        { "update doing nothing", [](Registry &r) { r.update([](BarSettings &) {}); } },
        { "options set to what they are",
            [](Registry &r) {
                // The callback does assign a value, but 26 is the default length, so the document
                // ends up equal to what it was and nothing is published.
                r.updateOptions([](BarOptions &o) { o.nowPlayingLength = 26; });
            } },
        { "on state it already has", [](Registry &r) { r.setOn(cpu, true); } },
        { "turning on an unavailable module", [](Registry &r) { r.setOn(battery, true); } },
        { "a style not offered",
            [](Registry &r) { r.setStyle(BarItemStyle::labelled, wifi); } },
        { "the style it already has",
            [](Registry &r) { r.setStyle(BarItemStyle::valueAndGraph, cpu); } },
        { "moving onto itself", [](Registry &r) { r.moveModule(cpu, cpu); } },
        { "first shown moved towards the start", [](Registry &r) { r.move(overview, -1); } },
        { "last shown moved towards the end", [](Registry &r) { r.move(memory, 1); } },
        { "moving a module that is off", [](Registry &r) { r.move(disk, 1); } },
        { "offsets all out of range", [](Registry &r) { r.move({ -1, 34, 90 }, 0); } },
        { "moving onto its own position", [](Registry &r) { r.move({ 1 }, 1); } },
        { "bar order as it is",
            [](Registry &r) { r.applyBarOrder({ overview, cpu, memory }, {}); } },
        { "bar order missing a shown module",
            [](Registry &r) { r.applyBarOrder({ memory, cpu }, {}); } },
        { "bar order with a repeat",
            [](Registry &r) { r.applyBarOrder({ memory, overview, cpu, cpu }, {}); } },
        { "bar order naming a module that is not shown",
            [](Registry &r) { r.applyBarOrder({ memory, cpu, disk }, {}); } },
    };
    for (const auto &mutation : noChanges) {
        SCOPED_TRACE(mutation.name);
        // Starting again for each row keeps one mutation from affecting the next.
        start(std::nullopt);
        mutation.apply(*registry);
        EXPECT_EQ(publications, 0);
        EXPECT_EQ(store->saves(), 0);
        EXPECT_EQ(registry->settings(), BarSettings());
    }
}

TEST_F(BarModuleRegistryTest, EachEffectiveChangeIsPublishedAndSavedOnce)
{
    const Mutation changes[] {
        { "a style offered", [](Registry &r) { r.setStyle(BarItemStyle::graph, cpu); } },
        { "turning a module on", [](Registry &r) { r.setOn(git, true); } },
        { "turning a module off", [](Registry &r) { r.setOn(cpu, false); } },
        { "only the options",
            [](Registry &r) { r.updateOptions([](BarOptions &o) { o.cityIDs.clear(); }); } },
        { "the whole document",
            [](Registry &r) { r.update([](BarSettings &s) { s.welcomeFinished = true; }); } },
    };
    for (const auto &mutation : changes) {
        SCOPED_TRACE(mutation.name);
        start(std::nullopt);
        mutation.apply(*registry);
        expectSavedOnce();
    }
}

TEST_F(BarModuleRegistryTest, AChangeMadeByAnObserverIsNotOverwrittenInTheStore)
{
    start(std::nullopt);
    // A change made from inside a publication. Turning docker on calls this observer, which turns
    // git on and so causes a second publication; by then git is on, and the condition ends the
    // recursion. If the outer change then saved the settings it began with, git would be missing
    // from the store.
    const auto observer = registry->subscribeToSettings([this](const BarSettings &settings) {
        if (!settings.isOn(git))
            registry->setOn(git, true);
    });
    registry->setOn(docker, true);
    EXPECT_TRUE(registry->settings().isOn(git));
    EXPECT_TRUE(registry->settings().isOn(docker));
    ASSERT_TRUE(store->data);
    EXPECT_EQ(BarSettings::decode(*store->data), registry->settings());
}

TEST_F(BarModuleRegistryTest, TurningOffIsNeverRefused)
{
    // Battery is on in the document but unavailable. Availability holds back turning a module on,
    // as the table of changes without effect shows, but not turning it off.
    startWith(settingsWithOn({ battery, cpu }));
    registry->setOn(battery, false);
    EXPECT_FALSE(registry->config(battery).isOn);
    expectSavedOnce();
}

TEST_F(BarModuleRegistryTest, ADocumentThatCannotBeEncodedStaysPublishedButIsNotSaved)
{
    start(std::nullopt);
    // The byte 0xff cannot occur in UTF-8, so this path has no JSON form. The change still takes
    // effect in memory and is published; only the save is left out.
    registry->updateOptions([](BarOptions &o) { o.diskVolume = std::string("/media/\xff"); });
    EXPECT_EQ(publications, 1);
    EXPECT_EQ(registry->options().diskVolume, std::string("/media/\xff"));
    EXPECT_EQ(store->saves(), 0);

    // The next change that can be encoded saves the whole document again.
    registry->updateOptions([](BarOptions &o) { o.diskVolume = "/media/ok"; });
    EXPECT_EQ(store->saves(), 1);
    EXPECT_EQ(BarSettings::decode(*store->data), registry->settings());
}

TEST_F(BarModuleRegistryTest, MovingOneModuleOntoAnotherTakesItsPlace)
{
    start(std::nullopt);
    // The module takes the index its target had. Going down, overview leaves index 0 and lands at
    // index 2, behind memory; going back up onto cpu, it lands at index 0, in front of it.
    registry->moveModule(overview, memory);
    EXPECT_EQ(firstIDs(4), (std::vector { cpu, memory, overview, disk }));
    registry->moveModule(overview, cpu);
    EXPECT_EQ(firstIDs(4), (std::vector { overview, cpu, memory, disk }));
    EXPECT_EQ(store->saves(), 2);
}

TEST_F(BarModuleRegistryTest, MovingByOneStepsOverHiddenModules)
{
    // overview, cpu (off), memory: moving one shown module past the other.
    startWith(settingsWithOn({ overview, memory }));
    // A step of 0 counts as towards the end. Memory is the next shown module, so overview lands
    // behind it, and the hidden cpu between them is passed on the way.
    registry->move(overview, 0);
    EXPECT_EQ(firstIDs(4), (std::vector { cpu, memory, overview, disk }));

    startWith(settingsWithOn({ overview, memory }));
    // Overview is the one shown module ahead of memory, so memory lands in front of it and the
    // step of -3 goes no further.
    registry->move(memory, -3);
    EXPECT_EQ(firstIDs(4), (std::vector { memory, overview, cpu, disk }));

    // Unavailable modules never count as neighbours either.
    startWith(settingsWithOn({ disk, battery, gpu }));
    // Battery is on but unavailable and network is off, so the nearest shown neighbour is disk,
    // and gpu lands in front of it in a single step.
    registry->move(gpu, -1);
    EXPECT_EQ(test::firstIDs(registry->settings(), 7),
        (std::vector { overview, cpu, memory, gpu, disk, network, battery }));
}

TEST(BarSettingsMoves, OffsetsLandInFrontOfTheEntryAtTheTarget)
{
    struct Row
    {
        std::set<int> from;
        int to;
        std::vector<BarModuleID> expected;
    };
    // Offsets and target both refer to the order before the move. Moving 1 and 2 to 4 takes out
    // cpu and memory and puts them after disk, in their old order. Targets are clamped, so 99
    // means the end and -4 the start, and an offset outside the list, such as 7, is ignored.
    const Row rows[] {
        { { 0 }, 3, { cpu, memory, overview, disk } },
        { { 3 }, 0, { disk, overview, cpu, memory } },
        { { 1, 2 }, 4, { overview, disk, cpu, memory } },
        { { 0, 2 }, 99, { cpu, disk, overview, memory } },
        { { 2, 3, 7 }, -4, { memory, disk, overview, cpu } },
    };
    for (const auto &row : rows) {
        BarSettings settings;
        // Cuts the default list down to its first four entries. The second argument would matter
        // only if the list had to grow, which it does not.
        settings.modules.resize(4, BarModuleConfig(overview, false, std::nullopt));
        settings.move(row.from, row.to);
        EXPECT_EQ(ids(settings.modules), row.expected) << "to " << row.to;
    }
}

TEST(BarSettingsMoves, MovingToAPositionClampsIt)
{
    BarSettings settings;
    // Here the number is the final position of the module, unlike the step that the registry's
    // move takes. It is clamped at both ends: -5 gives the front and 500 the back.
    settings.move(cpu, -5);
    EXPECT_EQ(firstIDs(settings, 3), (std::vector { cpu, overview, memory }));
    settings.move(cpu, 500);
    EXPECT_EQ(ids(settings.modules).back(), cpu);
    expectEveryModuleOnce(settings);
}

TEST_F(BarModuleRegistryTest, TheBarOrderPermutesOnlyTheShownModulesAmongTheirPositions)
{
    // Shown: overview, memory, disk, git; cpu is off and battery unavailable.
    auto settings = settingsWithOn({ overview, memory, disk, battery, git });
    // A style other than the default shows, further down, that a module's style travels with it
    // and does not stay at the position.
    settings.modules[0].style = BarItemStyle::graph;
    startWith(settings);
    registry->applyBarOrder({ git, disk, overview, memory }, {});
    // The shown modules hold positions 0, 2, 3 and 27. The new order is poured into those four
    // from left to right, so git takes 0 and memory takes 27, while hidden cpu at 1 and
    // unavailable battery stay where they were.
    auto expected = ids(BarSettings().modules);
    expected[0] = git;
    expected[2] = disk;
    expected[3] = overview;
    expected[27] = memory;
    EXPECT_EQ(ids(registry->modules()), expected);
    EXPECT_EQ(registry->config(overview).style, BarItemStyle::graph);
    EXPECT_TRUE(registry->config(overview).isOn);
    expectSavedOnce();
}

TEST_F(BarModuleRegistryTest, SkippedModulesKeepTheirPlacesInTheBarOrder)
{
    startWith(settingsWithOn({ overview, cpu, memory }));
    // Cpu is shown but left out of the order, which would normally have the whole order refused.
    // Naming it as skipped allows that: memory and overview share positions 0 and 2, and cpu keeps
    // 1.
    registry->applyBarOrder({ memory, overview }, { cpu });
    EXPECT_EQ(firstIDs(3), (std::vector { memory, cpu, overview }));
    auto again = registry->settings();
    // Applying the same order to the result changes nothing, and the return value says so.
    EXPECT_FALSE(again.applyBarOrder({ memory, overview }, withoutBattery(), { cpu }));
}

TEST_F(BarModuleRegistryTest, TheBarShowsNothingUntilTheWelcomeIsFinished)
{
    startWith(settingsWithOn({ cpu, battery, git }));
    // shownModules lists what is on and available, whatever the state of the welcome; barModules
    // gives the same list once the welcome is finished and is empty before that.
    EXPECT_EQ(ids(registry->shownModules()), (std::vector { cpu, git }));
    EXPECT_TRUE(registry->barModules().empty());
    EXPECT_TRUE(registry->isShown(git));
    EXPECT_FALSE(registry->isShown(battery));
    registry->update([](BarSettings &s) { s.welcomeFinished = true; });
    EXPECT_EQ(ids(registry->barModules()), (std::vector { cpu, git }));
}

TEST(BarSettingsQueries, AModuleWithoutAnEntryIsOffInItsDefaultStyle)
{
    BarSettings settings;
    // Takes the entry out by hand, since a document loaded through the registry has an entry for
    // each module.
    std::erase_if(settings.modules, [](const BarModuleConfig &m) { return m.id == cpu; });
    EXPECT_EQ(settings.config(cpu), BarModuleConfig(cpu, false, BarItemStyle::valueAndGraph));
    EXPECT_FALSE(settings.isOn(cpu));
    EXPECT_FALSE(settings.index(cpu));
    // Memory moves up from index 2 to 1 once cpu is gone.
    EXPECT_EQ(settings.index(memory), 1u);
    EXPECT_EQ(settings.style(overview), BarItemStyle::glyph);
    const auto before = settings;
    // None of these calls adds the missing entry; a change to an absent module does nothing.
    settings.setOn(cpu, true);
    settings.setStyle(BarItemStyle::graph, cpu);
    settings.move(cpu, 0);
    EXPECT_EQ(settings, before);
}

TEST(BarDefaultsStore, KeepsTheDocumentInTheUserDefaults)
{
    const auto file = UserDefaults::fileForDomain("app.hollowmarsh.bar");
    {
        // The inner scope lets go of the first defaults and registry, so the pair made after it
        // has to read the settings from the file.
        auto defaults = std::make_shared<UserDefaults>(file);
        auto registry = BarModuleRegistry::create(
            std::make_shared<BarDefaultsStore>(defaults), BarModuleAvailability::all());
        // Creating a registry writes nothing; the key appears with the first change.
        EXPECT_FALSE(defaults->data(BarDefaultsStore::key));
        registry->setOn(battery, true);
        registry->moveModule(battery, overview);
    }
    auto defaults = std::make_shared<UserDefaults>(file);
    auto registry = BarModuleRegistry::create(
        std::make_shared<BarDefaultsStore>(defaults), BarModuleAvailability::all());
    EXPECT_EQ(ids(registry->shownModules()), (std::vector { battery, overview, cpu, memory }));
}

TEST(BarDefaultsStore, AnUnreadableDocumentIsKeptBesideTheDefaultsOnceAndSaid)
{
    const auto file = UserDefaults::fileForDomain("app.hollowmarsh.bar");
    const std::string truncated = R"({"version":1,"appearance":"dark","modules":[{"id":"cp)";
    UserDefaults(file).setData(BarDefaultsStore::key, truncated);
    // Empties the list of reports, so that what an earlier test left behind is not counted below.
    KeptFiles::take();
    // The first start sets the damaged document aside and clears its key. The second finds the key
    // empty, starts from the defaults like a new user, and has nothing further to report.
    for (int start = 0; start < 2; ++start) {
        auto defaults = std::make_shared<UserDefaults>(file);
        auto registry = BarModuleRegistry::create(
            std::make_shared<BarDefaultsStore>(defaults), BarModuleAvailability::all());
        EXPECT_EQ(registry->settings(), BarSettings());
        EXPECT_FALSE(defaults->value(BarDefaultsStore::key));
    }
    const auto said = KeptFiles::take();
    ASSERT_EQ(said.size(), 1u) << "said once, not at every start";
    EXPECT_EQ(said[0].outcome, KeptFiles::Kept::Outcome::startedAfresh);
    EXPECT_EQ(said[0].where.parent_path(), file.parent_path());
    EXPECT_TRUE(said[0].where.filename().string().starts_with("bar.settings.json.broken-"));
    EXPECT_EQ(AtomicFile::read(said[0].where), truncated);
}

// Damaged again and again, the settings leave only the newest copies beside the defaults.
TEST(BarDefaultsStore, SixDamagedDocumentsLeaveTheNewestThreeCopies)
{
    const auto file = UserDefaults::fileForDomain("app.hollowmarsh.bar");
    for (int round = 0; round < 6; ++round) {
        // The round number makes the documents different, so the copies can be told apart
        // afterwards.
        const auto damaged = R"({"version":1,"modules":[)" + std::to_string(round);
        UserDefaults(file).setData(BarDefaultsStore::key, damaged);
        auto defaults = std::make_shared<UserDefaults>(file);
        BarModuleRegistry::create(std::make_shared<BarDefaultsStore>(defaults), BarModuleAvailability::all());
    }
    std::vector<std::string> kept;
    for (const auto &entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with("bar.settings.json.broken-"))
            kept.push_back(AtomicFile::read(entry.path()).value_or(""));
    }
    EXPECT_EQ(kept.size(), AtomicFile::keptBrokenCopies);
    // Rounds run from 0 to 5, so the document ending in 5 is the newest and has to be among the
    // copies that remain.
    EXPECT_NE(std::ranges::find(kept, R"({"version":1,"modules":[5)"), kept.end());
}

// A registry over the settings file, as the program starts: its user is new only when it has no
// settings file at all; a change it could not write stays in memory and says why.
bool startsAsTheUserLeftIt(
    const std::filesystem::path &file, bool newUser, std::optional<AtomicFile::Failure> failure)
{
    // Returns a single bool instead of using EXPECT, because it runs in a child process, whose
    // failed expectations would not reach the test's own result.
    auto store = std::make_shared<BarDefaultsStore>(std::make_shared<UserDefaults>(file));
    auto registry = BarModuleRegistry::create(store, BarModuleAvailability::all());
    // The comparison works as an exclusive or: a new user must see the welcome as unfinished, a
    // returning one as finished, even when the settings cannot be read.
    const bool welcome = registry->settings().welcomeFinished != newUser;
    registry->update([](BarSettings &settings) { settings.appearance = BarAppearance::dark; });
    // The change has to hold in memory whether or not it was written; notSaved is empty when the
    // write succeeded.
    return welcome && registry->settings().appearance == BarAppearance::dark
        && store->notSaved() == failure;
}

TEST(BarDefaultsStore, ASettingsFileThatCannotBeReadOrWrittenIsNeverTakenForANewUserNorReplaced)
{
    namespace fs = std::filesystem;
    const auto folder = test::testHome() / "config";
    const auto file = folder / "app.hollowmarsh.bar.json";
    BarSettings chosen;
    chosen.welcomeFinished = true;
    chosen.setOn(battery, true);
    // Written through UserDefaults into a separate file, which gives the exact bytes a real
    // settings file would have. The cases copy them, and the check at the end compares against
    // them.
    const auto held = [&] {
        UserDefaults defaults(test::testHome() / "held.json");
        defaults.setData(BarDefaultsStore::key, *chosen.encode());
        return *AtomicFile::read(test::testHome() / "held.json");
    }();
    // The child runs as another user and needs search permission on the home folder to reach
    // anything below it.
    fs::permissions(test::testHome(), fs::perms::owner_all | fs::perms::others_exec);
    struct Case
    {
        const char *name;
        std::function<void()> prepare;
        bool newUser;
        std::optional<AtomicFile::Failure> failure;
    };
    // In the last three cases something exists at the path, so the user is not new even where
    // nothing can be read from it. In the read-only folder the file itself is readable, but no new
    // file can be created beside it, so the change cannot be saved.
    const Case cases[] = {
        { "no settings file", [] {}, true, std::nullopt },
        { "a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, false,
            AtomicFile::Failure::notAFile },
        { "a file the user may not read",
            [&] {
                ASSERT_TRUE(AtomicFile::write(file, held));
                fs::permissions(file, fs::perms::none);
            },
            false, AtomicFile::Failure::noPermission },
        { "a read-only folder",
            [&] {
                ASSERT_TRUE(AtomicFile::write(file, held));
                fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
            },
            false, AtomicFile::Failure::noPermission },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(folder);
        c.prepare();
        // Done after prepare, so that the child owns what was made and the owner permissions set
        // there apply to it. The first case has no file, hence the test for existence; neither
        // symlink_status nor lchown follows a link.
        for (const auto &path : { folder, file }) {
            if (fs::exists(fs::symlink_status(path))) {
                ASSERT_EQ(::lchown(path.c_str(), test::childUser(), test::childUser()), 0);
            }
        }
        // Root is not held back by permission bits, so the cases mean something only for an
        // ordinary user.
        const auto answer = test::inUnprivilegedChild(
            [&] { return startsAsTheUserLeftIt(file, c.newUser, c.failure); });
        if (!answer)
            GTEST_SKIP() << "cannot switch to an unprivileged user, for whom the file is unreadable";
        EXPECT_TRUE(*answer);
        // Opens the folder again, since its contents are read and removed below and one case left
        // it read-only.
        fs::permissions(folder, fs::perms::owner_all);
        // Leaves out the new user, whose file was written by the change, and the FIFO, which is
        // not a regular file.
        if (!c.newUser && fs::is_regular_file(file)) {
            fs::permissions(file, fs::perms::owner_read);
            EXPECT_EQ(AtomicFile::read(file), held) << "the file is as the user left it";
        }
        fs::remove_all(folder);
    }
}

TEST(BarDefaultsStore, AValueOfAnotherKindIsKeptBeforeTheFirstSaveReplacesIt)
{
    const auto file = UserDefaults::fileForDomain("app.hollowmarsh.bar");
    auto defaults = std::make_shared<UserDefaults>(file);
    // A string under the key is of another kind than the data the store writes, so load returns
    // nothing for it.
    defaults->setString(BarDefaultsStore::key, "hand-written");
    KeptFiles::take();
    BarDefaultsStore store(defaults);
    EXPECT_FALSE(store.load());
    store.save("bytes");
    EXPECT_EQ(defaults->data(BarDefaultsStore::key), "bytes");
    const auto said = KeptFiles::take();
    ASSERT_EQ(said.size(), 1u);
    // The copy holds the value as JSON text, which is why the quotation marks are part of it.
    EXPECT_EQ(AtomicFile::read(said[0].where), R"("hand-written")");
}

TEST(BarDefaultsStore, AValueThatIsNotDataReadsAsNothing)
{
    auto defaults = std::make_shared<UserDefaults>();
    // The string would pass for a document by its text; what rules it out is that it was stored as
    // a string and not as data.
    defaults->setString(BarDefaultsStore::key, R"({"version": 3})");
    BarDefaultsStore store(defaults);
    EXPECT_FALSE(store.load());
    store.save("bytes");
    EXPECT_EQ(store.load(), "bytes");
    // Spells the key out instead of using the constant. Settings already saved are found under
    // this name, so changing the constant would lose them.
    EXPECT_EQ(defaults->data("bar.settings"), "bytes");
}

} // namespace
