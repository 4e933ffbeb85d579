// What only the libusb backend has: which device it takes, devices that come and go, device
// reset, and no device at all. Each test loads libkobri.so itself (the library reads the
// environment when it is loaded), so each runs in a process of its own under CTest.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "umockdev_harness.h"
#include "usbhost/device_list.h"

namespace {

using Clock = std::chrono::steady_clock;
using link_test::LinkLibraries;
using link_test::WaitConnected;

long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A vendor interface with bulk 0x02 OUT and 0x82 IN: a device the link driver must not take.
std::vector<uint8_t> ForeignConfiguration() {
    std::vector<uint8_t> d = devsim::ConfigurationDescriptor();
    for (std::size_t i = 0; i + 2 < d.size(); i += d[i]) {
        if (d[i + 1] == 5) {  // endpoint descriptor
            d[i + 2] = d[i + 2] == 0x81 ? 0x82 : 0x02;
        }
    }
    return d;
}

devsim::UsbIdentity Identity(uint16_t productId) {
    devsim::UsbIdentity id;
    id.productId = productId;
    return id;
}

struct SelectionCase {
    std::string name;
    std::string usbId;  // KOBRI_USB_ID, empty for none
    bool foreignFirst;  // the device on port 1-1 has other endpoints
    bool foreignSecond;
    bool expectSecond;  // the device on port 1-2 is the one taken
};

void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

class LibusbSelectionTest : public testing::TestWithParam<SelectionCase> {};

// Two devices, 1209:0001 on port 1-1 and 1209:0b10 on port 1-2.
TEST_P(LibusbSelectionTest, TakesTheRightDevice) {
    const SelectionCase& c = GetParam();
    devsim::UmockdevBus bus;
    ASSERT_TRUE(bus.Ok());
    devsim::Device first;
    devsim::Device second;
    const auto configuration = [](bool foreign) {
        return foreign ? ForeignConfiguration() : devsim::ConfigurationDescriptor();
    };
    devsim::UmockdevUsbDevice firstUsb(bus, first, "1-1", Identity(0x0001),
                                       configuration(c.foreignFirst));
    devsim::UmockdevUsbDevice secondUsb(bus, second, "1-2", Identity(0x0B10),
                                        configuration(c.foreignSecond));
    std::string error;
    ASSERT_TRUE(firstUsb.Plug(&error)) << error;
    ASSERT_TRUE(secondUsb.Plug(&error)) << error;

    LinkLibraries libraries;
    ASSERT_TRUE(libraries.Load(c.usbId)) << libraries.Error();
    ASSERT_TRUE(WaitConnected(libraries.Link(), true));
    ASSERT_EQ(libraries.Link()->SendCommand(193, ""), 0);
    EXPECT_STREQ(libraries.Link()->GetResponse(nullptr), "PASS");
    devsim::Device& taken = c.expectSecond ? second : first;
    devsim::Device& other = c.expectSecond ? first : second;
    devsim::UmockdevUsbDevice& otherUsb = c.expectSecond ? firstUsb : secondUsb;
    EXPECT_EQ(taken.FramesReceived(), 1);
    EXPECT_EQ(other.FramesReceived(), 0);
    EXPECT_EQ(otherUsb.Claims(), 0);
    libraries.Unload();
}

INSTANTIATE_TEST_SUITE_P(
    Libusb, LibusbSelectionTest,
    testing::Values(SelectionCase{"endpoints_skip_a_foreign_first", "", true, false, true},
                    SelectionCase{"endpoints_skip_a_foreign_second", "", false, true, false},
                    SelectionCase{"id_names_the_second", "1209:0b10", false, false, true},
                    SelectionCase{"id_names_the_first", "1209:0001", false, false, false},
                    SelectionCase{"id_in_upper_case", "1209:0B10", false, false, true},
                    // The user's word counts over the endpoint signature.
                    SelectionCase{"id_takes_a_foreign_device", "1209:0001", true, false, false}),
    [](const auto& info) { return info.param.name; });

struct IdWithoutDeviceCase {
    std::string name;
    std::string usbId;
    const char* said;  // on standard error at load; empty: nothing
};

void PrintTo(const IdWithoutDeviceCase& c, std::ostream* os) {
    *os << c.name;
}

class LibusbIdWithoutDeviceTest : public testing::TestWithParam<IdWithoutDeviceCase> {};

// The one device present is not the one named: the driver takes none, not the next best.
TEST_P(LibusbIdWithoutDeviceTest, LoadsWithoutTakingTheDevice) {
    const IdWithoutDeviceCase& c = GetParam();
    devsim::UmockdevBus bus;
    ASSERT_TRUE(bus.Ok());
    devsim::Device device;
    devsim::UmockdevUsbDevice usb(bus, device);
    ASSERT_TRUE(usb.Plug());
    LinkLibraries libraries;
    testing::internal::CaptureStderr();
    const bool loaded = libraries.Load(c.usbId);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded) << libraries.Error();
    EXPECT_EQ(said.find("not understood") != std::string::npos, c.said[0] != '\0') << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_FALSE(WaitConnected(libraries.Link(), true, 2000));
    EXPECT_EQ(libraries.Link()->SendCommand(193, ""), -1);
    EXPECT_EQ(usb.Claims(), 0);
    libraries.Unload();
}

