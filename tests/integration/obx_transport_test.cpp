// The USB transport over the usbip backend and the emulator.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "devsim/usb/usbip_server.h"
#include "kobri/obx_wdu_driver.h"

namespace {

// The engine asks for the status right after its Write, while the receive thread may finish a
// failed Read in between: the write's status must still be the write's.
TEST(ObxTransportTest, AFailedReadDoesNotTurnAGoodWriteIntoAFailure) {
    devsim::Device device;
    devsim::UsbipServer server(device, "127.0.0.1", 0);
    ASSERT_TRUE(server.Start());
    setenv("KOBRI_USB", ("usbip://127.0.0.1:" + std::to_string(server.Port()) + "/1-1").c_str(), 1);
    {
        kobri::cOBXWDUDriver transport;
        ASSERT_EQ(transport.DriverInit(), 0u);
        const auto start = std::chrono::steady_clock::now();
        while (!transport.IsConnected() &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(transport.IsConnected());

        const uint8_t bytes[] = {'x', 'y', 'z'};
        ASSERT_EQ(transport.Write(bytes, 3), 3);
        ASSERT_EQ(transport.GetLastStatus(), 0u);
        device.FailNextTransfers(0x81, 3);
        uint8_t buffer[64];
        EXPECT_EQ(transport.Read(buffer, sizeof(buffer)), 0);
        EXPECT_NE(transport.LastReadStatus(), 0u);
        EXPECT_EQ(transport.GetLastStatus(), 0u);

        device.FailNextTransfers(0x03, 3);
        EXPECT_EQ(transport.Write(bytes, 3), 0);
        EXPECT_NE(transport.GetLastStatus(), 0u);
    }
    server.Stop();
}

// The receive thread sleeps on the attached event while no device is there: an unplug must clear
// it, or a thread still reading for a failed exchange spins until the device is back.
TEST(ObxTransportTest, DetachClearsTheAttachedEventAndAttachSetsIt) {
    devsim::Device device;
    devsim::UsbipServer server(device, "127.0.0.1", 0);
    ASSERT_TRUE(server.Start());
    setenv("KOBRI_USB", ("usbip://127.0.0.1:" + std::to_string(server.Port()) + "/1-1").c_str(), 1);
    {
        kobri::cOBXWDUDriver transport;
        ASSERT_EQ(transport.DriverInit(), 0u);
        // The USB layer's thread reports the change; each step is waited for within 10 s.
        const auto within10s = [](const auto& condition) {
            const auto start = std::chrono::steady_clock::now();
            while (!condition() &&
                   std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return condition();
        };
        platform::Event& attached = transport.AttachedEvent();
        ASSERT_TRUE(within10s([&] { return transport.IsConnected(); }));
        EXPECT_TRUE(within10s([&] { return attached.IsSet(); }));

        server.Detach();
        ASSERT_TRUE(within10s([&] { return !transport.IsConnected(); }));
        EXPECT_TRUE(within10s([&] { return !attached.IsSet(); }));
        EXPECT_FALSE(attached.Wait(0));

        server.Attach();
        ASSERT_TRUE(within10s([&] { return transport.IsConnected(); }));
        EXPECT_TRUE(within10s([&] { return attached.IsSet(); }));
    }
    server.Stop();
}

// Nothing written is a failure the engine and the trace can see, not a success of 0 bytes: a
// re-send after an unplug would otherwise count as sent.
TEST(ObxTransportTest, AWriteWithoutADeviceFailsWithNoDevice) {
    kobri::cOBXWDUDriver transport;
    const uint8_t bytes[] = {'x'};
    EXPECT_EQ(transport.Write(bytes, 1), 0);
    EXPECT_EQ(transport.GetLastStatus(), usbhost::kStatusNoDevice);
}

}  // namespace
