#include <Support/PrivateBus.h>

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

namespace {

TEST(PrivateBus, StandsInForTheSystemBusAndGoesAwayWithTheTest)
{
    std::string address;
    {
        tarnwick::test::PrivateBus bus;
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon could not be started";
        bus.exportAsSystemBus();
        address = bus.address();

        sd_bus *connection = nullptr;
        ASSERT_GE(sd_bus_open_system(&connection), 0);
        const char *unique = nullptr;
        EXPECT_GE(sd_bus_get_unique_name(connection, &unique), 0);
        sd_bus_flush_close_unref(connection);
    }
    sd_bus *connection = nullptr;
    ASSERT_GE(sd_bus_new(&connection), 0);
    sd_bus_set_address(connection, address.c_str());
    EXPECT_LT(sd_bus_start(connection), 0);
    sd_bus_unref(connection);
}

} // namespace
