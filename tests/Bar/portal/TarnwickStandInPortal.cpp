// Serves a stand-in desktop portal's settings on the session bus, for the tests that run the
// program: the settings given as arguments, three words each (NAMESPACE KEY VALUE, a VALUE being
// "u:N" or "b:true"), and one line of the same three words on standard input for each change to
// announce. Prints "ready" once it holds the portal's name; ends when its input closes.

#include <Support/StandInPortal.h>

#include <systemd/sd-bus.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

using tarnwick::test::StandInPortal;

namespace {

bool readSetting(std::istream &words, StandInPortal::Settings &settings, std::string &space,
    std::string &key, StandInPortal::Value &value)
{
    std::string text;
    if (!(words >> space >> key >> text))
        return false;
    const auto parsed = StandInPortal::parse(text);
    if (!parsed)
        return false;
    value = *parsed;
    settings[{ space, key }] = value;
    return true;
}

// Announces each whole line read; false once the input is closed.
bool announceLines(sd_bus *bus, StandInPortal &portal, std::string &pending)
{
    char buffer[512];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0)
        return false;
    pending.append(buffer, static_cast<std::size_t>(count));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::istringstream line(pending.substr(0, end));
        pending.erase(0, end + 1);
        StandInPortal::Settings ignored;
        std::string space;
        std::string key;
        StandInPortal::Value value;
        if (readSetting(line, ignored, space, key, value) && portal.change(bus, space, key, value) >= 0)
            sd_bus_flush(bus);
        else
            std::fprintf(stderr, "stand-in portal: cannot announce %s\n", line.str().c_str());
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::string arguments;
    for (int index = 1; index < argc; ++index)
        arguments += std::string(argv[index]) + " ";
    std::istringstream words(arguments);
    StandInPortal::Settings settings;
    std::string space;
    std::string key;
    StandInPortal::Value value;
    while (readSetting(words, settings, space, key, value)) { }

    sd_bus *bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        std::fprintf(stderr, "stand-in portal: no session bus\n");
        return 1;
    }
    // As Debian 12's portal, which has no ReadOne yet.
    StandInPortal portal(settings, StandInPortal::Reads::withoutReadOne);
    if (portal.serve(bus) < 0) {
        std::fprintf(stderr, "stand-in portal: cannot take the portal's name\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string pending;
    for (;;) {
        while (sd_bus_process(bus, nullptr) > 0) { }
        pollfd watched[2] = { { sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0 },
            { STDIN_FILENO, POLLIN, 0 } };
        if (::poll(watched, 2, -1) < 0)
            break;
        if (watched[1].revents != 0 && !announceLines(bus, portal, pending))
            break;
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}
