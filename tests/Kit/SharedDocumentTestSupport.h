#pragma once

#include <Support/VirtualTime.h>

#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickPlatform/Bus/DistributedNotifications.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Files/UserDefaults.h>
#include <TarnwickPlatform/Files/XdgPaths.h>
#include <TarnwickPlatform/Files/KeptFiles.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick::test {

// A small document value for the store's own tests: a count, a label and a number that can be
// made unencodable.
struct Tally
{
    static constexpr const char *documentName = "tally";
    // Small, so a file over it is cheap to make, yet above the stress tests' labels.
    static constexpr std::size_t largestFile = 64 * 1024;

    std::int64_t count = 0;
    std::string label;
    double ratio = 0;

    static std::optional<Tally> fromJSON(const nlohmann::json &json)
    {
        const auto *count = SharedJSON::field(json, "count");
        const auto value = count ? SharedJSON::integer(*count) : std::nullopt;
        if (!value)
            return std::nullopt;
        Tally tally { *value, {}, 0 };
        if (const auto *label = SharedJSON::field(json, "label"))
            tally.label = SharedJSON::string(*label).value_or("");
        if (const auto *ratio = SharedJSON::field(json, "ratio"))
            tally.ratio = SharedJSON::number(*ratio).value_or(0);
        return tally;
    }

    void toJSON(nlohmann::json &json) const
    {
        json = { { "count", count }, { "label", label }, { "ratio", ratio } };
    }

    friend bool operator==(const Tally &, const Tally &) = default;
};

// Each test starts with the store's defaults, in virtual time, and a notification centre without
// a bus, so a post comes back to this process's documents through the main queue.
class SharedStoreTest : public VirtualTimeTest
{
protected:
    void SetUp() override
    {
        resetStore();
        SharedDocuments::setNotifications(centre);
    }
    void TearDown() override { resetStore(); }

    static void resetStore()
    {
        SharedDocuments::setNamespaceName(std::nullopt);
        SharedDocuments::setRootOverride(std::nullopt);
        SharedDocuments::setLockWaitLimit(SharedDocuments::defaultLockWaitLimit);
        SharedDocuments::setEndingLockWait(SharedDocuments::defaultEndingLockWait);
        SharedDocuments::setNotifications(nullptr);
        KeptFiles::take();
    }

    static std::string fileText(const std::filesystem::path &path)
    {
        return AtomicFile::read(path).value_or("");
    }

    std::shared_ptr<DistributedNotifications> centre
        = std::make_shared<DistributedNotifications>(nullptr);
};

inline std::filesystem::path sharedFixture(std::string_view name)
{
    return std::filesystem::path(TARNWICK_FIXTURES_DIR) / "shared" / name;
}

inline std::string sharedFixtureText(std::string_view name)
{
    return AtomicFile::read(sharedFixture(name)).value_or("");
}

// The sibling app Tarnwick Jetty's "widgets" preference, in its stand-in defaults file.
inline void installJettyWidgets(
    std::string bytes, std::string_view domain = "app.hollowmarsh.jetty")
{
    UserDefaults(UserDefaults::fileForDomain(domain)).setData("widgets", std::move(bytes));
}

// Tarnwick Orrery's older files under Application Support, and its stand-in defaults.
inline void installOrrery()
{
    std::filesystem::copy(sharedFixture("Tarnwick Orrery"),
        XdgPaths::applicationSupport() / "Tarnwick Orrery",
        std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(XdgPaths::defaultsFolder());
    std::filesystem::copy_file(sharedFixture("app.hollowmarsh.orrery.json"),
        UserDefaults::fileForDomain("app.hollowmarsh.orrery"));
}

inline UUID uuid(std::string_view text)
{
    return UUID::fromString(text).value();
}

} // namespace tarnwick::test
