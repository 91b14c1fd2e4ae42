/*
 * Lets a later start find the copy already running, through a name on the session bus and a lock
 * on a file. claim() connects, exports the object, asks for the name and then takes the lock; if
 * the name is taken, it passes the request to the owner instead. In the running copy, requests
 * arrive from the bus in a shared Exported object and wait there until onReopen() or onFocusBar()
 * sets a handler. Without a usable bus the lock alone decides, and the copy that goes on says so
 * in its message.
 */
#include <TarnwickPlatform/Program/SingleInstance.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>

#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace tarnwick {

// The object as the bus thread sees it: requests asked before anyone listens are kept, for each
// method apart.
struct SingleInstance::Exported
{
    struct Requests
    {
        std::function<void()> handler;
        int waiting = 0;
    };

    // Guards both kinds of request. It is not recursive and is held while a handler runs, so a
    // handler must not itself call onReopen() or onFocusBar().
    std::mutex mutex;
    Requests reopens;
    Requests focusBars;
    sd_bus_slot *slot = nullptr;

    // The handler runs under the lock, so once a new handler is set the old one is no longer
    // running anywhere.
    void asked(Requests Exported::*requests)
    {
        std::lock_guard lock(mutex);
        Requests &asked = this->*requests;
        if (asked.handler)
            asked.handler();
        else
            ++asked.waiting;
    }

    void listen(Requests Exported::*requests, std::function<void()> handler)
    {
        std::lock_guard lock(mutex);
        Requests &listened = this->*requests;
        listened.handler = std::move(handler);
        // Kept requests are delivered one by one on the caller's thread: with 3 waiting, the
        // handler runs 3 times and the count ends at 0. An empty handler ends the loop at once and
        // leaves the count for the next one.
        for (; listened.waiting > 0 && listened.handler; --listened.waiting)
            listened.handler();
    }
};

