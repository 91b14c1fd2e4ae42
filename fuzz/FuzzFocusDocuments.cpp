/*
 * Parses the input as JSON once and offers the result to three readers in turn, so one document
 * may pass through several of them. A value that a reader accepts is queried, changed and encoded
 * again; one that it turns down is skipped.
 */
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickKit/Focus/FamilyCameraUse.h>
#include <TarnwickKit/Focus/FocusDays.h>
#include <TarnwickKit/Focus/Pomodoro.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

// The family's camera-use and focus-days documents and a stored pomodoro run, which other apps
// and earlier versions write: read, worked on and written back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick;
    // Fixed instead of read from the clock, so that an input which fails once fails again when
    // replayed.
    const Date now { 1797292800 };
    const auto json = SharedJSON::parse(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!json)
        return 0;
    if (auto cameraUse = FamilyCameraUse::fromJSON(*json)) {
        (void)cameraUse->claimants({ "app.hollowmarsh.bar", "app.hollowmarsh.focus" }, {}, now);
        (void)cameraUse->nextExpiry({ "app.hollowmarsh.bar" }, now);
        cameraUse->claim("app.hollowmarsh.bar", now);
        cameraUse->prune(now);
        // Writing starts from a copy of the parsed document, so toJSON meets the keys and odd
        // values already there, not an empty object.
        nlohmann::json written = *json;
        cameraUse->toJSON(written);
        (void)SharedJSON::encode(written);
    }
    if (auto focusDays = SharedFocusDays::fromJSON(*json)) {
        static const IcuCalendar calendar = IcuCalendar::gregorian("UTC");
        (void)focusDays->total("2026-12-14");
        (void)focusDays->week(now, calendar);
        focusDays->merge(25, 1, "2026-12-14", "app.hollowmarsh.bar", "2026-12-14");
        nlohmann::json written = *json;
        focusDays->toJSON(written);
        (void)SharedJSON::encode(written);
    }
    if (auto run = PomodoroRun::fromJSON(*json)) {
        (void)run->remaining(now);
        (void)run->fractionLeft(now);
        (void)pomodoroMoments(*run, now, 8, "UTC");
        // These three change the same run, so each starts from the state the one before it left.
        run->endIfDue(now, "UTC");
        run->toggle(now);
        run->skip(now);
        (void)SharedJSON::encode(run->toJSON());
    }
    return 0;
}
