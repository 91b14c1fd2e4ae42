/*
 * Turns a Wayland seat's drag events into answers from the strip's items and, after a drop, into a
 * list of files handed to one of them. Libwayland calls the static listeners, which pass each
 * event to the device or the offer they were registered with. An offer is owned by one list from
 * its introduction until it is destroyed, and the drag and the pending drop only point into that
 * list. A drop moves its offer from the drag to the pending read, whose completion delivers the
 * files and destroys the offer.
 */
#include <TarnwickBar/Bar/BarWaylandDataDevice.h>

#include <TarnwickBar/Bar/BarStrip.h>

#include <wayland-client.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace tarnwick {

namespace {

// Only copy and move are carried over; any other bit in the protocol's mask is dropped, so a
// source offering nothing else yields an empty set.
Qt::DropActions qtDropActions(uint32_t actions)
{
    Qt::DropActions qt;
    qt.setFlag(Qt::CopyAction, actions & WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY);
    qt.setFlag(Qt::MoveAction, actions & WL_DATA_DEVICE_MANAGER_DND_ACTION_MOVE);
    return qt;
}

// The action requests came with a later version of the interface, and sending one to an older
// offer is a protocol error that ends the connection.
bool speaksActions(wl_data_offer *offer)
{
    return wl_data_offer_get_version(offer) >= WL_DATA_OFFER_SET_ACTIONS_SINCE_VERSION;
}

} // namespace

// Owns the protocol object: erasing an entry from m_offers is what tells the compositor that the
// offer is finished with.
struct BarWaylandDataDevice::Offer
{
    wl_data_offer *offer = nullptr;
    BarWaylandOffer told;

    ~Offer() { wl_data_offer_destroy(offer); }
};

// The protocol's callbacks, each handing its event to the device or offer it was set up for.
struct BarWaylandDataDevice::Listeners
{
    static BarWaylandDataDevice &device(void *data) { return *static_cast<BarWaylandDataDevice *>(data); }

    static constexpr wl_data_offer_listener offer {
        .offer = [](void *data, wl_data_offer *, const char *type) { static_cast<Offer *>(data)->told.mimeTypes.emplace_back(type); },
        .source_actions =
            [](void *data, wl_data_offer *, uint32_t actions) {
                static_cast<Offer *>(data)->told.sourceActions = qtDropActions(actions);
            },
        .action = [](void *, wl_data_offer *, uint32_t) {},
    };

    static constexpr wl_data_device_listener dataDevice {
        .data_offer = [](void *data, wl_data_device *, wl_data_offer *offer) { device(data).offerIntroduced(offer); },
        .enter =
            [](void *data, wl_data_device *, uint32_t serial, wl_surface *surface, wl_fixed_t x, wl_fixed_t y,
                wl_data_offer *offer) {
                device(data).entered(serial, surface, QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y)), offer);
            },
        .leave = [](void *data, wl_data_device *) { device(data).left(); },
        .motion =
            [](void *data, wl_data_device *, uint32_t, wl_fixed_t x, wl_fixed_t y) {
                device(data).moved(QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y)));
            },
        .drop = [](void *data, wl_data_device *) { device(data).dropped(); },
        .selection = [](void *data, wl_data_device *, wl_data_offer *offer) { device(data).selectionNamed(offer); },
    };
};

BarWaylandDataDevice::BarWaylandDataDevice(
    BarStrip &strip, wl_display *display, wl_data_device_manager *manager, wl_seat *seat)
    : m_strip(strip)
    , m_display(display)
    , m_device(wl_data_device_manager_get_data_device(manager, seat))
{
    // The listener keeps this raw pointer, so the device must stay at one address, which the
    // deleted copy operations ensure.
    wl_data_device_add_listener(m_device, &Listeners::dataDevice, this);
}

