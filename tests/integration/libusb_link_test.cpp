// The link driver scenarios through libkobri.so, the libusb backend and the emulator behind
// umockdev: the same table as over usbip.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "link_scenarios.h"
#include "umockdev_harness.h"

namespace {

using link_test::UmockdevHarness;

// One testbed, one emulator and one loaded library per process, as in a program.
class UmockdevEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        harness = std::make_unique<UmockdevHarness>();
        std::string error;
        ASSERT_TRUE(harness->Start(error)) << error;
    }
    void TearDown() override {
        harness->Stop();
        harness.reset();
    }
    static inline std::unique_ptr<UmockdevHarness> harness;
};

[[maybe_unused]] testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new UmockdevEnvironment);

class LibusbLinkTest : public testing::TestWithParam<link_test::Scenario> {};

TEST_P(LibusbLinkTest, Scenario) {
    ASSERT_NE(UmockdevEnvironment::harness, nullptr);
    GetParam().run(*UmockdevEnvironment::harness);
}

INSTANTIATE_TEST_SUITE_P(Libusb, LibusbLinkTest, testing::ValuesIn(link_test::LinkScenarios()),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace link_test {
void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}
}  // namespace link_test
