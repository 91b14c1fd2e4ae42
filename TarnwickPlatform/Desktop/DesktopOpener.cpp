#include <TarnwickPlatform/Desktop/DesktopOpener.h>

#include <TarnwickPlatform/Processes/ChildProcess.h>
#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Desktop/DesktopPortalSettings.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Signal.h>
#include <TarnwickPlatform/Support/UniqueDescriptor.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

// One request on its way: to the portal first, to the opener program when no portal takes it.
struct DesktopOpenRequest
{
    std::string program;
    std::vector<std::string> arguments;
    std::optional<std::map<std::string, std::string>> environment;
    DesktopOpener::Done done;

    std::string address; // for OpenURI
    UniqueDescriptor file; // for OpenFile
    std::atomic<bool> finished = false;
    std::mutex mutex;
    std::string expectedPath;
    // Older portals ignore the token and name the Request in the call's reply.
    std::string repliedPath;
    Subscription response;

    bool isOwnRequest(const char *path)
    {
        std::lock_guard lock(mutex);
        return path && (expectedPath == path || repliedPath == path);
    }
};

namespace {

constexpr const char *openURIInterface = "org.freedesktop.portal.OpenURI";
constexpr const char *portalRequestInterface = "org.freedesktop.portal.Request";
// Only how long the bus waits for the call's reply, which may start the portal first; the
// user's choice of a handler comes later, by signal.
constexpr std::uint64_t openerCallTimeoutMicroseconds = 10'000'000;

// The portal's answers: 0 success, 1 cancelled by the user, 2 anything else.
enum class PortalAnswer { opened, cancelled, notHandled };

PortalAnswer portalAnswerFrom(std::uint32_t response)
{
    switch (response) {
    case 0: return PortalAnswer::opened;
    case 1: return PortalAnswer::cancelled;
    default: return PortalAnswer::notHandled;
    }
}

void reportDone(const std::shared_ptr<DesktopOpenRequest> &request, bool opened)
{
    if (request->done)
        Queue::main().async([done = request->done, opened] { done(opened); });
}

// Started in a session of its own, so nothing sent to this program's group or terminal reaches
// it or what it starts; a thread waits for it and reaps it, and nothing ever signals it.
void startOpenerProgram(const std::shared_ptr<DesktopOpenRequest> &request)
{
    std::shared_ptr<ChildProcess> child = ChildProcess::spawn({ request->program,
        request->arguments, request->environment, std::nullopt, -1, true });
    if (!child) {
        reportDone(request, false);
        return;
    }
    std::thread([child = std::move(child), request]() mutable {
        child->waitForExit();
        const auto termination = child->termination();
        child.reset();
        reportDone(request,
            termination == ProcessTermination { ProcessTermination::Reason::exited, 0 });
    }).detach();
}

// On the main queue, once: the portal's answer, or the opener program when it gave none.
void settle(const std::shared_ptr<DesktopOpenRequest> &request, PortalAnswer answer)
{
    if (request->finished.exchange(true))
        return;
    request->response.cancel();
    request->file.reset();
    if (answer == PortalAnswer::notHandled)
        startOpenerProgram(request);
    else
        reportDone(request, answer == PortalAnswer::opened);
}

void settleLater(const std::shared_ptr<DesktopOpenRequest> &request, PortalAnswer answer)
{
    Queue::main().async([request, answer] { settle(request, answer); });
}

// The call's reply: a Request path to wait on, or an error (no portal, no OpenURI, a refusal),
// which hands the request to the program.
int onPortalReply(sd_bus_message *reply, void *userdata, sd_bus_error *)
{
    const auto &request = *static_cast<std::shared_ptr<DesktopOpenRequest> *>(userdata);
    const char *handle = nullptr;
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "o", &handle) < 0
        || !handle) {
        settleLater(request, PortalAnswer::notHandled);
        return 0;
    }
    std::lock_guard lock(request->mutex);
    request->repliedPath = handle;
    return 0;
}

void dropReplyState(void *userdata)
{
    delete static_cast<std::shared_ptr<DesktopOpenRequest> *>(userdata);
}

std::optional<std::uint32_t> responseCode(sd_bus_message *message)
{
    std::uint32_t response = 0;
    if (sd_bus_message_read(message, "u", &response) < 0)
        return std::nullopt;
    return response;
}

bool appendOpenArguments(sd_bus_message *call, const DesktopOpenRequest &request, const char *token)
{
    const int appended = request.file.isOpen()
        ? sd_bus_message_append(call, "sh", "", request.file.get())
        : sd_bus_message_append(call, "ss", "", request.address.c_str());
    return appended >= 0
        && sd_bus_message_append(call, "a{sv}", 1, "handle_token", "s", token) >= 0;
}

