// The link driver scenarios through libkobri.so, the usbip backend and the emulator.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "devsim/usbip_server.h"
#include "link_scenarios.h"
#include "obx_interface/obx_interface.h"

namespace {

using link_test::LinkHarness;

class UsbipHarness final : public LinkHarness {
  public:
    bool Start() {
        if (!m_server.Start()) {
            return false;
        }
        const std::string url = "usbip://127.0.0.1:" + std::to_string(m_server.Port()) + "/1-1";
        setenv("KOBRI_USB", url.c_str(), 1);
        m_kobri = dlopen(KOBRI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        m_obx = dlopen(OBX_INTERFACE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (m_kobri == nullptr || m_obx == nullptr) {
            return false;
        }
        auto entry = reinterpret_cast<PFN_IKOBRI_ENTRY>(dlsym(m_kobri, KOBRI_ENTRY_NAME));
        m_test = reinterpret_cast<PFN_OBX_TEST_CONNECTION>(dlsym(m_obx, "obx_test_connection"));
        m_request = reinterpret_cast<PFN_OBX_REQUEST>(dlsym(m_obx, "obx_request"));
        m_link = entry != nullptr ? entry() : nullptr;
        return m_link != nullptr && m_test != nullptr && m_request != nullptr;
    }
    void Stop() {
        if (m_obx != nullptr) {
            dlclose(m_obx);
        }
        if (m_kobri != nullptr) {
            dlclose(m_kobri);
        }
        m_server.Stop();
    }

    devsim::Device& Device() override { return m_device; }
    iKOBRI* Link() override { return m_link; }
    void Detach() override { m_server.Detach(); }
    void Attach() override { m_server.Attach(); }
    int TestConnection() override { return m_test(); }
    int Request(uint16_t command, const char* argument, char* response, uint8_t* status) override {
        return m_request(command, argument, response, status);
    }

  private:
    devsim::Device m_device;
    devsim::UsbipServer m_server{m_device, "127.0.0.1", 0};
    void* m_kobri = nullptr;
    void* m_obx = nullptr;
    iKOBRI* m_link = nullptr;
    PFN_OBX_TEST_CONNECTION m_test = nullptr;
    PFN_OBX_REQUEST m_request = nullptr;
};

// One emulator and one loaded library per process, as in a program.
class UsbipEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        harness = std::make_unique<UsbipHarness>();
        ASSERT_TRUE(harness->Start()) << dlerror();
    }
    void TearDown() override {
        harness->Stop();
        harness.reset();
    }
    static inline std::unique_ptr<UsbipHarness> harness;
};

[[maybe_unused]] testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new UsbipEnvironment);

class UsbipLinkTest : public testing::TestWithParam<link_test::Scenario> {};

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
    void* again = dlopen(KOBRI_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(again, nullptr);
    auto local = reinterpret_cast<PFN_IKOBRI_ENTRY>(dlsym(again, KOBRI_ENTRY_NAME));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local(), local());
    EXPECT_EQ(local(), UsbipEnvironment::harness->Link());
    // Nothing of the engine is visible from outside.
    EXPECT_EQ(dlsym(again, "_ZN5kobri10LinkEngine8TransactEtPKcR11OBXResponse"), nullptr);
    dlclose(again);
}

}  // namespace

namespace link_test {
void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}
}  // namespace link_test
