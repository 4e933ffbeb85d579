// The link driver scenarios through libkobri.so, the usbip backend and the emulator.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "devsim/usb/usbip_server.h"
#include "link_libraries.h"
#include "link_scenarios.h"

namespace {

using link_test::LinkHarness;

// Runs the whole link path in one process: libkobri.so is loaded with a usbip URL, connects over
// loopback to the emulator's server, and the scenarios drive both ends through the LinkHarness
// interface. Detach and Attach act on the server side, so the library notices them only some time
// later, and callers have to wait for the connected state to change.
class UsbipHarness final : public LinkHarness {
  public:
    bool Start() {
        if (!m_server.Start()) {
            return false;
        }
        // The server has to be started first, because Url() puts its port into the address the
        // library is loaded with.
        return m_libraries.Load("", Url());
    }
    void Stop() {
        // The library goes first, so it never runs on with its server already gone.
        m_libraries.Unload();
        m_server.Stop();
    }
    const std::string& Error() const { return m_libraries.Error(); }
    const link_test::LinkLibraries& Libraries() const { return m_libraries; }
    std::string Url() const {
        return "usbip://127.0.0.1:" + std::to_string(m_server.Port()) + "/1-1";
    }

    devsim::Device& Device() override { return m_device; }
    iKOBRI* Link() override { return m_libraries.Link(); }
    void Detach() override { m_server.Detach(); }
    void Attach() override { m_server.Attach(); }
    bool WaitForPendingIn(uint32_t timeoutMs) override {
        return m_server.WaitForPendingIn(timeoutMs);
    }
    int TestConnection() override { return m_libraries.TestConnection(); }
    int Request(uint16_t command, const char* argument, char* response, uint8_t* status) override {
        return m_libraries.Request(command, argument, response, status);
    }

  private:
    devsim::Device m_device;
    // Holds a reference to m_device, so it must stay declared after it: members are built in this
    // order and destroyed in reverse. Port 0 lets the system pick a free port, which Port() then
    // reports.
    devsim::UsbipServer m_server{m_device, "127.0.0.1", 0};
    link_test::LinkLibraries m_libraries;
};

// One emulator and one loaded library per process, as in a program.
class UsbipEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        harness = std::make_unique<UsbipHarness>();
        // A fatal failure here makes GoogleTest skip the tests, but TearDown still runs, so Stop()
        // must also cope with a start that did not complete.
        ASSERT_TRUE(harness->Start()) << harness->Error();
    }
    void TearDown() override {
        harness->Stop();
        // Destroys the harness while main is still running instead of leaving it to static
        // destruction.
        harness.reset();
    }
    static inline std::unique_ptr<UsbipHarness> harness;
};

// Registered during static initialization, before RUN_ALL_TESTS. GoogleTest takes ownership and
// deletes the object, so nothing here may delete it.
[[maybe_unused]] testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new UsbipEnvironment);

class UsbipLinkTest : public testing::TestWithParam<link_test::Scenario> {};

// All scenarios share one harness and nothing is reset between them here, so a scenario must leave
// the device attached and usable for the next.
TEST_P(UsbipLinkTest, Scenario) {
    ASSERT_NE(UsbipEnvironment::harness, nullptr);
    GetParam().run(*UsbipEnvironment::harness);
}

INSTANTIATE_TEST_SUITE_P(Usbip, UsbipLinkTest, testing::ValuesIn(link_test::LinkScenarios()),
                         [](const auto& info) { return info.param.name; });

TEST(UsbipLinkEntryTest, EntryGivesTheSameObjectEveryTime) {
    ASSERT_NE(UsbipEnvironment::harness, nullptr);
    auto entry = reinterpret_cast<PFN_IKOBRI_ENTRY>(
        dlsym(RTLD_DEFAULT, KOBRI_ENTRY_NAME));  // not global: RTLD_LOCAL keeps it private
    EXPECT_EQ(entry, nullptr);
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so this looks at the
    // harness's copy and cannot bring in a second one.
    void* again = dlopen(KOBRI_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(again, nullptr);
    auto local = reinterpret_cast<PFN_IKOBRI_ENTRY>(dlsym(again, KOBRI_ENTRY_NAME));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local(), local());
    EXPECT_EQ(local(), UsbipEnvironment::harness->Link());
    // Nothing of the engine is visible from outside.
    EXPECT_EQ(dlsym(again, "_ZN5kobri10LinkEngine8TransactEtPKcR11OBXResponse"), nullptr);
    // The dlopen above added a reference; without this the harness's later unload would not
    // release the library.
    dlclose(again);
}

