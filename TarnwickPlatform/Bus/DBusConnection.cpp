/*
 * Serves one sd-bus connection from a single thread. Other threads put closures in a queue under
 * the mutex and write to an eventfd, which ends the loop's poll so that the closures run on the
 * bus thread. Each round runs the queued work, lets sd-bus process what has arrived, frees the
 * matches cancelled meanwhile, then sleeps until the socket, the eventfd or sd-bus's own timeout
 * calls. When the loop ends, the same thread refuses further work, drops the queue and closes the
 * connection.
 */
#include <TarnwickPlatform/Bus/DBusConnection.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <pthread.h>
#include <unistd.h>

namespace tarnwick {

std::shared_ptr<DBusConnection> DBusConnection::open(BusKind kind)
{
    sd_bus *bus = nullptr;
    const int opened = kind == BusKind::system ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
    if (opened < 0 || !bus)
        return nullptr;
    // Non-blocking, so neither a wake nor the read that clears it can stall its thread. The
    // eventfd adds up its writes, so several wakes before one read cost a single round.
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        // No object owns the connection yet, so it is released here by hand.
        sd_bus_flush_close_unref(bus);
        return nullptr;
    }
    // The constructor is private, which rules out make_shared. The object must be held by a
    // shared_ptr, because addMatch() takes a weak reference to it.
    return std::shared_ptr<DBusConnection>(new DBusConnection(bus, wakeFd));
}

// The thread starts inside the initialiser list and uses the other members at once. That works
// because m_thread is declared last in the class, so everything before it is already initialised;
// keep it last.
DBusConnection::DBusConnection(sd_bus *bus, int wakeFd)
    : m_bus(bus), m_wakeFd(wakeFd), m_thread([this] { run(); })
{
}

// The flag is set before the wake, so the round that the wake starts sees it. The join comes
// before the descriptor is closed, since the loop polls and reads it until it ends.
DBusConnection::~DBusConnection()
{
    m_stopping = true;
    wake();
    m_thread.join();
    ::close(m_wakeFd);
}

void DBusConnection::wake()
{
    const std::uint64_t one = 1;
    // A write to an eventfd fails this way only when its counter is full, and then it is readable
    // already, so the loop wakes all the same.
    [[maybe_unused]] const auto ignored = ::write(m_wakeFd, &one, sizeof one);
}

bool DBusConnection::perform(std::function<void(sd_bus *)> work)
{
    {
        std::lock_guard lock(m_mutex);
        // Checked under the lock that close() holds while it sets the flag and empties the queue.
        // Work is therefore either refused here or seen by close(), and cannot be left in a queue
        // that nobody reads.
        if (m_closed)
            return false;
        m_work.push_back(std::move(work));
    }
    wake();
    return true;
}

void DBusConnection::run()
{
    pthread_setname_np(pthread_self(), "sd-bus");
    for (;;) {
        std::vector<std::function<void(sd_bus *)>> work;
        {
            std::lock_guard lock(m_mutex);
            // Taken out in one swap so that the items run without the mutex: a match being
            // cancelled locks it itself, and an item may queue more work, which waits for the next
            // round.
            work.swap(m_work);
        }
        for (auto &item : work)
            item(m_bus);
        // Tested after the batch, so work taken in this round still runs when the connection is
        // being destroyed; what is queued later is dropped by close().
        if (m_stopping)
            break;

        int processed;
        // One call handles at most one step, and a positive result means there may be more, so it
        // repeats until nothing is left before the thread sleeps. The match handlers run from
        // inside this call.
        while ((processed = sd_bus_process(m_bus, nullptr)) > 0) { }
        if (processed < 0)
            break;
        {
            // A handler that cancels its own subscription leaves its match in this list. Here
            // sd_bus_process() has returned, so no handler is still running and its closure can be
            // destroyed.
            std::lock_guard lock(m_mutex);
            m_retiredMatches.clear();
        }

        std::uint64_t timeoutUsec = UINT64_MAX;
        sd_bus_get_timeout(m_bus, &timeoutUsec);
        // Work queued since the swap above has written to the eventfd, so this poll returns at
        // once instead of sleeping over it.
        pollfd fds[2] = { { sd_bus_get_fd(m_bus), static_cast<short>(sd_bus_get_events(m_bus)), 0 },
                          { m_wakeFd, POLLIN, 0 } };
        int timeoutMs = -1;
        if (timeoutUsec != UINT64_MAX) {
            // sd-bus gives its timeout as an absolute CLOCK_MONOTONIC time.
            timespec now {};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const std::uint64_t nowUsec = std::uint64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
            // Rounded up to whole milliseconds: with 1500 µs left, (1500 + 999) / 1000 gives 2.
            // Rounding down to 1 would wake the loop before the deadline and make it spin. A
            // deadline already past gives 0, and no deadline leaves -1, which waits without limit.
            timeoutMs = timeoutUsec > nowUsec ? int((timeoutUsec - nowUsec + 999) / 1000) : 0;
        }
        // A signal that interrupts the poll is no failure: the loop just goes round again.
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            // Reading sets the counter back to zero; otherwise the descriptor would stay readable
            // and each later poll would return at once.
            [[maybe_unused]] const auto ignored = ::read(m_wakeFd, &count, sizeof count);
        }
    }
    close();
}

