#pragma once
// One testbed for a whole test program, started once (a link's start-up per case would dominate
// the run); each case resets it. Kept apart from module_testbed.h, which the benchmark uses
// without GoogleTest.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/integration/module_testbed.h"

namespace module_test {

class TestbedEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        testbed = std::make_unique<ModuleTestbed>();
        std::string error;
        ASSERT_TRUE(testbed->Start(&error)) << error;
    }
    void TearDown() override { testbed.reset(); }
    static inline std::unique_ptr<ModuleTestbed> testbed;
};

[[maybe_unused]] inline testing::Environment* const registeredEnvironment =
    testing::AddGlobalTestEnvironment(new TestbedEnvironment);

}  // namespace module_test
