/*
 * Serves controller call records from the hardware monitors of the machine. Opening reads one
 * inventory of channels and turns it into a table from four-character keys to input paths. Each
 * call then finds its key in that table and reads the channel at that moment, so values are
 * current while the set of keys stays as it was at opening. Temperatures and fan speeds go out as
 * four-byte floats, the number of fans as one byte.
 */
#include <TarnwickPlatform/Devices/SMCConnection.h>

#include <TarnwickPlatform/Devices/Hwmon.h>

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

namespace {

namespace fs = std::filesystem;

// The controller's answers: success, and the key it does not know.
constexpr std::uint8_t success = 0;
constexpr std::uint8_t keyNotFound = 0x84;
// Takes precedence over keyNotFound: a call with another command gets this answer whether or not
// its key exists.
constexpr std::uint8_t unknownCommand = 0x8A;

constexpr std::string_view fanCountKey = "FNum";
constexpr std::size_t keyLength = 4;

// Packs the first four characters with the first in the highest byte, so "flt " becomes
// 0x666C7420. The text must have at least four characters. Going through uint8_t keeps a negative
// char from spreading its sign over the higher bytes.
constexpr std::uint32_t code(std::string_view text)
{
    return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16
        | std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint32_t(std::uint8_t(text[3]));
}

constexpr std::uint32_t floatType = code("flt ");
constexpr std::uint32_t byteType = code("ui8 ");

// The inverse of code(): 0x464E756D gives "FNum". The result has four characters whatever the
// value, which is why the table holds keys of that length.
std::string text(std::uint32_t keyCode)
{
    std::string key(keyLength, ' ');
    for (std::size_t index = 0; index < keyLength; ++index)
        key[index] = static_cast<char>(keyCode >> (8 * (keyLength - 1 - index)));
    return key;
}

// Accepts four printable ASCII characters. A label of another length could not be found again,
// since text() yields four.
bool isKey(std::string_view label)
{
    return label.size() == keyLength
        && std::all_of(label.begin(), label.end(), [](char c) { return c >= 32 && c <= 126; });
}

using Role = MonitoredPart;

// A system-on-chip's thermal zones name the block they sit on ("cpu-thermal", "cpu0_thermal",
// "bigcore1_thermal", "soc_thermal", "gpu_thermal"); their monitors carry the zone's name with
// "_" for "-".
std::optional<Role> roleOfThermalZone(std::string driver)
{
    constexpr std::string_view zoneSuffix = "_thermal";
    // Normalises first, so that one suffix test covers both spellings: "bigcore1-thermal" becomes
    // "bigcore1_thermal", then "bigcore1", then "bigcore", a CPU core.
    std::replace(driver.begin(), driver.end(), '-', '_');
    if (!driver.ends_with(zoneSuffix))
        return std::nullopt;
    std::string_view block = std::string_view(driver).substr(0, driver.size() - zoneSuffix.size());
    // Drops the zone's number. A block made up of digits ends empty and matches no role.
    while (!block.empty() && block.back() >= '0' && block.back() <= '9')
        block.remove_suffix(1);
    if (block == "bigcore" || block == "littlecore")
        return Role::cpuCore;
    if (block == "cpu")
        return Role::cpuDie;
    if (block == "soc")
        return Role::cpuProximity;
    if (block == "gpu")
        return Role::gpu;
    return std::nullopt;
}

// The driver decides first and the label refines it. A channel without a role gets no key from
// keyTable()'s second pass; applesmc channels end here too, as their driver name matches nothing
// below.
std::optional<Role> roleOf(const HwmonTemperature &channel)
{
    const std::string_view driver = channel.driver;
    const std::string_view label = channel.label;
    if (driver == "coretemp") {
        if (label.starts_with("Core "))
            return Role::cpuCore;
        if (label.starts_with("Package id"))
            return Role::cpuDie;
        return std::nullopt;
    }
    if (driver == "k10temp" || driver == "zenpower") {
        if (label.starts_with("Tccd"))
            return Role::cpuCore;
        if (label == "Tdie" || label == "Tctl")
            return Role::cpuDie;
        return std::nullopt;
    }
    if (driver == "x86_pkg_temp")
        return Role::cpuDie;
    if (driver == "acpitz")
        return Role::cpuProximity;
    // These two drivers can give several temperatures per card. The unlabelled or "edge" one
    // stands for the GPU; another label, such as "junction", falls through and finds no role.
    if (((driver == "amdgpu" || driver == "radeon") && (label.empty() || label == "edge"))
        || driver == "nouveau")
        return Role::gpu;
    if (driver.starts_with("BAT"))
        return Role::battery;
    return roleOfThermalZone(channel.driver);
}

// Early Ryzen processors give their control temperature with a fixed offset beside the true one.
bool isOffsetControl(const HwmonTemperature &channel, const HwmonInventory &inventory)
{
    // Channels whose input files share a directory belong to the same monitor. A "Tctl" without a
    // "Tdie" beside it is kept, being the one die temperature that monitor offers.
    const auto monitor = channel.input.parent_path();
    return channel.label == "Tctl"
        && std::any_of(inventory.temperatures.begin(), inventory.temperatures.end(),
            [&](const HwmonTemperature &other) {
                return other.label == "Tdie" && other.input.parent_path() == monitor;
            });
}

// Where a key's value comes from. The fan count has an empty path, as its value is held by the
// connection.
struct Channel
{
    enum class Kind { temperature, fanSpeed, fanCount };