// Sends the call without waiting on the bus thread; false when it could not even be sent.
bool sendPortalCall(sd_bus *bus, const std::shared_ptr<DesktopOpenRequest> &request,
    const char *method, const std::string &token)
{
    sd_bus_message *call = nullptr;
    sd_bus_slot *slot = nullptr;
    auto *state = new std::shared_ptr<DesktopOpenRequest>(request);
    const bool sent = sd_bus_message_new_method_call(bus, &call, DesktopPortalSettings::service,
                          DesktopPortalSettings::path, openURIInterface, method)
            >= 0
        && appendOpenArguments(call, *request, token.c_str())
        && sd_bus_call_async(bus, &slot, call, onPortalReply, state, openerCallTimeoutMicroseconds) >= 0;
    sd_bus_message_unref(call);
    if (!sent) {
        delete state;
        return false;
    }
    sd_bus_slot_set_destroy_callback(slot, dropReplyState);
    // The bus keeps the slot until the reply has come.
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
    return true;
}

std::string portalResponseRule()
{
    return std::string("type='signal',interface='") + portalRequestInterface + "',member='Response'";
}

std::optional<std::string> firstExecutableOf(const std::vector<std::string> &paths)
{
    for (const auto &path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::nullopt;
}

} // namespace

DesktopOpener &DesktopOpener::shared()
{
    static DesktopOpener opener { DBusConnection::open(BusKind::session) };
    return opener;
}

DesktopOpener::DesktopOpener(std::shared_ptr<DBusConnection> sessionBus)
    : DesktopOpener(std::move(sessionBus), Programs())
{
}

DesktopOpener::DesktopOpener(std::shared_ptr<DBusConnection> sessionBus, Programs programs)
    : m_bus(std::move(sessionBus))
    , m_programs(std::move(programs))
{
}

DesktopOpener::~DesktopOpener() = default;

std::string DesktopOpener::requestPath(const std::string &uniqueName, const std::string &token)
{
    std::string sender = uniqueName.starts_with(':') ? uniqueName.substr(1) : uniqueName;
    for (char &character : sender) {
        if (character == '.')
            character = '_';
    }
    return std::string(DesktopPortalSettings::path) + "/request/" + sender + "/" + token;
}

std::shared_ptr<DesktopOpenRequest> DesktopOpener::makeRequest(
    std::string program, std::vector<std::string> arguments, Done done) const
{
    auto request = std::make_shared<DesktopOpenRequest>();
    request->program = std::move(program);
    request->arguments = std::move(arguments);
    request->environment = m_programs.environment;
    request->done = std::move(done);
    return request;
}

void DesktopOpener::openAddress(const std::string &address, Done done)
{
    auto request = makeRequest(m_programs.urlOpener, { address }, std::move(done));
    request->address = address;
    askPortal(request, "OpenURI");
}

void DesktopOpener::openPath(const std::filesystem::path &path, Done done)
{
    auto request = makeRequest(m_programs.urlOpener, { path.string() }, std::move(done));
    // The portal takes the file itself, so no name is read twice; O_PATH opens what cannot be read.
    request->file = UniqueDescriptor(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!request->file.isOpen()) {
        settle(request, PortalAnswer::notHandled);
        return;
    }
    askPortal(request, "OpenFile");
}

void DesktopOpener::launchDesktopEntry(const std::filesystem::path &entry, Done done)
{
    const auto launcher = firstExecutableOf(m_programs.entryLaunchers);
    if (!launcher) {
        reportDone(makeRequest({}, {}, std::move(done)), false);
        return;
    }
    // gio takes the entry's file; gtk-launch only its name.
    std::vector<std::string> arguments = std::filesystem::path(*launcher).filename() == "gio"
        ? std::vector<std::string> { "launch", entry.string() }
        : std::vector<std::string> { entry.stem().string() };
    startOpenerProgram(makeRequest(*launcher, std::move(arguments), std::move(done)));
}

void DesktopOpener::launchProgram(
    const std::string &executable, std::vector<std::string> arguments, Done done)
{
    startOpenerProgram(makeRequest(executable, std::move(arguments), std::move(done)));
}

void DesktopOpener::askPortal(const std::shared_ptr<DesktopOpenRequest> &request, const char *method)
{
    const std::string uniqueName = m_bus ? m_bus->uniqueName() : std::string();
    if (uniqueName.empty()) {
        settle(request, PortalAnswer::notHandled);
        return;
    }
    const std::string token = "tarnwickopen" + std::to_string(++m_requests);
    request->expectedPath = requestPath(uniqueName, token);
    // Listen before calling, so an answer cannot come before anyone hears it.
    request->response = m_bus->addMatch(portalResponseRule(), [request](sd_bus_message *message) {
        if (!request->isOwnRequest(sd_bus_message_get_path(message)))
            return;
        const auto response = responseCode(message);
        settleLater(request, response ? portalAnswerFrom(*response) : PortalAnswer::notHandled);
    });
    const bool performed = m_bus->perform([request, method, token](sd_bus *bus) {
        if (!sendPortalCall(bus, request, method, token))
            settleLater(request, PortalAnswer::notHandled);
    });
    if (!performed)
        settle(request, PortalAnswer::notHandled);
}

} // namespace tarnwick
