/*
 * Reads numbers from the system management controller by four-character key, and temperatures from
 * a list of HID services. A key is first packed into a 32-bit code, then its size and type are
 * looked up in a cache or asked from the controller, then that many bytes are read and decoded by
 * type. The connection and the cache share one lock, which the public methods take and the private
 * call and cachedKeyInfo rely on. Failures at any of these steps come out as an absent value.
 */
#include <TarnwickKit/System/SMCReader.h>

#include <TarnwickKit/Foundation/HexDigits.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace tarnwick {

namespace {

constexpr std::size_t keyLength = 4;
// Tied to the room in a call record, because readBytes copies this many bytes out of the record's
// data at most.
constexpr int largestKeySize = static_cast<int>(SMCCallRecord::dataCapacity);
constexpr std::uint8_t firstPrintable = 32;
constexpr std::uint8_t lastPrintable = 126;

std::optional<double> finite(double value)
{
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::uint32_t bigEndian(std::span<const std::uint8_t> bytes)
{
    std::uint32_t value = 0;
    // The first byte ends up highest: 0x12, 0x34 gives 0x1234, or 4660. More than four bytes would
    // push the first ones out; the callers here pass two or four.
    for (const std::uint8_t byte : bytes)
        value = value << 8 | byte;
    return value;
}

} // namespace

namespace SMCDecoder {

std::optional<std::uint32_t> fourCC(std::string_view key)
{
    if (key.size() != keyLength)
        return std::nullopt;
    std::uint32_t code = 0;
    for (const char c : key) {
        // char may be signed, so a byte above 127 could turn negative and spoil the code when
        // combined; as an unsigned byte it is simply refused as not printable.
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < firstPrintable || byte > lastPrintable)
            return std::nullopt;
        // "FNum" becomes 0x464E756D.
        code = code << 8 | byte;
    }
    return code;
}

std::string string(std::uint32_t code)
{
    std::string text;
    // Goes from the highest byte down, the reverse of fourCC: 0x666C7420 gives "flt " with its
    // trailing blank, which decode needs for its comparison.
    for (const int shift : { 24, 16, 8, 0 }) {
        const auto byte = static_cast<std::uint8_t>(code >> shift);
        text += byte < firstPrintable || byte > lastPrintable ? '?' : static_cast<char>(byte);
    }
    return text;
}

std::optional<double> decode(std::span<const std::uint8_t> bytes, std::string_view type)
{
    const auto expecting = [&](std::size_t count) { return bytes.size() == count; };
    if (type == "flt ") {
        // Each branch checks the length before touching the bytes, since indexing beyond a span is
        // undefined.
        if (!expecting(4))
            return std::nullopt;
        // Floats are put together with the lowest byte first, unlike the integer types below: 00
        // 00 2A 42 gives 0x422A0000, which is 42.5.
        const std::uint32_t bits = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8
            | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
        return finite(std::bit_cast<float>(bits));
    }
    if (type == "ui8 " || type == "flag")
        return expecting(1) ? std::optional<double>(bytes[0]) : std::nullopt;
    if (type == "ui16")
        return expecting(2) ? std::optional<double>(bigEndian(bytes)) : std::nullopt;
    if (type == "ui32")
        return expecting(4) ? std::optional<double>(bigEndian(bytes)) : std::nullopt;
    if (type == "si8 ")
        return expecting(1) ? std::optional<double>(static_cast<std::int8_t>(bytes[0]))
                            : std::nullopt;
    // The cast to 16 bits restores the sign: FF F6 is 65526 as read and -10 after it.
    if (type == "si16")
        return expecting(2) ? std::optional<double>(static_cast<std::int16_t>(bigEndian(bytes)))
                            : std::nullopt;
    // Whatever type is left is tried as fixed point, which gives none for names it does not
    // recognise.
    return expecting(2) ? decodeFixedPoint(bytes, type) : std::nullopt;
}

std::optional<double> decodeFixedPoint(std::span<const std::uint8_t> bytes, std::string_view type)
{
    if (type.size() != keyLength || bytes.size() != 2)
        return std::nullopt;
    const int integerBits = hexDigitValue(type[2]);
    const int fractionBits = hexDigitValue(type[3]);
    if (integerBits < 0 || fractionBits < 0)
        return std::nullopt;
    // The divisor is two to the number of fraction bits: for "fpe2" that is 4, so the bytes 1F 40,
    // or 8000, give 2000.
    const double scale = std::ldexp(1.0, fractionBits);
    const std::uint32_t raw = bigEndian(bytes);
    if (type.starts_with("fp") && integerBits + fractionBits == 16)
        return finite(static_cast<double>(raw) / scale);
    // One of the 16 bits is the sign, so the digits must add up to 15 here. For "sp78", 2A 80 is
    // 10880 / 256 = 42.5, and FF 80 is -128 / 256 = -0.5.
    if (type.starts_with("sp") && integerBits + fractionBits == 15)
        return finite(static_cast<double>(static_cast<std::int16_t>(raw)) / scale);
    return std::nullopt;
}

} // namespace SMCDecoder

std::shared_ptr<SMCReader> SMCReader::open(const std::filesystem::path &root)
{
    return make(SMCConnection::open(root));
}

