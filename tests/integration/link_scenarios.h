#pragma once
// The link driver's behaviour end to end, as a table that runs over every harness.

#include <functional>
#include <string>
#include <vector>

#include "link_harness.h"

namespace link_test {

struct Scenario {
    std::string name;
    std::function<void(LinkHarness&)> run;
};

const std::vector<Scenario>& LinkScenarios();

}  // namespace link_test