// Both exports name the device the service record is kept for: the serial string the backend
// read after the import, and the KOBRI_USB value as given.
TEST(UsbipIdentityTest, BothExportsNameTheEmulatedDevice) {
    ASSERT_NE(UsbipEnvironment::harness, nullptr);
    const auto& libraries = UsbipEnvironment::harness->Libraries();
    ASSERT_TRUE(link_test::WaitConnected(libraries.Link(), true));
    KobriDeviceIdentity kobri{};
    ASSERT_EQ(libraries.KobriIdentity(&kobri), 1);
    EXPECT_EQ(kobri.vendorId, 0x1209);
    EXPECT_EQ(kobri.productId, 0x0B10);
    EXPECT_STREQ(kobri.serial, "DEVSIM0001");
    EXPECT_EQ(std::string(kobri.address), UsbipEnvironment::harness->Url());
    ObxDeviceIdentity obx{};
    ASSERT_EQ(libraries.ObxIdentity(&obx), 1);
    EXPECT_EQ(obx.vendor_id, 0x1209);
    EXPECT_EQ(obx.product_id, 0x0B10);
    EXPECT_STREQ(obx.serial, "DEVSIM0001");
    EXPECT_STREQ(obx.address, kobri.address);
    EXPECT_EQ(libraries.KobriIdentity(nullptr), 0);
    EXPECT_EQ(libraries.ObxIdentity(nullptr), 0);

    UsbipEnvironment::harness->Detach();
    ASSERT_TRUE(link_test::WaitConnected(libraries.Link(), false));
    // obx still holds the serial from the successful call, so the empty string below proves that a
    // failing call clears the record.
    EXPECT_EQ(libraries.ObxIdentity(&obx), 0);
    EXPECT_STREQ(obx.serial, "");
    // Plugs the shared device back in, for the tests that run after this one too.
    UsbipEnvironment::harness->Attach();
    ASSERT_TRUE(link_test::WaitConnected(libraries.Link(), true));
    EXPECT_EQ(libraries.ObxIdentity(&obx), 1);
    EXPECT_STREQ(obx.serial, "DEVSIM0001");
}

// The detach count moves with an unplug and only then, so a device gone and back between two
// IsConnected calls can still be told from one that stayed.
TEST(UsbipDetachCountTest, CountsTheUnplugNotTheReturn) {
    ASSERT_NE(UsbipEnvironment::harness, nullptr);
    const auto& libraries = UsbipEnvironment::harness->Libraries();
    ASSERT_TRUE(link_test::WaitConnected(libraries.Link(), true));
    // Other tests unplug the same device, so only differences from this value mean anything, not
    // the count itself.
    const uint32_t before = libraries.DetachCount();
    char response[256];
    uint8_t status[8];
    ASSERT_EQ(UsbipEnvironment::harness->Request(193, "", response, status), 0);
    EXPECT_EQ(libraries.DetachCount(), before);

    UsbipEnvironment::harness->Detach();
    ASSERT_TRUE(link_test::WaitConnected(libraries.Link(), false));
    const uint32_t gone = libraries.DetachCount();
    EXPECT_GT(gone, before);
    UsbipEnvironment::harness->Attach();
    ASSERT_TRUE(link_test::WaitConnected(libraries.Link(), true));
    EXPECT_EQ(libraries.DetachCount(), gone);
}

}  // namespace

namespace link_test {
// Must be in Scenario's own namespace: GoogleTest finds PrintTo by argument-dependent lookup and
// would miss it in the unnamed namespace above.
void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}
}  // namespace link_test
