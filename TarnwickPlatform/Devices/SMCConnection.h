#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick {

// The 80-byte record exchanged with the system management controller's user client in both
// directions. Its integer fields are 32-bit values in little-endian order; the data bytes keep
// the order in which the controller gives them. Every byte not set is zero.
struct SMCCallRecord
{
    static constexpr std::size_t size = 80;
    static constexpr std::size_t dataCapacity = 32;

    enum class Command : std::uint8_t { readBytes = 5, readKeyInfo = 9 };

    std::array<std::uint8_t, size> bytes {};

    std::uint32_t key() const { return word(keyOffset); }
    void setKey(std::uint32_t code) { setWord(keyOffset, code); }
    std::uint32_t dataSize() const { return word(dataSizeOffset); }
    void setDataSize(std::uint32_t count) { setWord(dataSizeOffset, count); }
    std::uint32_t dataType() const { return word(dataTypeOffset); }
    void setDataType(std::uint32_t code) { setWord(dataTypeOffset, code); }
    std::uint8_t result() const { return bytes[resultOffset]; }
    void setResult(std::uint8_t value) { bytes[resultOffset] = value; }
    std::uint8_t command() const { return bytes[commandOffset]; }
    void setCommand(Command value) { bytes[commandOffset] = static_cast<std::uint8_t>(value); }
    std::span<const std::uint8_t, dataCapacity> data() const
    {
        return std::span<const std::uint8_t, dataCapacity>(bytes.data() + dataOffset, dataCapacity);
    }
    std::span<std::uint8_t, dataCapacity> data()
    {
        return std::span<std::uint8_t, dataCapacity>(bytes.data() + dataOffset, dataCapacity);
    }

    friend bool operator==(const SMCCallRecord &, const SMCCallRecord &) = default;

private:
    static constexpr std::size_t keyOffset = 0;
    static constexpr std::size_t dataSizeOffset = 28;
    static constexpr std::size_t dataTypeOffset = 32;
    static constexpr std::size_t resultOffset = 40;
    static constexpr std::size_t commandOffset = 42;
    static constexpr std::size_t dataOffset = 48;

    std::uint32_t word(std::size_t offset) const
    {
        return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8
            | std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
    }
    void setWord(std::size_t offset, std::uint32_t value)
    {
        for (std::size_t index = 0; index < 4; ++index)
            bytes[offset + index] = static_cast<std::uint8_t>(value >> (8 * index));
    }
};

// An open connection to the system management controller.
class SMCConnection
{
public:
    // The method that exchanges one call record.
    static constexpr std::uint32_t callSelector = 2;

    virtual ~SMCConnection() = default;

    // The controller's answer; none when the call itself fails. A controller that answers but
    // refuses says so in the answer's result byte.
    virtual std::optional<SMCCallRecord> call(std::uint32_t selector, const SMCCallRecord &input)
        = 0;

    // This machine's controller, served from the hardware monitors under `root`: the applesmc
    // driver's channels under their own keys, other drivers' channels under the key of the part
    // they measure, and the fans. None when the machine has no monitored channel.
    static std::unique_ptr<SMCConnection> open(const std::filesystem::path &root);
};

// What a hardware monitor's channel measures, told by its driver's name and label whatever the
// processor's maker, and the keys such channels are served under, in the order they are handed
// out.
enum class MonitoredPart { cpuCore, cpuDie, cpuProximity, gpu, battery };

namespace MonitoredParts {
std::vector<std::string> keys(MonitoredPart part);
} // namespace MonitoredParts

} // namespace tarnwick
