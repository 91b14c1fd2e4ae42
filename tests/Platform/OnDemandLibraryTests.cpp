#include <TarnwickPlatform/Support/OnDemandLibrary.h>
#include <TarnwickPlatform/Support/Sha256.h>

#include <gtest/gtest.h>

#include <zlib.h>

namespace tarnwick {
namespace {

#define TARNWICK_ZLIB_FUNCTIONS(X) X(checksum, crc32)

struct ZlibCalls
{
    TARNWICK_ON_DEMAND_TABLE(TARNWICK_ZLIB_FUNCTIONS)
};

TEST(OnDemandLibrary, OpensTheLibraryOnFirstUseAndCallsItsFunctionsTyped)
{
    const OnDemandCalls<ZlibCalls> zlib("libz.so.1");
    ASSERT_NE(zlib.calls(), nullptr);
    const char text[] = "123456789";
    EXPECT_EQ(zlib.calls()->checksum(0, reinterpret_cast<const Bytef *>(text), 9), 0xCBF43926u);
}

TEST(OnDemandLibrary, AMissingLibraryOrFunctionGivesNothingRatherThanACrash)
{
    OnDemandLibrary missing("libtarnwick-not-installed.so.9");
    EXPECT_FALSE(missing.isAvailable());
    ZlibCalls calls;
    EXPECT_FALSE(calls.bind(missing));
    EXPECT_EQ(calls.checksum, nullptr);
    EXPECT_EQ(OnDemandCalls<ZlibCalls>("libtarnwick-not-installed.so.9").calls(), nullptr);

    OnDemandLibrary zlib("libz.so.1");
    EXPECT_TRUE(zlib.isAvailable());
    EXPECT_EQ(zlib.function<void()>("tarnwick_no_such_function"), nullptr);
}

TEST(Sha256, MatchesTheStandardsTestVectors)
{
    EXPECT_EQ(Sha256::hexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::hexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const auto digest = Sha256::of("abc");
    EXPECT_EQ(digest.front(), 0xba);
    EXPECT_EQ(digest.back(), 0xad);
}

} // namespace
} // namespace tarnwick