INSTANTIATE_TEST_SUITE_P(
    Libusb, LibusbIdWithoutDeviceTest,
    testing::Values(IdWithoutDeviceCase{"id_of_no_present_device", "1209:0b11", ""},
                    IdWithoutDeviceCase{"malformed_id", "1209-0b10",
                                        "KOBRI_USB_ID=\"1209-0b10\" is not understood"}),
    [](const auto& info) { return info.param.name; });

TEST(LibusbDeviceTest, NoDeviceAtAllFailsAtOnceAndUnloadsPromptly) {
    devsim::UmockdevBus bus;
    ASSERT_TRUE(bus.Ok());
    LinkLibraries libraries;
    ASSERT_TRUE(libraries.Load()) << libraries.Error();
    iKOBRI* link = libraries.Link();
    EXPECT_FALSE(link->IsConnected());
    auto start = Clock::now();
    EXPECT_EQ(link->SendCommand(193, ""), -1);
    EXPECT_LT(MsSince(start), 500);
    EXPECT_STREQ(link->GetResponse(nullptr), "");
    EXPECT_EQ(libraries.TestConnection(), 0);
    start = Clock::now();
    libraries.Unload();
    EXPECT_LT(MsSince(start), 3000);
}

// A foreign device keeps the bus alive, so the arrival is a hot-plug event, not a first scan.
TEST(LibusbDeviceTest, ADevicePluggedInAfterLoadIsTaken) {
    devsim::UmockdevBus bus;
    ASSERT_TRUE(bus.Ok());
    devsim::Device foreign;
    devsim::UmockdevUsbDevice foreignUsb(bus, foreign, "1-1", Identity(0x0001),
                                         ForeignConfiguration());
    ASSERT_TRUE(foreignUsb.Plug());
    devsim::Device device;
    devsim::UmockdevUsbDevice usb(bus, device, "1-2");
    LinkLibraries libraries;
    ASSERT_TRUE(libraries.Load()) << libraries.Error();
    EXPECT_FALSE(WaitConnected(libraries.Link(), true, 1500));
    EXPECT_EQ(libraries.Link()->SendCommand(193, ""), -1);

    std::string error;
    ASSERT_TRUE(usb.Plug(&error)) << error;
    ASSERT_TRUE(WaitConnected(libraries.Link(), true));
    EXPECT_EQ(libraries.Link()->SendCommand(193, ""), 0);
    EXPECT_EQ(device.FramesReceived(), 1);
    EXPECT_EQ(foreignUsb.Claims(), 0);
    libraries.Unload();
}

