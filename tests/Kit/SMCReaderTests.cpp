/*
 * Checks the SMC reader from the bottom up: the decoding of codes and values, the layout of the
 * call record, the reader's caching over a scripted controller, and the same keys answered from
 * Linux hardware monitor files. In the scripted tests, each answer is queued before the reader
 * asks for it, and the number of calls shows what was remembered. The monitor tests open a
 * directory that stands for a machine's root, either a fixture or one written by the test. The
 * last part checks how HID temperature sensors are picked by name.
 */
#include <Support/TestEnvironment.h>

#include <TarnwickKit/System/SMCReader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <fstream>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Command = SMCCallRecord::Command;

const fs::path fixtures = TARNWICK_FIXTURES_DIR;

// A code packs four characters with the first in the highest byte: T, B, 0, T are 54 42 30 54.
// Only printable ASCII is taken, so ~ (0x7E) passes and 0x7F does not. "TBé" is four bytes long in
// UTF-8 and still refused. The way back puts ? for each byte that cannot be printed.
TEST(SMCDecoder, FourCharacterCodes)
{
    EXPECT_EQ(SMCDecoder::fourCC("TB0T"), 0x5442'3054u);
    EXPECT_EQ(SMCDecoder::fourCC("flt "), 0x666C'7420u);
    EXPECT_EQ(SMCDecoder::fourCC("~~~~"), 0x7E7E'7E7Eu);
    for (const std::string &key :
        std::vector<std::string> { "TB0", "TB0TX", "", "TB\x01T", "TBé", "TB\x7FT" })
        EXPECT_EQ(SMCDecoder::fourCC(key), std::nullopt) << key;
    EXPECT_EQ(SMCDecoder::string(0x5442'3054u), "TB0T");
    EXPECT_EQ(SMCDecoder::string(0x5442'3000u), "TB0?");
    EXPECT_EQ(SMCDecoder::string(0xFF42'3054u), "?B0T");
}

// `expected` is empty where the type is unknown, the byte count does not fit the type, or the
// number is not finite.
struct DecodeCase
{
    const char *type;
    Bytes bytes;
    std::optional<double> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase. Without it, a case would be shown as raw bytes.
void PrintTo(const DecodeCase &row, std::ostream *os)
{
    *os << "'" << row.type << "' of " << row.bytes.size() << " bytes";
}

class SMCDecoding : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(SMCDecoding, TurnsBytesIntoNumbers)
{
    EXPECT_EQ(SMCDecoder::decode(GetParam().bytes, GetParam().type), GetParam().expected)
        << "type '" << GetParam().type << "'";
}

// Floats are little-endian, 00 00 36 42 being 0x42360000 or 45.5, while the integers and
// fixed-point types are big-endian. The last two characters of a fixed-point type are hex digits
// for the integer and fraction bits: fpe2 reads 0x0C80 as 3200 / 4 = 800, and sp78 reads 0x2D80 as
// 11648 / 256 = 45.5. The digits must add up to 16 for fp and to 15 for sp, whose sign takes a
// bit, so fp78 and sp88 give nothing. Their case is free, but that of the prefix is not.
INSTANTIATE_TEST_SUITE_P(Cases, SMCDecoding,
    testing::Values(DecodeCase { "flt ", { 0x00, 0x00, 0x36, 0x42 }, 45.5 },
        DecodeCase { "flt ", { 0x00, 0x00, 0x80, 0xBF }, -1.0 },
        DecodeCase { "flt ", { 0x00, 0x00 }, std::nullopt },
        DecodeCase { "flt ", { 0x00, 0x00, 0xC0, 0x7F }, std::nullopt },
        DecodeCase { "flt ", { 0x00, 0x00, 0x80, 0x7F }, std::nullopt },
        DecodeCase { "ui8 ", { 0xFF }, 255 }, DecodeCase { "flag", { 0x01 }, 1 },
        DecodeCase { "ui8 ", { 0x01, 0x02 }, std::nullopt },
        DecodeCase { "ui16", { 0x01, 0x02 }, 258 }, DecodeCase { "ui16", { 0x01 }, std::nullopt },
        DecodeCase { "ui32", { 0x00, 0x01, 0x00, 0x02 }, 65538 },
        DecodeCase { "ui32", { 0xFF, 0xFF, 0xFF, 0xFF }, 4294967295.0 },
        DecodeCase { "si8 ", { 0xFF }, -1 }, DecodeCase { "si16", { 0xFF, 0xFE }, -2 },
        DecodeCase { "si16", { 0x7F, 0xFF }, 32767 }, DecodeCase { "fpe2", { 0x0C, 0x80 }, 800 },
        DecodeCase { "fpE2", { 0x0C, 0x80 }, 800 }, DecodeCase { "sp78", { 0x2D, 0x80 }, 45.5 },
        DecodeCase { "sp78", { 0xFF, 0x80 }, -0.5 }, DecodeCase { "sp96", { 0x00, 0x40 }, 1 },
        DecodeCase { "fp88", { 0x01, 0x80 }, 1.5 },
        DecodeCase { "fp78", { 0x2D, 0x80 }, std::nullopt },
        DecodeCase { "sp88", { 0x2D, 0x80 }, std::nullopt },
        DecodeCase { "fpgh", { 0x2D, 0x80 }, std::nullopt },
        DecodeCase { "FPE2", { 0x0C, 0x80 }, std::nullopt },
        DecodeCase { "fp", { 0x0C, 0x80 }, std::nullopt },
        DecodeCase { "sp78", { 0x2D }, std::nullopt },
        DecodeCase { "ch8*", { 0x41, 0x42, 0x43, 0x44 }, std::nullopt }));

// Compares the whole record, so a field that moved or a byte that should have stayed zero shows up
// as well. Numbers lie in little-endian order: key 0x54423054 is stored as 54 30 42 54. The data
// takes bytes 48 to 79, which its first and last byte mark here.
TEST(SMCCallRecordLayout, FieldsSitAtTheirOffsets)
{
    SMCCallRecord record;
    record.setKey(0x5442'3054u);
    record.setDataSize(2);
    record.setDataType(0x7370'3738u);
    record.setResult(0x84);
    record.setCommand(Command::readKeyInfo);
    record.data()[0] = 0xAB;
    record.data()[31] = 0xCD;
    Bytes expected(SMCCallRecord::size, 0);
    const Bytes key = { 0x54, 0x30, 0x42, 0x54 };
    const Bytes type = { 0x38, 0x37, 0x70, 0x73 };
    std::copy(key.begin(), key.end(), expected.begin());
    expected[28] = 2;
    std::copy(type.begin(), type.end(), expected.begin() + 32);
    expected[40] = 0x84;
    expected[42] = 9;
    expected[48] = 0xAB;
    expected[79] = 0xCD;
    EXPECT_EQ(Bytes(record.bytes.begin(), record.bytes.end()), expected);
    EXPECT_EQ(record.key(), 0x5442'3054u);
    EXPECT_EQ(record.dataType(), 0x7370'3738u);
}

// A controller whose answers the test scripts, one a call, and which keeps every call it gets.
class ScriptedController final : public SMCConnection
{
public:
    struct Call
    {
        std::uint32_t selector;
        SMCCallRecord input;
    };

    std::optional<SMCCallRecord> call(std::uint32_t selector, const SMCCallRecord &input) override
    {
        // The call is kept even when no answer is left, so the count includes failed calls. An
        // empty queue looks to the reader like a call that failed.
        calls->push_back({ selector, input });
        if (answers->empty())
            return std::nullopt;
        auto answer = answers->front();
        answers->pop_front();
        return answer;
    }

    // Both are shared, because the controller is moved into the reader while the test goes on
    // adding answers and counting calls.
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
    std::shared_ptr<std::deque<std::optional<SMCCallRecord>>> answers
        = std::make_shared<std::deque<std::optional<SMCCallRecord>>>();
};

// `type` must be four printable characters, as the code is dereferenced unchecked. A `result`
// other than 0 marks the answer as an error.
SMCCallRecord keyInfoAnswer(std::uint32_t size, std::string_view type, std::uint8_t result = 0)
{
    SMCCallRecord answer;
    answer.setDataSize(size);
    answer.setDataType(*SMCDecoder::fourCC(type));
    answer.setResult(result);
    return answer;
}

// The bytes must fit into the record's data. Those not given stay zero.
SMCCallRecord bytesAnswer(const Bytes &bytes, std::uint8_t result = 0)
{
    SMCCallRecord answer;
    std::copy(bytes.begin(), bytes.end(), answer.data().begin());
    answer.setResult(result);
    return answer;
}

class SMCReading : public testing::Test
{
protected:
    void answer(std::optional<SMCCallRecord> record) { answers->push_back(record); }
    std::size_t callCount() const { return calls->size(); }

    // These two must be declared before `reader`, whose initializer fills them in. Members are
    // initialized in the order of declaration, so if they came later, they would be reset to null
    // afterwards.
    std::shared_ptr<std::vector<ScriptedController::Call>> calls;
    std::shared_ptr<std::deque<std::optional<SMCCallRecord>>> answers;
    std::shared_ptr<SMCReader> reader = [this] {
        auto controller = std::make_unique<ScriptedController>();
        calls = controller->calls;
        answers = controller->answers;
        return SMCReader::make(std::move(controller));
    }();
};

TEST_F(SMCReading, AsksTheKeyInformationOnceThenReadsTheBytes)
{
    answer(keyInfoAnswer(2, "sp78"));
    // The third byte lies beyond the size of 2 that the key information gave, so it must not reach
    // the value.
    answer(bytesAnswer({ 0x2D, 0x80, 0x99 }));
    answer(bytesAnswer({ 0x30, 0x00 }));
    EXPECT_EQ(reader->value("TB0T"), 45.5);
    EXPECT_EQ(reader->value("TB0T"), 48.0);
    // Two values took three calls: the key information once and the bytes twice.
    ASSERT_EQ(callCount(), 3u);
    const auto &info = (*calls)[0];
    EXPECT_EQ(info.selector, SMCConnection::callSelector);
    EXPECT_EQ(info.input.key(), 0x5442'3054u);
    EXPECT_EQ(info.input.command(), 9);
    EXPECT_EQ(info.input.dataSize(), 0u);
    const auto &read = (*calls)[1];
    EXPECT_EQ(read.input.command(), 5);
    EXPECT_EQ(read.input.dataSize(), 2u);
    // No answer is left, so this fourth call fails. The key information below comes from memory
    // and adds no call.
    EXPECT_EQ(reader->readBytes("TB0T"), std::nullopt);
    EXPECT_EQ(reader->keyInfo("TB0T"), (SMCReader::KeyInfo { 2, "sp78" }));
    EXPECT_EQ(callCount(), 4u);
}

TEST_F(SMCReading, AKeyTheControllerDoesNotKnowIsRememberedUntilClose)
{
    // The second request would give nothing in any case, as the queue is empty. Only the count of
    // 1 proves that the refusal was remembered.
    answer(keyInfoAnswer(0, "    ", 0x84));
    EXPECT_EQ(reader->value("Tp09"), std::nullopt);
    EXPECT_EQ(reader->value("Tp09"), std::nullopt);
    EXPECT_EQ(callCount(), 1u);
}

// A size must be from 1 to 32 bytes, so 33 and 0 are both turned down. Each key costs one call,
// however often it is asked for.
TEST_F(SMCReading, AnUnfitSizeIsRememberedAsNone)
{
    answer(keyInfoAnswer(33, "ch8*"));
    EXPECT_EQ(reader->keyInfo("ABCD"), std::nullopt);
    EXPECT_EQ(reader->keyInfo("ABCD"), std::nullopt);
    answer(keyInfoAnswer(0, "ui8 "));
    EXPECT_EQ(reader->keyInfo("ABCE"), std::nullopt);
    EXPECT_EQ(reader->keyInfo("ABCE"), std::nullopt);
    EXPECT_EQ(callCount(), 2u);
}

TEST_F(SMCReading, AFailedCallIsAskedAgain)
{
    // A call without an answer says nothing about the key, so unlike an error result it is not
    // remembered. The next request starts again with the key information, making 1 + 2 calls.
    answer(std::nullopt);
    EXPECT_EQ(reader->value("TC0P"), std::nullopt);
    answer(keyInfoAnswer(1, "ui8 "));
    answer(bytesAnswer({ 42 }));
    EXPECT_EQ(reader->value("TC0P"), 42);
    EXPECT_EQ(callCount(), 3u);
}

TEST_F(SMCReading, AFailedReadKeepsTheKeyInformation)
{
    answer(keyInfoAnswer(1, "ui8 "));
    answer(std::nullopt);
    EXPECT_EQ(reader->value("FNum"), std::nullopt);
    // The byte is there, but the result of 1 makes the read fail all the same. Four calls in all,
    // one for the information and three for the bytes, show that no failure made the reader ask
    // for the information again.
    answer(bytesAnswer({ 2 }, 1));
    EXPECT_EQ(reader->value("FNum"), std::nullopt);
    answer(bytesAnswer({ 2 }));
    EXPECT_EQ(reader->value("FNum"), 2);
    EXPECT_EQ(callCount(), 4u);
}

// Keys are checked before the controller is asked: one too short, one too long and one with a line
// break.
TEST_F(SMCReading, AnInvalidKeyMakesNoCall)
{
    EXPECT_EQ(reader->value("TB0"), std::nullopt);
    EXPECT_EQ(reader->keyInfo("TB0TT"), std::nullopt);
    EXPECT_EQ(reader->readBytes("T\nB0"), std::nullopt);
    EXPECT_EQ(callCount(), 0u);
}

// Reading succeeds here, and it is the decoding that gives nothing.
TEST_F(SMCReading, ABytesTypeTheDecoderDoesNotKnowGivesNoValue)
{
    answer(keyInfoAnswer(4, "ch8*"));
    answer(bytesAnswer({ 'a', 'b', 'c', 'd' }));
    EXPECT_EQ(reader->value("RGEN"), std::nullopt);
}

TEST_F(SMCReading, AfterCloseNothingIsRead)
{
    answer(keyInfoAnswer(1, "ui8 "));
    answer(bytesAnswer({ 2 }));
    EXPECT_EQ(reader->value("FNum"), 2);
    reader->close();
    // This answer stays in the queue. The key's information was already known, yet after close the
    // reader makes no call even for the bytes.
    answer(bytesAnswer({ 3 }));
    EXPECT_EQ(reader->value("FNum"), std::nullopt);
    EXPECT_EQ(callCount(), 2u);
}

// Without a connection there is no reader at all, so callers must check for null before they use
// one.
TEST(SMCReaderOpening, NeedsAConnection)
{
    EXPECT_EQ(SMCReader::make(nullptr), nullptr);
    EXPECT_EQ(SMCReader::open(fixtures / "hwmon-none"), nullptr);
    EXPECT_EQ(SMCReader::open(fixtures / "no-such-machine"), nullptr);
}

// An empty `expected` means that the machine must not answer the key.
struct KeyCase
{
    const char *machine;
    const char *key;
    std::optional<double> expected;
};

void PrintTo(const KeyCase &row, std::ostream *os)
{
    *os << row.machine << " " << row.key;
}

class SMCOverHardwareMonitors : public testing::TestWithParam<KeyCase>
{
};

TEST_P(SMCOverHardwareMonitors, AnswerKeys)
{
    const auto reader = SMCReader::open(fixtures / GetParam().machine);
    ASSERT_TRUE(reader);
    const auto value = reader->value(GetParam().key);
    // Stops on a mismatch, so the dereference of `expected` below is reached only when both hold a
    // value.
    ASSERT_EQ(value.has_value(), GetParam().expected.has_value()) << GetParam().key;
    if (value) {
        // A tolerance is needed because numbers such as 31.2 have no exact binary form.
        EXPECT_NEAR(*value, *GetParam().expected, 0.001) << GetParam().key;
    }
}

// Core keys count from 0 without gaps: the first machine answers up to TC3C, the second up to
// TC2C, and the next key gives nothing. In the same way FNum is 2 on both, and F2Ac has no value.
// The 0 for F0Mn is a real answer, not a missing one.
INSTANTIATE_TEST_SUITE_P(Cases, SMCOverHardwareMonitors,
    testing::Values(
        // The applesmc driver's own keys, and coretemp's cores under the keys of cores.
        KeyCase { "hwmon-macbook", "TC0P", 48.5 }, KeyCase { "hwmon-macbook", "TB0T", 31 },
        KeyCase { "hwmon-macbook", "TG0D", 55 }, KeyCase { "hwmon-macbook", "TC0E", 52.25 },
        KeyCase { "hwmon-macbook", "TC0C", 51 }, KeyCase { "hwmon-macbook", "TC3C", 54 },
        KeyCase { "hwmon-macbook", "TC4C", std::nullopt }, KeyCase { "hwmon-macbook", "TC0D", 54 },
        KeyCase { "hwmon-macbook", "TB2T", 31.2 }, KeyCase { "hwmon-macbook", "FNum", 2 },
        KeyCase { "hwmon-macbook", "F0Ac", 2160 }, KeyCase { "hwmon-macbook", "F1Mx", 5700 },
        KeyCase { "hwmon-macbook", "F2Ac", std::nullopt }, KeyCase { "hwmon-desktop", "TC0C", 44 },
        KeyCase { "hwmon-desktop", "TC1C", 45 }, KeyCase { "hwmon-desktop", "TC2C", 47 },
        KeyCase { "hwmon-desktop", "TC3C", std::nullopt }, KeyCase { "hwmon-desktop", "TC0D", 46 },
        KeyCase { "hwmon-desktop", "TC0E", 46 }, KeyCase { "hwmon-desktop", "TC0F", std::nullopt },
        KeyCase { "hwmon-desktop", "TC0P", 27.8 },
        KeyCase { "hwmon-desktop", "TG0D", std::nullopt }, KeyCase { "hwmon-desktop", "FNum", 2 },
        KeyCase { "hwmon-desktop", "F0Mn", 0 }, KeyCase { "hwmon-desktop", "F1Ac", 850 },
        KeyCase { "hwmon-desktop", "F1Mx", 3200 }));

// Keys served from monitor files have a size and type as well, like those of a controller, and an
// unknown key has none.
TEST(SMCOverHardwareMonitors, DescribeTheirKeys)
{
    const auto reader = SMCReader::open(fixtures / "hwmon-macbook");
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->keyInfo("TB0T"), (SMCReader::KeyInfo { 4, "flt " }));
    EXPECT_EQ(reader->keyInfo("FNum"), (SMCReader::KeyInfo { 1, "ui8 " }));
    EXPECT_EQ(reader->keyInfo("Tp09"), std::nullopt);
}

TEST(SMCOverHardwareMonitors, AnEarlyRyzensOffsetControlTemperatureIsLeftOut)
{
    const fs::path root = test::testHome() / "machine";
    const fs::path monitor = root / "sys/class/hwmon/hwmon0";
    fs::create_directories(monitor);
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the reader opens them. The temperatures are in thousandths of a degree:
    // 43000 reads as 43.
    std::ofstream(monitor / "name") << "k10temp\n";
    std::ofstream(monitor / "temp1_label") << "Tctl\n";
    std::ofstream(monitor / "temp1_input") << "70000\n";
    std::ofstream(monitor / "temp2_label") << "Tdie\n";
    std::ofstream(monitor / "temp2_input") << "43000\n";
    const auto reader = SMCReader::open(root);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->value("TC0D"), 43);
    // Tctl has a readable file but must not appear under this key, nor may its 70 degrees replace
    // the 43 of Tdie above.
    EXPECT_EQ(reader->value("TC0E"), std::nullopt);
}

// The reader is opened once and kept. While the input file is gone the key has no value, and when
// the file is back the same reader gives the new one, 32500 / 1000 = 32.5. So neither the first
// value nor the failure may be remembered.
TEST(SMCOverHardwareMonitors, AChannelThatCannotBeReadNowIsAskedAgain)
{
    const fs::path root = test::testHome() / "machine";
    const fs::path monitor = root / "sys/class/hwmon/hwmon0";
    fs::create_directories(monitor);
    std::ofstream(monitor / "name") << "applesmc\n";
    std::ofstream(monitor / "temp1_label") << "TB0T\n";
    std::ofstream(monitor / "temp1_input") << "30000\n";
    const auto reader = SMCReader::open(root);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->value("TB0T"), 30);
    fs::remove(monitor / "temp1_input");
    EXPECT_EQ(reader->value("TB0T"), std::nullopt);
    std::ofstream(monitor / "temp1_input") << "32500\n";
    EXPECT_EQ(reader->value("TB0T"), 32.5);
}

// A sensor that always gives the same reading, or none when `celsius` is empty.
class FixedService final : public HIDTemperatureSensors::Service
{
public:
    explicit FixedService(std::optional<double> celsius)
        : m_celsius(celsius)
    {
    }
    std::optional<double> copyTemperature() override { return m_celsius; }

private:
    std::optional<double> m_celsius;
};

std::shared_ptr<HIDTemperatureSensors::Service> service(std::optional<double> celsius)
{
    return std::make_shared<FixedService>(celsius);
}

TEST(SMCHIDTemperatures, MatchByNamePrefix)
{
    // Only the first, second and last entries can ever appear. The others lack something each: the
    // flag is false, there is no name, there is no reading, or the reading is not a number.
    const auto sensors = HIDTemperatureSensors::make({
        { "PMU tdie1", true, service(40) },
        { "PMU2 tdie1", true, service(41) },
        { "PMU tdie2", false, service(42) },
        { std::nullopt, true, service(43) },
        { "PMU tdie3", true, service(std::nullopt) },
        { "PMU tdie4", true, service(std::nan("")) },
        { "gas gauge battery", true, service(30) },
    });
    using Reading = HIDTemperatureSensors::Reading;
    // "PMU2 tdie1" is left out, as it differs from the prefix at its fourth character.
    EXPECT_EQ(
        sensors->temperatures({ "PMU tdie" }), (std::vector<Reading> { { "PMU tdie1", 40 } }));
    // A sensor is taken if any of the prefixes fits. The order of the results does not follow that
    // of the prefixes.
    EXPECT_EQ(sensors->temperatures({ "gas", "PMU2" }),
        (std::vector<Reading> { { "PMU2 tdie1", 41 }, { "gas gauge battery", 30 } }));
    // An empty list of prefixes selects by name no longer, but the unusable sensors are still left
    // out.
    EXPECT_EQ(sensors->temperatures({}),
        (std::vector<Reading> {
            { "PMU tdie1", 40 }, { "PMU2 tdie1", 41 }, { "gas gauge battery", 30 } }));
    // Matching is case-sensitive.
    EXPECT_TRUE(sensors->temperatures({ "pmu" }).empty());
}

TEST(SMCHIDTemperatures, LinuxHasNoEventSystemToOpen)
{
    EXPECT_EQ(HIDTemperatureSensors::open(), nullptr);
}

} // namespace
