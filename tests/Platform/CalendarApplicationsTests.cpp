#include <Support/TestEnvironment.h>
#include <TarnwickPlatform/Calendar/CalendarApplications.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tarnwick {
namespace {

void writeEntry(const std::filesystem::path &folder, const std::string &id, const std::string &name,
    const std::string &types)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (id + ".desktop")) << "[Desktop Entry]\nType=Application\nName=" << name
                                              << "\nExec=true\nMimeType=" << types << "\n";
}

// As update-desktop-database writes it.
void writeMimeCache(const std::filesystem::path &folder, const std::string &lines)
{
    std::ofstream(folder / "mimeinfo.cache") << "[MIME Cache]\n" << lines;
}

// The desktop's own programs are out of sight: only the entries the test writes exist, over the
// system's MIME database, which says that text/calendar is a kind of text/plain.
TEST(CalendarApplications, ATextEditorThatOpensPlainTextIsNoCalendarProgram)
{
    const auto home = test::testHome();
    const auto systemData = home / "system-data";
    std::filesystem::create_directories(systemData);
    std::filesystem::create_directory_symlink("/usr/share/mime", systemData / "mime");
    ::setenv("XDG_DATA_DIRS", systemData.c_str(), 1);
    const auto applications = home / ".local/share/applications";
    writeEntry(applications, "editor", "Editor", "text/plain;");
    writeMimeCache(applications, "text/plain=editor.desktop;\n");
    std::ofstream(home / ".config/mimeapps.list")
        << "[Default Applications]\ntext/plain=editor.desktop\n";
    EXPECT_EQ(CalendarApplications::forEvents(), std::nullopt);
    EXPECT_EQ(CalendarApplications::forTasks(), std::nullopt);

    // The library watches the folder from a thread of its own: a program installed later is seen.
    writeEntry(applications, "planner", "Planner", "text/calendar;");
    writeMimeCache(applications, "text/calendar=planner.desktop;\ntext/plain=editor.desktop;\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!CalendarApplications::forEvents() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(CalendarApplications::forEvents(), (DesktopApplication { "planner", "Planner" }));
    EXPECT_EQ(CalendarApplications::forTasks(), (DesktopApplication { "planner", "Planner" }))
        << "without a task list program the calendar handler takes the tasks";
}

} // namespace
} // namespace tarnwick