// The libusb backend reads the serial string from the device itself; the address is the bus
// path, which names the socket rather than the (changing) device address.
TEST(LibusbDeviceTest, BothExportsNameTheDeviceBySerialAndBusPath) {
    devsim::UmockdevBus bus;
    ASSERT_TRUE(bus.Ok());
    devsim::Device device;
    devsim::UsbIdentity identity;
    identity.serial = "SHOP3-REG";
    devsim::UmockdevUsbDevice usb(bus, device, "1-2", identity);
    std::string error;
    ASSERT_TRUE(usb.Plug(&error)) << error;
    LinkLibraries libraries;
    ASSERT_TRUE(libraries.Load()) << libraries.Error();
    ASSERT_TRUE(WaitConnected(libraries.Link(), true));
    KobriDeviceIdentity kobri{};
    ASSERT_EQ(libraries.KobriIdentity(&kobri), 1);
    EXPECT_EQ(kobri.vendorId, 0x1209);
    EXPECT_EQ(kobri.productId, 0x0B10);
    EXPECT_STREQ(kobri.serial, "SHOP3-REG");
    EXPECT_EQ(std::string(kobri.address).rfind("usb:", 0), 0u) << kobri.address;
    ObxDeviceIdentity obx{};
    ASSERT_EQ(libraries.ObxIdentity(&obx), 1);
    EXPECT_STREQ(obx.serial, "SHOP3-REG");
    EXPECT_STREQ(obx.address, kobri.address);
    usb.Unplug();
    ASSERT_TRUE(WaitConnected(libraries.Link(), false));
    EXPECT_EQ(libraries.KobriIdentity(&kobri), 0);
    libraries.Unload();
}