// The bus went away or the connection is being destroyed: work still queued is dropped unrun.
void DBusConnection::close()
{
    // Declared outside the locked block, so the dropped closures are destroyed at the end of the
    // function without the mutex held. Destroying them breaks the promises they hold, which is
    // what releases callers waiting in performAndWait().
    std::vector<std::function<void(sd_bus *)>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_work);
        // The slots go before the connection does, and before the matches whose addresses sd-bus
        // holds as user data. A slot that was never filled is null, which the unref accepts.
        for (auto &[id, match] : m_matches)
            sd_bus_slot_unref(match->slot);
        m_matches.clear();
    }
    // A connection that never finished its login would make the flush wait for it, as long as
    // sd-bus's own login timeout: only a ready one has anything to send.
    if (sd_bus_is_ready(m_bus) > 0)
        sd_bus_flush(m_bus);
    sd_bus_close_unref(m_bus);
    m_bus = nullptr;
}

Subscription DBusConnection::addMatch(std::string rule,
                                      std::function<void(sd_bus_message *)> handler)
{
    auto match = std::make_unique<Match>();
    match->handler = std::move(handler);
    // The map owns the match through a unique_ptr, so this address stays the same while the map
    // changes and even when the match moves to the retired list. sd-bus can therefore keep it as
    // user data.
    Match *raw = match.get();
    std::uint64_t id;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextMatch++;
        // Stored before the bus is asked, so the match has an owner by the time its first message
        // can arrive.
        m_matches.emplace(id, std::move(match));
    }
    // It captures nothing, so it converts to the plain function pointer sd-bus wants. Returning 0
    // leaves the message to the other matches as well.
    const auto callback = [](sd_bus_message *message, void *userdata, sd_bus_error *) -> int {
        static_cast<Match *>(userdata)->handler(message);
        return 0;
    };
    // sd_bus_add_match() waits for the daemon's answer and this waits for sd_bus_add_match(), so a
    // signal sent after addMatch() returns is not missed.
    performAndWait([raw, rule = std::move(rule), callback](sd_bus *bus) {
        return sd_bus_add_match(bus, &raw->slot, rule.c_str(), callback, raw);
    });

    // The subscription holds the connection only weakly: it does not keep the bus thread alive,
    // and cancelling after the connection has gone does nothing.
    std::weak_ptr<DBusConnection> weak = weak_from_this();
    return Subscription([weak, id] {
        const auto connection = weak.lock();
        if (!connection)
            return;
        // Waits, so no handler runs once cancel() has returned; a handler that cancels itself
        // is kept alive until it has finished.
        connection->performAndWait([connection = connection.get(), id](sd_bus *) {
            std::lock_guard lock(connection->m_mutex);
            const auto it = connection->m_matches.find(id);
            if (it == connection->m_matches.end())
                return 0;
            // Releasing the slot stops further callbacks at once, but the match is only moved to
            // the retired list, since its handler may be the very one now running. The loop frees
            // it after sd_bus_process() returns.
            it->second->slot = sd_bus_slot_unref(it->second->slot);
            connection->m_retiredMatches.push_back(std::move(it->second));
            connection->m_matches.erase(it);
            return 0;
        });
    });
}

std::string DBusConnection::uniqueName()
{
    // The name belongs to the connection, so it is copied into a string on the bus thread and only
    // the copy crosses over.
    return performAndWait([](sd_bus *bus) {
               const char *name = nullptr;
               return sd_bus_get_unique_name(bus, &name) >= 0 && name ? std::string(name)
                                                                      : std::string();
           })
        .value_or(std::string());
}

} // namespace tarnwick
