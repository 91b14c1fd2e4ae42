#pragma once

#include <TarnwickPlatform/Runtime/Signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class DBusConnection;

// One Bluetooth device the machine knows, paired or seen.
struct BluetoothDevice
{
    std::string address; // "AA:BB:CC:DD:EE:FF"
    std::optional<std::string> name; // the device's own name
    std::optional<std::string> alias; // the name the user sees: their renaming, else the name
    std::optional<std::string> icon; // a freedesktop icon name: "input-mouse", "audio-headset"…
    bool connected = false;
    std::optional<std::int64_t> batteryPercentage;
    // "bluetooth:v004Cp200Ed0A01": the maker's and the product's numbers; absent when not given
    std::optional<std::string> modalias {};

    friend bool operator==(const BluetoothDevice &, const BluetoothDevice &) = default;
};

// The Bluetooth daemon's devices and their batteries.
class BluetoothDevices
{
public:
    virtual ~BluetoothDevices() = default;

    // This machine's, made on first use and kept.
    static std::shared_ptr<BluetoothDevices> system();
    // BlueZ on the given system bus (none: it knows no devices).
    static std::shared_ptr<BluetoothDevices> bluez(std::shared_ptr<DBusConnection> systemBus);

    // In the order the daemon lists them; empty when no daemon answers.
    virtual std::vector<BluetoothDevice> devices() = 0;
    // Calls the handler on the main queue when devices or their properties may have changed,
    // until the subscription is cancelled on the main thread; none without a bus.
    virtual std::optional<Subscription> observe(std::function<void()> handler) = 0;
};

} // namespace tarnwick