    Kind kind;
    fs::path input;
};

using KeyTable = std::map<std::string, Channel, std::less<>>;

void addFans(const std::vector<HwmonFan> &fans, KeyTable &keys)
{
    // Present even without fans, so that asking for the count gives 0 instead of an unknown key.
    keys.emplace(fanCountKey, Channel { Channel::Kind::fanCount, {} });
    // A fan's keys carry its index as one hexadecimal digit.
    for (std::size_t index = 0; index < std::min<std::size_t>(fans.size(), 16); ++index) {
        // The eleventh fan, index 10, gets "FA" and so the key "FAAc".
        const std::string prefix = std::string("F") + "0123456789ABCDEF"[index];
        const auto &fan = fans[index];
        keys.emplace(prefix + "Ac", Channel { Channel::Kind::fanSpeed, fan.input });
        // A limit the monitor does not give leaves its key out, and asking for it answers
        // keyNotFound.
        if (fan.minimum)
            keys.emplace(prefix + "Mn", Channel { Channel::Kind::fanSpeed, *fan.minimum });
        if (fan.maximum)
            keys.emplace(prefix + "Mx", Channel { Channel::Kind::fanSpeed, *fan.maximum });
    }
}

// The applesmc driver labels its channels with the controller's own keys; those come first.
// Other channels take the next free key of what they measure; one with none left is dropped.
KeyTable keyTable(const HwmonInventory &inventory)
{
    KeyTable keys;
    // This pass must finish before the next one starts, or another driver's channel could take a
    // key the controller itself uses. Of two equal labels the first stays.
    for (const auto &channel : inventory.temperatures) {
        if (channel.driver == "applesmc" && isKey(channel.label))
            keys.emplace(channel.label, Channel { Channel::Kind::temperature, channel.input });
    }
    for (const auto &channel : inventory.temperatures) {
        const auto role = roleOf(channel);
        if (!role || isOffsetControl(channel, inventory))
            continue;
        // emplace() refuses a key already taken, which moves the loop on to the next. With "TC0D"
        // in use by applesmc, a processor's package temperature goes under "TC0E".
        for (const auto &key : MonitoredParts::keys(*role)) {
            if (keys.emplace(key, Channel { Channel::Kind::temperature, channel.input }).second)
                break;
        }
    }
    addFans(inventory.fans, keys);
    return keys;
}

// Stores the float's bits lowest byte first: 42.5 is 0x422A0000 and gives 00 00 2A 42.
void putFloat(SMCCallRecord &answer, double value)
{
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    auto data = answer.data();
    for (std::size_t index = 0; index < 4; ++index)
        data[index] = static_cast<std::uint8_t>(bits >> (8 * index));
}

class HwmonSMC final : public SMCConnection
{
public:
    HwmonSMC(KeyTable keys, std::size_t fanCount)
        : m_keys(std::move(keys))
        , m_fanCount(fanCount)
    {
    }

    std::optional<SMCCallRecord> call(std::uint32_t selector, const SMCCallRecord &input) override
    {
        if (selector != callSelector)
            return std::nullopt;
        // Starts as zeros, so a path that sets no result reports success.
        SMCCallRecord answer;
        const auto found = m_keys.find(text(input.key()));
        const auto command = static_cast<SMCCallRecord::Command>(input.command());
        if (command != SMCCallRecord::Command::readKeyInfo
            && command != SMCCallRecord::Command::readBytes) {
            answer.setResult(unknownCommand);
            return answer;
        }
        if (found == m_keys.end()) {
            answer.setResult(keyNotFound);
            return answer;
        }
        const bool isCount = found->second.kind == Channel::Kind::fanCount;
        // Answered from the kind alone without touching the monitor, so a key can be described
        // even while its value cannot be read.
        if (command == SMCCallRecord::Command::readKeyInfo) {
            answer.setDataSize(isCount ? 1 : 4);
            answer.setDataType(isCount ? byteType : floatType);
            answer.setResult(success);
            return answer;
        }
        // The count is one byte wide and stops at 255 instead of wrapping round.
        if (isCount) {
            answer.data()[0] = static_cast<std::uint8_t>(std::min<std::size_t>(m_fanCount, 255));
            return answer;
        }
        // A channel that cannot be read now is a failed call, not a missing key.
        const auto value = found->second.kind == Channel::Kind::temperature
            ? Hwmon::celsius(found->second.input)
            : Hwmon::rpm(found->second.input);
        if (!value)
            return std::nullopt;
        putFloat(answer, *value);
        return answer;
    }

private:
    KeyTable m_keys;
    std::size_t m_fanCount;
};

} // namespace

// The inventory lives for this call alone; the table keeps its own copies of the paths.
std::unique_ptr<SMCConnection> SMCConnection::open(const fs::path &root)
{
    const auto inventory = HwmonInventory::read(root);
    if (inventory.empty())
        return nullptr;
    return std::make_unique<HwmonSMC>(keyTable(inventory), inventory.fans.size());
}

namespace MonitoredParts {

// The order is the order of preference, and the length limits how many channels of a part can be
// served.
std::vector<std::string> keys(MonitoredPart part)
{
    switch (part) {
    case Role::cpuCore: {
        std::vector<std::string> keys;
        // Gives "TC0C" to "TC9C", so an eleventh core finds no free key.
        for (char digit = '0'; digit <= '9'; ++digit)
            keys.push_back(std::string("TC") + digit + "C");
        return keys;
    }
    case Role::cpuDie:
        return { "TC0D", "TC0E", "TC0F" };
    case Role::cpuProximity:
        return { "TC0P" };
    case Role::gpu:
        return { "TG0D" };
    case Role::battery:
        return { "TB0T", "TB1T", "TB2T" };
    }
    return {};
}

} // namespace MonitoredParts

} // namespace tarnwick