// Unplugged with a response still to come: the exchange fails, the handle goes, and the device
// plugged in again (at a new address) is taken without reloading.
TEST(LibusbDeviceTest, UnplugDuringAnExchangeThenPlugInAgain) {
    link_test::UmockdevHarness harness;
    std::string error;
    ASSERT_TRUE(harness.Start(error)) << error;
    iKOBRI* link = harness.Link();
    ASSERT_TRUE(WaitConnected(link, true));
    auto& device = harness.Device();
    device.SetLatencyMs(2000);
    const int frames = device.FramesReceived();
    int32_t result = 0;
    std::thread exchange([&] { result = link->SendCommand(193, ""); });
    const auto start = Clock::now();
    while (device.FramesReceived() == frames && MsSince(start) < 5000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    harness.Detach();
    // The detach is reported while the exchange still waits for its answer.
    EXPECT_TRUE(WaitConnected(link, false, 2000));
    exchange.join();
    EXPECT_EQ(result, -1);

    device.SetLatencyMs(0);
    const int opens = harness.Usb().Opens();
    harness.Attach();
    ASSERT_TRUE(WaitConnected(link, true));
    EXPECT_EQ(link->SendCommand(193, ""), 0);
    EXPECT_EQ(harness.Usb().Opens(), opens + 1);
    harness.Stop();
}

// The transport's reset resets the device twice, lets the USB layer go and takes the device
// again: the old handle must be closed (its claim released) before the new one claims.
TEST(LibusbDeviceTest, DeviceResetReattachesThroughAFreshOpen) {
    link_test::UmockdevHarness harness;
    std::string error;
    ASSERT_TRUE(harness.Start(error)) << error;
    iKOBRI* link = harness.Link();
    ASSERT_TRUE(WaitConnected(link, true));
    auto& device = harness.Device();
    const int resets = device.PortResets();
    const int opens = harness.Usb().Opens();
    const int claims = harness.Usb().Claims();
    device.NakNextFrames(30);
    EXPECT_EQ(link->SendCommand(193, ""), 2);
    EXPECT_EQ(device.PortResets() - resets, 2);
    ASSERT_TRUE(WaitConnected(link, true));
    EXPECT_EQ(harness.Usb().Opens(), opens + 1);
    // The reset itself re-claims (twice), then the fresh open claims once more.
    EXPECT_EQ(harness.Usb().Claims(), claims + 3);
    EXPECT_EQ(link->SendCommand(193, ""), 0);
    harness.Stop();
}

std::vector<std::string> Lines(const std::vector<usbhost::ListedDevice>& devices) {
    std::vector<std::string> lines;
    for (const usbhost::ListedDevice& d : devices) {
        lines.push_back(d.serial + " " + d.place + (d.held ? " held" : ""));
    }
    return lines;
}

// Two registers of the same make: the listing names both, KOBRI_USB_SERIAL takes the one it
// names, and while the link driver holds it the listing says so.
TEST(LibusbDeviceTest, SerialNamesOneOfTwoDevicesAndTheListingShowsWhichIsHeld) {
    devsim::UmockdevBus bus;
    ASSERT_TRUE(bus.Ok());
    devsim::Device first;
    devsim::Device second;
    devsim::UsbIdentity firstId;
    firstId.serial = "DEVSIM0001";
    devsim::UsbIdentity secondId;
    secondId.serial = "DEVSIM0002";
    devsim::UmockdevUsbDevice firstUsb(bus, first, "1-1", firstId);
    devsim::UmockdevUsbDevice secondUsb(bus, second, "1-2", secondId);
    std::string error;
    ASSERT_TRUE(firstUsb.Plug(&error)) << error;
    ASSERT_TRUE(secondUsb.Plug(&error)) << error;
    unsetenv("KOBRI_USB");
    unsetenv("KOBRI_USB_ID");
    unsetenv("KOBRI_USB_SERIAL");
    const auto before = usbhost::ListDevices();
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(Lines(*before),
              (std::vector<std::string>{"DEVSIM0001 usb:1-1", "DEVSIM0002 usb:1-2"}));

    setenv("KOBRI_USB_SERIAL", "DEVSIM0002", 1);
    LinkLibraries libraries;
    ASSERT_TRUE(libraries.Load()) << libraries.Error();
    ASSERT_TRUE(WaitConnected(libraries.Link(), true));
    ASSERT_EQ(libraries.Link()->SendCommand(193, ""), 0);
    EXPECT_EQ(second.FramesReceived(), 1);
    EXPECT_EQ(first.FramesReceived(), 0);
    KobriDeviceIdentity identity{};
    ASSERT_EQ(libraries.KobriIdentity(&identity), 1);
    EXPECT_STREQ(identity.serial, "DEVSIM0002");

    const auto named = usbhost::ListDevices();
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(Lines(*named), std::vector<std::string>{"DEVSIM0002 usb:1-2 held"});
    unsetenv("KOBRI_USB_SERIAL");
    const auto all = usbhost::ListDevices();
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(Lines(*all),
              (std::vector<std::string>{"DEVSIM0001 usb:1-1", "DEVSIM0002 usb:1-2 held"}));
    EXPECT_EQ(first.FramesReceived(), 0);
    libraries.Unload();
}

// The shipped rule names the emulator's identity, so it also serves the emulator attached to a
// kernel with usbip; the ids are written once.
TEST(UdevRuleTest, NamesTheEmulatorsIdsOnce) {
    std::ifstream file(UDEV_RULE_FILE);
    ASSERT_TRUE(file.good()) << UDEV_RULE_FILE;
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const devsim::UsbIdentity identity;
    char match[96];
    std::snprintf(match, sizeof(match), "ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\"",
                  identity.vendorId, identity.productId);
    const auto at = text.find(match);
    EXPECT_NE(at, std::string::npos) << match;
    EXPECT_EQ(text.find("idVendor"), at + 5);
    EXPECT_EQ(text.find("idVendor", at + 6), std::string::npos);
    EXPECT_NE(text.find("TAG+=\"uaccess\""), std::string::npos);
}

}  // namespace