std::shared_ptr<SMCReader> SMCReader::make(std::unique_ptr<SMCConnection> connection)
{
    if (!connection)
        return nullptr;
    return std::shared_ptr<SMCReader>(new SMCReader(std::move(connection)));
}

SMCReader::SMCReader(std::unique_ptr<SMCConnection> connection)
    : m_connection(std::move(connection))
{
}

SMCReader::~SMCReader()
{
    close();
}

void SMCReader::close()
{
    std::lock_guard lock(m_lock);
    m_connection.reset();
    // Emptied with the connection so that keyInfo also gives none after closing, instead of
    // answering from memory.
    m_infos.clear();
}

std::optional<double> SMCReader::value(std::string_view key)
{
    const auto bytes = readBytes(key);
    return bytes ? SMCDecoder::decode(bytes->data, bytes->type) : std::nullopt;
}

std::optional<SMCReader::KeyInfo> SMCReader::keyInfo(std::string_view key)
{
    // A malformed key is turned away before the lock is taken or the controller is asked.
    const auto code = SMCDecoder::fourCC(key);
    if (!code)
        return std::nullopt;
    std::lock_guard lock(m_lock);
    return cachedKeyInfo(*code);
}

std::optional<SMCReader::Bytes> SMCReader::readBytes(std::string_view key)
{
    const auto code = SMCDecoder::fourCC(key);
    if (!code)
        return std::nullopt;
    std::lock_guard lock(m_lock);
    // Calls the helper and not keyInfo, which would try to lock the mutex this method already
    // holds.
    const auto info = cachedKeyInfo(*code);
    if (!info)
        return std::nullopt;
    SMCCallRecord input;
    input.setDataSize(static_cast<std::uint32_t>(info->size));
    const auto answer = call(SMCCallRecord::Command::readBytes, *code, input);
    // Two different failures: the call did not go through, or the controller answered with an
    // error result.
    if (!answer || answer->result() != 0)
        return std::nullopt;
    const auto data = answer->data();
    // Only the first bytes, as many as the key's size, belong to the value. cachedKeyInfo has
    // limited that size to the record's capacity, which keeps the copy in bounds.
    return Bytes { std::vector<std::uint8_t>(data.begin(), data.begin() + info->size), info->type };
}

std::optional<SMCCallRecord> SMCReader::call(
    SMCCallRecord::Command command, std::uint32_t code, SMCCallRecord input)
{
    // After close there is no connection, and every call ends here. Callers must hold the lock so
    // that close cannot remove the connection midway.
    if (!m_connection)
        return std::nullopt;
    input.setKey(code);
    input.setCommand(command);
    return m_connection->call(SMCConnection::callSelector, input);
}

// Only answers the controller gave are remembered: a key it does not know stays unknown until
// close, but a call that failed on the way is asked again next time.
std::optional<SMCReader::KeyInfo> SMCReader::cachedKeyInfo(std::uint32_t code)
{
    // A hit may itself hold none, which means the controller has already refused this key or given
    // an unusable size.
    if (const auto cached = m_infos.find(code); cached != m_infos.end())
        return cached->second;
    const auto answer = call(SMCCallRecord::Command::readKeyInfo, code, SMCCallRecord {});
    if (!answer)
        return std::nullopt;
    std::optional<KeyInfo> info;
    // Widened before the range check, so an oversized number is refused as it is and cannot wrap
    // into a small or negative int.
    const auto size = static_cast<std::int64_t>(answer->dataSize());
    if (answer->result() == 0 && size >= 1 && size <= largestKeySize)
        info = KeyInfo { static_cast<int>(size), SMCDecoder::string(answer->dataType()) };
    m_infos.emplace(code, info);
    return info;
}

std::shared_ptr<HIDTemperatureSensors> HIDTemperatureSensors::open()
{
    // With no sensors to ask, MacSensorsLiveBackend returns an empty list and the reader moves on
    // to its next candidate.
    return nullptr;
}

std::shared_ptr<HIDTemperatureSensors> HIDTemperatureSensors::make(
    const std::vector<ListedService> &services)
{
    std::vector<Sensor> sensors;
    for (const auto &listed : services) {
        // Entries with a null service are dropped as well, so temperatures can call each kept
        // service without checking it.
        if (listed.conformsToTemperatureUsage && listed.product && listed.service)
            sensors.push_back({ *listed.product, listed.service });
    }
    return std::shared_ptr<HIDTemperatureSensors>(new HIDTemperatureSensors(std::move(sensors)));
}

std::vector<HIDTemperatureSensors::Reading> HIDTemperatureSensors::temperatures(
    const std::vector<std::string> &prefixes)
{
    std::lock_guard lock(m_lock);
    std::vector<Reading> readings;
    for (const auto &sensor : m_sensors) {
        const bool matches = prefixes.empty()
            || std::any_of(prefixes.begin(), prefixes.end(),
                [&](const std::string &prefix) { return sensor.name.starts_with(prefix); });
        if (!matches)
            continue;
        const auto celsius = sensor.service->copyTemperature();
        // A matching sensor without a finite value is left out, so callers may get fewer readings
        // than there are matching sensors.
        if (celsius && std::isfinite(*celsius))
            readings.push_back({ sensor.name, *celsius });
    }
    return readings;
}

} // namespace tarnwick
