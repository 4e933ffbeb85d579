// Three registers behind one USB/IP server: the listing names them, KOBRI_USB_SERIAL takes the
// one it names over a target without a bus id, and the others hear nothing. Each test loads
// libkobri.so itself, so each runs in a process of its own under CTest.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devsim/usb/usbip_server.h"
#include "link_libraries.h"
#include "obx_interface/obx_interface.h"
#include "usbhost/device_list.h"

namespace {

using link_test::LinkLibraries;
using link_test::WaitConnected;

// Three devices on one port, serials DEVSIM0001 to DEVSIM0003 on bus ids 1-1 to 1-3.
class ThreeDevices : public testing::Test {
  protected:
    void SetUp() override {
        for (int n = 1; n <= 3; ++n) {
            devsim::UsbIdentity identity;
            identity.serial = "DEVSIM000" + std::to_string(n);
            devices_.push_back(std::make_unique<devsim::Device>());
            servers_.push_back(std::make_unique<devsim::UsbipServer>(
                *devices_.back(), "127.0.0.1", 0, "1-" + std::to_string(n), identity));
        }
        servers_[0]->AddPeer(*servers_[1]);
        servers_[0]->AddPeer(*servers_[2]);
        ASSERT_TRUE(servers_[0]->Start());
        base_ = "usbip://127.0.0.1:" + std::to_string(servers_[0]->Port());
        setenv("KOBRI_USB", base_.c_str(), 1);
        unsetenv("KOBRI_USB_ID");
        unsetenv("KOBRI_USB_SERIAL");
    }
    void TearDown() override {
        libraries_.Unload();
        servers_[0]->Stop();
    }

    static std::vector<std::string> Lines(const std::vector<usbhost::ListedDevice>& devices) {
        std::vector<std::string> lines;
        for (const usbhost::ListedDevice& d : devices) {
            lines.push_back(d.serial + " " + d.place + (d.held ? " held" : ""));
        }
        return lines;
    }

    std::vector<std::unique_ptr<devsim::Device>> devices_;
    std::vector<std::unique_ptr<devsim::UsbipServer>> servers_;  // the first runs the others
    std::string base_;
    LinkLibraries libraries_;
};

TEST_F(ThreeDevices, ListingNamesEachWithItsPlaceAndWhichIsHeld) {
    const auto all = usbhost::ListDevices();
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(Lines(*all), (std::vector<std::string>{"DEVSIM0001 " + base_ + "/1-1",
                                                     "DEVSIM0002 " + base_ + "/1-2",
                                                     "DEVSIM0003 " + base_ + "/1-3"}));

    setenv("KOBRI_USB_SERIAL", "DEVSIM0003", 1);
    ASSERT_TRUE(libraries_.Load("", base_)) << libraries_.Error();
    setenv("KOBRI_USB_SERIAL", "", 1);
    ASSERT_TRUE(WaitConnected(libraries_.Link(), true));
    const auto held = usbhost::ListDevices();
    ASSERT_TRUE(held.has_value());
    // Over USB/IP a device held elsewhere cannot be imported, so its serial stays unknown.
    EXPECT_EQ(Lines(*held), (std::vector<std::string>{"DEVSIM0001 " + base_ + "/1-1",
                                                      "DEVSIM0002 " + base_ + "/1-2",
                                                      " " + base_ + "/1-3 held"}));
    // Listing reads descriptors only: no device saw a frame.
    for (const auto& device : devices_) {
        EXPECT_EQ(device->FramesReceived(), 0);
    }
}

// A watcher blocks in the driver until the device goes or comes, and a wake ends its wait.
TEST_F(ThreeDevices, WaitForConnectionEndsAtTheChangeOrAWake) {
    setenv("KOBRI_USB_SERIAL", "DEVSIM0001", 1);
    ASSERT_TRUE(libraries_.Load("", base_)) << libraries_.Error();
    const auto wait =
        reinterpret_cast<PFN_OBX_WAIT_CONNECTION>(libraries_.ObxExport("obx_wait_connection"));
    const auto wake =
        reinterpret_cast<PFN_OBX_WAKE_WAITERS>(libraries_.ObxExport("obx_wake_waiters"));
    ASSERT_NE(wait, nullptr);
    ASSERT_NE(wake, nullptr);
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
    };
    auto start = Clock::now();
    ASSERT_EQ(wait(0, 20000), 1);  // the device attaches
    EXPECT_LT(ms(start), 10000);

    start = Clock::now();
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        servers_[0]->Detach();
    });
    EXPECT_EQ(wait(1, 20000), 0);
    unplug.join();
    EXPECT_GE(ms(start), 250);
    EXPECT_LT(ms(start), 10000);

    start = Clock::now();
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        wake();
    });
    EXPECT_EQ(wait(0, 20000), 0);  // nothing changed: the wake ended it
    waker.join();
    EXPECT_GE(ms(start), 250);
    EXPECT_LT(ms(start), 10000);
    servers_[0]->Attach();
}

struct SerialCase {
    std::string name;
    std::string url;     // after the server's address
    std::string serial;  // KOBRI_USB_SERIAL
    int taken;           // 0-based device that answers; -1 none
};

void PrintTo(const SerialCase& c, std::ostream* os) {
    *os << c.name;
}

class SerialChoice : public ThreeDevices, public testing::WithParamInterface<SerialCase> {};

TEST_P(SerialChoice, TakesOnlyTheNamedDevice) {
    const SerialCase& c = GetParam();
    setenv("KOBRI_USB_SERIAL", c.serial.c_str(), 1);
    ASSERT_TRUE(libraries_.Load("", base_ + c.url)) << libraries_.Error();
    if (c.taken < 0) {
        EXPECT_FALSE(WaitConnected(libraries_.Link(), true, 2000));
        EXPECT_EQ(libraries_.Link()->SendCommand(193, ""), -1);
    } else {
        ASSERT_TRUE(WaitConnected(libraries_.Link(), true));
        EXPECT_EQ(libraries_.Link()->SendCommand(193, ""), 0);
        KobriDeviceIdentity identity{};
        ASSERT_EQ(libraries_.KobriIdentity(&identity), 1);
        EXPECT_EQ(std::string(identity.serial), "DEVSIM000" + std::to_string(c.taken + 1));
        EXPECT_EQ(std::string(identity.address), base_ + "/1-" + std::to_string(c.taken + 1));
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(devices_[i]->FramesReceived(), i == c.taken ? 1 : 0) << "device " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Usbip, SerialChoice,
    testing::Values(SerialCase{"second_of_every_device", "", "DEVSIM0002", 1},
                    SerialCase{"third_with_a_slash", "/", "DEVSIM0003", 2},
                    SerialCase{"without_serial_the_first", "", "", 0},
                    SerialCase{"bus_id_and_its_serial", "/1-2", "DEVSIM0002", 1},
                    SerialCase{"bus_id_of_another_serial", "/1-1", "DEVSIM0002", -1},
                    SerialCase{"no_such_serial", "", "DEVSIM0009", -1}),
    [](const auto& info) { return info.param.name; });

}  // namespace
