// The interface object's slot order, checked from a declaration of our own as a program built
// apart from the library would have it, deliberately without the library's header: a
// reordering in that header would pass any test compiled against it.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "devsim/usb/usbip_server.h"
#include "usbhost/net.h"
#include "usbhost/usbip_wire.h"

// Declared as a program's own copy of the header would declare it: the same name, at global
// scope (inside an unnamed namespace the compiler would know that nothing derives from it and
// would turn the calls below into calls of the pure functions).
// Five slots in this order, no virtual destructor.
class iKOBRI {
  public:
    virtual bool IsConnected() = 0;
    virtual int32_t SendCommand(uint16_t command, const char* argument) = 0;
    virtual const char* GetResponse(int32_t* length) = 0;
    virtual int32_t WriteRaw(const uint8_t* buffer, int32_t length) = 0;
    virtual int32_t ReadRaw(uint8_t* buffer, int32_t capacity) = 0;

  protected:
    ~iKOBRI() = default;
};

namespace {

using Entry = iKOBRI* (*)();

// Each call below gives a result that no other slot gives for the same arguments, so two
// swapped slots fail it.
TEST(KobriAbiTest, EachSlotDoesWhatItsPositionPromises) {
    devsim::Device device;
    devsim::UsbipServer server(device, "127.0.0.1", 0);
    ASSERT_TRUE(server.Start());
    setenv("KOBRI_USB", ("usbip://127.0.0.1:" + std::to_string(server.Port()) + "/1-1").c_str(), 1);
    void* library = dlopen(KOBRI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "_ikobri_entry"));
    ASSERT_NE(entry, nullptr);
    iKOBRI* link = entry();
    ASSERT_NE(link, nullptr);

    const auto start = std::chrono::steady_clock::now();
    while (!link->IsConnected() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(link->IsConnected());
    EXPECT_EQ(device.FramesReceived(), 0);

    EXPECT_EQ(link->SendCommand(193, ""), 0);
    EXPECT_EQ(device.FramesReceived(), 1);
    int32_t length = -1;
    EXPECT_STREQ(link->GetResponse(&length), "PASS");
    EXPECT_EQ(length, 4);

    ASSERT_EQ(link->SendCommand(213, ""), 0);
    const uint8_t command[] = {'$', '$', '$'};
    EXPECT_EQ(link->WriteRaw(command, 3), 3);
    std::string reply;
    uint8_t buffer[64];
    for (int i = 0; i < 20 && reply.size() < 5; ++i) {
        const int32_t n = link->ReadRaw(buffer, sizeof(buffer));
        ASSERT_GE(n, 0);
        reply.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(reply, "CMD\r\n");
    const uint8_t quit[] = {'Q', 'U', 'I', 'T', 'T', 'T'};
    EXPECT_EQ(link->WriteRaw(quit, 6), 6);
    EXPECT_FALSE(device.DirectModeOpen());

    dlclose(library);
    server.Stop();
}

// Another client that imported the device first: the library's second export says the device is
// busy while the interface object is not connected, and no longer once that client has gone.
TEST(KobriAbiTest, DeviceBusyExportSaysWhenAnotherClientHoldsTheDevice) {
    devsim::Device device;
    devsim::UsbipServer server(device, "127.0.0.1", 0);
    ASSERT_TRUE(server.Start());
    const int other = net::ConnectTcp("127.0.0.1", server.Port(), 2000);
    ASSERT_GE(other, 0);
    uint8_t request[usbip::kOpHeaderSize + usbip::kBusIdSize];
    usbip::EncodeOpHeader({usbip::kVersion, usbip::OP_REQ_IMPORT, 0}, request);
    usbip::EncodeBusId("1-1", request + usbip::kOpHeaderSize);
    ASSERT_TRUE(net::WriteAll(other, request, sizeof(request)));
    uint8_t reply[usbip::kOpHeaderSize + usbip::kDeviceInfoSize];
    ASSERT_TRUE(net::ReadExact(other, reply, sizeof(reply)));
    ASSERT_EQ(usbip::DecodeOpHeader(reply).status, usbip::kOpStatusOk);

    setenv("KOBRI_USB", ("usbip://127.0.0.1:" + std::to_string(server.Port()) + "/1-1").c_str(), 1);
    void* library = dlopen(KOBRI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "_ikobri_entry"));
    const auto busy = reinterpret_cast<int (*)()>(dlsym(library, "_ikobri_device_busy"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(busy, nullptr);
    iKOBRI* link = entry();
    const auto waitFor = [](const auto& done) {
        const auto start = std::chrono::steady_clock::now();
        while (!done() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    EXPECT_TRUE(waitFor([&] { return busy() == 1; }));
    EXPECT_FALSE(link->IsConnected());

    net::CloseSocket(other);
    EXPECT_TRUE(waitFor([&] { return link->IsConnected(); }));
    EXPECT_EQ(busy(), 0);
    dlclose(library);
    server.Stop();
}

}  // namespace
