#pragma once

#include <TarnwickPlatform/Runtime/Queue.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Where a property of an audio object lives.
struct AudioPropertyAddress
{
    std::uint32_t selector = 0;
    std::uint32_t scope = 0;
    std::uint32_t element = 0;

    friend bool operator==(const AudioPropertyAddress &, const AudioPropertyAddress &) = default;
};

namespace AudioProperties {

constexpr std::uint32_t fourCharacterCode(std::string_view code)
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8)
        | static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr std::uint32_t systemObject = 1;
inline constexpr std::uint32_t devices = fourCharacterCode("dev#");
inline constexpr std::uint32_t scopeGlobal = fourCharacterCode("glob");
inline constexpr std::uint32_t elementMain = 0;
// The system's list of audio devices: the one property watched and read here.
inline constexpr AudioPropertyAddress deviceList { devices, scopeGlobal, elementMain };

} // namespace AudioProperties

// One output or input device of the sound server.
struct AudioDevice
{
    enum class Direction { output, input };

    Direction direction = Direction::output;
    std::uint32_t index = 0; // the server's index, unique among devices of one direction
    std::string description; // the name people see
    std::string bus; // "bluetooth", "usb", "pci"... empty when the server does not say
    std::string address; // the Bluetooth address for a Bluetooth device, else empty

    friend bool operator==(const AudioDevice &, const AudioDevice &) = default;
};

// A connection to the sound server over the PulseAudio protocol (which PipeWire serves as well).
class AudioServer
{
public:
    // Nothing when no server answers. Without an address, the client library's own choice
    // (PULSE_SERVER, else the user's runtime folder); a server is never started for this.
    static std::unique_ptr<AudioServer> connect(const std::optional<std::string> &address = std::nullopt);
    ~AudioServer();
    AudioServer(const AudioServer &) = delete;
    AudioServer &operator=(const AudioServer &) = delete;

    // The output devices, then the input devices (monitors of outputs left out); nothing when
    // the server does not answer.
    std::optional<std::vector<AudioDevice>> devices();
    // Calls `changed` on the connection's own thread whenever an output or input device comes or
    // goes, until unsubscribed; false when the server refuses.
    bool subscribe(std::function<void()> changed);
    void unsubscribe();

    struct Connection;

private:
    explicit AudioServer(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> m_connection;
};

// Runs a handler on a queue of the owner's choice whenever the system's audio device list
// changes; the server's sink and source events stand for the property listener. Made and
// cancelled on the owner's thread; cancel before dropping.
class AudioPropertyWatch
{
public:
    static constexpr double releaseDelay = 2.0;

    struct Target
    {
        Queue &queue;
        std::function<void()> handler;
    };

    // Nothing when the property is not the device list or no sound server lets the watch register.
    static std::unique_ptr<AudioPropertyWatch> make(AudioPropertyAddress address, Queue &queue,
        std::function<void()> handler, const std::optional<std::string> &server = std::nullopt);
    ~AudioPropertyWatch();

    std::uint32_t object() const { return AudioProperties::systemObject; }
    const AudioPropertyAddress &address() const { return m_address; }
    bool isRegistered() const { return m_isRegistered; }
    // Removes the listener; the target is freed on the queue `releaseDelay` seconds later.
    void cancel();

    // Schedules one handler run on the target's queue; nothing without a target.
    static void listener(Target *target);

private:
    AudioPropertyWatch(AudioPropertyAddress address, std::shared_ptr<Target> target,
        std::unique_ptr<AudioServer> server);

    AudioPropertyAddress m_address;
    std::shared_ptr<Target> m_context;
    std::unique_ptr<AudioServer> m_server;
    bool m_isRegistered = false;
};

// The sound server numbers its outputs and its inputs each from 0, so the same index names one
// of each. A device's identifier keeps them apart: an output's is its index, an input's is its
// index with the top bit (`inputIdentifierBit`) set. Nothing for an index that already uses that
// bit, which the server's counters never reach.
inline constexpr std::uint32_t inputIdentifierBit = 0x8000'0000u;
std::optional<std::uint32_t> audioObjectID(const AudioDevice &device);

// The identifiers (`audioObjectID`) of the devices the property lists: the outputs, then the
// inputs; nothing when the property is not the device list or no server answers.
std::optional<std::vector<std::uint32_t>> audioObjectIDs(std::uint32_t object, std::uint32_t selector,
    std::uint32_t scope, const std::optional<std::string> &server = std::nullopt);

} // namespace tarnwick