BarWaylandDataDevice::~BarWaylandDataDevice()
{
    // The read goes first, because its completion points back here and its offer lies in m_offers;
    // the offers go before the device that introduced them.
    m_read.reset();
    m_offers.clear();
    if (wl_data_device_get_version(m_device) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
        wl_data_device_release(m_device);
    else
        wl_data_device_destroy(m_device);
}

void BarWaylandDataDevice::offerIntroduced(wl_data_offer *introduced)
{
    auto offer = std::make_unique<Offer>();
    offer->offer = introduced;
    // The protocol sends the types and actions right after the introduction, so the listener must
    // be set here. It holds the Offer's own heap address, which stays put when the vector grows.
    wl_data_offer_add_listener(introduced, &Listeners::offer, offer.get());
    m_offers.push_back(std::move(offer));
}

void BarWaylandDataDevice::entered(uint32_t serial, wl_surface *surface, QPointF position, wl_data_offer *offer)
{
    // A drag that came without the last one leaving: that one is over.
    m_target.leave();
    if (m_drag && m_drag->offer != offer)
        destroy(std::exchange(m_drag, nullptr));
    // Null when the drag carries no offer; the item under it is then asked with an empty offer.
    m_drag = find(offer);
    m_overStrip = surface && surface == m_surface;
    m_serial = serial;
    // An empty answer differs from both true and false, so the first answer to this drag is sent
    // even when it is a refusal.
    m_answer.reset();
    answer(position);
}

void BarWaylandDataDevice::moved(QPointF position)
{
    // A drag over another surface had its refusal on entering and needs no more.
    if (m_overStrip)
        answer(position);
}

void BarWaylandDataDevice::left()
{
    m_target.leave();
    m_overStrip = false;
    // After a drop m_drag is already null, so a leave that follows cannot destroy the offer still
    // being read.
    destroy(std::exchange(m_drag, nullptr));
}

// Told again only when it changes: an item takes the offer, with a copy, or nothing does.
void BarWaylandDataDevice::answer(QPointF position)
{
    static const BarWaylandOffer nothingOffered;
    const auto item = m_overStrip ? m_strip.buttonAt(position.toPoint()) : nullptr;
    // Asked even without an offer, so that the item under the pointer still changes and the one
    // before hears the drag leave.
    const bool taken = m_target.moveOver(item, m_drag ? m_drag->told : nothingOffered);
    if (!m_drag || m_answer == taken)
        return;
    m_answer = taken;
    // Accepting a null type is how the protocol refuses, and the serial ties the answer to the
    // latest entering.
    wl_data_offer_accept(m_drag->offer, m_serial, taken ? BarWaylandDrops::uriListType.data() : nullptr);
    // Always a copy: a move would let the source delete the files the shelf only points at.
    if (speaksActions(m_drag->offer)) {
        const uint32_t copy = taken ? WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY : WL_DATA_DEVICE_MANAGER_DND_ACTION_NONE;
        wl_data_offer_set_actions(m_drag->offer, copy, copy);
    }
    wl_display_flush(m_display);
}

void BarWaylandDataDevice::dropped()
{
    // Taken out of m_drag before anything else, so from here on the offer belongs to this drop
    // alone.
    Offer *offer = std::exchange(m_drag, nullptr);
    const auto taker = m_target.takeDrop();
    m_overStrip = false;
    if (!offer)
        return;
    if (!taker || !offer->told.carriesURIList()) {
        destroy(offer);
        return;
    }
    readDropped(*offer, taker);
}

// Asks the source to write its list into a pipe and returns at once; listRead goes on when the
// list is complete or given up. The taker is held weakly meanwhile, as the item may go before the
// list arrives.
void BarWaylandDataDevice::readDropped(Offer &offer, const std::shared_ptr<BarStripButton> &taker)
{
    abandonRead();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        taker->dropView()->dragExited();
        destroy(&offer);
        return;
    }
    wl_data_offer_receive(offer.offer, BarWaylandDrops::uriListType.data(), ends[1]);
    // Libwayland sends a duplicate of the descriptor. Were this copy left open, the pipe would
    // never report its end and the read would only stop at its time limit.
    close(ends[1]);
    // Without the flush the request could sit in the client's buffer while the source waits for
    // it.
    wl_display_flush(m_display);
    m_dropped = &offer;
    m_dropTaker = taker;
    m_read = std::make_unique<BarWaylandListRead>(
        ends[0], [this](std::optional<std::string> list) { listRead(std::move(list)); });
}

// The files go to the item as an X11 drop's do; the source hears the drop is done only when
// there were files to take, and else that it was cancelled.
void BarWaylandDataDevice::listRead(std::optional<std::string> list)
{
    Offer *offer = std::exchange(m_dropped, nullptr);
    const auto taker = std::exchange(m_dropTaker, {}).lock();
    BarItemDropView *target = taker ? taker->dropView() : nullptr;
    bool delivered = false;
    if (target && list) {
        delivered = BarWaylandDrops::deliver(*target, *list);
    } else if (target) {
        target->dragExited();
    }
    // The finish request has to precede the destruction; destroying the offer without it tells the
    // source the drop was cancelled.
    if (offer && delivered && speaksActions(offer->offer))
        wl_data_offer_finish(offer->offer);
    destroy(offer);
    wl_display_flush(m_display);
    // Comes last because it destroys the reader that is making this call; the reader moved its
    // completion to a local first, so the running lambda outlives it.
    m_read.reset();
}

// Only one list is read at a time: an earlier drop still unread when the next comes is given up.
void BarWaylandDataDevice::abandonRead()
{
    if (!m_read)
        return;
    // Destroying the reader does not call listRead, so the item's exit and the offer's destruction
    // are done here.
    m_read.reset();
    if (const auto taker = std::exchange(m_dropTaker, {}).lock(); taker && taker->dropView())
        taker->dropView()->dragExited();
    destroy(std::exchange(m_dropped, nullptr));
}

void BarWaylandDataDevice::selectionNamed(wl_data_offer *offer)
{
    // An emptied clipboard names a null offer, for which find gives null and nothing is erased.
    destroy(find(offer));
}

BarWaylandDataDevice::Offer *BarWaylandDataDevice::find(wl_data_offer *offer) const
{
    const auto found = std::find_if(
        m_offers.begin(), m_offers.end(), [offer](const auto &candidate) { return candidate->offer == offer; });
    return offer && found != m_offers.end() ? found->get() : nullptr;
}

// Accepts null, which matches no entry, so callers pass on whatever std::exchange gave them. The
// pointer is dangling afterwards.
void BarWaylandDataDevice::destroy(Offer *offer)
{
    std::erase_if(m_offers, [offer](const auto &candidate) { return candidate.get() == offer; });
}

} // namespace tarnwick
