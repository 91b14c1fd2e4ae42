#pragma once

#include <TarnwickBar/Bar/BarWaylandDrops.h>

#include <QPointF>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct wl_data_device;
struct wl_data_device_manager;
struct wl_data_offer;
struct wl_display;
struct wl_seat;
struct wl_surface;

namespace tarnwick {

class BarStrip;
class BarStripButton;

// The strip's layer surface as a drop target on the compositor's seat: a drag from a Wayland
// program is answered by the item under it as that item answers drags on X11, and the files of
// a drop, read once it is dropped, go to the item. The clipboard is not the strip's: each of its
// offers is let go as soon as it is named.
class BarWaylandDataDevice
{
public:
    BarWaylandDataDevice(BarStrip &strip, wl_display *display, wl_data_device_manager *manager, wl_seat *seat);
    ~BarWaylandDataDevice();
    BarWaylandDataDevice(const BarWaylandDataDevice &) = delete;
    BarWaylandDataDevice &operator=(const BarWaylandDataDevice &) = delete;

    // The strip's surface, the only one whose drags it answers.
    void setSurface(wl_surface *surface) { m_surface = surface; }

    struct Offer;
    struct Listeners;

private:
    void offerIntroduced(wl_data_offer *offer);
    void entered(uint32_t serial, wl_surface *surface, QPointF position, wl_data_offer *offer);
    void moved(QPointF position);
    void left();
    void dropped();
    void selectionNamed(wl_data_offer *offer);
    void answer(QPointF position);
    void readDropped(Offer &offer, const std::shared_ptr<BarStripButton> &taker);
    void listRead(std::optional<std::string> list);
    void abandonRead();
    Offer *find(wl_data_offer *offer) const;
    void destroy(Offer *offer);

    BarStrip &m_strip;
    wl_display *m_display;
    wl_data_device *m_device = nullptr;
    wl_surface *m_surface = nullptr;
    std::vector<std::unique_ptr<Offer>> m_offers;
    // The offer of the drag over the strip, the serial of its entering and the answer last given.
    Offer *m_drag = nullptr;
    bool m_overStrip = false;
    uint32_t m_serial = 0;
    std::optional<bool> m_answer;
    BarWaylandDropTarget m_target;
    // A dropped offer whose list is being read, and the item that took it.
    Offer *m_dropped = nullptr;
    std::weak_ptr<BarStripButton> m_dropTaker;
    std::unique_ptr<BarWaylandListRead> m_read;
};

} // namespace tarnwick
