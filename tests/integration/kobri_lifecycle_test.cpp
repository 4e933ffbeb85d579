// Loading and unloading libkobri.so: before the device attaches, without any device, and
// unloading while the receive thread is busy.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "devsim/usb/usbip_server.h"
#include "link_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

iKOBRI* Entry(void* library) {
    auto entry = reinterpret_cast<PFN_IKOBRI_ENTRY>(dlsym(library, KOBRI_ENTRY_NAME));
    return entry != nullptr ? entry() : nullptr;
}

TEST(KobriLifecycleTest, SendCommandBeforeTheDeviceAttachesFailsAtOnce) {
    devsim::Device device;
    devsim::UsbipServer server(device, "127.0.0.1", 0);
    ASSERT_TRUE(server.Start());
    server.Detach();
    setenv("KOBRI_USB", ("usbip://127.0.0.1:" + std::to_string(server.Port()) + "/1-1").c_str(), 1);
    void* library = dlopen(KOBRI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    iKOBRI* link = Entry(library);
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(link->IsConnected());
    const auto start = Clock::now();
    EXPECT_EQ(link->SendCommand(193, ""), -1);
    EXPECT_LT(MsSince(start), 500);
    EXPECT_EQ(device.FramesReceived(), 0);
    int32_t length = -1;
    EXPECT_STREQ(link->GetResponse(&length), "");
    EXPECT_EQ(length, 0);
    uint8_t buffer[16];
    EXPECT_EQ(link->ReadRaw(buffer, sizeof(buffer)), 0);

    // The device may come later; the driver picks it up without being reloaded.
    server.Attach();
    ASSERT_TRUE(link_test::WaitConnected(link, true));
    EXPECT_EQ(link->SendCommand(193, ""), 0);
    dlclose(library);
    server.Stop();
}

struct BadTargetCase {
    std::string name;
    const char* target;  // KOBRI_USB
    const char* said;    // on standard error at load; empty: nothing
};

void PrintTo(const BadTargetCase& c, std::ostream* os) {
    *os << c.name;
}

class KobriBadTargetTest : public testing::TestWithParam<BadTargetCase> {};

// Without a device to reach, the library still loads, fails requests at once, and unloads
// within its bound.
TEST_P(KobriBadTargetTest, LoadsFailsAtOnceAndUnloads) {
    const BadTargetCase& c = GetParam();
    setenv("KOBRI_USB", c.target, 1);
    testing::internal::CaptureStderr();
    void* library = dlopen(KOBRI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_EQ(said.find("not understood") != std::string::npos, c.said[0] != '\0') << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    iKOBRI* link = Entry(library);
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(link->IsConnected());
    auto start = Clock::now();
    EXPECT_EQ(link->SendCommand(193, ""), -1);
    EXPECT_LT(MsSince(start), 500);
    start = Clock::now();
    dlclose(library);
    EXPECT_LT(MsSince(start), 3000);
}

INSTANTIATE_TEST_SUITE_P(
    Lifecycle, KobriBadTargetTest,
    testing::Values(BadTargetCase{"nothing_listens", "usbip://127.0.0.1:1/1-1", ""},
                    BadTargetCase{"malformed_target", "not-a-target",
                                  "KOBRI_USB=\"not-a-target\" is not understood; expected "
                                  "usbip://HOST[:PORT][/BUSID]"}),
    [](const auto& info) { return info.param.name; });

// After an exchange that ended in time-outs, the receive thread is inside a read (a 3 s
// transfer, retried up to three times) for the last frame's answer, which the silent device
// never gives. Unloading closes the transport, which ends that read, and joins the thread.
TEST(KobriLifecycleTest, UnloadStopsAReadingReceiveThread) {
    devsim::Device device;
    devsim::UsbipServer server(device, "127.0.0.1", 0);
    ASSERT_TRUE(server.Start());
    setenv("KOBRI_USB", ("usbip://127.0.0.1:" + std::to_string(server.Port()) + "/1-1").c_str(), 1);
    void* library = dlopen(KOBRI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    iKOBRI* link = Entry(library);
    ASSERT_TRUE(link_test::WaitConnected(link, true));
    device.SetSilent(true);
    EXPECT_EQ(link->SendCommand(193, ""), -1);
    ASSERT_TRUE(server.WaitForPendingIn(10000));

    const auto start = Clock::now();
    dlclose(library);
    EXPECT_LT(MsSince(start), 1500);
    server.Stop();
}

}  // namespace
