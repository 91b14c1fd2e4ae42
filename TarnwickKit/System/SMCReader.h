#pragma once

#include <TarnwickPlatform/Devices/SMCConnection.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// Turns the bytes of each SMC data type into a number.
namespace SMCDecoder {

// The 32-bit code of a key of exactly four printable ASCII characters, the first in the most
// significant byte; none for anything else.
std::optional<std::uint32_t> fourCC(std::string_view key);
// The four characters of a code, "?" for a byte that is not printable.
std::string string(std::uint32_t code);
// The value of the bytes for the type ("flt ", "ui8 ", "ui16", "sp78", "fpe2"…); none when the
// byte count does not fit the type or the value is not finite.
std::optional<double> decode(std::span<const std::uint8_t> bytes, std::string_view type);
// Two bytes of an "fpXY" (unsigned) or "spXY" (signed) type with X integer and Y fraction bits.
std::optional<double> decodeFixedPoint(std::span<const std::uint8_t> bytes, std::string_view type);

} // namespace SMCDecoder

// Reads keys of the system management controller through its user client. Key information
// (size and type) is asked once per key and cached. Safe from any thread: one lock guards the
// connection, the cache and every call.
class SMCReader
{
public:
    struct KeyInfo
    {
        int size = 0; // 1 to 32 data bytes
        std::string type; // four characters, trailing blank included: "flt ", "ui16"

        friend bool operator==(const KeyInfo &, const KeyInfo &) = default;
    };

    struct Bytes
    {
        std::vector<std::uint8_t> data;
        std::string type;

        friend bool operator==(const Bytes &, const Bytes &) = default;
    };

    // This machine's controller (see SMCConnection::open); none when there is none to open.
    static std::shared_ptr<SMCReader> open(const std::filesystem::path &root = "/");
    // Over an opened connection; none without one.
    static std::shared_ptr<SMCReader> make(std::unique_ptr<SMCConnection> connection);
    ~SMCReader();
    SMCReader(const SMCReader &) = delete;
    SMCReader &operator=(const SMCReader &) = delete;

    // Closes the connection and empties the cache; every later read gives none. Waits for a
    // read in progress.
    void close();

    std::optional<double> value(std::string_view key);
    std::optional<KeyInfo> keyInfo(std::string_view key);
    std::optional<Bytes> readBytes(std::string_view key);

private:
    explicit SMCReader(std::unique_ptr<SMCConnection> connection);

    std::optional<SMCCallRecord> call(
        SMCCallRecord::Command command, std::uint32_t code, SMCCallRecord input);
    std::optional<KeyInfo> cachedKeyInfo(std::uint32_t code);

    std::unique_ptr<SMCConnection> m_connection; // none once closed
    std::map<std::uint32_t, std::optional<KeyInfo>> m_infos;
    std::mutex m_lock;
};

// The temperature services of the HID event system: the current temperature of each sensor
// whose product name starts with one of the given prefixes.
class HIDTemperatureSensors
{
public:
    // One service of the event system.
    class Service
    {
    public:
        virtual ~Service() = default;
        // Copies the service's temperature event and reads its value, in degrees Celsius;
        // none when there is no event.
        virtual std::optional<double> copyTemperature() = 0;
    };

    // A service as the event system lists it.
    struct ListedService
    {
        std::optional<std::string> product;
        bool conformsToTemperatureUsage = false; // usage page 0xFF00, usage 5
        std::shared_ptr<Service> service;
    };

    struct Reading
    {
        std::string name;
        double celsius = 0;

        friend bool operator==(const Reading &, const Reading &) = default;
    };

    // The machine's event system; none where its client functions or the client are missing,
    // which is always so on Linux, whose sensors the hardware monitors serve instead.
    static std::shared_ptr<HIDTemperatureSensors> open();
    // Keeps, in order, the services that conform to the temperature usage and have a product name.
    static std::shared_ptr<HIDTemperatureSensors> make(const std::vector<ListedService> &services);

    // With an empty prefix list, every sensor; prefixes are compared case-sensitively.
    std::vector<Reading> temperatures(const std::vector<std::string> &prefixes);

private:
    struct Sensor
    {
        std::string name;
        std::shared_ptr<Service> service;
    };

    explicit HIDTemperatureSensors(std::vector<Sensor> sensors)
        : m_sensors(std::move(sensors))
    {
    }

    std::vector<Sensor> m_sensors;
    std::mutex m_lock;
};

} // namespace tarnwick