namespace {

// The reply goes out after the handler has returned or the request has been counted, so the asking
// start also gets its answer when nobody listens yet.
int answerReopen(sd_bus_message *call, void *exported, sd_bus_error *)
{
    static_cast<SingleInstance::Exported *>(exported)->asked(&SingleInstance::Exported::reopens);
    return sd_bus_reply_method_return(call, "");
}

int answerFocusBar(sd_bus_message *call, void *exported, sd_bus_error *)
{
    static_cast<SingleInstance::Exported *>(exported)->asked(&SingleInstance::Exported::focusBars);
    return sd_bus_reply_method_return(call, "");
}

// sd-bus refers to this table for as long as the object is exported, so it needs static storage.
const sd_bus_vtable reopenTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD(SingleInstance::reopenMethod, "", "", answerReopen, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD(SingleInstance::focusBarMethod, "", "", answerFocusBar, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// Asks the owner of the name to reopen or to put the keyboard on its bar; an empty text when it
// did, else why not.
std::string askOwner(DBusConnection &bus, const SingleInstance::Names &names, SingleInstance::Ask ask)
{
    const char *method
        = ask == SingleInstance::Ask::focusBar ? SingleInstance::focusBarMethod : SingleInstance::reopenMethod;
    // The text doubles as the result, so a lost connection has to become a non-empty one; an empty
    // text would read as success.
    return bus
        .performAndWait([&names, method](sd_bus *connection) {
            sd_bus_message *call = nullptr;
            sd_bus_message *reply = nullptr;
            sd_bus_error error = SD_BUS_ERROR_NULL;
            int result = sd_bus_message_new_method_call(connection, &call, names.busName.c_str(),
                names.objectPath.c_str(), names.interface.c_str(), method);
            if (result >= 0)
                result = sd_bus_call(connection, call, SingleInstance::reopenTimeoutMicroseconds, &error, &reply);
            std::string why;
            // The bus's own error message is preferred; without one, the negative result is turned
            // into the system's text.
            if (result < 0)
                why = error.message ? error.message : std::strerror(-result);
            // These calls accept what was never filled in, so the same clean-up serves success and
            // each failure.
            sd_bus_error_free(&error);
            sd_bus_message_unref(reply);
            sd_bus_message_unref(call);
            return why;
        })
        .value_or("the session bus went away");
}

// Waits until the bus has let the connection in and answered its hello, and bounds every later
// call by the same time; an empty text when it is ready, else why not. A bus that accepts and
// then hangs up, refuses the login or stays silent fails here, within the time.
std::string readyWithin(DBusConnection &bus, std::uint64_t timeoutMicroseconds)
{
    return bus
        .performAndWait([timeoutMicroseconds](sd_bus *connection) -> std::string {
            sd_bus_set_method_call_timeout(connection, timeoutMicroseconds);
            // One fixed deadline on a steady clock bounds all rounds together, and a change of the
            // wall clock does not move it.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutMicroseconds);
            while (sd_bus_is_ready(connection) <= 0) {
                const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    return "it did not let this program in within "
                        + std::to_string(timeoutMicroseconds / 1000) + " ms";
                // Waiting makes sense only when there was nothing to process; a positive result
                // means progress, so readiness is tested again at once. With a limit of 250000
                // microseconds and 100000 gone, the wait lasts at most 150000, and the next round
                // then finds no time left.
                int result = sd_bus_process(connection, nullptr);
                if (result == 0)
                    result = sd_bus_wait(connection, static_cast<std::uint64_t>(left.count()));
                if (result < 0)
                    return std::strerror(-result);
            }
            return {};
        })
        .value_or("the connection closed");
}

} // namespace

SingleInstance::Claim SingleInstance::claim(const Names &names, Ask ask)
{
    std::unique_ptr<SingleInstance> instance(new SingleInstance);
    // Holds the reason for running without the bus. This first text remains when no connection
    // could be opened.
    std::string busTrouble = "there is none";
    if (auto bus = DBusConnection::open(BusKind::session)) {
        busTrouble = readyWithin(*bus, names.busTimeoutMicroseconds);
        if (busTrouble.empty() && !instance->exportOn(bus, names))
            busTrouble = "the connection closed";
    }
    // The bus is set only once the object is exported, so a connection that failed earlier skips
    // the name and goes straight to the lock.
    if (instance->m_bus) {
        const int requested = instance->m_bus->performAndWait([&names](sd_bus *connection) {
                                     // Without flags the request neither queues for the name nor
                                     // replaces its owner, so a taken name comes back as -EEXIST
                                     // at once.
                                     return sd_bus_request_name(connection, names.busName.c_str(), 0);
                                 }).value_or(-ENOTCONN);
        if (requested == -EEXIST) {
            const std::string why = askOwner(*instance->m_bus, names, ask);
            if (why.empty())
                return { Outcome::handedOver, nullptr, {} };
            return { Outcome::refused, nullptr,
                "another copy owns " + names.busName + " on the session bus but did not take the request: " + why };
        }
        // Any other failure is not fatal: this start goes on without the name, and the lock below
        // decides.
        if (requested < 0)
            busTrouble = "it did not give this program its name: " + std::string(std::strerror(-requested));
        instance->m_ownsName = requested >= 0;
        instance->m_busName = names.busName;
    }
    // The owner of the name takes the lock too, so that a later start that cannot reach the bus
    // still notices it. An empty path means no lock is wanted.
    if (std::string why; !names.lockFile.empty() && !instance->lock(names.lockFile, why))
        return { Outcome::refused, nullptr, std::move(why) };
    if (instance->m_ownsName)
        return { Outcome::first, std::move(instance), {} };
    return { Outcome::first, std::move(instance),
        "running alone, without the session bus (" + busTrouble
            + "): a later start cannot ask this one to show its window" };
}

// "/run/user/1000" and "demo" give "/run/user/1000/demo.lock". A null or empty folder gives an
// empty path, with which claim() takes no lock.
std::filesystem::path SingleInstance::lockFileIn(const char *runtimeFolder, std::string_view programName)
{
    if (!runtimeFolder || !*runtimeFolder)
        return {};
    return std::filesystem::path(runtimeFolder) / (std::string(programName) + ".lock");
}

SingleInstance::~SingleInstance()
{
    if (m_bus) {
        m_bus->performAndWait([this](sd_bus *connection) {
            if (m_ownsName)
                sd_bus_release_name(connection, m_busName.c_str());
            // The slot holds a plain pointer to the Exported object, so it has to go before that
            // object does.
            m_exported->slot = sd_bus_slot_unref(m_exported->slot);
            return 0;
        });
    }
    // Closing the descriptor gives up the lock. The file itself stays, which does no harm, as only
    // the lock on it counts.
    if (m_lockDescriptor >= 0)
        ::close(m_lockDescriptor);
}

void SingleInstance::onReopen(std::function<void()> reopen)
{
    // A copy without an exported object cannot be asked over the bus, so its handler is dropped.
    if (m_exported)
        m_exported->listen(&Exported::reopens, std::move(reopen));
}

void SingleInstance::onFocusBar(std::function<void()> focusBar)
{
    if (m_exported)
        m_exported->listen(&Exported::focusBars, std::move(focusBar));
}

bool SingleInstance::exportOn(std::shared_ptr<DBusConnection> bus, const Names &names)
{
    // The object stands before the name is asked for, so a reopen sent to the name finds it.
    auto exported = std::make_shared<Exported>();
    // sd-bus keeps the raw pointer to the object, which therefore lives on the heap, where handing
    // over its ownership does not move it.
    const bool added = bus->performAndWait([&names, &exported](sd_bus *connection) {
                              return sd_bus_add_object_vtable(connection, &exported->slot, names.objectPath.c_str(),
                                  names.interface.c_str(), reopenTable, exported.get());
                          }).value_or(-ENOTCONN)
        >= 0;
    if (!added)
        return false;
    // Both members are set together and only after success, so a set bus implies an exported
    // object.
    m_exported = std::move(exported);
    m_bus = std::move(bus);
    return true;
}

bool SingleInstance::lock(const std::filesystem::path &lockFile, std::string &why)
{
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor and holding the
    // lock after this process ends. O_NOFOLLOW makes the open fail if the path is a symbolic link.
    const int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A lock that cannot be made guards nothing, but must not keep the program from starting.
    if (descriptor < 0)
        return true;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // close() may overwrite errno, so it is saved first.
        const int error = errno;
        ::close(descriptor);
        // Only EWOULDBLOCK says that someone else holds the lock; other errors, such as a file
        // system without locks, let the start go on.
        if (error != EWOULDBLOCK)
            return true;
        why = "another copy is running (it holds " + lockFile.string()
            + ") and cannot be asked over the session bus to show its window";
        return false;
    }
    m_lockDescriptor = descriptor;
    return true;
}

} // namespace tarnwick
